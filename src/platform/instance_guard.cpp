/*
 * Keeps one primary instance per user and identifier, and lets later instances wake it. The
 * primary holds an flock on an owner file and binds a datagram socket; a later instance fails to
 * get the lock, leaves a path in the hand-off file and sends one byte to the socket. The primary's
 * listener thread receives that byte, checks the sender's user and runs a callback, which can
 * collect the path with take_open_course_request. ActivationState is shared between the guard and
 * the thread, so its descriptors stay open until both have let go.
 */
#include "platform/instance_guard.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "agent_channel/user_only.h"
#include "shell/fs_scope.h"
#include "text_filters.h"

namespace pelmar::platform {

using pelmar::check_private_fd;

namespace {

// The identifier becomes part of file names, so a slash, white space or an empty value is refused.
bool valid_identifier(const std::string& id) {
  if (id.empty() || id.size() > 96) return false;
  for (unsigned char c : id) {
    if (!std::isalnum(c) && c != '-' && c != '.') return false;
  }
  return true;
}

// Unix socket paths are limited to 107 bytes: long names become a SHA-256 prefix.
std::string object_path(const std::string& dir, const std::string& name) {
  // The result must leave room for the closing zero byte, hence "<" against the 108 bytes of
  // sun_path. The short form adds 43 bytes to dir, so it fits when dir has at most 64. Both
  // instances derive the same name from the same input.
  std::string full = dir + "/" + name;
  if (full.size() < sizeof(sockaddr_un::sun_path)) return full;
  unsigned char digest[32];
  unsigned int len = 0;
  EVP_Digest(name.data(), name.size(), digest, &len, EVP_sha256(), nullptr);
  return dir + "/dunmarrow-" + hex_string(std::span<const std::uint8_t>(digest, 16));
}

// Returns false with an empty error when no primary is listening yet, which the caller takes as a
// reason to try again. A filled error is final.
bool signal_primary(const std::string& socket_path, const std::string& sid, std::string& error) {
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = system_error_text(errno);
    return false;
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path.c_str());
  char byte = 1;
  ssize_t n = ::sendto(fd, &byte, 1, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // Saved at once, because close may change errno.
  int err = errno;
  ::close(fd);
  if (n == 1) return true;
  error = err == ENOENT || err == ECONNREFUSED ? "" : system_error_text(err);
  return false;
}

}  // namespace

// Error paths in acquire_instance_lock rely on this: they close only the owner file themselves,
// and whatever was already stored here is closed with the last reference.
ActivationState::~ActivationState() {
  if (activate_fd >= 0) ::close(activate_fd);
  if (stop_read >= 0) ::close(stop_read);
  if (stop_write >= 0) ::close(stop_write);
}

// The source must give up its descriptor; otherwise its destructor would close it and release the
// lock held by the new guard.
InstanceGuard::InstanceGuard(InstanceGuard&& other) noexcept
    : shared_(std::move(other.shared_)), owner_fd_(other.owner_fd_) {
  other.owner_fd_ = -1;
}

// The listener is stopped before the lock is freed, so another instance cannot become primary
// first.
InstanceGuard::~InstanceGuard() {
  if (shared_) stop_activation_listener(*shared_);
  if (owner_fd_ >= 0) ::close(owner_fd_);  // releases the flock
}

// Writes a file named after the process id and renames it into place, so a reader sees a whole
// path or none. If two instances hand over before the primary reads, the later rename replaces the
// earlier request.
std::expected<void, std::string> write_open_course_request(const std::string& launch_dir,
                                                           const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(launch_dir, ec);
  if (ec) return std::unexpected(ec.message());
  if (!shell::is_valid_utf8(path)) return std::unexpected(std::string("path is not text"));
  std::string tmp = launch_dir + "/" + kHandOffFile + "." + std::to_string(::getpid()) + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(system_error_text(errno));
  // A short write counts as failure, since half a path would name another file.
  bool ok = ::write(fd, path.data(), path.size()) == static_cast<ssize_t>(path.size());
  ::close(fd);
  if (!ok) return std::unexpected(std::string("write failed"));
  if (::rename(tmp.c_str(), (launch_dir + "/" + kHandOffFile).c_str()) != 0) {
    return std::unexpected(system_error_text(errno));
  }
  return {};
}

// Consumes the request: once it has been opened or rejected, the file is removed, whether or not
// its text turns out usable. Text made only of white space gives an empty string, not nullopt.
std::optional<std::string> take_open_course_request(const std::string& launch_dir) {
  std::string file = launch_dir + "/" + kHandOffFile;
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return std::nullopt;
  // A link, a folder or an oversized file is not read at all.
  if (!S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > kMaxHandOffBytes) {
    (void)::unlink(file.c_str());
    return std::nullopt;
  }
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  std::string text;
  bool ok = fd >= 0;
  if (fd >= 0) {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) {
      text.append(buf, static_cast<std::size_t>(n));
      // The size is checked again while reading, because the file may have grown since lstat.
      if (text.size() > kMaxHandOffBytes) break;
    }
    ok = n == 0 && text.size() <= kMaxHandOffBytes;
    ::close(fd);
  }
  (void)::unlink(file.c_str());
  if (!ok || !shell::is_valid_utf8(text)) return std::nullopt;
  // Trim Unicode white space at both ends.
  auto ws = [](char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
  };
  // Trimming works on code points, since white space such as U+00A0 takes two bytes in UTF-8.
  std::u32string cps;
  std::size_t i = 0;
  while (i < text.size()) cps.push_back(next_code_point(text, i));
  std::size_t a = 0, b = cps.size();
  while (a < b && ws(cps[a])) ++a;
  while (b > a && ws(cps[b - 1])) --b;
  std::string out;
  for (std::size_t k = a; k < b; ++k) append_utf8(out, cps[k]);
  return out;
}

