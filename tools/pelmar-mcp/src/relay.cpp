/*
 * Carries tool requests to the editor over one socket, as one JSON object per line. call first
 * asks for status, then sends the tool with the project and generation found there; both requests
 * pass through send_request, which sorts out refusals, and exchange, which connects, paces, writes
 * and reads one answer. The connection is made on demand and kept for later requests, with fd_,
 * buffer_ and ids_used_ reset together whenever it changes. fd_mutex_ guards changes of fd_, so
 * interrupt can be called while another thread waits for an answer.
 */
#include "relay.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "agent_channel/pipe_client.h"
#include "json_depth.h"

namespace pelmar::mcp {
namespace {

// is_targeting_refusal compares the whole error text with these three, so they must match the
// editor's wording exactly. Otherwise a refusal passes for an ordinary tool result.
constexpr const char* kNotTargeted = "The request does not target the current open course.";
constexpr const char* kQueuedChange = "The open course changed while this request was queued.";
constexpr const char* kChanged = "The course or connection changed.";
// Room for the request's own members and the project path around the arguments.
constexpr std::size_t kEnvelopeAllowance = 4096 + 100;

class SteadyClock final : public Clock {
 public:
  TimePoint now() override { return std::chrono::steady_clock::now(); }
  // A negative limit is raised to 0, because poll would take it as waiting forever. False covers
  // both a timeout and a failed poll; read_frame then checks its times again.
  bool wait_readable(int fd, Millis limit) override {
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(std::max<Millis::rep>(0, limit.count())));
    return n > 0;
  }
  void sleep(Millis d) override { std::this_thread::sleep_for(d); }
};

Failure lost(const std::string& why) {
  return {"connection-lost", "The connection to Pelmar broke during the call: " + why};
}

}  // namespace

Clock& steady_clock() {
  static SteadyClock clock;
  return clock;
}

bool is_targeting_refusal(const nlohmann::json& result) {
  // A result without `ok` counts as a success, hence the default of true.
  if (!result.is_object() || result.value("ok", true) != false) return false;
  auto error = result.value("error", std::string());
  return error == kNotTargeted || error == kQueuedChange || error == kChanged;
}

Relay::Relay(std::string channel_folder, std::string runtime_dir, std::string client_name,
             Clock& clock, RelayTimings timings)
    : channel_folder_(std::move(channel_folder)),
      runtime_dir_(std::move(runtime_dir)),
      client_name_(std::move(client_name)),
      clock_(clock),
      timings_(timings) {}

Relay::~Relay() { disconnect(); }

