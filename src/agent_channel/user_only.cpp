/*
 * Sets up, guards and tears down a per-user local channel: a listening Unix socket plus a
 * session.json record that tells clients where it is and which token to present. Setup checks the
 * channel and runtime folders, binds the socket, draws the secret and id, then publishes the
 * record by rename. Each object is checked for owner, mode bits and ACL entries through one
 * descriptor check, reached by path or by open descriptor. Teardown runs from the session's
 * destructor and removes the record before the socket. The start-up probe deletes a leftover
 * record and must derive the same endpoint as setup, so both build it through the same two
 * helpers.
 */
#include "agent_channel/user_only.h"

#include <errno.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "json_depth.h"
#include "utf8.h"

namespace pelmar {
namespace {

constexpr const char* kNotProtected = "Object must have a protected user-only access descriptor";
constexpr const char* kLocalPathRule = "Use an absolute local disk path for private channel data";
constexpr const char* kNotDirectory = "Private channel path must be a directory";
constexpr const char* kInstanceRule = "Invalid local channel instance name";

// Accepts decimal digits alone, so signs, spaces and an empty string are errors. The length limit
// keeps the running value far inside unsigned long long. For "107", v goes 1, 10, 107.
std::expected<uid_t, std::string> parse_sid(const std::string& sid) {
  if (sid.empty() || sid.size() > 10) return std::unexpected("Invalid user identity " + sid);
  unsigned long long v = 0;
  for (char c : sid) {
    if (c < '0' || c > '9') return std::unexpected("Invalid user identity " + sid);
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  return static_cast<uid_t>(v);
}

// Uses path when fd is negative. A null buffer of size 0 asks just for the attribute's length; a
// missing attribute or a file system without ACL support gives -1, which counts as no ACL. The
// default entry exists on folders, where it would pass access on to new children.
bool has_acl_xattr(int fd, const char* path) {
  for (const char* name : {"system.posix_acl_access", "system.posix_acl_default"}) {
    ssize_t n = fd >= 0 ? fgetxattr(fd, name, nullptr, 0) : lgetxattr(path, name, nullptr, 0);
    if (n > 0) return true;
  }
  return false;
}

// Works on the text alone: "/a/b" gives "/a", "/a" gives "/", and "a" gives ".".
std::string parent_of(const std::string& path) {
  auto pos = path.find_last_of('/');
  if (pos == std::string::npos) return ".";
  if (pos == 0) return "/";
  return path.substr(0, pos);
}

// An existing item of whatever type or mode counts as success here, so callers must follow with
// lstat and the private check before using the path.
std::expected<void, std::string> mkdir_private(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(system_error_text(errno));
  return {};
}

}  // namespace

std::string system_error_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

std::expected<std::string, std::string> current_user_sid() { return std::to_string(::geteuid()); }

std::expected<PrivateDescriptor, std::string> build_private_descriptor(const std::string& user_sid,
                                                                       bool inherit,
                                                                       bool generic_all) {
  auto uid = parse_sid(user_sid);
  if (!uid) return std::unexpected(uid.error());
  // Each variant carries its own flags field before the rights, empty for the last two. For user
  // 1000 the folder form becomes "O:1000D:P(A;OICI;FA;;;1000)" and the file form
  // "O:1000D:P(A;;FA;;;1000)".
  const char* entry = inherit ? "OICI;FA" : generic_all ? ";GA" : ";FA";
  PrivateDescriptor d;
  d.owner = *uid;
  d.mode = inherit ? 0700 : 0600;
  d.sddl = "O:" + user_sid + "D:P(A;" + entry + ";;;" + user_sid + ")";
  return d;
}

std::expected<void, std::string> check_private_descriptor(const PrivateObjectInfo* info,
                                                          const std::string& user_sid) {
  if (info == nullptr) return std::unexpected("Missing private object descriptor");
  auto uid = parse_sid(user_sid);
  if (!uid) return std::unexpected(uid.error());
  // The file-type bits of st_mode lie above the permission bits, so the masks work on the full
  // value. For example 0100640 & 077 is 040, which is refused because the group can read.
  if (info->has_extended_acl || (info->mode & 077) != 0) return std::unexpected(kNotProtected);
  if (info->owner != *uid) return std::unexpected(kNotProtected);
  // A socket or file the owner cannot even read and write is as good as denied to the user.
  if ((info->mode & 0600) != 0600)
    return std::unexpected("Object access is not restricted to this user");
  return {};
}

std::expected<void, std::string> check_private_path(const std::string& path,
                                                    const std::string& user_sid) {
  struct stat st {};
  // lstat describes the link itself; stat would follow it and judge the target instead, so the
  // symbolic link test below could not work.
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(system_error_text(errno));
  if (S_ISLNK(st.st_mode))
    return std::unexpected("Reparse points are not allowed for private channel files");
  PrivateObjectInfo info{st.st_uid, st.st_mode, has_acl_xattr(-1, path.c_str())};
  return check_private_descriptor(&info, user_sid);
}

std::expected<void, std::string> check_private_fd(int fd, const std::string& user_sid) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(system_error_text(errno));
  // For a socket the && stops before the attribute query, so a socket descriptor is judged by
  // owner and mode alone.
  PrivateObjectInfo info{st.st_uid, st.st_mode,
                         !S_ISSOCK(st.st_mode) && has_acl_xattr(fd, nullptr)};
  return check_private_descriptor(&info, user_sid);
}

// Walks the components between slashes and refuses one that is exactly "..". In "/a/../b" the
// parts are "a", then "..", which fails; "/a..b" is a single part and passes. Empty and "." parts
// are accepted.
std::expected<void, std::string> require_local_absolute_path(std::string_view path) {
  if (path.empty() || path[0] != '/' || path.starts_with("//") || !utf8::valid(path))
    return std::unexpected(kLocalPathRule);
  std::size_t start = 1;
  // start may equal the size, after a trailing slash, where substr gives an empty part. The next
  // step puts start at size + 1 and ends the loop.
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return std::unexpected(kLocalPathRule);
    start = end + 1;
  }
  return {};
}

