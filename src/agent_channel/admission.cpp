#include "agent_channel/admission.h"

#include <sys/socket.h>
#include <unistd.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <cerrno>
#include <cstdio>

namespace pelmar::agent {
namespace {

using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;

void sweep_cool_downs(AdmissionState& s, Clock::time_point now) {
  for (auto it = s.cool_downs.begin(); it != s.cool_downs.end();)
    it = it->second <= now ? s.cool_downs.erase(it) : std::next(it);
}

// The connection tasks the loop owns: each removes itself when it ends, and the loop can close
// all their sockets at once and wait until the last has finished.
struct TaskSet {
  std::mutex mutex;
  std::map<std::uint64_t, std::shared_ptr<Socket>> sockets;
  std::uint64_t next = 1;
  std::size_t running = 0;
  AsyncGate drained;
  bool stopping = false;
  std::shared_ptr<std::atomic<bool>> aborted = std::make_shared<std::atomic<bool>>(false);

  void finished(std::uint64_t id) {
    bool open = false;
    {
      std::lock_guard lock(mutex);
      sockets.erase(id);
      --running;
      open = stopping && running == 0;
    }
    if (open) drained.open();
  }

  // Shutting the read side wakes every wait of a connection (reads then see the end of the
  // stream) but still lets a reply that is already on its way out be written. Done on the
  // socket's own strand.
  void abort_all(int how) {
    std::map<std::uint64_t, std::shared_ptr<Socket>> all;
    bool empty = false;
    {
      std::lock_guard lock(mutex);
      stopping = true;
      aborted->store(true);
      all = sockets;
      empty = running == 0;
    }
    for (auto& [id, s] : all)
      asio::post(s->get_executor(), [s, how] {
        asio::error_code ignored;
        if (how == 0) {
          s->shutdown(Socket::shutdown_receive, ignored);
        } else {
          s->shutdown(Socket::shutdown_both, ignored);
          s->close(ignored);
        }
      });
    if (empty) drained.open();
  }
};

asio::awaitable<void> agent_connection_task(ConnectionInput input) {
  try {
    co_await agent_connection_session(std::move(input));
  } catch (...) {
    // A connection that failed inside is simply over.
  }
}

// The peer's process and user, read before a byte is read from it.
std::optional<std::uint32_t> trusted_peer_pid(const Socket& socket) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(const_cast<Socket&>(socket).native_handle(), SOL_SOCKET, SO_PEERCRED, &cred,
                   &len) != 0)
    return std::nullopt;
  if (cred.pid <= 0 || cred.uid != ::geteuid()) return std::nullopt;
  return static_cast<std::uint32_t>(cred.pid);
}

// Errors that say the client went away before it was accepted.
bool client_left(const asio::error_code& ec) {
  return ec == asio::error::connection_aborted || ec == asio::error::interrupted ||
         ec == asio::error::try_again || ec == asio::error::would_block;
}

}  // namespace

std::chrono::milliseconds accept_pause(const asio::error_code& ec,
                                       std::chrono::milliseconds& backoff) {
  if (client_left(ec)) return kClientLeftPause;
  backoff = backoff.count() == 0 ? kAcceptBackoffStart : std::min(backoff * 2, kAcceptBackoffMax);
  return backoff;
}

std::shared_ptr<AdmissionState> admission_state_new() { return std::make_shared<AdmissionState>(); }

std::unique_ptr<AdmissionGuard> admit_client(const std::shared_ptr<AdmissionState>& state,
                                             std::uint32_t pid) {
  if (pid == 0) return nullptr;
  std::lock_guard lock(state->mutex);
  sweep_cool_downs(*state, state->now());
  if (state->total >= kMaxUnauthenticated) return nullptr;
  auto it = state->pending.find(pid);
  if (it != state->pending.end() && it->second >= kMaxUnauthenticatedPerProcess) return nullptr;
  if (state->cool_downs.contains(pid)) return nullptr;
  ++state->total;
  ++state->pending[pid];
  return std::make_unique<AdmissionGuard>(state, pid);
}

void AdmissionGuard::release_admission() {
  if (released_) return;
  released_ = true;
  SemaphorePermit slot = std::move(slot_);  // given back after the lock below is released
  AdmissionState& s = *state_;
  std::lock_guard lock(s.mutex);
  --s.total;
  auto it = s.pending.find(pid_);
  if (it != s.pending.end() && --it->second == 0) s.pending.erase(it);
  if (authenticated_) return;
  auto now = s.now();
  sweep_cool_downs(s, now);
  if (s.cool_downs.size() >= kMaxCoolDowns && !s.cool_downs.contains(pid_)) {
    auto earliest = s.cool_downs.begin();
    for (auto c = s.cool_downs.begin(); c != s.cool_downs.end(); ++c)
      if (c->second < earliest->second) earliest = c;
    s.cool_downs.erase(earliest);
  }
  s.cool_downs[pid_] = now + s.cool_down;
}

