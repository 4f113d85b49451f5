/*
 * Reads the record that tells how to reach the running editor, and checks who answers on its
 * socket. read_session goes from the folder to the file, then to the JSON fields and last to the
 * endpoint's folder, and the first failed check ends it with a message. The pid it returns is what
 * check_socket_peer compares once a connection exists.
 */
#include "discovery.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "agent_channel/user_only.h"
#include "json_depth.h"

namespace pelmar::mcp {
namespace {

constexpr const char* kUnsafe = "The editor's assistant session is not private to this user.";
constexpr const char* kUnreadable = "The editor's assistant session file is unreadable.";

bool private_mode(const struct stat& st, mode_t mode) {
  // The mode must match exactly, special bits included: a folder with 01700 fails against 0700
  // just as 0750 does.
  return st.st_uid == ::geteuid() && (st.st_mode & 07777) == mode;
}

bool lower_hex64(const std::string& s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::expected<std::string, std::string> read_record(const std::string& path) {
  // O_NOFOLLOW makes a symbolic link fail here, and O_NONBLOCK keeps a FIFO from blocking the open
  // before fstat can refuse it.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::unexpected(std::string("Pelmar is not running."));
    return std::unexpected(std::string(kUnsafe));
  }
  struct stat st {};
  // Checking the open descriptor, not the path, ties the result to the very file that is read
  // below.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !private_mode(st, 0600) ||
      st.st_size > static_cast<off_t>(kMaxDiscoveryRecordBytes)) {
    ::close(fd);
    return std::unexpected(std::string(kUnsafe));
  }
  // The one spare byte reveals a record longer than the limit.
  std::string text(kMaxDiscoveryRecordBytes + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // A record that grew past the limit after fstat is refused the same way.
  if (got > kMaxDiscoveryRecordBytes) return std::unexpected(std::string(kUnsafe));
  text.resize(got);
  return text;
}

}  // namespace

std::expected<SessionInfo, std::string> read_session(const std::string& channel_folder,
                                                     const std::string& runtime_dir) {
  struct stat st {};
  // lstat does not follow links, so a link in place of the folder is refused below.
  if (::lstat(channel_folder.c_str(), &st) != 0)
    return std::unexpected(std::string("Pelmar is not running."));
  if (!S_ISDIR(st.st_mode) || !private_mode(st, 0700)) return std::unexpected(std::string(kUnsafe));
  auto text = read_record(channel_folder + "/session.json");
  if (!text) return std::unexpected(text.error());
  auto parsed = read_json(*text, {.max_depth = 4, .refuse_repeated_keys = true});
  if (!parsed || !parsed->is_object()) return std::unexpected(std::string(kUnreadable));
  const auto& j = *parsed;
  // Only the five known keys pass, so the size test below also proves that each of them is
  // present.
  for (auto it = j.begin(); it != j.end(); ++it) {
    const auto& k = it.key();
    if (k != "version" && k != "endpoint" && k != "token" && k != "sessionId" && k != "pid")
      return std::unexpected(std::string(kUnreadable));
  }
  // The size test must come first: j is const, and indexing a missing key of a const object is
  // undefined. The pid is compared at 64 bits so that the later conversion to 32 bits cannot cut
  // it.
  if (j.size() != 5 || !j["version"].is_number_unsigned() || j["version"] != 1 ||
      !j["endpoint"].is_string() || !j["token"].is_string() || !j["sessionId"].is_string() ||
      !j["pid"].is_number_unsigned() || j["pid"].get<std::uint64_t>() > 0xffffffffu)
    return std::unexpected(std::string(kUnreadable));
  SessionInfo info{j["endpoint"].get<std::string>(), j["token"].get<std::string>(),
                   j["sessionId"].get<std::string>(), j["pid"].get<std::uint32_t>()};
  if (!lower_hex64(info.token) || !lower_hex64(info.session_id) || info.pid == 0)
    return std::unexpected(std::string(kUnreadable));
  // The socket must be a direct child of the private runtime folder, and that folder ours.
  auto slash = info.endpoint.rfind('/');
  // The part before the last slash must equal runtime_dir as text: for "/run/a" the endpoint
  // "/run/a/s" passes, while "/run/a/b/s" and "/run/a/" do not.
  if (!require_local_absolute_path(info.endpoint) || slash == std::string::npos ||
      info.endpoint.substr(0, slash) != runtime_dir || slash + 1 == info.endpoint.size())
    return std::unexpected(std::string(kUnsafe));
  if (::lstat(runtime_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !private_mode(st, 0700))
    return std::unexpected(std::string(kUnsafe));
  return info;
}

// Takes a connected Unix socket; the kernel, not the peer, supplies the credentials that are
// compared here.
std::expected<void, std::string> check_socket_peer(int fd, std::uint32_t pid) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
    return std::unexpected(system_error_text(errno));
  if (cred.uid != ::geteuid() || static_cast<std::uint32_t>(cred.pid) != pid)
    return std::unexpected(std::string(
        "The assistant socket is answered by a process that is not this user's Pelmar."));
  return {};
}

}  // namespace pelmar::mcp
