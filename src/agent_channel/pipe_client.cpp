/*
 * Finds the running editor through its session file, opens the Unix socket named there and
 * exchanges JSON frames that each end in a line feed. PipeClient::connect reads the file, then
 * connect_once opens the socket and sends the token; only a client whose authentication got a
 * result is handed out. After that, request writes one frame and blocks until the next one
 * arrives. The client owns its descriptor, and bytes received past a line feed wait in buffer_ for
 * the next read. Failures come back as text in std::expected.
 */
#include "agent_channel/pipe_client.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "json_depth.h"
#include "platform/known_folders.h"

namespace pelmar::agent {
namespace {

constexpr std::size_t kMaxRecord = 16384;
// 16 MiB of JSON plus its line feed, 16777217 bytes.
constexpr std::size_t kMaxReply = 16u * 1024u * 1024u + 1;

std::string errno_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

}  // namespace

std::expected<Discovery, std::string> read_discovery(const std::string& folder) {
  std::string path = folder + "/session.json";
  // O_NOFOLLOW makes the open fail if session.json itself is a symbolic link.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return std::unexpected("The editor's assistant session was not found: " + errno_text(errno));
  struct stat st {};
  // fstat looks at the opened descriptor, so the checks hold for the very file that is read, even
  // if the path is replaced meanwhile. Mode 0600 passes; 0640 fails because 0640 & 077 is 040.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 077) != 0 || st.st_size > static_cast<off_t>(kMaxRecord)) {
    ::close(fd);
    return std::unexpected(
        std::string("The editor's assistant session file is not private to this user."));
  }
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  ssize_t n = ::read(fd, text.data(), text.size());
  ::close(fd);
  if (n < 0) return std::unexpected(errno_text(errno));
  // A read shorter than st_size would otherwise leave zero bytes at the end of the text.
  text.resize(static_cast<std::size_t>(n));
  auto read = read_json(text);
  // A parse failure becomes null, which fails is_object below and so shares the message for
  // missing keys.
  nlohmann::json j = read ? std::move(*read) : nlohmann::json(nullptr);
  if (!j.is_object() || !j.contains("endpoint") || !j["endpoint"].is_string() ||
      !j.contains("token") || !j["token"].is_string() || !j.contains("sessionId") ||
      !j["sessionId"].is_string())
    return std::unexpected(std::string("The editor's assistant session file is unreadable."));
  Discovery d{j["endpoint"].get<std::string>(),
              j["token"].get<std::string>(),
              j["sessionId"].get<std::string>(),
              {}};
  // The pid is optional: a missing one or one of another type leaves it empty and is no error.
  if (j.contains("pid") && j["pid"].is_number_unsigned()) d.pid = j["pid"].get<std::uint32_t>();
  return d;
}

// Only builds the path; a folder that does not exist shows up later, in read_discovery.
std::expected<std::string, std::string> default_channel_folder() {
  auto base = platform::local_app_data_dir();
  if (!base)
    return std::unexpected(
        std::string("The home folder is not set, so the editor cannot be found."));
  return *base + "/com.hathelwick.pelmar/agent";
}

std::expected<int, std::string> connect_endpoint(const std::string& endpoint) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path needs room for its closing zero byte, which the copy below includes; a path that
  // exactly fills sun_path is refused.
  if (endpoint.size() >= sizeof addr.sun_path) return std::unexpected(errno_text(ENAMETOOLONG));
  std::memcpy(addr.sun_path, endpoint.c_str(), endpoint.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(errno_text(errno));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // Saved first, because close may change errno.
    int err = errno;
    ::close(fd);
    return std::unexpected("The editor is not accepting assistant connections: " + errno_text(err));
  }
  return fd;
}

// fd_ already holds -1 from its initializer, so the close inside the assignment does nothing here.
PipeClient::PipeClient(PipeClient&& o) noexcept { *this = std::move(o); }