std::expected<std::array<std::uint8_t, 32>, std::string> random_token_bytes() {
  std::array<std::uint8_t, 32> out{};
  std::size_t got = 0;
  while (got < out.size()) {
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // continues from got until all 32 bytes are filled. A partly filled array is not returned.
    ssize_t n = ::getrandom(out.data() + got, out.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_error_text(errno));
    }
    got += static_cast<std::size_t>(n);
  }
  return out;
}

std::string private_hex(const std::uint8_t* data, std::size_t size) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    // High half first: byte 0x3c gives "3", then "c".
    out.push_back(digits[data[i] >> 4]);
    out.push_back(digits[data[i] & 15]);
  }
  return out;
}

std::expected<std::string, std::string> random_hex_token() {
  auto bytes = random_token_bytes();
  if (!bytes) return std::unexpected(bytes.error());
  return private_hex(bytes->data(), bytes->size());
}

// An existing folder with wider rights, such as 0755, is refused and not repaired. The type test
// comes before check_private_path, so a symbolic link to a folder is reported as not being a
// directory.
std::expected<void, std::string> ensure_private_folder(const std::string& path,
                                                       const std::string& user_sid) {
  if (auto made = mkdir_private(path); !made) return made;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(system_error_text(errno));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(kNotDirectory);
  return check_private_path(path, user_sid);
}

std::expected<std::string, std::string> private_temp_dir() {
  auto sid = current_user_sid();
  if (!sid) return std::unexpected(sid.error());
  std::string dir;
  std::string cache;
  // A relative or empty XDG_CACHE_HOME is ignored and HOME is tried next, so the result does not
  // depend on the working directory.
  if (const char* c = std::getenv("XDG_CACHE_HOME"); c && *c == '/') {
    cache = c;
  } else if (const char* h = std::getenv("HOME"); h && *h == '/') {
    cache = std::string(h) + "/.cache";
  } else {
    return std::unexpected(
        std::string("The home folder is not set, so no private temporary folder can be made."));
  }
  // The cache root belongs to the user's other programs too, so it is created when missing but not
  // held to the private rule. The two folders below it are.
  if (::mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(system_error_text(errno));
  std::string app = cache + "/pelmar";
  if (auto ok = ensure_private_folder(app, *sid); !ok) return std::unexpected(ok.error());
  dir = app + "/tmp";
  if (auto ok = ensure_private_folder(dir, *sid); !ok) return std::unexpected(ok.error());
  // With a null second argument realpath allocates the result, which must be freed once copied.
  char* real = ::realpath(dir.c_str(), nullptr);
  if (!real) return std::unexpected(system_error_text(errno));
  std::string out(real);
  std::free(real);
  return out;
}

// Without an absolute XDG_RUNTIME_DIR, "/data/app/channel" gives "/data/app/run". The result
// depends on the environment, so setup and the start-up probe need the same setting to meet at one
// socket.
std::string private_runtime_dir(const std::string& channel_folder) {
  if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r == '/')
    return std::string(r) + "/pelmar";
  return parent_of(channel_folder) + "/run";
}

