// The page's named commands: one table, one dispatcher, one reply convention.
//
// A host module registers its commands from one function that `register_all_commands` in
// src/lib.cpp calls (add one line there):
//
//   void register_course_file_commands(pelmar::CommandTable& table) {
//     table.add({
//         .name = "create_course_folder",
//         .args = {pelmar::arg_text("chosenPath")},
//         .window_error = pelmar::sentence("Course folders are available only in the main editor
//         window."), .run = [](pelmar::CommandCall& call) -> pelmar::CommandResult {
//           const std::string& chosen = call.text("chosenPath");   // decoded before run
//           auto state = call.state<CourseFileState>();            // nullptr when not registered
//           if (bad) return pelmar::fail("A sentence for the author.");
//           return pelmar::reply(plan_json);                        // reply(nullptr) for none
//         }});
//     table.add({
//         .name = "extract_archive",
//         .args = {pelmar::arg_text("requestId"), pelmar::arg_text("src"),
//         pelmar::arg_text("dest"),
//                  pelmar::arg_object("limits").optional(),
//                  pelmar::arg_channel("onProgress").optional()},
//         .window_error = pelmar::command_error("IMPORT_EXTRACTION_FAILED", "…"),
//         .run_async = [](pelmar::CommandCall call) -> asio::awaitable<pelmar::CommandResult> {
//           auto r = co_await call.blocking([&] { return do_file_work(); });   // blocking pool
//           if (auto* ch = call.channel("onProgress")) ch->send(progress_json);
//           co_return pelmar::fail(pelmar::CommandError{"IMPORT_CANCELLED", "…"});
//         }});
//   }
//
// Exactly one of `run` (sync: main thread, answered before the next call) and `run_async` (a
// task on the async runtime) is set. Arguments are checked against `args` before the command
// runs; then, unless `window_error` is empty, the calling window must be "main" or the call
// fails with that error. Raw-body commands set `raw_body` and read `call.raw()`.
// Tests call `dispatch_for_test` with a headless App.
#pragma once

#include <asio.hpp>
#include <cstdint>
#include <expected>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "command_args.h"
#include "shell/app.h"

namespace pelmar {

using Json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;

// The error reply of the online-service and archive-extraction commands.
struct CommandError {
  std::string code;
  std::string message;
};
Json command_error_json(const CommandError& error);  // {"code", "message"} in this order

// A failure as the page receives it: a sentence (a JSON string) or a CommandError object.
using CommandFailure = std::variant<std::string, CommandError>;

// A reply: a JSON value (null for none) or raw bytes (the page gets an ArrayBuffer).
using CommandReply = std::variant<Json, Bytes>;
using CommandResult = std::expected<CommandReply, CommandFailure>;

inline CommandResult reply(Json value = nullptr) { return CommandReply{std::move(value)}; }
inline CommandResult reply_bytes(Bytes bytes) { return CommandReply{std::move(bytes)}; }
inline std::unexpected<CommandFailure> fail(std::string sentence) {
  return std::unexpected(CommandFailure{std::move(sentence)});
}
inline std::unexpected<CommandFailure> fail(CommandError error) {
  return std::unexpected(CommandFailure{std::move(error)});
}
inline CommandFailure sentence(std::string text) { return CommandFailure{std::move(text)}; }
inline CommandFailure command_error(std::string code, std::string message) {
  return CommandFailure{CommandError{std::move(code), std::move(message)}};
}

// A progress channel: messages arrive at the page before the command's answer. Any thread.
class ProgressChannel {
 public:
  ProgressChannel(shell::App* app, std::string window, std::uint64_t id,
                  std::shared_ptr<std::atomic<std::size_t>> sent)
      : app_(app), window_(std::move(window)), id_(id), sent_(std::move(sent)) {}
  bool send(const Json& message);
  std::uint64_t id() const { return id_; }

 private:
  shell::App* app_;
  std::string window_;
  std::uint64_t id_;
  std::shared_ptr<std::atomic<std::size_t>> sent_;
};

class CommandCall {
 public:
  CommandCall(shell::App& app, shell::InvokeCall&& call);