PipeClient& PipeClient::operator=(PipeClient&& o) noexcept {
  if (this != &o) {
    close();
    // The source is left with -1, so its destructor does not close the descriptor that now belongs
    // here.
    fd_ = std::exchange(o.fd_, -1);
    buffer_ = std::move(o.buffer_);
    auth_result_ = std::move(o.auth_result_);
    counter_ = o.counter_;
  }
  return *this;
}

PipeClient::~PipeClient() { close(); }

void PipeClient::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Adds no line feed: callers must end the frame themselves. send may take only part of the bytes,
// so the loop goes on from what is done.
std::expected<void, std::string> PipeClient::send_line(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE that
    // would end the process.
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<nlohmann::json, std::string> PipeClient::read_frame() {
  for (;;) {
    auto lf = buffer_.find('\n');
    if (lf != std::string::npos) {
      std::string frame = buffer_.substr(0, lf);
      // Removed before parsing, so after an unreadable frame the next call starts at the frame
      // behind it.
      buffer_.erase(0, lf + 1);
      auto j = read_json(frame);
      if (!j) return std::unexpected(std::string("The editor sent an unreadable frame."));
      return std::move(*j);
    }
    // Reached only without a line feed in the buffer; the limit bounds what an unfinished frame
    // can pile up, give or take one chunk.
    if (buffer_.size() > kMaxReply)
      return std::unexpected(std::string("The editor's reply is too large."));
    char chunk[65536];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    if (n == 0) return std::unexpected(std::string("The editor closed the connection."));
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

// Gives "r1", "r2" and so on. The server refuses an id seen before on the same connection, so the
// counter moves along with the client.
std::string PipeClient::next_request_id() { return "r" + std::to_string(++counter_); }

std::expected<PipeClient, std::string> PipeClient::connect_once(const Discovery& d,
                                                                const std::string& name,
                                                                bool& unauthorized) {
  unauthorized = false;
  auto fd = connect_endpoint(d.endpoint);
  if (!fd) return std::unexpected(fd.error());
  PipeClient c;
  // From here the client owns the descriptor, and each early return below closes it.
  c.fd_ = *fd;
  nlohmann::json auth{{"clientName", name}, {"id", "auth"}, {"token", d.token}, {"version", 1}};
  if (auto ok = c.send_line(auth.dump() + "\n"); !ok) return std::unexpected(ok.error());
  auto reply = c.read_frame();
  if (!reply) return std::unexpected(reply.error());
  if (reply->contains("error")) {
    const auto& e = (*reply)["error"];
    // Set only from the editor's own answer, so connect does not retry after a socket failure.
    unauthorized = e.value("code", "") == "unauthorized";
    return std::unexpected(e.value("message", std::string("The editor refused the connection.")));
  }
  if (!reply->contains("result"))
    return std::unexpected(std::string("The editor sent an unexpected reply."));
  c.auth_result_ = (*reply)["result"];
  return c;
}

std::expected<PipeClient, std::string> PipeClient::connect(const std::string& folder,
                                                           const std::string& name) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto d = read_discovery(folder);
    if (!d) return std::unexpected(d.error());
    bool unauthorized = false;
    auto c = connect_once(*d, name, unauthorized);
    // Success and other errors end here; only a refused token leads to a second reading of the
    // session file.
    if (c || !unauthorized) return c;
    if (attempt == 1) return c;
  }
  return std::unexpected(std::string("unreachable"));
}

// An error frame also comes back as a value, so the caller must look for "error" in it. The next
// frame is taken as the answer without comparing ids, so requests on one client must not overlap.
std::expected<nlohmann::json, std::string> PipeClient::request(
    const std::string& tool, const nlohmann::json& args, const std::optional<std::string>& project,
    const std::optional<std::uint64_t>& generation) {
  if (fd_ < 0) return std::unexpected(std::string("Not connected to the editor."));
  nlohmann::json req{{"version", 1}, {"id", next_request_id()}, {"tool", tool}, {"args", args}};
  if (project) req["project"] = *project;
  if (generation) req["generation"] = *generation;
  if (auto ok = send_line(req.dump() + "\n"); !ok) return std::unexpected(ok.error());
  return read_frame();
}

}  // namespace pelmar::agent