// The name becomes part of a file name, so leaving out "/" and "." keeps the endpoint inside the
// runtime folder. The explicit ranges do not depend on the locale.
bool valid_instance_name(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string agent_endpoint(const std::string& runtime_dir, const std::string& user_sid,
                           const std::optional<std::string>& instance) {
  std::string name = "dunmarrow-agent-v1-" + user_sid;
  if (instance) name += "-" + *instance;
  std::string full = runtime_dir + "/" + name;
  // The strict comparison leaves room for the final NUL, so 107 characters is the longest path on
  // Linux. With the folder "/run/user/1000/pelmar" (21 characters), user 1000 and a 64-character
  // instance, the path is 21 + 1 + 88 = 110 characters and takes the digest form.
  if (full.size() < sizeof(sockaddr_un{}.sun_path)) return full;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(name.data(), name.size(), digest, &len, EVP_sha256(), nullptr);
  // The first 16 digest bytes give 32 hex digits, so the example above shrinks to 54 characters.
  // The same name gives the same digest, which lets separate processes find each other. The folder
  // is not shortened, so a very long one is still refused by socket_address.
  return runtime_dir + "/" + private_hex(digest, 16);
}

namespace {
std::expected<sockaddr_un, std::string> socket_address(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof(addr.sun_path)) return std::unexpected(system_error_text(ENAMETOOLONG));
  // The extra byte copies the terminating NUL; the size test above guarantees that it fits.
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}
}  // namespace

// Makes a real connection and drops it at once, so a running server sees a client that connects
// and leaves. Non-blocking mode keeps a full accept queue from stalling the caller.
std::expected<PipeProbe, std::string> probe_pipe(const std::string& endpoint) {
  auto addr = socket_address(endpoint);
  if (!addr) return std::unexpected(addr.error());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(system_error_text(errno));
  int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&*addr), sizeof(*addr));
  // Saved before close, which may overwrite errno.
  int err = errno;
  ::close(fd);
  if (rc == 0) return PipeProbe::server;
  // ENOENT means there is no socket file; ECONNREFUSED means the path exists but nothing listens
  // on it, as after a crash.
  if (err == ENOENT || err == ECONNREFUSED) return PipeProbe::no_server;
  // On a Unix socket EAGAIN means the server's queue is full, so a server is there even though it
  // did not take the connection.
  if (err == EAGAIN || err == EINPROGRESS) return PipeProbe::busy;
  return std::unexpected(system_error_text(err));
}

std::expected<PipeListener, std::string> create_pipe_instance(const std::string& endpoint,
                                                              const std::string& user_sid,
                                                              bool first_instance) {
  auto desc = build_private_descriptor(user_sid, false, true);
  if (!desc) return std::unexpected(desc.error());
  auto addr = socket_address(endpoint);
  if (!addr) return std::unexpected(addr.error());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(system_error_text(errno));
  // The socket inode's mode becomes the file's mode at bind.
  ::fchmod(fd, desc->mode);
  // The message is built by the caller before this runs, so closing the socket cannot change the
  // error it reports.
  auto fail = [&](std::string msg) -> std::expected<PipeListener, std::string> {
    ::close(fd);
    return std::unexpected(std::move(msg));
  };
  if (::bind(fd, reinterpret_cast<sockaddr*>(&*addr), sizeof(*addr)) != 0) {
    int err = errno;
    if (err != EADDRINUSE) return fail(system_error_text(err));
    // A live server keeps the name; a leftover file of a crashed run does not.
    auto probe = probe_pipe(endpoint);
    if (!probe) return fail(probe.error());
    // Replacing the file needs both conditions: nothing answers, and the caller asked to be the
    // first instance. A busy server counts as alive.
    if (*probe != PipeProbe::no_server || !first_instance)
      return fail(system_error_text(EADDRINUSE));
    struct stat st {};
    if (::lstat(endpoint.c_str(), &st) != 0) return fail(system_error_text(errno));
    // Connecting to an ordinary file is also refused on Linux, so the type must be checked before
    // unlink, or an unrelated file could be deleted.
    if (!S_ISSOCK(st.st_mode)) return fail(system_error_text(EADDRINUSE));
    if (::unlink(endpoint.c_str()) != 0) return fail(system_error_text(errno));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&*addr), sizeof(*addr)) != 0)
      return fail(system_error_text(errno));
  }
  // Device and inode identify the file this bind made, and close_pipe_listener compares them
  // before deleting. If lstat fails they stay 0 and the check below rejects the endpoint.
  PipeListener l{fd, endpoint, 0, 0};
  struct stat st {};
  if (::lstat(endpoint.c_str(), &st) == 0) {
    l.dev = st.st_dev;
    l.ino = st.st_ino;
  }
  // Done before listen, so no client can connect to a socket that fails the check.
  if (auto ok = check_private_path(endpoint, user_sid); !ok) {
    close_pipe_listener(l);
    return std::unexpected(ok.error());
  }
  if (::listen(fd, kMaxPipeInstances) != 0) {
    // The text is taken first because closing the listener makes system calls that can change
    // errno.
    std::string msg = system_error_text(errno);
    close_pipe_listener(l);
    return std::unexpected(msg);
  }
  return l;
}