// Has three outcomes: a guard for the primary, an empty optional for a second instance, and an
// error when the check itself failed. Callers must tell the last two apart.
std::expected<std::optional<InstanceGuard>, std::string> acquire_instance_lock(
    const std::string& identifier, const std::string& user_sid, const std::string& runtime_dir,
    const std::optional<std::string>& launch_dir, const std::vector<std::string>& args,
    const HandOffFilter& accept) {
  if (!valid_identifier(identifier))
    return std::unexpected(std::string("Invalid local application identifier"));
  std::string base = "dunmarrow-instance-v1-" + user_sid + "-" + identifier;
  // The fixed prefix takes 22 bytes and the joining dash one, so a 96-byte identifier leaves 121
  // for the user id.
  if (base.size() > 240)
    return std::unexpected(std::string("Local application identifier is too long"));
  if (auto ok = ensure_private_folder(runtime_dir, user_sid); !ok)
    return std::unexpected(ok.error());
  std::string owner_path = object_path(runtime_dir, base + "-owner");
  std::string socket_path = object_path(runtime_dir, base + "-activate");
  int owner = ::open(owner_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (owner < 0) return std::unexpected(system_error_text(errno));
  if (auto ok = check_private_fd(owner, user_sid); !ok) {
    ::close(owner);
    return std::unexpected(ok.error());
  }
  // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting. The kernel drops
  // the lock when its holder ends, so a crash leaves nothing to clear.
  if (::flock(owner, LOCK_EX | LOCK_NB) == 0) {
    auto shared = std::make_shared<ActivationState>();
    shared->socket_path = socket_path;
    int pipes[2];
    if (::pipe2(pipes, O_CLOEXEC) != 0) {
      ::close(owner);
      return std::unexpected(system_error_text(errno));
    }
    shared->stop_read = pipes[0];
    shared->stop_write = pipes[1];
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      ::close(owner);
      return std::unexpected(system_error_text(errno));
    }
    shared->activate_fd = fd;
    (void)::unlink(socket_path.c_str());  // a socket left by an ended primary
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path.c_str());
    // The mask makes the new socket accessible to this user only. It applies to the whole process,
    // so it is put back directly after bind.
    mode_t old = ::umask(077);
    int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    int err = errno;
    ::umask(old);
    int on = 1;
    // With SO_PASSCRED the kernel attaches the sender's user id, which the listener depends on.
    if (rc != 0 || ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
      ::close(owner);
      return std::unexpected(system_error_text(rc != 0 ? err : errno));
    }
    if (auto ok = check_private_path(socket_path, user_sid); !ok) {
      ::close(owner);
      return std::unexpected(ok.error());
    }
    // Signals that arrive from here on wait in the socket until the listener starts.
    return std::optional<InstanceGuard>(InstanceGuard(shared, owner));
  }
  int err = errno;
  ::close(owner);
  if (err != EWOULDBLOCK) return std::unexpected(system_error_text(err));
  // A second instance: hand over the first accepted argument, then signal the primary.
  if (launch_dir) {
    // Starts at 1 to skip the program name. The path is written before the signal, so it is in
    // place when the primary wakes; if writing fails, the primary is still signalled.
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (auto path = accept(args[i])) {
        (void)write_open_course_request(*launch_dir, *path);
        break;
      }
    }
  }
  // The primary may hold the lock but not have bound its socket yet. 100 tries with 10 ms pauses
  // allow about one second; after that the result is the same empty optional as after a signal.
  for (int attempt = 0; attempt < 100; ++attempt) {
    struct stat st {};
    if (::lstat(socket_path.c_str(), &st) == 0) {
      if (auto ok = check_private_path(socket_path, user_sid); !ok)
        return std::unexpected(ok.error());
      std::string error;
      if (signal_primary(socket_path, user_sid, error)) return std::optional<InstanceGuard>();
      if (!error.empty()) return std::unexpected(error);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::optional<InstanceGuard>();
}

// Allows one listener per state. on_activate runs on the listener thread without listener_mutex
// held.
std::expected<void, std::string> start_activation_listener(
    const std::shared_ptr<ActivationState>& shared, std::function<void()> on_activate) {
  std::lock_guard lock(shared->listener_mutex);
  if (shared->listener) return std::unexpected(std::string("Activation listener already started"));
  // The std::thread constructor throws when no thread can be started; the caller gets that as an
  // error value.
  try {
    shared->listener.emplace([shared, on_activate] {
      // Linux allows 15 characters here, and this name uses all of them.
      pthread_setname_np(pthread_self(), "dunmarrow-focus");
      uid_t me = ::getuid();
      for (;;) {
        pollfd fds[2] = {{shared->stop_read, POLLIN, 0}, {shared->activate_fd, POLLIN, 0}};
        int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        // The stop pipe is looked at first, so a stop wins over a waiting activation.
        if (n < 0 || (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) return;
        if (!(fds[1].revents & POLLIN)) continue;
        char byte;
        iovec iov{&byte, 1};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        if (::recvmsg(shared->activate_fd, &msg, 0) < 0) continue;
        // Stays false if a message carries no credentials, so such a message is ignored too.
        bool from_us = false;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
          if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
            ucred cred;
            std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
            from_us = cred.uid == me;
          }
        }
        if (from_us) on_activate();  // another user's signal is ignored
      }
    });
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));
  }
  return {};
}

// May be called again, as it then finds no thread to end. The byte is never read from the pipe, so
// a listener started on the same state afterwards would end at its first poll.
void stop_activation_listener(ActivationState& shared) {
  if (shared.stop_write >= 0) {
    char byte = 1;
    (void)!::write(shared.stop_write, &byte, 1);
  }
  std::optional<std::thread> t;
  {
    std::lock_guard lock(shared.listener_mutex);
    t = std::move(shared.listener);
    // Moving from an optional leaves it filled, so it has to be emptied explicitly.
    shared.listener.reset();
  }
  if (t && t->joinable()) {
    // A thread cannot join itself; this covers a stop made from within on_activate.
    if (t->get_id() == std::this_thread::get_id())
      t->detach();
    else
      t->join();
  }
}

}  // namespace pelmar::platform
