// Argument checks of the command table, kept apart so the fuzz target needs no window code.
#include "command_args.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace pelmar {

using shell::Json;

namespace {

std::string arg_error(std::string_view command, const std::string& key, const std::string& why) {
  return "Invalid argument `" + key + "` for command " + std::string(command) + ": " + why;
}

// Each text ends the sentence that arg_error or record_error starts, full stop included; the
// return after the switch covers a value outside the enumerators.
const char* kind_need(ArgKind kind) {
  switch (kind) {
    case ArgKind::text:
      return "a text is required.";
    case ArgKind::boolean:
      return "true or false is required.";
    case ArgKind::integer:
      return "a whole number is required.";
    case ArgKind::unsigned_integer:
      return "a whole number of at least 0 is required.";
    case ArgKind::number:
      return "a number is required.";
    case ArgKind::object:
      return "a JSON object is required.";
    case ArgKind::array:
      return "a list is required.";
    case ArgKind::text_list:
      return "a list of texts is required.";
    case ArgKind::any:
      return "a value is required.";
    case ArgKind::channel:
      return "a progress channel is required.";
  }
  return "a value is required.";
}

bool kind_matches(ArgKind kind, const Json& v) {
  switch (kind) {
    case ArgKind::text:
      return v.is_string();
    case ArgKind::boolean:
      return v.is_boolean();
    case ArgKind::integer:
      // Whole numbers of 0 and up are parsed as unsigned, so they need the upper bound:
      // 9223372036854775807 passes, while 9223372036854775808 is refused because it would turn
      // negative when read as int64.
      return v.is_number_integer() &&
             (!v.is_number_unsigned() ||
              v.get<std::uint64_t>() <=
                  static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
    case ArgKind::unsigned_integer:
      return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
    case ArgKind::number:
      return v.is_number();
    case ArgKind::object:
      return v.is_object();
    case ArgKind::array:
      return v.is_array();
    case ArgKind::text_list:
      if (!v.is_array()) return false;
      // An empty list passes; one element of another type refuses the whole list.
      for (const auto& e : v) {
        if (!e.is_string()) return false;
      }
      return true;
    case ArgKind::any:
      return true;
    case ArgKind::channel: {
      if (!v.is_object()) return false;
      auto id = v.find("__pelmarChannel");
      // An unsigned id above int64's maximum becomes negative in this conversion, so it is refused
      // along with plain negative ids. Other members of the object are not looked at.
      return id != v.end() && id->is_number_integer() && id->get<std::int64_t>() >= 0;
    }
  }
  return false;
}

// A record's fields, by the same rules as the arguments; the sentence names the field.
std::optional<std::string> record_error(const ArgSpec& record, const Json& v) {
  // Callers pass v only after kind_matches has accepted it. Declared fields are checked in order
  // before unknown ones, and the first problem ends the check.
  for (const auto& f : record.fields) {
    auto it = v.find(f.key);
    if (it == v.end() || it->is_null()) {
      if (f.is_optional) continue;
      return "its field `" + f.key + "` is missing.";
    }
    if (!kind_matches(f.kind, *it)) return "its field `" + f.key + "`: " + kind_need(f.kind);
    // A nested record adds its own step to the sentence: a missing `b` inside `a` gives "in its
    // field `a`, its field `b` is missing."
    if (!f.fields.empty()) {
      if (auto inner = record_error(f, *it)) return "in its field `" + f.key + "`, " + *inner;
    }
  }
  for (const auto& [key, value] : v.items()) {
    bool known = std::any_of(record.fields.begin(), record.fields.end(),
                             [&](const ArgSpec& f) { return f.key == key; });
    if (!known) return "it has no field `" + key + "`.";
  }
  return std::nullopt;
}

}  // namespace

// Stops at the first problem: the body's shape, then the declared arguments in their order, then
// keys that are not declared. A misspelt required key is therefore reported as the missing one,
// not as the unknown one.
std::expected<void, std::string> decode_arguments(std::string_view command, bool raw_body,
                                                  const std::vector<ArgSpec>& args,
                                                  const shell::InvokeCall& call) {
  const std::string name(command);
  if (raw_body) {
    if (!call.raw) {
      return std::unexpected("Invalid arguments for command " + name +
                             ": it takes a raw byte body, not JSON.");
    }
    // A raw command returns here, so neither its declared args nor call.args are looked at.
    return {};
  }
  if (call.raw) {
    return std::unexpected("Invalid arguments for command " + name +
                           ": it takes a JSON object of arguments, not a raw byte body.");
  }
  if (!call.args.is_object()) {
    return std::unexpected("Invalid arguments for command " + name +
                           ": a JSON object of arguments is required.");
  }
  for (const auto& a : args) {
    auto it = call.args.find(a.key);
    // An explicit null counts as absent, so an optional argument may be sent as null. For kind
    // any, null is a real value and only a missing key is absent.
    bool absent = it == call.args.end() || (it->is_null() && a.kind != ArgKind::any);
    if (absent) {
      if (a.is_optional) continue;
      return std::unexpected(arg_error(name, a.key, "it is missing."));
    }
    if (it->is_null() && a.kind == ArgKind::any) continue;
    if (!kind_matches(a.kind, *it))
      return std::unexpected(arg_error(name, a.key, kind_need(a.kind)));
    // Only a record has fields; a plain arg_object accepts whatever members the object holds.
    if (!a.fields.empty()) {
      if (auto why = record_error(a, *it)) return std::unexpected(arg_error(name, a.key, *why));
    }
  }
  for (const auto& [key, value] : call.args.items()) {
    bool known =
        std::any_of(args.begin(), args.end(), [&](const ArgSpec& a) { return a.key == key; });
    if (!known) return std::unexpected(arg_error(name, key, "the command takes no such argument."));
  }
  return {};
}

}  // namespace pelmar