// PipeListener is a plain struct whose copies share one descriptor, so a single copy must be
// treated as the owner. Setting fd to -1 makes a second call on the same object do nothing.
void close_pipe_listener(PipeListener& listener) {
  if (listener.fd < 0) return;
  struct stat st {};
  if (!listener.path.empty() && ::lstat(listener.path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) &&
      st.st_dev == listener.dev && st.st_ino == listener.ino)
    ::unlink(listener.path.c_str());
  ::close(listener.fd);
  listener.fd = -1;
}

std::string serialize_session_record(const SessionRecord& record) {
  // ordered_json keeps insertion order, whereas the plain json type would sort the keys.
  nlohmann::ordered_json j;
  j["version"] = record.version;
  j["endpoint"] = record.endpoint;
  j["token"] = record.token;
  j["sessionId"] = record.session_id;
  if (record.pid) j["pid"] = *record.pid;
  return j.dump();
}

// Every failure gives the same text, whichever member was at fault. The version is checked for
// type and range but not compared with a supported number, which is left to the caller.
std::expected<SessionRecord, std::string> parse_session_record(std::string_view text) {
  const char* bad = "Invalid discovery record";
  auto read = read_json(text, {.max_depth = kMaxJsonDepth, .refuse_repeated_keys = true});
  if (!read || !read->is_object()) return std::unexpected(bad);
  const nlohmann::json& j = *read;
  SessionRecord r;
  auto u32 = [&](const char* key, std::uint32_t& out) {
    auto it = j.find(key);
    // Negative and fractional numbers are not stored as unsigned, so they fail here. The 64-bit
    // comparison comes before the cast: 4294967296 is refused instead of becoming 0.
    if (it == j.end() || !it->is_number_unsigned() || it->get<std::uint64_t>() > 0xFFFFFFFFull)
      return false;
    out = static_cast<std::uint32_t>(it->get<std::uint64_t>());
    return true;
  };
  auto str = [&](const char* key, std::string& out) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  if (!u32("version", r.version) || !str("endpoint", r.endpoint) || !str("token", r.token) ||
      !str("sessionId", r.session_id))
    return std::unexpected(bad);
  // A null pid is treated like a missing one, but a pid of the wrong type or range makes the whole
  // record invalid.
  if (auto it = j.find("pid"); it != j.end() && !it->is_null()) {
    std::uint32_t pid = 0;
    if (!u32("pid", pid)) return std::unexpected(bad);
    r.pid = pid;
  }
  return r;
}

// On failure the temporary file may remain, and the caller removes it. Both paths must be on one
// file system, because rename does not work across them.
std::expected<void, std::string> write_discovery_record(const SessionRecord& record,
                                                        const std::string& temp_path,
                                                        const std::string& final_path,
                                                        const std::string& user_sid) {
  std::string bytes = serialize_session_record(record);
  auto desc = build_private_descriptor(user_sid, false, false);
  if (!desc) return std::unexpected(desc.error());
  int fd =
      ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, desc->mode);
  if (fd < 0) return std::unexpected(system_error_text(errno));
  // Takes the error code by value, so errno is read before close can change it.
  auto fail = [&](int err) -> std::expected<void, std::string> {
    ::close(fd);
    return std::unexpected(system_error_text(err));
  };
  // The mode given to open is reduced by the umask; this sets it exactly. The check that follows
  // runs before the token is written.
  if (::fchmod(fd, desc->mode) != 0) return fail(errno);
  if (auto ok = check_private_fd(fd, user_sid); !ok) {
    ::close(fd);
    return ok;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  // Flushed before the rename, so the final name does not come to point at contents that have not
  // reached the disk.
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) return std::unexpected(system_error_text(errno));
  if (::rename(temp_path.c_str(), final_path.c_str()) != 0)
    return std::unexpected(system_error_text(errno));
  return {};
}

