/*
 * Turns a name supplied from outside into one short line of displayable text. The name is split
 * into whole UTF-8 characters, unwanted ones become spaces, and the result is trimmed and cut by
 * bytes without splitting a character.
 */
#include "client_name.h"

#include <cstdint>
#include <vector>

namespace pelmar::mcp {
namespace {

// Decodes one UTF-8 character at `i`; false for a malformed sequence.
bool decode(const std::string& s, std::size_t& i, std::uint32_t& cp, std::size_t& len) {
  // The high bits of the first byte give the length. For C3 A9, C3 >> 5 is 6, so two bytes: 3 from
  // the first, then (3 << 6) | 0x29 = 0xE9.
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    cp = b;
    len = 1;
  } else if ((b >> 5) == 6) {
    cp = b & 0x1f;
    len = 2;
  } else if ((b >> 4) == 14) {
    cp = b & 0x0f;
    len = 3;
  } else if ((b >> 3) == 30) {
    cp = b & 0x07;
    len = 4;
  } else {
    return false;
  }
  if (i + len > s.size()) return false;
  for (std::size_t k = 1; k < len; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c >> 6) != 2) return false;
    cp = (cp << 6) | (c & 0x3f);
  }
  return true;
}

bool blanked(std::uint32_t cp) {
  return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f) || (cp >= 0x202a && cp <= 0x202e) ||
         (cp >= 0x2066 && cp <= 0x2069) || cp == 0x2028 || cp == 0x2029 || cp == 0x200e ||
         cp == 0x200f || cp == 0x061c;
}

}  // namespace

std::string clean_client_name(const std::string& name) {
  // Blanked first and trimmed, then cut, so the cut keeps as much of the name as fits.
  std::vector<std::string> chars;
  for (std::size_t i = 0; i < name.size();) {
    std::uint32_t cp = 0;
    std::size_t len = 0;
    // One malformed sequence discards the whole name, not just the bad bytes.
    if (!decode(name, i, cp, len)) return kDefaultClientName;
    chars.push_back(blanked(cp) ? std::string(" ") : name.substr(i, len));
    i += len;
  }
  std::size_t first = 0, last = chars.size();
  while (first < last && chars[first] == " ") ++first;
  while (last > first && chars[last - 1] == " ") --last;
  std::string out;
  // Stops at the first character that does not fit: after 127 ASCII bytes a two-byte character
  // would make 129, so the name ends at 127.
  for (std::size_t k = first; k < last && out.size() + chars[k].size() <= kClientNameLimit; ++k)
    out += chars[k];
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out.empty() ? std::string(kDefaultClientName) : out;
}

std::string choose_client_name(const std::optional<std::string>& author,
                               const std::optional<std::string>& client_info_name) {
  // An author that is given but blank yields the default name; the client's own name is not tried.
  if (author) return clean_client_name(*author);
  if (client_info_name) return clean_client_name(*client_info_name);
  return kDefaultClientName;
}

}  // namespace pelmar::mcp
