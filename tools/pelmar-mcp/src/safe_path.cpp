/*
 * Turns a path from a tool argument into an open file or its bytes while staying inside a set of
 * folders. The check has two stages: place_under() judges the path purely as text and picks the
 * folder it lies under, then open_below() walks from that folder one component at a time on real
 * descriptors. read_argument_file() runs both and adds the regular-file and size checks. The text
 * stage compares against the folders as given, so they must already be canonical, as
 * allowed_folders() makes them.
 */
#include "safe_path.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace pelmar::mcp {
namespace {

Failure refused(const std::string& why) {
  return {"path-refused",
          why +
              " Save the file inside the projects folder or the folder you work in, and pass "
              "its full path."};
}

std::vector<std::string> split(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

// Decodes each sequence to its code point, since the bit pattern alone does not catch overlong
// forms or surrogates. E2 82 AC gives 2, then 0x82, then 0x20AC, which is accepted; C0 AF gives
// 0x2F in two bytes and is refused. A NUL byte passes here, so place_under() tests for it
// separately.
bool valid_utf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t len = b < 0x80         ? 1
                      : (b >> 5) == 6  ? 2
                      : (b >> 4) == 14 ? 3
                      : (b >> 3) == 30 ? 4
                                       : 0;
    if (len == 0 || i + len > s.size()) return false;
    std::uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1f) : len == 3 ? (b & 0x0f) : (b & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
      auto c = static_cast<unsigned char>(s[i + k]);
      if ((c >> 6) != 2) return false;
      cp = (cp << 6) | (c & 0x3f);
    }
    bool overlong =
        (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += len;
  }
  return true;
}

AllowedFolders allowed_folders(const std::vector<std::string>& paths) {
  AllowedFolders out;
  for (const auto& p : paths) {
    char buf[PATH_MAX];
    if (::realpath(p.c_str(), buf)) out.folders.emplace_back(buf);
  }
  return out;
}

std::expected<std::string, Failure> place_under(const std::string& path, const std::string& base,
                                                const AllowedFolders& allowed, std::string& root) {
  if (path.empty() || !valid_utf8(path) || path.find('\0') != std::string::npos)
    return std::unexpected(refused("The path is empty or not UTF-8 text."));
  std::string full = path.front() == '/' ? path : base + "/" + path;
  auto parts = split(full);
  // A full path splits with an empty part before its first slash, so the check starts at 1.
  // "/a//b" and "/a/" both hold a later empty part and are refused.
  for (std::size_t i = 1; i < parts.size(); ++i)
    if (parts[i].empty() || parts[i] == "." || parts[i] == "..")
      return std::unexpected(refused("The path \"" + path + "\" is not a plain full path."));
  for (const auto& folder : allowed.folders) {
    // The character after the prefix must be a slash, or "/home/u" would also admit
    // "/home/user/x". The root folder "/" already ends in one, hence its exception. The folder
    // itself is not accepted, as the path must be longer.
    if (full.size() > folder.size() && full.compare(0, folder.size(), folder) == 0 &&
        (full[folder.size()] == '/' || folder == "/")) {
      root = folder;
      return full;
    }
  }
  return std::unexpected(refused("The path \"" + path + "\" is outside the allowed folders."));
}

std::expected<int, Failure> open_below(const std::string& root, const std::string& path,
                                       bool directory) {
  int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return std::unexpected(refused("The folder \"" + root + "\" cannot be opened."));
  // With root "/srv/p", "/srv/p/a/b" leaves "a/b"; the root "/" has no further separator to skip.
  auto parts = split(path.substr(root == "/" ? 1 : root.size() + 1));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    bool last = i + 1 == parts.size();
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer before fstat() can reject it.
    int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (!last || directory) flags |= O_DIRECTORY;
    int next = ::openat(dir, parts[i].c_str(), flags);
    // Saved before close(), which may change errno.
    int err = errno;
    ::close(dir);
    if (next < 0) {
      if (err == ELOOP || err == ENOTDIR)
        return std::unexpected(refused("The path \"" + path + "\" goes through a link."));
      return std::unexpected(refused("The path \"" + path + "\" does not exist."));
    }
    dir = next;
  }
  return dir;
}

std::expected<std::string, Failure> read_argument_file(const std::string& path,
                                                       const std::string& base,
                                                       const AllowedFolders& allowed) {
  std::string root;
  auto full = place_under(path, base, allowed, root);
  if (!full) return std::unexpected(full.error());
  auto fd = open_below(root, *full, false);
  if (!fd) return std::unexpected(fd.error());
  struct stat st {};
  if (::fstat(*fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(*fd);
    return std::unexpected(refused("\"" + path + "\" is not a regular file."));
  }
  auto too_large = Failure{"too-large", "The file \"" + path + "\" is larger than " +
                                            std::to_string(kFileLimit / (1024 * 1024)) +
                                            " MiB, too large to send to Pelmar."};
  if (st.st_size > static_cast<off_t>(kFileLimit)) {
    ::close(*fd);
    return std::unexpected(too_large);
  }
  // A regular file opened non-blocking still reads normally; a file that grows while it is read
  // stops at the limit plus one byte and is refused.
  std::string bytes;
  // The spare byte lets the read that reports the end run without growing the buffer: 100 bytes
  // fill a buffer of 101.
  bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t got = 0;
  for (;;) {
    // A full buffer must grow before the next read, because a read of length 0 returns 0 and would
    // look like the end of the file.
    if (got == bytes.size()) {
      if (bytes.size() > kFileLimit) break;
      bytes.resize(std::min(kFileLimit + 1, bytes.size() * 2));
    }
    ssize_t n = ::read(*fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(*fd);
      return std::unexpected(refused("\"" + path + "\" could not be read."));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(*fd);
  if (got > kFileLimit) return std::unexpected(too_large);
  bytes.resize(got);
  return bytes;
}

}  // namespace pelmar::mcp