namespace {
std::expected<std::string, std::string> read_small_fd(int fd, std::size_t limit) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_error_text(errno));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    // Tested after each block, so a growing file cannot fill memory: at most one 4096-byte block
    // beyond the limit is held. A file of exactly limit bytes passes.
    if (out.size() > limit) return std::unexpected(std::string("Unsafe private discovery record"));
  }
  return out;
}
}  // namespace

// Runs from the session's destructor and has no way to report errors, so it returns quietly and
// leaves the file whenever a step fails or the id differs.
void remove_discovery_record(const std::string& record_path, const std::string& session_id,
                             const std::string& user_sid) {
  if (!check_private_path(record_path, user_sid)) return;
  int fd = ::open(record_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  auto text = read_small_fd(fd, kMaxDiscoveryRecordBytes);
  struct stat held {};
  // Identifies the file that was actually read; the path may point to another one by the time the
  // id has been compared.
  bool stat_ok = ::fstat(fd, &held) == 0;
  ::close(fd);
  if (!text || !stat_ok) return;
  auto record = parse_session_record(*text);
  if (!record || record->session_id != session_id) return;
  struct stat now {};
  // Only the file we read goes, not one a newer session renamed over it meanwhile.
  if (::lstat(record_path.c_str(), &now) == 0 && now.st_dev == held.st_dev &&
      now.st_ino == held.st_ino)
    ::unlink(record_path.c_str());
}

// The default member values give an fd of -1 and an empty record path, so the release inside the
// assignment has nothing to do.
PrivateSession::PrivateSession(PrivateSession&& o) noexcept { *this = std::move(o); }

PrivateSession& PrivateSession::operator=(PrivateSession&& o) noexcept {
  if (this != &o) {
    // The current listener and record must go first; overwriting the fields would leak the
    // descriptor and leave the record behind.
    release();
    pipe = o.pipe;
    o.pipe = PipeListener{};
    endpoint = std::move(o.endpoint);
    user_sid = std::move(o.user_sid);
    session_id = std::move(o.session_id);
    discovery_record_path = std::move(o.discovery_record_path);
    secret = std::move(o.secret);
    // A moved-from string has unspecified contents. Clearing it makes sure the source's destructor
    // does not remove the record that now belongs to this object.
    o.discovery_record_path.clear();
  }
  return *this;
}

PrivateSession::~PrivateSession() { release(); }

// The caller becomes the owner and must call close_pipe_listener. The session's own fd is now -1,
// so its release skips the socket.
PipeListener PrivateSession::take_pipe() {
  PipeListener out = pipe;
  pipe = PipeListener{};
  return out;
}

// The record goes first, so clients stop finding the endpoint before the socket closes. Clearing
// the path makes repeated calls harmless.
void PrivateSession::release() {
  if (!discovery_record_path.empty())
    remove_discovery_record(discovery_record_path, session_id, user_sid);
  discovery_record_path.clear();
  close_pipe_listener(pipe);
}

std::expected<PrivateSession, std::string> setup_private_channel(
    const std::string& channel_folder, const std::optional<std::string>& instance) {
  if (instance && !valid_instance_name(*instance)) return std::unexpected(kInstanceRule);
  auto sid = current_user_sid();
  if (!sid) return std::unexpected(sid.error());
  if (auto ok = require_local_absolute_path(channel_folder); !ok)
    return std::unexpected(ok.error());
  if (auto made = mkdir_private(channel_folder); !made) return std::unexpected(made.error());
  struct stat st {};
  if (::lstat(channel_folder.c_str(), &st) != 0) return std::unexpected(system_error_text(errno));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(kNotDirectory);
  if (auto ok = check_private_path(channel_folder, *sid); !ok) return std::unexpected(ok.error());

  std::string runtime = private_runtime_dir(channel_folder);
  // Creates one missing level above the runtime folder. In the fallback case that level is the
  // channel folder's parent, which already exists by now.
  if (::mkdir(parent_of(runtime).c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(system_error_text(errno));
  if (auto ok = ensure_private_folder(runtime, *sid); !ok) return std::unexpected(ok.error());
  std::string endpoint = agent_endpoint(runtime, *sid, instance);
  // Claiming the socket comes before touching session.json, so a second start on the same endpoint
  // fails here and leaves the running session's record alone.
  auto listener = create_pipe_instance(endpoint, *sid, true);
  if (!listener) return std::unexpected(listener.error());

  PrivateSession session;
  // From here the session owns the listener, so each early return below closes the socket and
  // removes its file through the destructor.
  session.pipe = *listener;
  session.endpoint = endpoint;
  session.user_sid = *sid;
  auto secret = random_token_bytes();
  if (!secret) return std::unexpected(secret.error());
  auto id = random_hex_token();
  if (!id) return std::unexpected(id.error());
  session.secret = std::make_shared<const std::array<std::uint8_t, 32>>(*secret);
  session.session_id = *id;

  std::string record_path = channel_folder + "/session.json";
  // The rename would replace an existing record, so one that fails the private check stops setup.
  // A missing record is the normal case.
  if (::lstat(record_path.c_str(), &st) == 0) {
    if (auto ok = check_private_path(record_path, *sid); !ok) return std::unexpected(ok.error());
  } else if (errno != ENOENT) {
    return std::unexpected(system_error_text(errno));
  }
  // The token is the hex form of the same 32 bytes kept in session.secret, so a client's token can
  // be compared with it.
  SessionRecord record{1, endpoint, private_hex(secret->data(), secret->size()), *id,
                       static_cast<std::uint32_t>(::getpid())};
  // The random id gives each session its own temporary name, so the exclusive create does not trip
  // over a file left by an earlier run.
  std::string temp = channel_folder + "/session-" + *id + ".tmp";
  if (auto ok = write_discovery_record(record, temp, record_path, *sid); !ok) {
    ::unlink(temp.c_str());
    return std::unexpected(ok.error());
  }
  // Set once the record is in place, so release does not look for a record after a failed write.
  session.discovery_record_path = record_path;
  return session;
}

// A missing folder or record is success, since there is nothing to clean up. The endpoint is
// derived from the arguments and environment, and the record's contents are not read.
std::expected<void, std::string> probe_discovery_record(
    const std::string& channel_folder, const std::optional<std::string>& instance) {
  if (auto ok = require_local_absolute_path(channel_folder); !ok) return ok;
  struct stat st {};
  if (::lstat(channel_folder.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(system_error_text(errno));
  }
  if (!S_ISDIR(st.st_mode)) return std::unexpected(kNotDirectory);
  auto sid = current_user_sid();
  if (!sid) return std::unexpected(sid.error());
  if (auto ok = check_private_path(channel_folder, *sid); !ok) return ok;
  std::string record_path = channel_folder + "/session.json";
  if (::lstat(record_path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(system_error_text(errno));
  }
  if (auto ok = check_private_path(record_path, *sid); !ok) return ok;
  if (instance && !valid_instance_name(*instance)) return std::unexpected(kInstanceRule);
  std::string endpoint = agent_endpoint(private_runtime_dir(channel_folder), *sid, instance);

  int fd = ::open(record_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(system_error_text(errno));
  // Holds the descriptor until return. While it is open the inode cannot be freed and its number
  // reused, which keeps the device and inode comparison below reliable.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (auto ok = check_private_file_handle(fd, *sid); !ok) return ok;
  struct stat held {};
  if (::fstat(fd, &held) != 0) return std::unexpected(system_error_text(errno));
  if (!S_ISREG(held.st_mode) || held.st_size > static_cast<off_t>(kMaxDiscoveryRecordBytes))
    return std::unexpected("Unsafe private discovery record");
  auto probe = probe_pipe(endpoint);
  if (!probe) return std::unexpected(probe.error());
  // Both an answering and a busy server keep the record.
  if (*probe != PipeProbe::no_server) return {};
  // Delete only the file we hold, never one that replaced it by a rename meanwhile.
  struct stat now {};
  if (::lstat(record_path.c_str(), &now) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(system_error_text(errno));
  }
  if (now.st_dev != held.st_dev || now.st_ino != held.st_ino) return {};
  // ENOENT means someone else has already removed the record, which is the wanted result.
  if (::unlink(record_path.c_str()) != 0 && errno != ENOENT)
    return std::unexpected(system_error_text(errno));
  return {};
}

}  // namespace pelmar
