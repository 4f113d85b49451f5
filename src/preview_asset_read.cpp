/*
 * Reads one file below a project folder, refusing unportable names, links, network file systems
 * and anything over a byte limit. The names are checked as text first; then the whole path is
 * opened in one openat2 call or, if that fails, folder by folder from the root. Both routes share
 * the same checks and bounded read on the open descriptor, so the file examined is the file read.
 * Afterwards device and inode numbers are compared to see that the path still leads to it.
 */
#include "preview_asset_read.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "shell/fs_scope.h"

namespace pelmar {

namespace {

constexpr unsigned long kFuseMagic = 0x65735546;

// File systems whose files live on another machine.
constexpr std::array<unsigned long, 12> kRemoteMagic = {
    0x6969,      // NFS
    0x517B,      // SMB
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
    0x73757245,  // CODA
    0x5346414F,  // AFS
    0x6B414653,  // kAFS
    0x564C,      // NCP
    0x01021997,  // 9P
    0x00C36400,  // Ceph
    0x47504653,  // GPFS
    0x013111A8,  // IBRIX
};

// Sole owner of a descriptor, with -1 for none. It can be moved but not copied, so a descriptor is
// not closed twice when a vector of them grows.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept {
    reset();
    fd_ = o.fd_;
    o.fd_ = -1;
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  // The caller takes over the descriptor and has to close it.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  // Only ASCII letters change, whatever the locale, so the bytes of UTF-8 sequences stay intact.
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Windows reserves device names whatever their case or extension, so only the part before the
// first dot counts: "nul.tar.gz" is judged as "NUL".
bool is_reserved_stem(std::string_view segment) {
  std::string stem = upper_ascii(segment.substr(0, segment.find('.')));
  for (const char* name : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (stem == name) return true;
  if (stem.size() < 4) return false;
  std::string_view head(stem.data(), 3);
  if (head != "COM" && head != "LPT") return false;
  std::string_view tail(stem.data() + 3, stem.size() - 3);
  // "com1.txt" leaves the tail "1" and is reserved; "COM0" and "COM10" are not.
  if (tail.size() == 1) return tail[0] >= '1' && tail[0] <= '9';
  // The superscript digits one, two and three, each two bytes in UTF-8, count as port numbers too.
  return tail == "\xC2\xB9" || tail == "\xC2\xB2" || tail == "\xC2\xB3";
}

// Keeps empty pieces: "a//b" gives "a", "" and "b", and an empty text gives one empty piece, so
// the result is never empty. The pieces are views into `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    auto slash = text.find('/', start);
    out.push_back(text.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) return out;
    start = slash + 1;
  }
}

// An inode number is unique only within its device, so both are needed to recognise a folder.
struct Identity {
  dev_t dev;
  ino_t ino;
};

}  // namespace