  const std::string& command() const { return call_.command; }
  // The label of the calling window, injected by the shell.
  const std::string& window() const { return call_.window; }
  shell::App& app() const { return *app_; }
  template <class T>
  std::shared_ptr<T> state() const {
    return app_->state<T>();
  }

  const Json& args() const { return call_.args; }
  bool has(std::string_view key) const;  // present and not null
  // Typed reads of decoded arguments. Required ones are guaranteed present by the dispatcher.
  const std::string& text(std::string_view key) const;
  std::optional<std::string> opt_text(std::string_view key) const;
  bool boolean(std::string_view key) const;
  std::optional<bool> opt_bool(std::string_view key) const;
  std::int64_t integer(std::string_view key) const;
  std::uint64_t unsigned_integer(std::string_view key) const;
  double number(std::string_view key) const;
  const Json& json(std::string_view key) const;  // null when absent
  std::vector<std::string> text_list(std::string_view key) const;
  ProgressChannel* channel(std::string_view key);  // nullptr when absent

  // The raw body and request headers (lower-case names) of a raw-body command.
  const shell::RawBody* raw() const { return call_.raw ? &*call_.raw : nullptr; }

  // Runs `f` on the runtime's pool for blocking work and resumes here afterwards.
  template <class F>
  asio::awaitable<std::invoke_result_t<F&>> blocking(F f) {
    return shell::run_blocking(app_->runtime().blocking_pool(), std::move(f));
  }

 private:
  friend class CommandTable;
  shell::App* app_;
  shell::InvokeCall call_;
  std::map<std::string, std::unique_ptr<ProgressChannel>, std::less<>> channels_;
  static const Json kNull;
};

using SyncCommand = std::function<CommandResult(CommandCall&)>;
using AsyncCommand = std::function<asio::awaitable<CommandResult>(CommandCall)>;

struct CommandSpec {
  std::string name;
  std::vector<ArgSpec> args;
  bool raw_body = false;
  // Empty: any window may call (only the system font list). Otherwise the area's refusal.
  std::optional<CommandFailure> window_error;
  SyncCommand run;
  AsyncCommand run_async;
};

constexpr std::size_t kMinCommandName = 10;
constexpr std::size_t kMaxCommandName = 40;
constexpr const char* kMainWindow = "main";

class CommandTable {
 public:
  // Fails for a name outside 10 to 40 characters, a name registered twice, or a spec with
  // neither or both of run and run_async.
  std::expected<void, std::string> add(CommandSpec spec);
  // Exact, case-sensitive match; names outside the length bounds are unknown at once.
  const CommandSpec* find(std::string_view name) const;
  std::vector<std::string> names() const;

  // The dispatcher the shell calls for every command call: false when the name is unknown.
  bool dispatch(shell::App& app, shell::InvokeCall&& call, shell::Responder respond) const;

 private:
  std::map<std::size_t, std::map<std::string, CommandSpec, std::less<>>> by_length_;
};

// Checks the call's arguments against the command's declared arguments: the shell's argument error
// names the key and the command. Exposed for the fuzz target and tests.
inline std::expected<void, std::string> decode_arguments(const CommandSpec& spec,
                                                         const shell::InvokeCall& call) {
  return decode_arguments(spec.name, spec.raw_body, spec.args, call);
}
// How a result travels back: 200 JSON / 200 bytes / 400 JSON string or CommandError object.
shell::ShellReply encode_result(const CommandResult& result);

// Tests: dispatch and wait for the answer (async commands run on the app's runtime).
struct TestAnswer {
  int status = 0;
  std::string content_type;
  Json json;          // parsed body for JSON replies
  std::string bytes;  // body for byte replies
  bool handled = true;
};
TestAnswer dispatch_for_test(shell::App& app, const CommandTable& table, std::string command,
                             Json args, std::string window = kMainWindow,
                             std::optional<shell::RawBody> raw = std::nullopt);

}  // namespace pelmar
