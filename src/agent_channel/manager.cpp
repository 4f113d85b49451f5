/*
 * Switches the assistant channel on and off and runs the work around it: a heartbeat loop, an
 * accept loop and the final shutdown. Switching and the shutdown's stop step take the same
 * operation lock, so they cannot interleave. Steps that may block go to the pool through
 * run_blocking. The session and the heartbeat task each have a mutex, released before any
 * co_await. Close and exit requests are held while the hub reports assistant work; the first idle
 * exit request starts the shutdown, which ends by calling the exit callback.
 */
#include "agent_channel/manager.h"

#include <asio/experimental/awaitable_operators.hpp>
#include <cstdio>
#include <filesystem>

#include "agent_channel/editor_context.h"
#include "agent_channel/user_only.h"

namespace pelmar::agent {
namespace {

using namespace asio::experimental::awaitable_operators;

asio::awaitable<void> lease_heartbeat_loop(HubRef hub, AsyncGate stop,
                                           std::chrono::milliseconds period,
                                           asio::any_io_executor pool) {
  auto ex = co_await asio::this_coro::executor;
  for (;;) {
    asio::steady_timer pause(ex, period);
    // Index 0 means the stop gate won the race. The is_open test also catches a gate that opened
    // just as the timer fired, so no step starts after that.
    auto woke = co_await (stop.async_wait(asio::use_awaitable) ||
                          pause.async_wait(asio::experimental::as_tuple(asio::use_awaitable)));
    if (woke.index() == 0 || stop.is_open()) co_return;
    auto step = [hub] {
      lease_heartbeat_step(*hub);
      return true;
    };
    auto stepping = run_blocking(pool, std::move(step));
    // A stop that arrives during a step is seen on the next pass, so the loop's `ended` gate opens
    // after the step has finished.
    co_await std::move(stepping);
  }
}

// Steps 3 and 4 of switching: cut off waiting requests, stop the accept loop and wait for it.
asio::awaitable<void> stop_running_session(const AgentManager& m) {
  m.hub->enabled.store(false);
  hub_invalidate_pending(*m.hub);
  std::optional<RunningSession> running;
  {
    std::lock_guard lock(m.control->session_mutex);
    // Taking the session out makes the status read as off at once, and the mutex is free again
    // before the wait below.
    running = std::exchange(m.control->session, std::nullopt);
  }
  if (!running) co_return;
  running->stop->send();
  running->stop.reset();
  // The accept loop's completion handler opens this gate after a normal end and after an
  // exception, so a new session never overlaps the old loop.
  co_await running->ended.async_wait(asio::use_awaitable);
}

}  // namespace

AgentManager agent_manager_state_new(AgentRuntime runtime) {
  AgentManager m{std::make_shared<EditorHub>(), std::make_shared<ChannelControl>()};
  m.control->runtime = std::move(runtime);
  return m;
}

nlohmann::ordered_json agent_status_snapshot(const AgentManager& m) {
  nlohmann::ordered_json j;
  std::lock_guard lock(m.control->session_mutex);
  // A loop that ended by itself leaves its session stored; the `ended` gate is what makes it read
  // as off.
  j["enabled"] = m.control->session.has_value() && !m.control->session->ended.is_open();
  j["context"] = editor_context_json(hub_context_snapshot(*m.hub));
  return j;
}

void ensure_heartbeat_loop(const AgentManager& m) {
  std::lock_guard lock(m.control->heartbeat_mutex);
  // shutdown_ran is set under this same mutex, so no heartbeat can start once the shutdown has
  // taken the task out.
  if (m.control->heartbeat || m.control->shutdown_ran.load()) return;
  HeartbeatTask task;
  m.control->heartbeat = task;
  auto& rt = m.control->runtime;
  asio::co_spawn(asio::make_strand(rt.io),
                 lease_heartbeat_loop(m.hub, task.stop, m.control->heartbeat_period, rt.blocking),
                 [ended = task.ended](std::exception_ptr) mutable { ended.open(); });
}

asio::awaitable<std::expected<nlohmann::ordered_json, std::string>> open_private_session(
    AgentManager m, std::string folder, std::optional<std::string> instance, bool enabled) {
  SemaphorePermit op = co_await m.control->operation_lock.async_acquire(asio::use_awaitable);
  // Switching on twice keeps the running session. One whose loop has died does not count as
  // enabled, so it is stopped and replaced below.
  if (enabled && agent_status_snapshot(m)["enabled"].get<bool>())
    co_return agent_status_snapshot(m);

  co_await stop_running_session(m);

  if (!enabled) {
    // The session is already stopped, so the channel is off whatever the clean-up says; a
    // refused clean-up is still reported.
    auto probe = [folder, instance] { return probe_discovery_record(folder, instance); };
    auto probing = run_blocking(m.control->runtime.blocking, std::move(probe));
    auto cleaned = co_await std::move(probing);
    if (!cleaned) co_return std::unexpected(std::string(kSessionFailed));
    co_return agent_status_snapshot(m);
  }

  auto parent = std::filesystem::path(folder).parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) co_return std::unexpected(system_error_text(ec.value()));
  }
  auto setup = [folder, instance] {
    return std::make_shared<std::expected<PrivateSession, std::string>>(
        setup_private_channel(folder, instance));
  };
  auto opening = run_blocking(m.control->runtime.blocking, std::move(setup));
  auto session = co_await std::move(opening);
  if (!*session) co_return std::unexpected(std::string(kSessionFailed));

  // Reached after the setup succeeded; a failure above leaves the hub disabled, as
  // stop_running_session left it.
  m.hub->enabled.store(true);
  ensure_heartbeat_loop(m);
  RunningSession running{std::make_shared<StopSender>(), AsyncGate()};
  AcceptOptions options;
  auto sockets = m.control->sockets->io.get_executor();
  options.io = sockets;
  options.single_thread = true;
  options.timings = m.control->protocol_timings;
  options.admission = admission_state_new();
  if (m.control->on_admission_state) m.control->on_admission_state(options.admission);
  asio::co_spawn(
      sockets,
      agent_accept_loop(std::move(**session), m.hub, running.stop->gate, std::move(options)),
      [ended = running.ended](std::exception_ptr error) mutable {
        // The channel is gone while the page still shows it on; say why on standard error.
        if (error) {
          try {
            std::rethrow_exception(error);
          } catch (const std::exception& e) {
            std::fprintf(stderr, "The assistant channel stopped: %s\n", e.what());
          } catch (...) {
            std::fputs("The assistant channel stopped.\n", stderr);
          }
        }
        ended.open();
      });
  {
    std::lock_guard lock(m.control->session_mutex);
    // If the loop has already ended by now, the shared gate is open and the snapshot reports
    // "enabled" false.
    m.control->session = std::move(running);
  }
  co_return agent_status_snapshot(m);
}