bool check_portable_segment(std::string_view segment) {
  if (segment.empty() || segment == "." || segment == "..") return false;
  // Windows drops trailing dots and spaces, so such a name could come to mean another file there.
  // The empty test above has to come first, because back() needs a character.
  if (segment.back() == ' ' || segment.back() == '.') return false;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    auto c = static_cast<unsigned char>(segment[i]);
    if (c < 0x20 || c == 0x7F) return false;
    // strchr would also match a zero byte, as the end of the list, but control characters have
    // already been refused.
    if (std::strchr("\"*/:<>?\\|", c) != nullptr) return false;
    // U+0080..U+009F in UTF-8.
    if (c == 0xC2 && i + 1 < segment.size()) {
      // C2 85, which is U+0085, is refused, while C2 A0 passes.
      auto next = static_cast<unsigned char>(segment[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return false;
    }
  }
  return !is_reserved_stem(segment);
}

bool check_preview_asset_path(std::string_view relative) {
  if (relative.empty() || relative.size() > kPreviewAssetPathMaxBytes) return false;
  if (!shell::is_valid_utf8(relative)) return false;
  // A leading, trailing or doubled slash yields an empty segment, which is refused, so an absolute
  // path cannot pass as relative.
  for (auto segment : split(relative))
    if (!check_portable_segment(segment)) return false;
  return true;
}

// Finds the file system type by device number. For device 8:17, the line "40 1 8:17 / /mnt/usb rw
// shared:5 - fuseblk /dev/sdb1 rw" gives "fuseblk". The first line with that device decides.
std::optional<std::string> mount_type_of(dev_t dev, std::string_view mountinfo) {
  const std::string id = std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
  std::size_t at = 0;
  while (at < mountinfo.size()) {
    std::size_t end = mountinfo.find('\n', at);
    if (end == std::string_view::npos) end = mountinfo.size();
    std::string_view line = mountinfo.substr(at, end - at);
    at = end + 1;
    // "<id> <parent> <major:minor> <root> <mount point> <options> [fields] - <type> <source> ..."
    std::size_t f1 = line.find(' '),
                f2 = f1 == std::string_view::npos ? f1 : line.find(' ', f1 + 1);
    if (f2 == std::string_view::npos) continue;
    std::size_t f3 = line.find(' ', f2 + 1);
    if (line.substr(f2 + 1, f3 - f2 - 1) != id) continue;
    // The number of optional fields varies, so the type is found from the lone dash rather than by
    // counting fields.
    std::size_t dash = line.find(" - ");
    if (dash == std::string_view::npos) return std::nullopt;
    std::string_view rest = line.substr(dash + 3);
    return std::string(rest.substr(0, rest.find(' ')));
  }
  return std::nullopt;
}

// Asks about the open descriptor, not a path, so a rename cannot redirect the question. A file
// system that cannot be identified is refused.
std::expected<void, std::string> check_local_final_path(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return std::unexpected("The file system could not be identified.");
  for (auto magic : kRemoteMagic)
    if (static_cast<unsigned long>(fs.f_type) == magic)
      return std::unexpected("The file lies on a network file system.");
  if (static_cast<unsigned long>(fs.f_type) == kFuseMagic) {
    // One magic number serves every user-space file system, sshfs and rclone among them; only one
    // backed by a local block device counts as a local drive.
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected("The file system could not be identified.");
    std::string text;
    int info = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (info >= 0) {
      char buf[8192];
      ssize_t n;
      while ((n = ::read(info, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
      ::close(info);
    }
    // If mountinfo could not be opened, the text is empty, no type is found and the file is
    // refused.
    auto type = mount_type_of(st.st_dev, text);
    if (!type || !fuse_type_is_local(*type))
      return std::unexpected("The file lies on a user-space file system that may be remote.");
  }
  return {};
}

// Types such as "fuse" and "fuse.sshfs" do not match and count as possibly remote.
bool fuse_type_is_local(std::string_view type) { return type == "fuseblk"; }

namespace {

// `local_dev`: the device already found local; a folder on it needs no second file-system query.
std::expected<int, std::string> open_folder(int parent_fd, std::string_view name,
                                            dev_t* local_dev) {
  // A string_view need not end in a zero byte, which open requires.
  std::string n(name);
  // O_NOFOLLOW guards only the last component of a path, so the walk passes a single name at a
  // time.
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  Fd fd(parent_fd < 0 ? ::open(n.c_str(), kFlags) : ::openat(parent_fd, n.c_str(), kFlags));
  if (fd.get() < 0) return std::unexpected("A folder of the path could not be opened: " + n);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode))
    return std::unexpected("A component of the path is not a folder: " + n);
  // A mount point on the way changes the device number and so brings a fresh check; with a null
  // `local_dev` the check is made every time.
  if (local_dev == nullptr || *local_dev != st.st_dev) {
    if (auto local = check_local_final_path(fd.get()); !local)
      return std::unexpected(local.error());
    if (local_dev != nullptr) *local_dev = st.st_dev;
  }
  return fd.release();
}

// Resolves the whole path in one call that refuses every link on the way; -1 when it fails or the
// kernel lacks openat2, and the folder walk then gives the reason.
int open_without_links(const std::string& path, std::uint64_t flags) {
  // Zeroed as a whole, because openat2 refuses a non-zero mode when no file is being created.
  struct open_how how {};
  how.flags = flags;
  // Unlike O_NOFOLLOW, this applies to every component of the path.
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how));
}

// The opened file must be a plain, singly linked, local file within the limit; then it is read,
// never past limit + 1 bytes.
std::expected<std::vector<std::uint8_t>, std::string> read_checked_file(int fd, dev_t known_local,
                                                                        std::uint64_t limit,
                                                                        struct stat& st) {
  // Fills the caller's `st`, whose device and inode are compared after the read.
  if (::fstat(fd, &st) != 0) return std::unexpected("The file could not be examined.");
  if (st.st_dev != known_local) {
    if (auto local = check_local_final_path(fd); !local) return std::unexpected(local.error());
  }
  if (!S_ISREG(st.st_mode)) return std::unexpected("The path is not a plain file.");
  // A second link would be another name for the same data, possibly outside the project. A count
  // of 0, for a file deleted since the open, is refused as well.
  if (st.st_nlink != 1) return std::unexpected("The file has more than one hard link.");
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > limit)
    return std::unexpected("The file is larger than the limit.");

  // Sized by the recorded size, growing only if the file grows, and never past limit + 1.
  const std::size_t cap = static_cast<std::size_t>(limit) + 1;
  // One byte beyond the recorded size lets the end of the file show without resizing: a 10-byte
  // file gets 11, the first read fills 10 and the next returns 0.
  std::vector<std::uint8_t> bytes(
      std::min<std::size_t>(cap, static_cast<std::size_t>(st.st_size) + 1));
  std::size_t got = 0;
  while (got < cap) {
    // As `got` is below `cap` here, the new size always leaves room, so read is not asked for zero
    // bytes and mistaken for the end.
    if (got == bytes.size()) bytes.resize(std::min<std::size_t>(cap, bytes.size() * 2));
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected("The file could not be read.");
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > limit) return std::unexpected("The file grew beyond the limit.");
  bytes.resize(got);
  return bytes;
}

