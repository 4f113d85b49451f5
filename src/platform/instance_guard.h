// One primary instance per user: an exclusive flock on a user-only owner file, and a user-only
// datagram socket standing in for the activation event. A later start hands its course over in
// "open-course.path", signals the socket and exits; the primary's thread "dunmarrow-focus"
// takes the hand-off and brings the window forward.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pelmar::platform {

inline constexpr const char* kHandOffFile = "open-course.path";
inline constexpr std::size_t kMaxHandOffBytes = 32768;

struct ActivationState {
  ~ActivationState();
  std::mutex listener_mutex;
  std::optional<std::thread> listener;
  int activate_fd = -1;  // bound datagram socket
  int stop_read = -1;    // pipe: the stop event
  int stop_write = -1;
  std::string socket_path;
};

class InstanceGuard {
 public:
  InstanceGuard(std::shared_ptr<ActivationState> shared, int owner_fd)
      : shared_(std::move(shared)), owner_fd_(owner_fd) {}
  InstanceGuard(InstanceGuard&& other) noexcept;
  InstanceGuard& operator=(InstanceGuard&&) = delete;
  ~InstanceGuard();
  std::shared_ptr<ActivationState> shared() const { return shared_; }

 private:
  std::shared_ptr<ActivationState> shared_;
  int owner_fd_ = -1;
};

// The accepted hand-off path for one process argument, or none.
using HandOffFilter = std::function<std::optional<std::string>(const std::string&)>;

// Error; or no guard (a second instance that has handed over and signalled); or the guard.
// `runtime_dir` holds the lock file and the socket (user-only, created when missing).
std::expected<std::optional<InstanceGuard>, std::string> acquire_instance_lock(
    const std::string& identifier, const std::string& user_sid, const std::string& runtime_dir,
    const std::optional<std::string>& launch_dir, const std::vector<std::string>& args,
    const HandOffFilter& accept);

std::expected<void, std::string> write_open_course_request(const std::string& launch_dir,
                                                           const std::string& path);
std::optional<std::string> take_open_course_request(const std::string& launch_dir);

// Starts "dunmarrow-focus": `on_activate` runs on that thread for every signal from this user.
std::expected<void, std::string> start_activation_listener(
    const std::shared_ptr<ActivationState>& shared, std::function<void()> on_activate);
void stop_activation_listener(ActivationState& shared);

}  // namespace pelmar::platform
