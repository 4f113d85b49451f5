/*
 * Lets the page have a saved package selected in the file manager. The command passes its path
 * argument to check_saved_package_path and calls shell::reveal_path only when that succeeds; each
 * refusal is a fixed sentence. The text rules run before the disk is looked at, so lstat sees only
 * absolute, valid UTF-8 paths without control characters or parent components.
 */
#include "archive_reveal.h"

#include <sys/stat.h>

#include <algorithm>

#include "commands.h"
#include "shell/opener.h"
#include "utf8.h"

namespace pelmar {

namespace {

constexpr std::size_t kMaxPathBytes = 4096;

// C0 controls, DEL, and the C1 controls U+0080..U+009F (two bytes in UTF-8).
bool has_control(const std::string& s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 32 || c == 127) return true;
    // 0xC2 also begins printable characters, so the second byte decides: C2 85 is refused, C2 A9
    // passes.
    if (c == 0xC2 && i + 1 < s.size()) {
      auto next = static_cast<unsigned char>(s[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

bool has_parent_component(const std::string& s) {
  std::size_t start = 0;
  // Whole components are compared, so /a/..b passes and /a/../b does not.
  while (start <= s.size()) {
    auto end = s.find('/', start);
    if (end == std::string::npos) end = s.size();
    if (s.compare(start, end - start, "..") == 0 && end - start == 2) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

bool is_zip_extension(const std::string& path) {
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: /my.zip/notes has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  std::string ext = path.substr(dot + 1);
  // Taking the character as unsigned keeps bytes above 127 in the range tolower accepts.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == "zip";
}

std::expected<void, std::string> check_saved_package_path(const std::string& path) {
  // The empty test comes first because front() needs at least one character.
  if (path.empty() || path.size() > kMaxPathBytes || !utf8::valid(path) || has_control(path) ||
      path.front() != '/' || has_parent_component(path)) {
    return std::unexpected(kRevealBadPath);
  }
  if (!is_zip_extension(path)) return std::unexpected(kRevealNotPackage);
  struct stat info {};
  // The file itself, not what a link points to: a link or a folder is not the saved package.
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return std::unexpected(kRevealGone);
  return {};
}

void register_reveal_saved_package_command(CommandTable& table) {
  (void)table.add({.name = "reveal_saved_package",
                   .args = {arg_text("path")},
                   .window_error = sentence(kRevealWindowOnly),
                   .run = [](CommandCall& call) -> CommandResult {
                     const std::string& path = call.text("path");
                     if (auto ok = check_saved_package_path(path); !ok) return fail(ok.error());
                     if (!shell::reveal_path(path)) return fail(kRevealFailed);
                     return reply(nullptr);
                   }});
}

}  // namespace pelmar