SemaphorePermit take_connection_permit(std::unique_ptr<AdmissionGuard> guard) {
  guard->mark_authenticated();
  SemaphorePermit permit = guard->state().permits.try_acquire();
  guard->release_admission();
  return permit;
}

asio::awaitable<void> agent_accept_loop(PrivateSession session, HubRef hub, AsyncGate stop,
                                        AcceptOptions options) {
  auto admission = options.admission ? options.admission : admission_state_new();
  auto tasks = std::make_shared<TaskSet>();
  auto loop_ex = co_await asio::this_coro::executor;
  asio::any_io_executor io = options.io ? options.io : loop_ex;

  // The acceptor works on a duplicate, so the session still removes the socket file it bound.
  asio::local::stream_protocol::acceptor acceptor(loop_ex);
  int fd = ::dup(session.pipe.fd);
  asio::error_code ec;
  if (fd >= 0) acceptor.assign(asio::local::stream_protocol(), fd, ec);
  bool usable = fd >= 0 && !ec;
  if (fd >= 0 && ec) ::close(fd);

  std::chrono::milliseconds backoff{0};
  while (usable) {
    co_await asio::post(loop_ex, asio::use_awaitable);  // yield once per client
    if (stop.is_open()) break;
    auto slot = co_await (stop.async_wait(asio::use_awaitable) ||
                          admission->login_slots.async_acquire(asio::use_awaitable));
    if (slot.index() == 0 || stop.is_open()) break;
    SemaphorePermit login_slot = std::move(std::get<1>(slot));
    asio::any_io_executor strand = options.single_thread ? io : asio::make_strand(io);
    auto socket = std::make_shared<Socket>(strand);
    auto got = co_await (
        stop.async_wait(asio::use_awaitable) ||
        acceptor.async_accept(*socket, asio::experimental::as_tuple(asio::use_awaitable)));
    if (got.index() == 0 || stop.is_open()) break;
    auto [accept_ec] = std::get<1>(got);
    if (accept_ec) {
      // No accept error ends the channel: a client that left costs a short pause, anything else
      // (descriptors or memory exhausted among them) a pause that grows while it lasts, so the
      // loop neither spins nor stops serving once the cause is gone.
      auto pause_for = accept_pause(accept_ec, backoff);
      asio::steady_timer pause(loop_ex, pause_for);
      auto woke = co_await (stop.async_wait(asio::use_awaitable) ||
                            pause.async_wait(asio::experimental::as_tuple(asio::use_awaitable)));
      if (woke.index() == 0) break;
      continue;
    }
    backoff = std::chrono::milliseconds(0);
    auto pid = trusted_peer_pid(*socket);
    std::unique_ptr<AdmissionGuard> guard = pid ? admit_client(admission, *pid) : nullptr;
    if (!guard) {
      asio::error_code ignored;
      socket->close(ignored);
      continue;
    }
    guard->hold_login_slot(std::move(login_slot));
    EditorContext snap = hub_context_snapshot(*hub);
    ConnectionInput input;
    input.socket = socket;
    input.secret = session.secret;
    input.session_id = session.session_id;
    input.project_at_admission = snap.project;
    input.peer = read_peer_info(*pid);
    input.guard = std::move(guard);
    input.hub = hub;
    input.timings = options.timings;
    input.aborted = tasks->aborted;
    std::uint64_t id;
    {
      std::lock_guard lock(tasks->mutex);
      id = tasks->next++;
      tasks->sockets.emplace(id, socket);
      ++tasks->running;
    }
    asio::co_spawn(strand, agent_connection_task(std::move(input)),
                   [tasks, id](std::exception_ptr) { tasks->finished(id); });
  }

  // Every other way out of the loop is a stop the manager asked for.
  if (!usable)
    std::fputs(
        "The assistant channel stopped accepting connections (its socket could not be "
        "watched).\n",
        stderr);
  hub->enabled.store(false);
  hub_invalidate_pending(*hub);
  tasks->abort_all(0);
  // A connection stuck writing to a client that does not read is cut off after a grace period.
  asio::steady_timer grace(loop_ex, std::chrono::seconds(1));
  auto drained = co_await (tasks->drained.async_wait(asio::use_awaitable) ||
                           grace.async_wait(asio::experimental::as_tuple(asio::use_awaitable)));
  if (drained.index() == 1) {
    tasks->abort_all(1);
    co_await tasks->drained.async_wait(asio::use_awaitable);
  }
  acceptor.close(ec);
  // `session` drops here: the discovery record goes, then the listening socket.
}

}  // namespace pelmar::agent
