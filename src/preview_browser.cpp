/*
 * Keeps copies of a course as folders under one root and tracks them in a session map guarded by a
 * mutex. A copy begins with a random id, a new folder and a marker file; writes then find the
 * session by that id, check the path and limits, and create files through directory descriptors.
 * Writing the top-level index.html marks the copy complete, and opening is refused before that.
 * Clean-up goes by what is on disk, not by the map, so it also finds copies left by an earlier
 * run.
 */
#include "preview_browser.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "agent_channel/user_only.h"
#include "shell/opener.h"
#include "utf8.h"

namespace pelmar {

namespace fs = std::filesystem;
namespace txt = preview_browser_text;

namespace {

// A file descriptor closed on scope exit.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
  // Swapping hands the old descriptor to the source object, which closes it when it goes out of
  // scope. The folder walk relies on this to release each parent after stepping into its child.
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd, o.fd);
    return *this;
  }
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  explicit operator bool() const { return fd >= 0; }
};

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a character that is_hex_digit has accepted; anything else would fall through to the last
// line and give a meaningless number.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

bool is_session_id(std::string_view name) {
  // An id is 16 random bytes written as two hexadecimal digits each, hence 32 characters.
  // Upper-case digits are refused, so clean-up skips folders named that way.
  if (name.size() != 32) return false;
  for (char c : name) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::size_t code_points(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) {
    // Continuation bytes of UTF-8 have the form 10xxxxxx and are skipped, so the two bytes C3 A9
    // count as one. The count is right only for valid UTF-8, which decode_preview_path has already
    // ensured for written files.
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool reserved_device_stem(std::string_view segment) {
  // The stem ends at the first dot, so "nul.tar.gz" is judged as "NUL". Without a dot, find
  // returns npos and the whole segment is used.
  std::string stem = ascii_upper(segment.substr(0, segment.find('.')));
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
         stem[3] >= '0' && stem[3] <= '9';
}

// Empty pieces are kept, so "a//b" gives "a", "" and "b" and the path check can refuse it. The
// result has at least one element, which lets the writer take back() without a test. The views
// point into the path, which has to outlive them.
std::vector<std::string_view> split_segments(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    auto end = path.find('/', start);
    if (end == std::string_view::npos) {
      out.push_back(path.substr(start));
      return out;
    }
    out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
}

std::expected<std::array<std::uint8_t, 16>, std::string> system_random() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // continues from what it has until all 16 are there.
    ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_error_text(errno));
    }
    got += static_cast<std::size_t>(n);
  }
  return bytes;
}

void fill_defaults(PreviewCopyHost& host) {
  // Only empty members are filled, so a host passed in with its own functions keeps them, and
  // calling this again changes nothing.
  if (!host.temp_folder) host.temp_folder = [] { return private_temp_dir(); };
  if (!host.random) host.random = system_random;
  if (!host.open_file) host.open_file = [](const std::string& p) { return shell::open_path(p); };
}

// A plain folder (not a link) owned by this user with no group or other access.
bool private_folder_fd(int fd) {
  struct stat st {};
  // The checks run on the open descriptor rather than on a path, so the folder examined is the
  // same one the caller goes on to use.
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  auto sid = current_user_sid();
  return sid && check_private_fd(fd, *sid).has_value();
}