// Shuts the socket down but does not close it. A blocked reader wakes with end of stream, and the
// descriptor number cannot be reused under it; the reading side closes it through disconnect.
void Relay::interrupt() {
  std::lock_guard lock(fd_mutex_);
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

// May be called with no connection. The buffer is cleared so that half an answer from the old
// connection is not read as the start of one on the next.
void Relay::disconnect() {
  std::lock_guard lock(fd_mutex_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  buffer_.clear();
  ids_used_ = 0;
}

// An idle connection the editor closed (assistants switched off, the editor restarted) is
// noticed before a request goes out, so the request can go to a fresh connection instead.
bool Relay::peer_closed() {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLHUP | POLLERR)) return true;
  // Readable may mean data or an orderly close, so one byte is peeked at: 0 means closed. Peeking
  // leaves the byte in place for read_frame.
  char c;
  ssize_t n = ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

std::expected<void, Failure> Relay::send_all(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // One send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
    // into an error return; SIGPIPE would by default end the server.
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(lost("the editor stopped reading."));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Returns the next line as a JSON object, or a failure. A null `control`, as in the handshake,
// means no cancelling and no progress reports. On failure the connection is left open; the callers
// disconnect.
std::expected<nlohmann::json, Failure> Relay::read_frame(TimePoint deadline, CallControl* control) {
  auto next_progress = clock_.now() + timings_.progress_every;
  for (;;) {
    auto lf = buffer_.find('\n');
    if (lf != std::string::npos && lf > kFrameLimit) {
      buffer_.clear();
      return std::unexpected(
          Failure{"too-large", "Pelmar's answer is over the 16 MiB message limit."});
    }
    if (lf != std::string::npos) {
      auto frame = read_json(std::string_view(buffer_).substr(0, lf));
      // Bytes after the line feed stay in the buffer for the next call.
      buffer_.erase(0, lf + 1);
      if (!frame || !frame->is_object())
        return std::unexpected(lost("the editor sent an unreadable frame."));
      return std::move(*frame);
    }
    // No line feed has come yet, so this bounds the memory a long line can take: the limit plus at
    // most one chunk of 64 KiB.
    if (buffer_.size() > kFrameLimit)
      return std::unexpected(
          Failure{"too-large", "Pelmar's answer is over the 16 MiB message limit."});
    if (control && control->cancelled)
      return std::unexpected(Failure{"cancelled", "The call was cancelled."});
    auto now = clock_.now();
    if (now >= deadline)
      return std::unexpected(Failure{"timeout", "Pelmar did not answer in time."});
    // Wakes at whichever comes first, the deadline or the next progress report. With reports every
    // 5 s and a deadline 12 s away, the waits end at 5, 10 and 12 s.
    auto until = std::min(deadline, control ? next_progress : deadline);
    if (!clock_.wait_readable(fd_, std::chrono::duration_cast<Millis>(until - now))) {
      if (control && clock_.now() >= next_progress && clock_.now() < deadline) {
        if (control->progress) control->progress();
        // Stepping from the planned time, not from now, keeps late wake-ups from shifting later
        // reports.
        next_progress += timings_.progress_every;
      }
      continue;
    }
    char chunk[65536];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    // Tested before the end-of-stream check because interrupt makes recv return 0; a cancelled
    // call is then reported as cancelled, not as a lost connection.
    if (control && control->cancelled)
      return std::unexpected(Failure{"cancelled", "The call was cancelled."});
    if (n <= 0) return std::unexpected(lost("Pelmar closed the connection."));
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

// `refusal` receives the host's error code and stays empty when the failure came from elsewhere;
// ensure_connected decides on it whether to try again. Once fd_ is set, each failure path
// disconnects, so a half-made connection is never reused.
std::expected<void, Failure> Relay::connect_once(const SessionInfo& session, std::string& refusal) {
  refusal.clear();
  auto fd = agent::connect_endpoint(session.endpoint);
  if (!fd) return std::unexpected(Failure{"not-connected", fd.error()});
  {
    std::lock_guard lock(fd_mutex_);
    fd_ = *fd;
    buffer_.clear();
    ids_used_ = 0;
  }
  // Comes before the auth frame, so the token is not sent when the peer check against the
  // session's pid fails.
  if (auto peer = check_socket_peer(fd_, session.pid); !peer) {
    disconnect();
    return std::unexpected(Failure{"not-connected", peer.error()});
  }
  nlohmann::json auth{
      {"clientName", client_name_}, {"id", "auth"}, {"token", session.token}, {"version", 1}};
  if (auto sent = send_all(auth.dump() + "\n"); !sent) {
    disconnect();
    return std::unexpected(Failure{"not-connected", "Pelmar closed the connection."});
  }
  auto reply = read_frame(clock_.now() + timings_.handshake, nullptr);
  if (!reply) {
    disconnect();
    return std::unexpected(Failure{"not-connected", "Pelmar did not answer the connection."});
  }
  if (reply->contains("error")) {
    refusal = (*reply)["error"].value("code", std::string());
    disconnect();
    return std::unexpected(Failure{refusal == "busy" ? "busy" : "not-connected",
                                   (*reply)["error"].value("message", std::string())});
  }
  // A missing `result` reads as null here and is refused like any other unexpected answer.
  if (!(*reply)["result"].is_object() || (*reply)["result"].value("authenticated", false) != true) {
    disconnect();
    return std::unexpected(Failure{"not-connected", "Pelmar sent an unexpected answer."});
  }
  return {};
}

std::expected<void, Failure> Relay::ensure_connected(CallControl& control) {
  // An open connection is kept until its request allowance is used up or the editor has closed it.
  // Otherwise a new one is made, which starts the count at 0.
  if (fd_ >= 0 && ids_used_ < timings_.ids_per_connection && !peer_closed()) return {};
  disconnect();
  auto started = clock_.now();
  Millis delay{100};
  bool reread = false;
  for (;;) {
    auto session = read_session(channel_folder_, runtime_dir_);
    if (!session) return std::unexpected(Failure{"not-connected", session.error()});
    // Stored before connecting, so the pid is known even when the connection is then refused.
    editor_pid_ = session->pid;
    std::string refusal;
    auto ok = connect_once(*session, refusal);
    if (ok) return {};
    // A newer session may have replaced the token: read the record once more.
    if (refusal == "unauthorized" && !reread) {
      reread = true;
      continue;
    }
    if (refusal != "busy") return ok;
    auto spent = std::chrono::duration_cast<Millis>(clock_.now() - started);
    if (spent >= timings_.busy_budget || control.cancelled) return ok;
    // The delay doubles but never runs past the budget. With a budget of 1000 ms and immediate
    // refusals the sleeps are 100, 200, 400 and 300 ms, followed by one last try.
    clock_.sleep(std::min(delay, timings_.busy_budget - spent));
    delay *= 2;
  }
}

// Keeps a sliding window of send times. With 3 requests allowed per 1000 ms and sends at 0, 100
// and 200, a request at 400 sleeps 600 ms until the first entry expires. disconnect does not clear
// sent_, so the limit holds across connections.
void Relay::pace() {
  auto now = clock_.now();
  while (!sent_.empty() && now - sent_.front() >= timings_.rate_window) sent_.pop_front();
  if (sent_.size() >= timings_.requests_per_window) {
    clock_.sleep(std::chrono::duration_cast<Millis>(sent_.front() + timings_.rate_window - now));
    now = clock_.now();
    while (!sent_.empty() && now - sent_.front() >= timings_.rate_window) sent_.pop_front();
  }
  sent_.push_back(now);
}

// Sends one request and waits for its answer. It returns the bare `result`, or the whole reply
// when the host refused; send_request tells them apart because a refusal's `error` is an object,
// while a tool's own `error` is text.
std::expected<nlohmann::json, Failure> Relay::exchange(const std::string& tool,
                                                       const nlohmann::json& args,
                                                       const nlohmann::json& project,
                                                       const nlohmann::json& generation,
                                                       CallControl& control) {
  // counter_ is not reset on a new connection, so a resent request gets a fresh id.
  std::string id = "mcp-" + std::to_string(++counter_);
  nlohmann::json request{{"args", args}, {"id", id}, {"tool", tool}, {"version", 1}};
  if (!project.is_null()) request["project"] = project;
  if (!generation.is_null()) request["generation"] = generation;
  // Invalid UTF-8 in the arguments is replaced; the default handler would throw.
  std::string frame = request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // The host closes the connection on a frame over its limit, so it is never sent.
  if (frame.size() > kFrameLimit)
    return std::unexpected(
        Failure{"too-large", "The request is over the 16 MiB message limit, so it was not sent."});
  if (auto ok = ensure_connected(control); !ok) return std::unexpected(ok.error());
  pace();
  ++ids_used_;
  if (auto ok = send_all(frame + "\n"); !ok) {
    disconnect();
    return std::unexpected(ok.error());
  }
  auto reply = read_frame(clock_.now() + timings_.call_wait, &control);
  if (!reply) {
    // After a timeout, a cancel or a broken frame the connection is not reused: closing it is
    // what tells the host to cut the request off in the editor.
    disconnect();
    return std::unexpected(reply.error());
  }
  if (reply->contains("error")) return *reply;
  // A wrong id means requests and answers are out of step, and later answers would be misread too,
  // so the connection is dropped.
  if (reply->value("id", std::string()) != id) {
    disconnect();
    return std::unexpected(lost("the answer was for another request."));
  }
  return (*reply)["result"];
}

std::expected<nlohmann::json, Failure> Relay::send_request(const std::string& tool,
                                                           const nlohmann::json& args,
                                                           const nlohmann::json& project,
                                                           const nlohmann::json& generation,
                                                           CallControl& control) {
  for (int attempt = 0;; ++attempt) {
    auto reply = exchange(tool, args, project, generation, control);
    // Failures and tool results, including tool results that report an error, go back unchanged;
    // only refusals by the host are handled below.
    if (!reply || !reply->contains("error") || !(*reply)["error"].is_object()) return reply;
    const auto& e = (*reply)["error"];
    auto code = e.value("code", std::string());
    auto message = e.value("message", std::string());
    if (code == "reply-too-large")
      return std::unexpected(
          Failure{"too-large", "Pelmar's answer is over the 16 MiB message limit."});
    // Both refuse before the request reaches the editor, so sending again is safe.
    if (attempt == 0 && code == "duplicate-or-limit") {
      // A new connection starts with a fresh id count, and the next exchange opens it.
      disconnect();
      continue;
    }
    if (attempt == 0 && code == "rate-limit") {
      // A full window lets the earlier requests expire. `attempt` is shared by both cases, so
      // there is one resend at most, whichever code came first.
      clock_.sleep(timings_.rate_window);
      continue;
    }
    if (code == "invalid-frame") disconnect();
    return std::unexpected(Failure{"connection-lost", "Pelmar refused the request: " + message});
  }
}

std::expected<nlohmann::json, Failure> Relay::status(CallControl& control) {
  // Sent without project and generation, since the answer is what supplies them to call.
  auto reply = send_request("get_status", nlohmann::json::object(), nullptr, nullptr, control);
  if (reply && !reply->is_object())
    return std::unexpected(lost("the status answer was not an object."));
  return reply;
}

std::expected<nlohmann::json, Failure> Relay::call(const std::string& tool,
                                                   const nlohmann::json& args, bool write,
                                                   CallControl& control) {
  // Refused before anything is sent: the host closes the connection on an oversized frame.
  if (args.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).size() + tool.size() +
          kEnvelopeAllowance >
      kFrameLimit)
    return std::unexpected(
        Failure{"too-large", "The request is over the 16 MiB message limit, so it was not sent."});
  for (int attempt = 0;; ++attempt) {
    auto st = status(control);
    if (!st) return st;
    if (st->value("available", false) != true)
      return std::unexpected(Failure{
          "not-connected",
          "Pelmar is running, but 'Allow assistants to connect' is off or Pelmar is closing."});
    if (!(*st)["project"].is_string())
      return std::unexpected(Failure{"no-course", "No course is open in Pelmar."});
    // Naming the project and generation just seen lets the editor refuse if the course changed in
    // between, so the tool does not act on a different course.
    auto result = send_request(tool, args, (*st)["project"], (*st)["generation"], control);
    if (!result || !is_targeting_refusal(*result)) return result;
    // Status is asked again to see which course is open now. If the folder is the same and only
    // the generation moved, say from 4 to 5, a read goes round once more and picks up 5 from the
    // new status.
    auto now = status(control);
    if (!now) return now;
    // A read is asked once more while the same course is open; a write never is.
    if (!write && attempt == 0 && (*now)["project"] == (*st)["project"]) continue;
    return std::unexpected(
        Failure{"course-changed",
                "The course open in Pelmar changed while the call waited; nothing was "
                "sent again."});
  }
}

}  // namespace pelmar::mcp