EditorEventSink agent_event_sink(EmitToWindow emit) {
  return [emit = std::move(emit)](
             const nlohmann::ordered_json& event) -> std::expected<void, std::string> {
    return emit(kAgentEvent, event, "main");
  };
}

bool agent_close_request_handler(const AgentManager& m, std::string_view label) {
  if (label != "main") return false;
  if (!hub_assistant_active(*m.hub)) return false;
  (void)send_editor_event(*m.hub, closing_event());
  return true;
}

bool agent_exit_requested(const AgentManager& m, std::function<void(int)> exit_app) {
  // After the shutdown nobody is left to answer "closing", so the exit goes ahead.
  if (m.control->shutdown_ran.load()) return false;
  // Tested before shutting_down is touched, so a held exit leaves the flag clear and a later
  // request can still start the shutdown.
  if (hub_assistant_active(*m.hub)) {
    (void)send_editor_event(*m.hub, closing_event());
    return true;
  }
  // The exchange lets one caller through: the first reads false and spawns the task, later ones
  // read true and start nothing.
  if (m.control->shutting_down.exchange(true)) return false;
  asio::co_spawn(asio::make_strand(m.control->runtime.io),
                 agent_shutdown_task(m, std::move(exit_app)), asio::detached);
  return true;
}

asio::awaitable<void> agent_shutdown_task(AgentManager m, std::function<void(int)> exit_app) {
  {
    SemaphorePermit op = co_await m.control->operation_lock.async_acquire(asio::use_awaitable);
    co_await stop_running_session(m);
  }
  std::optional<HeartbeatTask> heartbeat;
  {
    std::lock_guard lock(m.control->heartbeat_mutex);
    // From here agent_exit_requested returns false, which lets the exit caused by exit_app below
    // go ahead.
    m.control->shutdown_ran.store(true);
    heartbeat = std::exchange(m.control->heartbeat, std::nullopt);
  }
  if (heartbeat) {
    heartbeat->stop.open();
    // Waiting here keeps a heartbeat step from running while the lease is being given up.
    co_await heartbeat->ended.async_wait(asio::use_awaitable);
  }
  auto clear = [hub = m.hub] {
    return std::make_shared<std::expected<EditorContext, std::string>>(
        hub_change_project_lease(*hub, std::nullopt));
  };
  auto clearing = run_blocking(m.control->runtime.blocking, std::move(clear));
  (void)co_await std::move(clearing);
  hub_clear_event_sink(*m.hub);
  if (exit_app) exit_app(0);
}

}  // namespace pelmar::agent
