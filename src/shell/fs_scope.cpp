/*
 * Keeps a list of allowed folders and a list of allowed files and decides whether a path falls
 * under them. A grant is stored in its normalised spelling and, if different, its resolved one; a
 * check resolves the asked path first and then compares text only. One mutex guards both lists and
 * is taken after the path has been resolved, so disk access does not hold up other threads. A path
 * that cannot be resolved counts as refused.
 */
#include "shell/fs_scope.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>

namespace pelmar::shell {

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    for (std::size_t k = 1; k <= n; ++k) {
      if (i + k >= s.size()) return false;
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Refuses overlong forms, where a character takes more bytes than it needs: C0 AF decodes to
    // 0x2F, a "/", but a two-byte form must carry at least 0x80.
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000)) return false;
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

// Turns "/a/./b//../c" into "/a/c". It works on text alone, so ".." drops the written component
// even when that is a link.
std::string normalize_absolute(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    std::size_t j = i;
    while (j < path.size() && path[j] != '/') ++j;
    if (j > i) {
      std::string_view part = path.substr(i, j - i);
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (part != ".") {
        parts.push_back(part);
      }
    }
    i = j;
  }
  std::string out;
  for (auto p : parts) {
    out += '/';
    out += p;
  }
  return out.empty() ? "/" : out;
}

bool path_is_within(std::string_view path, std::string_view folder) {
  // The general test below would look for a second "/" after the root's own and so refuse "/etc".
  if (folder == "/") return !path.empty() && path.front() == '/';
  if (path.size() < folder.size()) return false;
  if (path.compare(0, folder.size(), folder) != 0) return false;
  // The character after the prefix must end a component: for folder "/a/b", "/a/bc" has "c" there
  // and is refused, while "/a/b/c" has "/".
  return path.size() == folder.size() || path[folder.size()] == '/';
}

namespace {

std::expected<std::string, std::string> realpath_of(const std::string& p) {
  char buf[PATH_MAX];
  if (::realpath(p.c_str(), buf) == nullptr) return std::unexpected(std::string("not found"));
  return std::string(buf);
}

std::expected<void, std::string> check_text(std::string_view path) {
  if (path.empty() || path.front() != '/') {
    return std::unexpected("The path " + std::string(path) + " is not absolute.");
  }
  // A NUL byte would end the path early at c_str(), so the system would see a shorter path than
  // the one compared.
  if (!is_valid_utf8(path) || path.find('\0') != std::string_view::npos) {
    return std::unexpected(std::string("The path is not valid UTF-8 text."));
  }
  return {};
}

}  // namespace

std::expected<std::string, std::string> canonical_for_check(std::string_view path) {
  if (auto ok = check_text(path); !ok) return std::unexpected(ok.error());
  std::string norm = normalize_absolute(path);
  // Resolve the raw path first: ".." after a link must follow the link, as the kernel does.
  if (auto real = realpath_of(std::string(path))) return *real;
  if (norm == "/") return norm;
  auto slash = norm.rfind('/');
  std::string parent = slash == 0 ? "/" : norm.substr(0, slash);
  std::string name = norm.substr(slash + 1);
  struct stat st {};
  if (::lstat(norm.c_str(), &st) == 0) {
    // A dangling link: the entry exists but leads nowhere; it stays refused.
    return std::unexpected(std::string("dangling link"));
  }
  auto real_parent = realpath_of(parent);
  if (!real_parent) return std::unexpected(real_parent.error());
  return (*real_parent == "/" ? "" : *real_parent) + "/" + name;
}

std::expected<void, std::string> FsScope::add(std::string_view path, bool directory) {
  if (auto ok = check_text(path); !ok) return ok;
  std::string norm = normalize_absolute(path);
  std::vector<std::string> forms{norm};
  // Checks compare resolved paths, so a folder granted through a link matches by this second form.
  // A path that does not exist yet is kept in the first form alone.
  if (auto real = realpath_of(norm)) {
    if (*real != norm) forms.push_back(*real);
  }
  std::lock_guard lock(mutex_);
  auto& list = directory ? dirs_ : files_;
  for (auto& f : forms) {
    if (std::find(list.begin(), list.end(), f) == list.end()) list.push_back(f);
  }
  return {};
}

std::expected<void, std::string> FsScope::allow_directory(std::string_view path) {
  return add(path, true);
}

std::expected<void, std::string> FsScope::allow_file(std::string_view path) {
  return add(path, false);
}

// Matches whole entries in both lists: forgetting "/a" leaves a separately added "/a/b" in force.
// A relative or empty path changes nothing.
void FsScope::forget(std::string_view path) {
  if (path.empty() || path.front() != '/') return;
  std::string norm = normalize_absolute(path);
  std::vector<std::string> forms{norm};
  if (auto real = realpath_of(norm)) forms.push_back(*real);
  std::lock_guard lock(mutex_);
  for (auto* list : {&dirs_, &files_}) {
    std::erase_if(*list, [&](const std::string& e) {
      return std::find(forms.begin(), forms.end(), e) != forms.end();
    });
  }
}

// Takes no lock here: contains_canonical locks the mutex itself, and one thread must not lock a
// std::mutex twice.
bool FsScope::is_allowed(std::string_view path) const {
  auto canon = canonical_for_check(path);
  if (!canon) return false;
  return contains_canonical(*canon);
}

bool FsScope::contains_canonical(std::string_view canon) const {
  std::lock_guard lock(mutex_);
  for (const auto& f : files_) {
    if (canon == f) return true;
  }
  for (const auto& d : dirs_) {
    if (path_is_within(canon, d)) return true;
  }
  return false;
}

// Malformed text gets its own sentence; a path that fails to resolve gets the same refusal as one
// outside, so the reply does not tell those two apart.
std::expected<void, std::string> FsScope::check(std::string_view path) const {
  if (auto ok = check_text(path); !ok) return ok;
  if (is_allowed(path)) return {};
  return std::unexpected("The path " + std::string(path) +
                         " is outside the folders this window may use.");
}

std::vector<std::string> FsScope::allowed_directories() const {
  std::lock_guard lock(mutex_);
  return dirs_;
}

std::vector<std::string> FsScope::allowed_files() const {
  std::lock_guard lock(mutex_);
  return files_;
}

}  // namespace pelmar::shell
