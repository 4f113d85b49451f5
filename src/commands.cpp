/*
 * Turns a call from the page into a reply: the table finds the command by name, its arguments and
 * calling window are checked, the handler runs, and its result is encoded as a status, content
 * type and body. A synchronous handler is answered before dispatch returns; an asynchronous one
 * runs as a coroutine on the app's runtime and is answered when it ends. Handlers read their
 * arguments through a call object that owns the request, and progress channels made from it share
 * the request's message counter. A waiting variant of dispatch serves the tests.
 */
#include "commands.h"

#include <limits>

namespace pelmar {

const Json CommandCall::kNull = nullptr;

Json command_error_json(const CommandError& error) {
  Json j = Json::object();
  j["code"] = error.code;
  j["message"] = error.message;
  return j;
}

bool ProgressChannel::send(const Json& message) {
  if (sent_) sent_->fetch_add(1);
  return app_->send_channel(window_, id_, message);
}

// Takes over the request, so the caller must not read call afterwards; the app is only pointed to
// and must outlive this object.
CommandCall::CommandCall(shell::App& app, shell::InvokeCall&& call)
    : app_(&app), call_(std::move(call)) {}

bool CommandCall::has(std::string_view key) const {
  auto it = call_.args.find(key);
  return it != call_.args.end() && !it->is_null();
}

const Json& CommandCall::json(std::string_view key) const {
  auto it = call_.args.find(key);
  return it == call_.args.end() ? kNull : *it;
}

// A missing key, another type and an empty text all read as an empty string; opt_text tells the
// first two from the last.
const std::string& CommandCall::text(std::string_view key) const {
  static const std::string kEmpty;
  const Json& v = json(key);
  return v.is_string() ? v.get_ref<const std::string&>() : kEmpty;
}

std::optional<std::string> CommandCall::opt_text(std::string_view key) const {
  const Json& v = json(key);
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

bool CommandCall::boolean(std::string_view key) const {
  const Json& v = json(key);
  return v.is_boolean() && v.get<bool>();
}

std::optional<bool> CommandCall::opt_bool(std::string_view key) const {
  const Json& v = json(key);
  if (!v.is_boolean()) return std::nullopt;
  return v.get<bool>();
}

std::int64_t CommandCall::integer(std::string_view key) const {
  const Json& v = json(key);
  return v.is_number_integer() ? v.get<std::int64_t>() : 0;
}

std::uint64_t CommandCall::unsigned_integer(std::string_view key) const {
  const Json& v = json(key);
  return v.is_number_unsigned() ? v.get<std::uint64_t>() : 0;
}

double CommandCall::number(std::string_view key) const {
  const Json& v = json(key);
  return v.is_number() ? v.get<double>() : 0.0;
}

std::vector<std::string> CommandCall::text_list(std::string_view key) const {
  std::vector<std::string> out;
  const Json& v = json(key);
  if (!v.is_array()) return out;
  for (const auto& e : v) {
    if (e.is_string()) out.push_back(e.get<std::string>());
  }
  return out;
}

// Builds the channel on first use and keeps it in channels_, so later calls with the same key
// return the same pointer. The CommandCall owns it: a handler must not keep the pointer beyond the
// call object.
ProgressChannel* CommandCall::channel(std::string_view key) {
  auto it = channels_.find(key);
  if (it != channels_.end()) return it->second.get();
  const Json& v = json(key);
  if (!v.is_object()) return nullptr;
  auto id = v.find("__pelmarChannel");
  if (id == v.end() || !id->is_number_integer() || id->get<std::int64_t>() < 0) return nullptr;
  auto ch = std::make_unique<ProgressChannel>(app_, call_.window, id->get<std::uint64_t>(),
                                              call_.progress_sent);
  ProgressChannel* raw = ch.get();
  channels_.emplace(std::string(key), std::move(ch));
  return raw;
}

shell::ShellReply encode_result(const CommandResult& result) {
  shell::ShellReply r;
  if (result) {
    if (const auto* bytes = std::get_if<Bytes>(&*result)) {
      r.status = 200;
      r.content_type = "application/octet-stream";
      r.body.assign(bytes->begin(), bytes->end());
      return r;
    }
    // dump throws when a string is not valid UTF-8; the half-filled r is then dropped and the page
    // gets a 400 with the reason.
    try {
      r.status = 200;
      r.content_type = "application/json";
      r.body = std::get<Json>(*result).dump();
    } catch (const std::exception& e) {
      return shell::json_shell_reply(
          400, Json(std::string("The reply could not be written as JSON: ") + e.what()));
    }
    return r;
  }
  const CommandFailure& failure = result.error();
  if (const auto* ce = std::get_if<CommandError>(&failure)) {
    return shell::json_shell_reply(400, command_error_json(*ce));
  }
  return shell::json_shell_reply(400, Json(std::get<std::string>(failure)));
}

std::expected<void, std::string> CommandTable::add(CommandSpec spec) {
  if (spec.name.size() < kMinCommandName || spec.name.size() > kMaxCommandName) {
    return std::unexpected("The command name " + spec.name + " is not 10 to 40 characters long.");
  }
  if (static_cast<bool>(spec.run) == static_cast<bool>(spec.run_async)) {
    return std::unexpected("The command " + spec.name + " needs exactly one of run and run_async.");
  }
  auto& bucket = by_length_[spec.name.size()];
  if (bucket.count(spec.name)) {
    return std::unexpected("The command " + spec.name + " is registered twice.");
  }
  std::string name = spec.name;
  bucket.emplace(std::move(name), std::move(spec));
  return {};
}

const CommandSpec* CommandTable::find(std::string_view name) const {
  if (name.size() < kMinCommandName || name.size() > kMaxCommandName) return nullptr;
  auto bucket = by_length_.find(name.size());
  if (bucket == by_length_.end()) return nullptr;
  auto it = bucket->second.find(name);
  // Map entries do not move when others are added, so the pointer stays good while the table
  // exists.
  return it == bucket->second.end() ? nullptr : &it->second;
}

// Sorted by length first and alphabetically within a length, so kvw_upload (10) comes before
// extract_archive (15).
std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [len, bucket] : by_length_) {
    for (const auto& [name, spec] : bucket) out.push_back(name);
  }
  return out;
}

