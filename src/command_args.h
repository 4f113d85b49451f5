// Argument specifications of named commands and their checks (no window or runtime code, so
// the fuzz target links only this and the transport).
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "shell/transport.h"

namespace pelmar {

enum class ArgKind {
  text,  // a JSON string
  boolean,
  integer,  // a whole number that fits in int64
  unsigned_integer,
  number,     // any JSON number
  object,     // a JSON object
  array,      // a JSON array
  text_list,  // an array of strings
  any,        // any JSON value (null included)
  channel,    // a progress channel the page created: {"__pelmarChannel": id}
};

struct ArgSpec {
  std::string key;  // camelCase, as the page sends it
  ArgKind kind = ArgKind::text;
  bool is_optional = false;  // may be missing or null
  // A record: an object with exactly these fields (kind is object).
  std::vector<ArgSpec> fields;
  ArgSpec optional() const {
    ArgSpec copy = *this;
    copy.is_optional = true;
    return copy;
  }
};
inline ArgSpec arg_text(std::string key) { return {std::move(key), ArgKind::text}; }
inline ArgSpec arg_bool(std::string key) { return {std::move(key), ArgKind::boolean}; }
inline ArgSpec arg_int(std::string key) { return {std::move(key), ArgKind::integer}; }
inline ArgSpec arg_uint(std::string key) { return {std::move(key), ArgKind::unsigned_integer}; }
inline ArgSpec arg_number(std::string key) { return {std::move(key), ArgKind::number}; }
inline ArgSpec arg_object(std::string key) { return {std::move(key), ArgKind::object}; }
inline ArgSpec arg_array(std::string key) { return {std::move(key), ArgKind::array}; }
inline ArgSpec arg_text_list(std::string key) { return {std::move(key), ArgKind::text_list}; }
inline ArgSpec arg_any(std::string key) { return {std::move(key), ArgKind::any}; }
inline ArgSpec arg_channel(std::string key) { return {std::move(key), ArgKind::channel}; }
inline ArgSpec arg_record(std::string key, std::vector<ArgSpec> fields) {
  return {std::move(key), ArgKind::object, false, std::move(fields)};
}

// The shell's argument error names the key and the command. A key the command does not take is
// refused too, so a caller that sends its arguments in another shape is told so.
std::expected<void, std::string> decode_arguments(std::string_view command, bool raw_body,
                                                  const std::vector<ArgSpec>& args,
                                                  const shell::InvokeCall& call);

}  // namespace pelmar
