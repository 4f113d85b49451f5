// The relay to the running editor over the assistant socket: discovery, the handshake, the
// targeting of each call from get_status, request ids, pacing, retries and the call wait.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "connection_codes.h"
#include "discovery.h"

namespace pelmar::mcp {

using TimePoint = std::chrono::steady_clock::time_point;
using Millis = std::chrono::milliseconds;

// Time and waiting, so tests can run the long waits on a clock of their own.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() = 0;
  // True when `fd` became readable (or hung up) within `limit`.
  virtual bool wait_readable(int fd, Millis limit) = 0;
  virtual void sleep(Millis d) = 0;
};
Clock& steady_clock();

struct RelayTimings {
  Millis handshake{500};
  Millis call_wait{340'000};  // above the host's own 330 s
  Millis progress_every{10'000};
  Millis busy_budget{5'000};
  Millis rate_window{1'000};
  std::size_t requests_per_window = 40;
  std::size_t ids_per_connection = 255;  // the host refuses every request after its 256th id
};

// One call's link to the MCP side: its cancellation and its progress notifications.
struct CallControl {
  std::atomic<bool> cancelled{false};
  std::function<void()> progress;
};

constexpr std::size_t kFrameLimit = 16u * 1024u * 1024u;

class Relay {
 public:
  Relay(std::string channel_folder, std::string runtime_dir, std::string client_name,
        Clock& clock = steady_clock(), RelayTimings timings = {});
  ~Relay();
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  // The editor's `get_status` result.
  std::expected<nlohmann::json, Failure> status(CallControl& control);

  // A tool request aimed at the course open now. `write` calls are never repeated on their own.
  std::expected<nlohmann::json, Failure> call(const std::string& tool, const nlohmann::json& args,
                                              bool write, CallControl& control);

  // From any thread: ends the connection so a waiting call returns at once.
  void interrupt();
  void disconnect();

  // The editor's process id from the last discovery read, 0 before any.
  std::uint32_t editor_pid() const { return editor_pid_; }

 private:
  std::expected<nlohmann::json, Failure> send_request(const std::string& tool,
                                                      const nlohmann::json& args,
                                                      const nlohmann::json& project,
                                                      const nlohmann::json& generation,
                                                      CallControl& control);
  std::expected<nlohmann::json, Failure> exchange(const std::string& tool,
                                                  const nlohmann::json& args,
                                                  const nlohmann::json& project,
                                                  const nlohmann::json& generation,
                                                  CallControl& control);
  std::expected<void, Failure> ensure_connected(CallControl& control);
  std::expected<void, Failure> connect_once(const SessionInfo& session, std::string& refusal);
  std::expected<nlohmann::json, Failure> read_frame(TimePoint deadline, CallControl* control);
  std::expected<void, Failure> send_all(const std::string& bytes);
  bool peer_closed();
  void pace();

  std::string channel_folder_;
  std::string runtime_dir_;
  std::string client_name_;
  Clock& clock_;
  RelayTimings timings_;

  std::mutex fd_mutex_;  // guards fd_ against interrupt() from the reading thread
  int fd_ = -1;
  std::string buffer_;
  std::size_t ids_used_ = 0;
  std::uint64_t counter_ = 0;
  std::deque<TimePoint> sent_;
  std::uint32_t editor_pid_ = 0;
};

// Texts the host and the editor use when a request no longer fits the open course.
bool is_targeting_refusal(const nlohmann::json& result);

}  // namespace pelmar::mcp
