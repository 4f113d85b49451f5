/*
 * Decodes UTF-8 into code points, so that trimming and counting work on whole characters, not
 * bytes; trim_white_space encodes what is left back to UTF-8.
 */
#include "service_text.h"

#include "utf8.h"

namespace pelmar {

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

std::optional<std::u32string> decode_utf8(std::string_view s) {
  if (!utf8::valid(s)) return std::nullopt;
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    // The validity check above lets the lead byte alone give the length. E2 82 AC has two extra
    // bytes: 0x2, then 0x82, then 0x20AC, the euro sign.
    int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    char32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

std::string trim_white_space(std::string_view s) {
  auto cps = decode_utf8(s);
  if (!cps) return std::string(s);
  std::size_t b = 0, e = cps->size();
  while (b < e && is_unicode_white_space((*cps)[b])) ++b;
  while (e > b && is_unicode_white_space((*cps)[e - 1])) --e;
  std::string out;
  for (std::size_t i = b; i < e; ++i) utf8::append(out, (*cps)[i]);
  return out;
}

std::size_t utf16_length(std::u32string_view s) {
  std::size_t n = 0;
  // Code points above U+FFFF take a surrogate pair, so U+1F600 counts as 2.
  for (char32_t c : s) n += c > 0xFFFF ? 2 : 1;
  return n;
}

}  // namespace pelmar
