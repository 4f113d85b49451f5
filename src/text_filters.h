// Small routines that turn outside text into text safe for file names, folder names, headers
// and messages, and bytes into hexadecimal text. Limits count Unicode characters, not bytes.
// Input that is not valid UTF-8 is read with U+FFFD for each bad byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pelmar {

// Every control character (U+0000–U+001F, U+007F–U+009F) becomes a space.
std::string control_chars_to_spaces(std::string_view text);
// The first `limit` characters; ASCII letters, digits, "-" and "." kept, others "_".
std::string sanitize_identifier_chars(std::string_view text, std::size_t limit);
// The first `limit` characters; ASCII letters, digits, space, ".", "_", "(", ")" and "-" kept,
// others "_".
std::string sanitize_file_name(std::string_view text, std::size_t limit);
// The ASCII letters, digits, "-", "." and "_" of the text, others dropped, at most `limit`.
std::string filter_token_chars(std::string_view text, std::size_t limit);
// The first `limit` characters.
std::string take_chars(std::string_view text, std::size_t limit);
// Two lower-case hexadecimal digits per byte.
std::string hex_string(std::span<const std::uint8_t> bytes);

// UTF-8 decoding shared by the filters: the next scalar value at `pos` (advancing it), with
// U+FFFD for a malformed sequence.
char32_t next_code_point(std::string_view text, std::size_t& pos);
void append_utf8(std::string& out, char32_t cp);

}  // namespace pelmar
