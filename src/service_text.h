// Text rules shared by the online-service modules: Unicode white space, trimming and counting
// over UTF-8.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pelmar {

bool is_unicode_white_space(char32_t c);
// Nothing below U+0020, nothing in U+007F to U+009F.
bool is_control(char32_t c);
// Scalar values of well-formed UTF-8; nothing for anything else.
std::optional<std::u32string> decode_utf8(std::string_view s);
// Trims Unicode White_Space from both ends of well-formed UTF-8 (other text comes back unchanged).
std::string trim_white_space(std::string_view s);
// UTF-16 code units of well-formed UTF-8.
std::size_t utf16_length(std::u32string_view s);

}  // namespace pelmar
