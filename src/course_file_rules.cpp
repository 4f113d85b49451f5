/*
 * Decides whether a text may name a project folder and finds a free or preferred folder name on
 * disk. A name is decoded from UTF-8 to code points first, and the length, white space and
 * character rules work on those. The search for a free name runs each numbered candidate through
 * the same check before looking at the disk. Nothing here creates a folder, so a name reported
 * free can still be taken before the caller uses it.
 */
#include "course_file_rules.h"

#include <sys/stat.h>

#include <cstdint>
#include <vector>

namespace pelmar {
namespace {

std::vector<std::uint32_t> decode(std::string_view s, bool& ok) {
  std::vector<std::uint32_t> out;
  ok = true;
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the sequence length: 110 means two bytes, 1110 three, 11110
    // four. A stray continuation byte gives 0 and is refused.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) {
      ok = false;
      return out;
    }
    // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four.
    std::uint32_t cp = n == 1 ? c : c & (0xFF >> (n + 1));
    for (std::size_t k = 1; k < n; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) {
        ok = false;
        return out;
      }
      cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms are refused: the bytes C0 AF would decode to 0x2F, a second spelling of "/".
    // Surrogates and values above 0x10FFFF fail too.
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      ok = false;
      return out;
    }
    out.push_back(cp);
    i += n;
  }
  return out;
}

bool white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000 || c == 0xFEFF;
}

}  // namespace

std::expected<void, std::string> check_project_name(std::string_view name) {
  auto bad = [] { return std::unexpected(std::string(kProjectNameMessage)); };
  bool ok = false;
  auto cps = decode(name, ok);
  if (!ok || cps.empty()) return bad();
  if (white_space(cps.front()) || white_space(cps.back())) return bad();
  std::size_t units = 0;
  // Length is counted in UTF-16 units: 60 characters above 0xFFFF make 120 and pass, 61 make 122
  // and fail.
  for (auto c : cps) units += c > 0xFFFF ? 2 : 1;
  if (units > 120) return bad();
  if (name == "." || name == ".." || cps.back() == ' ' || cps.back() == '.') return bad();
  for (auto c : cps) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return bad();
    switch (c) {
      case '"':
      case '*':
      case '/':
      case ':':
      case '<':
      case '>':
      case '?':
      case '\\':
      case '|':
        return bad();
      default:
        break;
    }
  }
  // The reserved names are compared with the part before the first dot, in upper case. "con.txt"
  // gives "CON" and fails, while "CON (2)" has no dot, stays whole and passes.
  std::string stem(name.substr(0, name.find('.')));
  for (char& c : stem)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" ||
      stem == "CONOUT$")
    return bad();
  if (stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
      stem[3] >= '1' && stem[3] <= '9')
    return bad();
  return {};
}

std::string numbered_project_name(std::string_view name, int n) {
  if (n <= 1) return std::string(name);
  return std::string(name) + " (" + std::to_string(n) + ")";
}

std::expected<std::string, std::string> first_free_project_name(const std::string& parent,
                                                                std::string_view name) {
  for (int n = 1; n <= 99; ++n) {
    std::string candidate = numbered_project_name(name, n);
    // The suffix lengthens the name, so the rule is applied again per candidate: 118 letters pass,
    // but with " (2)" they make 122 and end the search.
    if (auto ok = check_project_name(candidate); !ok) return std::unexpected(ok.error());
    struct stat st {};
    // lstat sees a link itself, so a dangling link still counts as taken.
    if (::lstat((parent + "/" + candidate).c_str(), &st) != 0) return candidate;
  }
  std::string n(name);
  return std::unexpected("\"" + n + "\" and \"" + n + " (2)\" to \"" + n +
                         " (99)\" are all taken here. Choose another name; nothing was replaced.");
}

std::string prefer_existing_folder(const std::string& base, std::string_view older,
                                   std::string_view newer) {
  std::string old_path = base + "/" + std::string(older);
  struct stat st {};
  if (::lstat(old_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return old_path;
  return base + "/" + std::string(newer);
}

}  // namespace pelmar
