/*
 * Decides what a path is without following a link at its end, and writes files so that a reader of
 * the target finds either the old content or the new. The new bytes go to a sibling file first,
 * are flushed to disk and then renamed over the target. Failures come back as sentences that name
 * the path, and a failed write or rename removes the sibling again. The no-link variants add a
 * check of the target before handing over to the same steps.
 */
#include "assistant_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "utf8.h"

namespace pelmar::assistant {

namespace {

bool own_stat(const std::string& path, struct stat& st) { return ::lstat(path.c_str(), &st) == 0; }

// "/w/mcp.json" gives "/w", "/mcp.json" gives "/", and a bare "mcp.json" gives ".", the current
// folder.
std::string parent_of(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// One write may take only part of the bytes, so the loop moves on by what was accepted. An
// interrupted call is repeated; a result of zero counts as failure, which keeps the loop from
// spinning.
bool write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// Makes the rename itself last through a crash. It reports nothing, because by then the target has
// already been replaced.
void sync_folder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::string link_sentence(const std::string& path) {
  return path + " is a link; Pelmar will not write through it.";
}

bool path_is_link(const std::string& path) {
  struct stat st {};
  return own_stat(path, st) && S_ISLNK(st.st_mode);
}

bool is_plain_file(const std::string& path) {
  struct stat st {};
  return own_stat(path, st) && !S_ISLNK(st.st_mode) && !S_ISDIR(st.st_mode);
}

bool is_plain_folder(const std::string& path) {
  struct stat st {};
  return own_stat(path, st) && S_ISDIR(st.st_mode);
}

std::expected<std::string, std::string> path_to_text(const std::string& path) {
  if (!utf8::valid(path)) return std::unexpected(std::string(kNotRepresentable));
  return path;
}

std::optional<std::string> find_server_exe(const std::string& program_dir) {
  // The order is the preference: the older name is tried only when the first is not a plain file.
  for (const char* name : {"pelmar-mcp", "dunmarrow-mcp"}) {
    std::string path = program_dir + "/" + name;
    if (is_plain_file(path)) return path;
  }
  return std::nullopt;
}

std::string temp_sibling(const std::string& target) {
  auto slash = target.rfind('/');
  std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  auto dot = target.rfind('.');
  // The dot must lie past the start of the name. In "/w.d/README" the last dot is at 2 and the
  // name starts at 5, so the suffix is appended instead of cutting into the folder.
  if (dot != std::string::npos && dot > name_start) return target.substr(0, dot) + ".dunmarrow-tmp";
  return target + ".dunmarrow-tmp";
}

std::expected<void, std::string> replace_file_atomically(const std::string& target,
                                                         std::string_view bytes) {
  const std::string tmp = temp_sibling(target);
  const std::string write_failed = "Could not write " + target + ".";
  struct stat st {};
  if (own_stat(tmp, st)) {
    // A stale temporary file from an interrupted write goes; a planted link is refused.
    if (S_ISLNK(st.st_mode)) return std::unexpected(link_sentence(tmp));
    if (S_ISDIR(st.st_mode) || ::unlink(tmp.c_str()) != 0) return std::unexpected(write_failed);
  }
  // Exclusive creation fails if anything has taken the name since the check above, so an existing
  // file is never opened here.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(write_failed);
  // The flush must come before the rename, or a crash could leave the target's name on incomplete
  // content.
  bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
  // The close stands first so that it runs even after a failed write; its own failure also counts.
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(tmp.c_str());
    return std::unexpected(write_failed);
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return std::unexpected("Could not replace " + target + ".");
  }
  sync_folder(parent_of(target));
  return {};
}

std::expected<void, std::string> replace_file_no_link(const std::string& target,
                                                      std::string_view bytes) {
  // Without this check the rename would replace the user's link with an ordinary file.
  if (path_is_link(target)) return std::unexpected(link_sentence(target));
  return replace_file_atomically(target, bytes);
}

std::expected<void, std::string> create_dir_no_link(const std::string& folder) {
  if (path_is_link(folder)) return std::unexpected(link_sentence(folder));
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // An existing folder is no error for create_directories, so repeated calls succeed. The second
  // test confirms that a real folder now stands at the path.
  if (ec || !is_plain_folder(folder)) return std::unexpected("Could not create " + folder + ".");
  return {};
}

}  // namespace pelmar::assistant
