// Reading JSON that comes from outside the host (the assistant socket, the page's command
// arguments, files on disk) with a bound on nesting, so nothing recursive ever runs on a value
// nested deeper than the host's own code can walk.
#pragma once

#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace pelmar {

// Deepest nesting of arrays and objects accepted from outside. Course documents nest at most
// 250 levels, and a command or a frame wraps them in a few more.
constexpr std::size_t kMaxJsonDepth = 512;

enum class JsonReadError { malformed, too_deep };

struct JsonReadOptions {
  std::size_t max_depth = kMaxJsonDepth;
  bool refuse_repeated_keys = false;  // a key given twice in one object makes the text unreadable
};

// One JSON text, whole, with no trailing text; invalid UTF-8 is malformed. The parse stops at
// the first array or object past the bound.
std::expected<nlohmann::json, JsonReadError> read_json(std::string_view text,
                                                       JsonReadOptions options = {});
std::expected<nlohmann::ordered_json, JsonReadError> read_ordered_json(
    std::string_view text, JsonReadOptions options = {});

// A linear scan with no recursion, for callers that parse with a callback of their own: true when
// the text opens more than `max_depth` arrays or objects at once. Text that is not JSON may get
// either answer; the parser refuses it afterwards.
bool json_text_too_deep(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

// The same test on a value in memory, without recursion.
bool json_value_too_deep(const nlohmann::json& value, std::size_t max_depth = kMaxJsonDepth);
bool json_value_too_deep(const nlohmann::ordered_json& value,
                         std::size_t max_depth = kMaxJsonDepth);

// "deeper than 512 levels", for the sentences of each caller.
std::string json_depth_phrase(std::size_t max_depth = kMaxJsonDepth);

}  // namespace pelmar