// O_NOCTTY keeps a terminal device from becoming the controlling terminal merely by being opened.
constexpr int kFileFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

}  // namespace

// Returns a raw descriptor that the caller must close. With no device known to be local, the file
// system is always queried.
std::expected<int, std::string> open_preview_project_folder(int parent_fd, std::string_view name) {
  return open_folder(parent_fd, name, nullptr);
}

std::expected<std::vector<std::uint8_t>, std::string> read_preview_asset_file(
    std::string_view project, std::string_view relative, std::uint64_t limit) {
  if (limit > kPreviewAssetMaxBytes) return std::unexpected("The byte limit is too large.");
  if (!check_preview_asset_path(relative))
    return std::unexpected("The asset path is not portable.");
  if (project.empty() || project.front() != '/' || !shell::is_valid_utf8(project))
    return std::unexpected("The project folder is not an absolute path.");

  // Rebuilt from checked components: "/home//u/" and "a/b.png" become "/home/u/a/b.png".
  std::string full;
  for (auto component : split(project.substr(1))) {
    if (component.empty()) continue;  // repeated or trailing separators
    if (component == "." || component == "..")
      return std::unexpected("The project folder path is not normalised.");
    if (!check_portable_segment(component))
      return std::unexpected("A project folder name is not portable.");
    full.append("/").append(component);
  }
  full.append("/").append(relative);

  // The common case in one resolution: no link anywhere, the file read, and the same path still
  // naming the same file afterwards, so a folder swapped or moved during the read is noticed.
  if (Fd file(open_without_links(full, kFileFlags)); file.get() >= 0) {
    struct stat st {};
    // The value -1 stands for no device known as local, so the file system is checked on the file
    // itself.
    auto bytes = read_checked_file(file.get(), static_cast<dev_t>(-1), limit, st);
    // A refusal here is final; the walk below is only for a path that could not be opened in one
    // call.
    if (!bytes) return bytes;
    // O_PATH yields a handle for comparing identity without opening the file for reading.
    Fd again(open_without_links(full, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat now {};
    if (again.get() < 0 || ::fstat(again.get(), &now) != 0 || now.st_dev != st.st_dev ||
        now.st_ino != st.st_ino)
      return std::unexpected("The file changed during the read.");
    return bytes;
  }

  // Otherwise a walk of open folder handles from "/", which also names what stopped it. Every
  // folder of the chain stays open until the read ends; its identity is checked again afterwards.
  std::vector<Fd> chain;
  std::vector<std::string> names;
  // `chain`, `names` and `ids` run in step: index i is the same folder in all three, and its
  // parent is at i - 1.
  std::vector<Identity> ids;
  dev_t local_dev = static_cast<dev_t>(-1);
  auto open_next = [&](std::string_view name) -> std::expected<void, std::string> {
    auto fd = open_folder(chain.empty() ? -1 : chain.back().get(), name, &local_dev);
    if (!fd) return std::unexpected(fd.error());
    struct stat st {};
    ::fstat(*fd, &st);
    // From here on the chain owns the descriptor and closes it on every return.
    chain.emplace_back(*fd);
    names.emplace_back(name);
    ids.push_back({st.st_dev, st.st_ino});
    return {};
  };
  if (auto root = open_next("/"); !root) return std::unexpected(root.error());
  for (auto component : split(project.substr(1))) {
    if (component.empty()) continue;
    if (auto ok = open_next(component); !ok) return std::unexpected(ok.error());
  }
  auto segments = split(relative);
  // Stops before the last segment, which is the file: for "img/a.png" only "img" is opened as a
  // folder.
  for (std::size_t i = 0; i + 1 < segments.size(); ++i)
    if (auto ok = open_next(segments[i]); !ok) return std::unexpected(ok.error());

  std::string last(segments.back());
  // Non-blocking so a FIFO cannot hold the open.
  Fd file(::openat(chain.back().get(), last.c_str(), kFileFlags));
  if (file.get() < 0) return std::unexpected("The file could not be opened.");
  struct stat st {};
  // `local_dev` is the device of the last folder, so a file mounted from another device gets its
  // own check.
  auto bytes = read_checked_file(file.get(), local_dev, limit, st);
  if (!bytes) return bytes;

  // Starts at 1 because the root has no parent to look it up in. Each name is looked up again in
  // its parent's open handle. As the handles are still open, the inode number of a removed folder
  // cannot have passed to a new one.
  for (std::size_t i = 1; i < chain.size(); ++i) {
    struct stat now {};
    if (::fstatat(chain[i - 1].get(), names[i].c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(now.st_mode) || now.st_dev != ids[i].dev || now.st_ino != ids[i].ino)
      return std::unexpected("A folder of the path changed during the read.");
  }
  struct stat now {};
  // The same test for the file, so one replaced under the same name during the read is noticed.
  if (::fstatat(chain.back().get(), last.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
      now.st_dev != st.st_dev || now.st_ino != st.st_ino)
    return std::unexpected("The file changed during the read.");
  return bytes;
}

}  // namespace pelmar