bool CommandTable::dispatch(shell::App& app, shell::InvokeCall&& call,
                            shell::Responder respond) const {
  const CommandSpec* spec = find(call.command);
  // respond is left untouched here, so the caller still has to answer an unknown name.
  if (spec == nullptr) return false;
  if (auto ok = decode_arguments(*spec, call); !ok) {
    respond(shell::json_shell_reply(400, Json(ok.error())));
    return true;
  }
  if (spec->window_error && call.window != kMainWindow) {
    respond(encode_result(std::unexpected(*spec->window_error)));
    return true;
  }
  if (spec->run) {
    CommandCall cc(app, std::move(call));
    // Set to the failure beforehand, so it is what remains when run throws before returning a
    // result.
    CommandResult result = fail("The command " + spec->name + " failed unexpectedly.");
    try {
      result = spec->run(cc);
    } catch (...) {
      // Whatever a command throws, the page gets the command's failure sentence.
    }
    respond(encode_result(result));
    return true;
  }
  // The coroutine can outlive this call, so it gets its own copy of the handler. The copy also
  // keeps a lambda's captures alive while its coroutine is suspended.
  AsyncCommand task = spec->run_async;
  std::string name = spec->name;
  asio::co_spawn(
      app.runtime().io(),
      [task, cc = CommandCall(app, std::move(call))]() mutable -> asio::awaitable<CommandResult> {
        co_return co_await task(std::move(cc));
      },
      [respond, name](std::exception_ptr error, CommandResult result) {
        // After an exception, result is only a default value, which would encode as a 200 with
        // null, so error must be tested first.
        if (error) {
          respond(encode_result(fail("The command " + name + " failed unexpectedly.")));
          return;
        }
        respond(encode_result(result));
      });
  return true;
}

TestAnswer dispatch_for_test(shell::App& app, const CommandTable& table, std::string command,
                             Json args, std::string window, std::optional<shell::RawBody> raw) {
  shell::InvokeCall call;
  call.command = std::move(command);
  call.window = std::move(window);
  call.args = std::move(args);
  call.raw = std::move(raw);
  auto promise = std::make_shared<std::promise<shell::ShellReply>>();
  auto future = promise->get_future();
  TestAnswer answer;
  answer.handled = table.dispatch(
      app, std::move(call), [promise](shell::ShellReply r) { promise->set_value(std::move(r)); });
  // Nothing fulfils the promise for an unknown name, so get would wait forever.
  if (!answer.handled) return answer;
  shell::ShellReply r = future.get();
  answer.status = r.status;
  answer.content_type = r.content_type;
  if (r.content_type == "application/json") {
    answer.json = Json::parse(r.body, nullptr, false);
  } else {
    answer.bytes = r.body;
  }
  return answer;
}

}  // namespace pelmar
