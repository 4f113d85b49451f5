/*
 * Decodes UTF-8 text one character at a time to build filtered, replaced or shortened copies, and
 * writes bytes as hexadecimal. The text filters are loops around next_code_point(), which moves
 * the caller's index past what it read and yields U+FFFD for malformed bytes. Results are either
 * plain ASCII, one byte per kept character, or are encoded again through append_utf8(). No state
 * outlives a call.
 */
#include "text_filters.h"

namespace pelmar {

// Needs i < s.size(), since the first byte is read unchecked. Every path advances i by at least
// one, which is what ends the callers' loops.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  std::size_t n = 0;
  char32_t cp = 0;
  if ((c & 0xE0) == 0xC0) {
    n = 1;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 2;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 3;
    cp = c & 0x07;
  } else {
    ++i;
    return 0xFFFD;
  }
  for (std::size_t k = 1; k <= n; ++k) {
    // The byte that breaks a sequence is not consumed but decoded afresh: in E2 41 the E2 gives
    // U+FFFD, and 41 is then read as "A".
    if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
      i += k;
      return 0xFFFD;
    }
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  }
  i += n + 1;
  // Overlong forms, surrogates and values past U+10FFFF are refused only after i has passed the
  // whole sequence, so C0 80 yields one U+FFFD, not two.
  if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) ||
      cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0xFFFD;
  }
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

namespace {

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }
bool is_ascii_alnum(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

template <class Keep>
std::string replace_others(std::string_view text, std::size_t limit, Keep keep) {
  std::string out;
  std::size_t i = 0, taken = 0;
  while (i < text.size() && taken < limit) {
    char32_t c = next_code_point(text, i);
    // The narrowing cast loses nothing because both keep tests accept ASCII only; a test that let
    // other characters through would cut off their upper bits.
    out += keep(c) ? static_cast<char>(c) : '_';
    ++taken;
  }
  return out;
}

}  // namespace

std::string control_chars_to_spaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t c = next_code_point(text, i);
    append_utf8(out, is_control(c) ? U' ' : c);
  }
  return out;
}

std::string sanitize_identifier_chars(std::string_view text, std::size_t limit) {
  return replace_others(text, limit,
                        [](char32_t c) { return is_ascii_alnum(c) || c == '-' || c == '.'; });
}

std::string sanitize_file_name(std::string_view text, std::size_t limit) {
  return replace_others(text, limit, [](char32_t c) {
    return is_ascii_alnum(c) || c == ' ' || c == '.' || c == '_' || c == '(' || c == ')' ||
           c == '-';
  });
}

std::string filter_token_chars(std::string_view text, std::size_t limit) {
  std::string out;
  std::size_t i = 0;
  // out.size() can serve as the character count because only one-byte characters are appended.
  while (i < text.size() && out.size() < limit) {
    char32_t c = next_code_point(text, i);
    if (is_ascii_alnum(c) || c == '-' || c == '.' || c == '_') out += static_cast<char>(c);
  }
  return out;
}

std::string take_chars(std::string_view text, std::size_t limit) {
  std::string out;
  std::size_t i = 0, taken = 0;
  while (i < text.size() && taken < limit) {
    append_utf8(out, next_code_point(text, i));
    ++taken;
  }
  return out;
}

std::string hex_string(std::span<const std::uint8_t> bytes) {
  static const char* kHex = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace pelmar
