// Accept loop and connection admission: bounds the connections that have not authenticated, in
// all and per process, gives a process whose connection ended unauthenticated a short cool-down,
// and hands out the four permits of authenticated connections.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "agent_channel/async_wait.h"
#include "agent_channel/hub.h"
#include "agent_channel/protocol.h"
#include "agent_channel/user_only.h"

namespace pelmar::agent {

constexpr std::size_t kMaxUnauthenticated = 8;
constexpr std::size_t kMaxUnauthenticatedPerProcess = 2;
constexpr std::size_t kMaxCoolDowns = 64;
constexpr std::size_t kAuthenticatedPermits = 4;

struct AdmissionState {
  std::mutex mutex;
  std::map<std::uint32_t, std::size_t> pending;
  std::map<std::uint32_t, std::chrono::steady_clock::time_point> cool_downs;
  std::size_t total = 0;
  AsyncSemaphore permits{kAuthenticatedPermits};
  // One per unauthenticated connection: the accept loop takes one before it accepts, so a client
  // that finds all eight in use waits in the socket's queue for the next free one instead of
  // being turned away (flooding processes that reconnect at once would otherwise win every slot).
  AsyncSemaphore login_slots{kMaxUnauthenticated};
  std::chrono::milliseconds cool_down{500};
  std::function<std::chrono::steady_clock::time_point()> now = [] {
    return std::chrono::steady_clock::now();
  };
};

std::shared_ptr<AdmissionState> admission_state_new();

// Proof of one admitted, not yet authenticated connection; released exactly once.
class AdmissionGuard {
 public:
  AdmissionGuard(std::shared_ptr<AdmissionState> state, std::uint32_t pid)
      : state_(std::move(state)), pid_(pid) {}
  AdmissionGuard(const AdmissionGuard&) = delete;
  AdmissionGuard& operator=(const AdmissionGuard&) = delete;
  ~AdmissionGuard() { release_admission(); }

  void mark_authenticated() { authenticated_ = true; }
  // The login slot this connection was accepted with; it returns when the guard is released.
  void hold_login_slot(SemaphorePermit slot) { slot_ = std::move(slot); }
  void release_admission();
  AdmissionState& state() { return *state_; }

 private:
  std::shared_ptr<AdmissionState> state_;
  std::uint32_t pid_;
  bool authenticated_ = false;
  bool released_ = false;
  SemaphorePermit slot_;
};

std::unique_ptr<AdmissionGuard> admit_client(const std::shared_ptr<AdmissionState>& state,
                                             std::uint32_t pid);
// Consumes the guard as authenticated (no cool-down) and tries one permit without waiting.
SemaphorePermit take_connection_permit(std::unique_ptr<AdmissionGuard> guard);

constexpr std::chrono::milliseconds kClientLeftPause{1};
constexpr std::chrono::milliseconds kAcceptBackoffStart{10};
constexpr std::chrono::milliseconds kAcceptBackoffMax{1000};

// The pause after a failed accept: 1 ms when the client left first; otherwise `backoff` doubles
// from 10 ms up to 1 s and is returned.
std::chrono::milliseconds accept_pause(const asio::error_code& ec,
                                       std::chrono::milliseconds& backoff);

struct AcceptOptions {
  asio::any_io_executor io;    // connections get strands of their own on it
  bool single_thread = false;  // `io` runs on one thread: no strands needed
  ProtocolTimings timings;
  std::shared_ptr<AdmissionState> admission;  // made fresh when empty
};

// Runs until `stop` opens or accepting fails; then clears `enabled`, invalidates pending editor
// requests, aborts every connection and waits for all of them before the session is dropped.
asio::awaitable<void> agent_accept_loop(PrivateSession session, HubRef hub, AsyncGate stop,
                                        AcceptOptions options);

}  // namespace pelmar::agent
