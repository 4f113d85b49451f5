// The channel manager: the registered state `AgentManager`, switching assistant connections on
// and off, the lease heartbeat, editor events to window "main", the close and exit holds, and
// the shutdown order at exit.
#pragma once

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "agent_channel/admission.h"
#include "agent_channel/async_wait.h"
#include "agent_channel/hub.h"
#include "agent_channel/protocol.h"

namespace pelmar::agent {

constexpr const char* kSessionFailed =
    "Pelmar could not open a private assistant session. Close other Pelmar windows and reopen this "
    "app. You can keep editing with assistants off.";
constexpr const char* kAgentEvent = "dunmarrow-agent";

// Where the channel's tasks run: the async runtime and its pool for blocking steps.
struct AgentRuntime {
  asio::any_io_executor io;
  asio::any_io_executor blocking;
};

// Fires the stop signal when sent and also when dropped.
struct StopSender {
  AsyncGate gate;
  void send() { gate.open(); }
  ~StopSender() { gate.open(); }
};

struct RunningSession {
  std::shared_ptr<StopSender> stop;
  AsyncGate ended;
};

struct HeartbeatTask {
  AsyncGate stop;
  AsyncGate ended;
};

// The socket side of the channel (accept loop and connections) runs on one thread of its own:
// one relayed request at a time needs no more, and waking a second thread per frame costs more
// than the frame itself.
struct SocketLoop {
  asio::io_context io{1};  // one thread runs it; other threads only post
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  std::thread thread{[this] { io.run(); }};
  ~SocketLoop() {
    work.reset();
    io.stop();
    if (thread.get_id() == std::this_thread::get_id())
      thread.detach();
    else if (thread.joinable())
      thread.join();
  }
};

struct ChannelControl {
  std::shared_ptr<SocketLoop> sockets = std::make_shared<SocketLoop>();
  std::mutex session_mutex;
  std::optional<RunningSession> session;
  std::mutex heartbeat_mutex;
  std::optional<HeartbeatTask> heartbeat;
  AsyncSemaphore operation_lock{1};
  std::atomic<bool> shutting_down{false};
  std::atomic<bool> shutdown_ran{false};

  AgentRuntime runtime;
  std::chrono::milliseconds heartbeat_period{5000};
  ProtocolTimings protocol_timings;
  // Tests reach the admission state of the running loop through this.
  std::function<void(std::shared_ptr<AdmissionState>)> on_admission_state;
};

struct AgentManager {
  HubRef hub;
  std::shared_ptr<ChannelControl> control;
};

AgentManager agent_manager_state_new(AgentRuntime runtime);

// {"enabled", "context"}, in that order.
nlohmann::ordered_json agent_status_snapshot(const AgentManager& manager);

asio::awaitable<std::expected<nlohmann::ordered_json, std::string>> open_private_session(
    AgentManager manager, std::string channel_folder, std::optional<std::string> instance,
    bool enabled);

void ensure_heartbeat_loop(const AgentManager& manager);

// Runs `step` on the blocking pool and resumes on the caller's executor with its result.
// (Written without a coroutine lambda: g++ 12 destroys captures of such temporaries twice.)
template <class F>
auto run_blocking(asio::any_io_executor pool, F step) {
  using R = std::invoke_result_t<F>;
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(R)>(
      [pool](auto handler, F work) {
        asio::post(pool, [handler = std::move(handler), work = std::move(work)]() mutable {
          R value = work();
          auto ex = asio::get_associated_executor(handler);
          asio::post(ex, [handler = std::move(handler), value = std::move(value)]() mutable {
            std::move(handler)(std::move(value));
          });
        });
      },
      asio::use_awaitable, std::move(step));
}

// Emits one editor event to the windows labelled "main"; the shell supplies `emit`.
using EmitToWindow = std::function<std::expected<void, std::string>(
    const std::string& event, const nlohmann::ordered_json& payload, const std::string& label)>;
EditorEventSink agent_event_sink(EmitToWindow emit);

// The window-event handler: true when the close of window `label` must be held (assistant work
// is active); "closing" has then been sent to the editor.
bool agent_close_request_handler(const AgentManager& manager, std::string_view label);

// The exit handling: true when the exit must be held. Starts the shutdown task the first time
// nothing is active; `exit_app` asks the window loop to exit with a code.
bool agent_exit_requested(const AgentManager& manager, std::function<void(int)> exit_app);

asio::awaitable<void> agent_shutdown_task(AgentManager manager, std::function<void(int)> exit_app);

}  // namespace pelmar::agent