// Opens the root, creating it (and the private temporary folder) when it is missing.
std::expected<Fd, std::string> prepare_root(PreviewCopies& copies, std::string& root_path) {
  auto root = preview_copies_root(copies);
  if (!root) return std::unexpected(txt::kRootNotCreated);
  root_path = *root;
  struct stat st {};
  if (::lstat(root_path.c_str(), &st) != 0) {
    // EEXIST is accepted because another process may create the folder between the two calls.
    // Whatever is there then still has to pass the open without links and the ownership check
    // below.
    if (::mkdir(root_path.c_str(), 0700) != 0 && errno != EEXIST)
      return std::unexpected(txt::kRootNotCreated);
  }
  Fd fd(::open(root_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd || !private_folder_fd(fd.fd)) return std::unexpected(txt::kRootNotPlain);
  return fd;
}

void drop_all_sessions(PreviewCopies& copies) {
  // Call with the mutex held. Deletion errors are ignored and the records go regardless, so a
  // later write to one of these ids reports an expired copy.
  for (auto& [id, copy] : copies.sessions) {
    std::error_code ec;
    fs::remove_all(copy.folder, ec);
  }
  copies.sessions.clear();
}

std::optional<std::string> header(const std::map<std::string, std::string>* headers,
                                  const char* name) {
  if (headers == nullptr) return std::nullopt;
  auto it = headers->find(name);
  // A value with forbidden characters is treated like a missing header, so the caller reports both
  // in the same way. The lookup is exact and needs lower-case names in the map.
  if (it == headers->end() || !valid_preview_header_value(it->second)) return std::nullopt;
  return it->second;
}

// The path stays below the copy folder when joined lexically (the walk below never follows links).
bool lexically_within(const std::string& folder, const std::string& relative) {
  fs::path base = fs::path(folder).lexically_normal();
  fs::path target = (base / relative).lexically_normal();
  // Below "/t/c" the path "a/b" comes back as "a/b", while "../x" comes back starting with ".."
  // and is refused.
  auto rel = target.lexically_relative(base);
  return !rel.empty() && *rel.begin() != ".." && !rel.is_absolute();
}

bool write_all(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // write may accept only part of the data, so the loop goes on from the first unwritten byte;
    // an interrupted call is repeated. An empty body skips the loop and counts as success.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// std::mutex cannot be poisoned; a failed lock is the busy case.
template <class F>
auto with_sessions(PreviewCopies& copies, F f) -> decltype(f()) {
  // Only the locking sits inside the try block, so a system_error thrown by the callback is not
  // mistaken for a busy copy. The mutex is not recursive: a callback must not call another
  // function that takes it.
  std::unique_lock<std::mutex> lock(copies.mutex, std::defer_lock);
  try {
    lock.lock();
  } catch (const std::system_error&) {
    return std::unexpected(std::string(txt::kBusy));
  }
  return f();
}

}  // namespace

std::string preview_root_name(std::string_view identifier) {
  std::string id;
  for (char c : identifier) {
    // The cut counts bytes, and each byte of a multi-byte character becomes its own "_". "app/é"
    // therefore turns into "app___".
    if (id.size() == kPreviewRootIdentifierChars) break;
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '.' || c == '-';
    id.push_back(keep ? c : '_');
  }
  return std::string(kPreviewRootPrefix) + id;
}

std::shared_ptr<PreviewCopies> preview_copies_new(std::string_view identifier,
                                                  PreviewCopyHost host) {
  auto copies = std::make_shared<PreviewCopies>();
  copies->root_name = preview_root_name(identifier);
  fill_defaults(host);
  copies->host = std::move(host);
  // Runs before the record is handed out, when no session exists yet, so it can delete only
  // folders that this record does not know.
  clean_preview_copies(*copies);
  return copies;
}

std::expected<std::string, std::string> preview_copies_root(PreviewCopies& copies) {
  // Filling the defaults here as well lets a record that was not built by preview_copies_new work.
  fill_defaults(copies.host);
  auto temp = copies.host.temp_folder();
  if (!temp) return std::unexpected(temp.error());
  return *temp + "/" + copies.root_name;
}

void clean_preview_copies(PreviewCopies& copies) {
  auto root = preview_copies_root(copies);
  if (!root) return;
  Fd root_fd(::open(root->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root_fd || !private_folder_fd(root_fd.fd)) return;
  // closedir also closes the descriptor it was given. The duplicate keeps root_fd open for the
  // fstatat calls in the loop.
  DIR* dir = ::fdopendir(::dup(root_fd.fd));
  if (dir == nullptr) return;
  std::vector<std::string> doomed;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (!is_session_id(name)) continue;
    struct stat st {};
    if (::fstatat(root_fd.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
      continue;
    std::string marker = name + "/" + kPreviewMarkerName;
    struct stat mk {};
    // The marker has to be a regular file, not a link, but its content is not looked at. A folder
    // without one is left alone even if its name looks like an id.
    if (::fstatat(root_fd.fd, marker.c_str(), &mk, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(mk.st_mode))
      continue;
    // Folders are collected first and deleted after the listing is closed, so the directory does
    // not change while it is being read. The final rmdir succeeds only on an empty root, so
    // anything left in it keeps the root in place.
    doomed.push_back(*root + "/" + name);
  }
  ::closedir(dir);
  for (const auto& folder : doomed) {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  ::rmdir(root->c_str());
}

void remove_all_preview_copies(PreviewCopies& copies) {
  {
    // The sessions are forgotten before their folders disappear, so later calls report an expired
    // copy instead of using a deleted folder. If the lock fails, the clean-up on disk still runs.
    std::unique_lock<std::mutex> lock(copies.mutex, std::defer_lock);
    try {
      lock.lock();
      copies.sessions.clear();
    } catch (const std::system_error&) {
    }
  }
  clean_preview_copies(copies);
}

std::optional<std::string> decode_preview_path(std::string_view encoded) {
  std::string out;
  out.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    char c = encoded[i];
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    // Two more characters must follow the sign: "%41" gives 4 * 16 + 1 = 65, the letter "A", while
    // "%4" at the end is refused.
    if (i + 2 >= encoded.size()) return std::nullopt;
    if (!is_hex_digit(encoded[i + 1]) || !is_hex_digit(encoded[i + 2])) return std::nullopt;
    out.push_back(static_cast<char>(hex_value(encoded[i + 1]) * 16 + hex_value(encoded[i + 2])));
    i += 2;
  }
  // Validity is judged on the finished text, since one character may be spread over several
  // escapes: "%C3%A9" passes, "%FF" does not. An escaped "/" becomes a real separator here, so
  // path checks have to run on the decoded result.
  if (!utf8::valid(out)) return std::nullopt;
  return out;
}

bool valid_preview_header_value(std::string_view value) {
  // The unsigned type matters: bytes from 0x80 up would be negative as signed characters on some
  // platforms. Names outside ASCII therefore have to arrive percent-encoded.
  for (unsigned char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

bool check_preview_copy_path(std::string_view path) {
  std::size_t chars = code_points(path);
  // The length test comes first so that front() is not called on an empty path.
  if (chars < 1 || chars > kMaxPreviewPathChars || path.front() == '/') return false;
  if (path.find('\\') != std::string_view::npos) return false;
  for (unsigned char c : path) {
    if (c < 0x20 || c == 0x7F) return false;
    if (c == '"' || c == '*' || c == ':' || c == '<' || c == '>' || c == '?' || c == '|')
      return false;
  }
  const std::string marker = ascii_upper(kPreviewMarkerName);
  for (auto segment : split_segments(path)) {
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (segment.back() == '.' || segment.back() == ' ') return false;
    if (reserved_device_stem(segment)) return false;
    // Compared without regard to case and at every depth, so a course file cannot take the
    // marker's name, even on a file system that ignores case.
    if (ascii_upper(segment) == marker) return false;
  }
  return true;
}

bool within_preview_copy_limits(const PreviewCopy& copy, std::uint64_t size) {
  if (size > kMaxPreviewFileBytes) return false;
  // Subtracting from the maximum avoids the overflow that adding could cause, and the first test
  // keeps the subtraction from wrapping. With 4,294,967,290 bytes already written, a file of 6
  // bytes fits and one of 7 does not.
  if (copy.bytes > kMaxPreviewCopyBytes || size > kMaxPreviewCopyBytes - copy.bytes) return false;
  return copy.files < kMaxPreviewFiles;
}

std::expected<std::string, std::string> begin_preview_copy(PreviewCopies& copies) {
  return with_sessions(copies, [&]() -> std::expected<std::string, std::string> {
    // With 32 sessions held, the next begin deletes them all, including copies still being
    // written, and starts again with one.
    if (copies.sessions.size() >= kMaxPreviewCopies) drop_all_sessions(copies);
    std::string root_path;
    auto root = prepare_root(copies, root_path);
    if (!root) return std::unexpected(root.error());
    auto bytes = copies.host.random();
    if (!bytes) return std::unexpected(txt::kNotNamed);
    std::string id = private_hex(bytes->data(), bytes->size());
    // mkdirat fails if the name exists, so two copies cannot end up sharing a folder.
    if (::mkdirat(root->fd, id.c_str(), 0700) != 0) return std::unexpected(txt::kFolderNotCreated);
    std::string marker = id + "/" + kPreviewMarkerName;
    Fd made(::openat(root->fd, marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     0600));
    if (!made) return std::unexpected(txt::kFolderNotPrepared);
    // The session is recorded only once its marker exists. Had it been recorded earlier, a failed
    // marker would leave a usable copy that clean-up does not recognise.
    copies.sessions[id] = PreviewCopy{root_path + "/" + id, 0, 0, false};
    return id;
  });
}

std::expected<void, std::string> write_preview_copy_file(PreviewCopies& copies,
                                                         const PreviewWriteRequest& request) {
  auto session = header(request.headers, "x-preview-session");
  if (!session) return std::unexpected(txt::kNoName);
  auto encoded = header(request.headers, "x-preview-path");
  if (!encoded) return std::unexpected(txt::kNoName);
  auto path = decode_preview_path(*encoded);
  if (!path) return std::unexpected(txt::kMalformedName);
  if (request.body == nullptr) return std::unexpected(txt::kNotBytes);
  if (!check_preview_copy_path(*path)) return std::unexpected(txt::kUnsafeName + *path);
  const auto& body = *request.body;

  return with_sessions(copies, [&]() -> std::expected<void, std::string> {
    auto it = copies.sessions.find(*session);
    if (it == copies.sessions.end()) return std::unexpected(txt::kExpired);
    PreviewCopy& copy = it->second;
    // Checked before anything is created, so a file that breaks a limit leaves no folders behind.
    if (!within_preview_copy_limits(copy, body.size())) return std::unexpected(txt::kTooLarge);

    // Walk below the copy folder by descriptor, never following a link, so a link planted in the
    // copy cannot send a write elsewhere.
    Fd dir(::open(copy.folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir || !private_folder_fd(dir.fd)) return std::unexpected(txt::kClash + *path);
    auto segments = split_segments(*path);
    // Stops before the last segment, which is the file: "a/b/c.png" opens or creates "a" and "b",
    // while "index.html" skips the loop. An existing folder is reused, but a file with the same
    // name is a clash.
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
      std::string name(segments[i]);
      struct stat st {};
      if (::fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (::mkdirat(dir.fd, name.c_str(), 0700) != 0)
          return std::unexpected(txt::kSubfolderNotCreated + *path);
      } else if (!S_ISDIR(st.st_mode)) {
        return std::unexpected(txt::kClash + *path);
      }
      Fd next(::openat(dir.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!next) return std::unexpected(txt::kClash + *path);
      dir = std::move(next);
    }
    if (!lexically_within(copy.folder, *path)) return std::unexpected(txt::kUnsafeName + *path);
    std::string leaf(segments.back());
    // O_EXCL makes a second write to the same name fail, so a file already in the copy is not
    // replaced.
    Fd file(
        ::openat(dir.fd, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file || !write_all(file.fd, body)) return std::unexpected(txt::kNotWritten + *path);
    // The counters move only after the whole body is written, so the limits count finished files.
    copy.files += 1;
    copy.bytes += body.size();
    // Only the top-level name counts; "sub/index.html" leaves the copy incomplete. The launch page
    // has to be sent last, because from here on the copy can be opened.
    if (*path == "index.html") copy.complete = true;
    return {};
  });
}

std::expected<std::string, std::string> preview_copy_index_path(PreviewCopies& copies,
                                                                const std::string& session) {
  return with_sessions(copies, [&]() -> std::expected<std::string, std::string> {
    auto it = copies.sessions.find(session);
    if (it == copies.sessions.end()) return std::unexpected(txt::kExpired);
    if (!it->second.complete) return std::unexpected(txt::kIncomplete);
    std::string index = it->second.folder + "/index.html";
    if (!utf8::valid(index)) return std::unexpected(txt::kUnrepresentable);
    return index;
  });
}

std::expected<void, std::string> open_preview_copy(PreviewCopies& copies,
                                                   const std::string& session) {
  // The path comes back by value and the lock is already released, so a slow opener does not hold
  // up other copies. Unknown and incomplete sessions have been refused by then.
  auto index = preview_copy_index_path(copies, session);
  if (!index) return std::unexpected(index.error());
  fill_defaults(copies.host);
  if (!copies.host.open_file(*index)) return std::unexpected(txt::kBrowserFailed);
  return {};
}

}  // namespace pelmar
