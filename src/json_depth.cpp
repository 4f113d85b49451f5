/*
 * Parses JSON text under a nesting limit and measures the nesting of text or of values in memory.
 * Both readers run one template, which connects nlohmann's SAX parser to a handler that counts
 * depth, tracks keys on request, and passes accepted events on to the DOM builder. The handler
 * ends a parse by returning false, and its too_deep flag lets the reader tell excess depth from
 * malformed text. The two depth checks work apart from this, one by scanning characters and one by
 * walking a value with its own stack.
 */
#include "json_depth.h"

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

namespace pelmar {
namespace {

// Keys of one object: a short list while small, a hash set once large, so an object with a
// million keys costs linear time.
struct KeySet {
  std::vector<std::string> few;
  std::unordered_set<std::string> many;
  // Returns false for a repeat. The 33rd distinct key moves the whole list into the set, and from
  // then on a non-empty `many` sends calls straight there.
  bool insert(const std::string& k) {
    if (many.empty()) {
      if (std::find(few.begin(), few.end(), k) != few.end()) return false;
      few.push_back(k);
      if (few.size() > 32) {
        many.insert(few.begin(), few.end());
        few.clear();
      }
      return true;
    }
    return many.insert(k).second;
  }
};

// nlohmann's own DOM builder, with the depth counted (and repeated keys refused) on the way in.
template <class J>
struct BoundedSax {
  nlohmann::detail::json_sax_dom_parser<J> dom;
  JsonReadOptions options;
  std::size_t depth = 0;
  bool too_deep = false;
  // One set per open object, innermost last. Arrays add none, so after an array closes the
  // enclosing object's set is still at the back.
  std::vector<KeySet> keys;

  BoundedSax(J& out, JsonReadOptions o) : dom(out, false), options(o) {}
  bool null() { return dom.null(); }
  bool boolean(bool v) { return dom.boolean(v); }
  bool number_integer(typename J::number_integer_t v) { return dom.number_integer(v); }
  bool number_unsigned(typename J::number_unsigned_t v) { return dom.number_unsigned(v); }
  bool number_float(typename J::number_float_t v, const typename J::string_t& s) {
    return dom.number_float(v, s);
  }
  bool string(typename J::string_t& v) { return dom.string(v); }
  bool binary(typename J::binary_t& v) { return dom.binary(v); }
  // Runs before the builder sees the container, so one past the limit is not built. With max_depth
  // 3, the fourth nested opening makes depth 4 and ends the parse.
  bool enter() {
    if (++depth > options.max_depth) {
      too_deep = true;
      return false;
    }
    return true;
  }
  bool start_object(std::size_t n) {
    if (!enter()) return false;
    if (options.refuse_repeated_keys) keys.emplace_back();
    return dom.start_object(n);
  }
  bool key(typename J::string_t& k) {
    // Stops the parse without setting too_deep, so a repeated key is reported as malformed.
    if (options.refuse_repeated_keys && !keys.back().insert(k)) return false;
    return dom.key(k);
  }
  bool end_object() {
    --depth;
    if (options.refuse_repeated_keys) keys.pop_back();
    return dom.end_object();
  }
  bool start_array(std::size_t n) { return enter() && dom.start_array(n); }
  bool end_array() {
    --depth;
    return dom.end_array();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }
};

template <class J>
std::expected<J, JsonReadError> read_bounded(std::string_view text, JsonReadOptions options) {
  J out;
  BoundedSax<J> sax(out, options);
  bool ok = false;
  try {
    ok = J::sax_parse(text.begin(), text.end(), &sax, nlohmann::json::input_format_t::json, true);
  } catch (...) {
    ok = false;
  }
  // Tested first because a stop for depth also leaves `ok` false and would otherwise read as
  // malformed.
  if (sax.too_deep) return std::unexpected(JsonReadError::too_deep);
  if (!ok || sax.dom.is_errored()) return std::unexpected(JsonReadError::malformed);
  return out;
}

template <class J>
bool value_too_deep(const J& value, std::size_t max_depth) {
  // Explicit stack of (container, depth); scalars never go on it.
  std::vector<std::pair<const J*, std::size_t>> stack;
  if (value.is_structured()) stack.emplace_back(&value, 1);
  while (!stack.empty()) {
    // Copies the pair, since pop_back destroys the element it came from.
    auto [v, d] = stack.back();
    stack.pop_back();
    if (d > max_depth) return true;
    for (const auto& child : *v)
      if (child.is_structured()) stack.emplace_back(&child, d + 1);
  }
  return false;
}

}  // namespace

std::expected<nlohmann::json, JsonReadError> read_json(std::string_view text,
                                                       JsonReadOptions options) {
  return read_bounded<nlohmann::json>(text, options);
}

std::expected<nlohmann::ordered_json, JsonReadError> read_ordered_json(std::string_view text,
                                                                       JsonReadOptions options) {
  return read_bounded<nlohmann::ordered_json>(text, options);
}

bool json_text_too_deep(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      // Steps over the escaped character, so the quote in \" does not end the string.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The depth > 0 test keeps an unmatched closing bracket from wrapping the unsigned count.
      --depth;
    }
  }
  return false;
}

bool json_value_too_deep(const nlohmann::json& value, std::size_t max_depth) {
  return value_too_deep(value, max_depth);
}

bool json_value_too_deep(const nlohmann::ordered_json& value, std::size_t max_depth) {
  return value_too_deep(value, max_depth);
}

std::string json_depth_phrase(std::size_t max_depth) {
  return "deeper than " + std::to_string(max_depth) + " levels";
}

}  // namespace pelmar
