/*
 * Works out the per-user folders from environment variables, falling back step by step to the home
 * folder and a usual name below it. A variable counts only when it holds an absolute path; a
 * relative or empty one is treated like a missing one. Paths are only composed here, so a returned
 * folder may not exist yet.
 */
#include "platform/known_folders.h"

#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace pelmar::platform {

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

bool absolute(const std::string& p) { return !p.empty() && p.front() == '/'; }

}  // namespace

std::expected<std::string, std::string> home_dir() {
  std::string home = env("HOME");
  if (absolute(home)) return home;
  // getpwuid returns shared static storage, so the folder is copied into a string at once.
  if (passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && absolute(pw->pw_dir)) {
    return std::string(pw->pw_dir);
  }
  return std::unexpected(std::string("The home folder could not be found."));
}

std::expected<std::string, std::string> local_app_data_dir() {
  if (std::string v = env("XDG_DATA_HOME"); absolute(v)) return v;
  auto home = home_dir();
  if (!home)
    return std::unexpected(std::string("The local application data folder could not be found."));
  return *home + "/.local/share";
}

std::expected<std::string, std::string> roaming_data_dir() {
  if (std::string v = env("XDG_CONFIG_HOME"); absolute(v)) return v;
  auto home = home_dir();
  if (!home) return std::unexpected(std::string("The roaming data folder could not be found."));
  return *home + "/.config";
}

namespace {

// An XDG user folder: its variable, else its line in user-dirs.dirs, else the usual name in home.
std::expected<std::string, std::string> user_dir(const std::string& key,
                                                 const std::string& fallback,
                                                 const std::string& missing) {
  if (std::string v = env(key.c_str()); absolute(v)) return v;
  auto home = home_dir();
  if (!home) return std::unexpected(missing);
  auto config = roaming_data_dir();
  if (config) {
    // If the file cannot be opened, the loop does not run and the fallback name is used.
    std::ifstream in(*config + "/user-dirs.dirs");
    std::string line;
    const std::string prefix = key + "=\"";
    while (std::getline(in, line)) {
      // The key must start the line, so indented or commented-out entries do not match.
      if (line.rfind(prefix, 0) != 0) continue;
      auto end = line.rfind('"');
      // With only the opening quote on the line, `end` is prefix.size() - 1, and the entry is
      // dropped.
      if (end == std::string::npos || end < prefix.size()) break;
      std::string value = line.substr(prefix.size(), end - prefix.size());
      // With home "/home/u", "$HOME/Docs" becomes "/home/u/Docs"; 5 is the length of "$HOME".
      if (value.rfind("$HOME", 0) == 0) value = *home + value.substr(5);
      // An entry that names the home folder itself counts as not set.
      if (absolute(value) && value != *home) return value;
      break;
    }
  }
  return *home + "/" + fallback;
}

}  // namespace

std::expected<std::string, std::string> documents_dir() {
  return user_dir("XDG_DOCUMENTS_DIR", "Documents", "The Documents folder could not be found.");
}

std::expected<std::string, std::string> downloads_dir() {
  return user_dir("XDG_DOWNLOAD_DIR", "Downloads", "The Downloads folder could not be found.");
}

std::expected<std::string, std::string> program_dir() {
  char buf[PATH_MAX];
  // readlink adds no terminator, so the string below is built from the returned length.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::unexpected(std::string("The program folder could not be found."));
  std::string exe(buf, static_cast<std::size_t>(n));
  auto slash = exe.rfind('/');
  // A program directly under the root gives "/", where the plain cut would give an empty string.
  return slash == 0 ? std::string("/") : exe.substr(0, slash);
}

}  // namespace pelmar::platform
