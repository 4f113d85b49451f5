/*
 * Prepares an empty zip in the private temporary folder, hashes it after the page has filled it,
 * and copies it to the place the author chose. Each function that takes a path from the page
 * passes it through staged_file() first, then opens it with O_NOFOLLOW, so a link put there after
 * the check is not followed. Errors travel as finished sentences: a fixed prefix from
 * publish_package_text plus the system's reason. Paths made here are kept in one mutex-guarded
 * set, which remove_staged_packages() empties at exit. The command table at the end exposes
 * staging, hashing and saving to the page.
 */
#include "publish_package.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "commands.h"
#include "sha256_stream.h"
#include "shell/file_io.h"
#include "shell/fs_scope.h"

namespace pelmar {

namespace {

namespace text = publish_package_text;

constexpr std::size_t kCopyPiece = 4 * 1024 * 1024;
constexpr std::size_t kNameHexChars = 32;

// Owns a descriptor so that each early return closes it. release() hands it over and leaves -1
// behind, which the destructor skips; without that, a number already closed or given away would be
// closed again, perhaps after another thread had reused it.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
};

// Makes the system's message fit after a prefix ending in ": ", so "No such file or directory"
// becomes "no such file or directory." The cast to unsigned char is needed because tolower is
// undefined for negative values.
std::string errno_sentence(int err) {
  std::string why = std::strerror(err);
  if (!why.empty()) why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
  return why + ".";
}

// Sixteen random bytes become 32 digits, two for each byte with the high half first: 0xAF gives
// "af". The digits are lower-case because staged_file() accepts no others.
std::expected<std::string, std::string> random_hex() {
  std::array<unsigned char, kNameHexChars / 2> bytes{};
  if (::getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
    return std::unexpected(errno_sentence(errno));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

// True for an empty string, so the caller has to settle the length first, as staged_file() does.
bool is_lower_hex(const std::string& s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Only a file this host named, directly in its private temporary folder, owned by the user.
std::expected<std::string, std::string> staged_file(shell::App& app, const std::string& path) {
  auto folder = app.temp_folder();
  if (!folder) return std::unexpected(text::kNotStaged);
  auto slash = path.rfind('/');
  // The folder is compared as text, up to the last slash. A path such as "<folder>/sub/../name" is
  // refused even though it leads to the same file.
  if (slash == std::string::npos || path.substr(0, slash) != *folder)
    return std::unexpected(text::kNotStaged);
  std::string name = path.substr(slash + 1);
  std::string prefix = kStagedPackagePrefix;
  // The length comes first and keeps the substr calls in range: 18 for the prefix, 32 digits and 4
  // for ".zip" make 54. Changing the name built in stage_publish_package() means changing this
  // test as well.
  if (name.size() != prefix.size() + kNameHexChars + 4 || name.rfind(prefix, 0) != 0 ||
      name.substr(name.size() - 4) != ".zip" ||
      !is_lower_hex(name.substr(prefix.size(), kNameHexChars)))
    return std::unexpected(text::kNotStaged);
  struct stat st {};
  // lstat looks at the entry itself, so a symbolic link with a fitting name fails the plain-file
  // test below instead of being judged by what it points to.
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(text::kGone);
  if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid()) return std::unexpected(text::kNotStaged);
  return path;
}

// Reads once, trying again if a signal interrupts. Success with got == 0 means end of file, so the
// buffer must not be empty. A short read is normal, and callers use got, not the buffer size. err
// is set on failure alone.
bool read_piece(int fd, std::vector<unsigned char>& buffer, std::size_t& got, int& err) {
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return true;
    }
    if (errno != EINTR) {
      err = errno;
      return false;
    }
  }
}

// A write may take fewer bytes than offered, so the loop moves on by what was taken until nothing
// is left. On failure part of the data may already be in the file; the caller discards it.
bool write_piece(int fd, const unsigned char* data, std::size_t size, int& err) {
  while (size > 0) {
    ssize_t n = shell::file_io::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The mutex guards paths, since staging and removal may run on different threads. Lock it around
// each use of the set.
struct Staged {
  std::mutex mutex;
  std::set<std::string> paths;
};
Staged& staged_here() {
  static Staged s;
  return s;
}

// Needs a path with a slash in it; the target has been checked to start with one. "/a/b.zip" gives
// "/a", and "/b.zip" gives "/" instead of an empty string.
std::string folder_of(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

std::expected<std::string, std::string> stage_publish_package(shell::App& app) {
  auto folder = app.temp_folder();
  if (!folder) return std::unexpected(text::kNotPrepared + folder.error());
  auto hex = random_hex();
  if (!hex) return std::unexpected(text::kNotPrepared + hex.error());
  std::string path = *folder + "/" + kStagedPackagePrefix + *hex + ".zip";
  // O_EXCL makes an existing name an error instead of reusing someone's file. The descriptor
  // closes on return; the page opens the file again by its path.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.fd < 0) return std::unexpected(text::kNotPrepared + errno_sentence(errno));
  // The path is not in the set yet, so the file must be removed here or nothing would remove it at
  // exit.
  if (auto ok = app.fs_scope().allow_file(path); !ok) {
    ::unlink(path.c_str());
    return std::unexpected(text::kNotPrepared + ok.error());
  }
  std::lock_guard lock(staged_here().mutex);
  staged_here().paths.insert(path);
  return path;
}

std::expected<StagedDigest, std::string> staged_package_digest(shell::App& app,
                                                               const std::string& path) {
  auto staged = staged_file(app, path);
  if (!staged) return std::unexpected(staged.error());
  Fd fd(::open(staged->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.fd < 0) return std::unexpected(text::kNotRead + errno_sentence(errno));
  Sha256Stream sha;
  if (!sha.ok()) return std::unexpected(std::string(text::kNotRead) + "no SHA-256.");
  std::vector<unsigned char> buffer(kCopyPiece);
  StagedDigest out;
  // The size is added up from the bytes that were hashed, not taken from stat, so the two results
  // describe the same data. A file of 5 MiB takes at least two data reads and one more that
  // returns 0.
  for (;;) {
    std::size_t got = 0;
    int err = 0;
    if (!read_piece(fd.fd, buffer, got, err))
      return std::unexpected(text::kNotRead + errno_sentence(err));
    if (got == 0) break;
    sha.update(buffer.data(), got);
    out.size += got;
  }
  out.sha256 = sha.hex();
  // An empty digest means hashing failed, and it must not be passed on as a result.
  if (out.sha256.empty()) return std::unexpected(std::string(text::kNotRead) + "no SHA-256.");
  return out;
}

StagedPackageFile::~StagedPackageFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<StagedPackageFile, std::string> open_staged_package(shell::App& app,
                                                                  const std::string& path) {
  auto staged = staged_file(app, path);
  if (!staged) return std::unexpected(staged.error());
  Fd fd(::open(staged->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.fd < 0) return std::unexpected(text::kNotRead + errno_sentence(errno));
  struct stat st {};
  // fstat asks about the open descriptor, so type and size belong to the file that will be read,
  // even if the name has since been given to another.
  if (::fstat(fd.fd, &st) != 0) return std::unexpected(text::kNotRead + errno_sentence(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(text::kNotStaged);
  return StagedPackageFile(fd.release(), static_cast<std::uint64_t>(st.st_size));
}

std::expected<void, std::string> save_staged_package(shell::App& app, const std::string& path,
                                                     const std::string& target) {
  auto staged = staged_file(app, path);
  if (!staged) return std::unexpected(staged.error());
  // The save dialog grants the file the author chose; nothing else may be written.
  if (target.empty() || target.front() != '/' || !shell::is_valid_utf8(target) ||
      shell::normalize_absolute(target) != target || !app.fs_scope().is_allowed(target))
    return std::unexpected(text::kTargetNotChosen);
  struct stat st {};
  // A target that does not exist yet is fine, so a failing lstat passes. Folders, links and
  // devices are refused.
  if (::lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return std::unexpected(std::string(text::kNotSaved) + "the chosen name is not a plain file.");
  Fd from(::open(staged->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (from.fd < 0) return std::unexpected(text::kNotRead + errno_sentence(errno));
  auto hex = random_hex();
  if (!hex) return std::unexpected(text::kNotSaved + hex.error());
  // Stays in the target's folder because rename cannot cross file systems and replaces an older
  // package in one step. "/out/a.zip" becomes "/out/a.zip.", 12 random digits, then ".tmp".
  std::string temporary = target + "." + hex->substr(0, 12) + ".tmp";
  Fd to(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (to.fd < 0) return std::unexpected(text::kNotSaved + errno_sentence(errno));
  std::vector<unsigned char> buffer(kCopyPiece);
  int err = 0;
  bool ok = true;
  for (;;) {
    std::size_t got = 0;
    if (!read_piece(from.fd, buffer, got, err)) {
      ok = false;
      break;
    }
    if (got == 0) break;
    if (!write_piece(to.fd, buffer.data(), got, err)) {
      ok = false;
      break;
    }
  }
  // The name appears only once the bytes are on the disk, and stays after a power cut.
  if (ok && shell::file_io::sync_data(to.fd) != 0) ok = false, err = errno;
  // Closed by hand because close can report a late write error, which the destructor would drop.
  // release() keeps the destructor from closing it twice.
  if (ok && ::close(to.release()) != 0) ok = false, err = errno;
  if (ok && shell::file_io::rename(temporary.c_str(), target.c_str()) != 0) ok = false, err = errno;
  // err was stored at the point of failure, since unlink may overwrite errno. An older package
  // under the target name is still whole here.
  if (!ok) {
    ::unlink(temporary.c_str());
    return std::unexpected(text::kNotSaved + errno_sentence(err));
  }
  // Syncing the folder is what makes the new name last. By now the rename has been done, and a
  // failure here does not undo it.
  if (shell::file_io::sync_folder(folder_of(target).c_str()) != 0)
    return std::unexpected(text::kNotSaved + errno_sentence(errno));
  return {};
}

void remove_staged_packages() {
  std::lock_guard lock(staged_here().mutex);
  // Results are ignored, so a file that has already gone does not stop the rest. Clearing the set
  // makes a second call harmless.
  for (const auto& path : staged_here().paths) ::unlink(path.c_str());
  staged_here().paths.clear();
}

void register_publish_package_commands(CommandTable& table) {
  (void)table.add({.name = "stage_publish_package",
                   .args = {},
                   .window_error = sentence(text::kOtherWindow),
                   .run = [](CommandCall& call) -> CommandResult {
                     auto path = stage_publish_package(call.app());
                     if (!path) return fail(path.error());
                     return reply(*path);
                   }});
  (void)table.add({.name = "staged_package_digest",
                   .args = {arg_text("path")},
                   .window_error = sentence(text::kOtherWindow),
                   .run_async = [](CommandCall call) -> asio::awaitable<CommandResult> {
                     std::string path = call.text("path");
                     // Hashing reads the whole package, so it runs through call.blocking while the
                     // coroutine waits. The lambda may capture by reference because call and path
                     // live in the coroutine's frame until co_await returns.
                     auto digest = co_await call.blocking(
                         [&] { return staged_package_digest(call.app(), path); });
                     if (!digest) co_return fail(digest.error());
                     co_return reply(Json{{"size", digest->size}, {"sha256", digest->sha256}});
                   }});
  (void)table.add({.name = "save_staged_package",
                   .args = {arg_text("path"), arg_text("target")},
                   .window_error = sentence(text::kOtherWindow),
                   .run_async = [](CommandCall call) -> asio::awaitable<CommandResult> {
                     std::string path = call.text("path");
                     std::string target = call.text("target");
                     // The same pattern as for the digest: path and target are locals of the
                     // suspended coroutine, so the references stay valid during the copy.
                     auto saved = co_await call.blocking(
                         [&] { return save_staged_package(call.app(), path, target); });
                     if (!saved) co_return fail(saved.error());
                     co_return reply(nullptr);
                   }});
}

}  // namespace pelmar
