// Small thread-safe waiting primitives for the assistant channel's coroutines.
//
// Asio's own timers and channels must be used from one executor; these may be completed from
// any thread (commands on the main thread, the blocking pool, other connections), and the waiter
// always resumes on its own executor. Each wait honours per-operation cancellation, so it can
// take part in the awaitable `||` operator.
#pragma once

#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace pelmar::agent {

namespace detail {

// A completion that can be fired exactly once from any thread; the handler runs on its own
// executor, where its cancellation slot is cleared first (the slot belongs to that executor).
template <class Arg>
using Fire = std::move_only_function<void(Arg)>;

template <class Arg, class Handler>
Fire<Arg> make_fire(Handler handler) {
  auto ex = asio::get_associated_executor(handler);
  return [h = std::move(handler), ex](Arg arg) mutable {
    asio::post(ex, [h = std::move(h), arg = std::move(arg)]() mutable {
      asio::get_associated_cancellation_slot(h).clear();
      std::move(h)(std::move(arg));
    });
  };
}

// FIFO list of waiters keyed by a ticket, so a cancelled waiter can leave the queue.
template <class Arg>
struct WaitList {
  std::deque<std::pair<std::uint64_t, Fire<Arg>>> waiters;
  std::uint64_t next = 1;

  std::uint64_t add(Fire<Arg> f) {
    waiters.emplace_back(next, std::move(f));
    return next++;
  }
  std::optional<Fire<Arg>> remove(std::uint64_t ticket) {
    for (auto it = waiters.begin(); it != waiters.end(); ++it)
      if (it->first == ticket) {
        auto f = std::move(it->second);
        waiters.erase(it);
        return f;
      }
    return std::nullopt;
  }
  std::optional<Fire<Arg>> pop() {
    if (waiters.empty()) return std::nullopt;
    auto f = std::move(waiters.front().second);
    waiters.pop_front();
    return f;
  }
};

// Registers `fire` with `core->list` (under its mutex) and hooks the handler's cancellation slot
// so that a cancel takes the waiter out again and completes it with `cancelled_value`.
template <class Arg, class Core, class Handler>
void hook_cancellation(const std::shared_ptr<Core>& core, std::uint64_t ticket, Handler& handler,
                       Arg cancelled_value) {
  auto slot = asio::get_associated_cancellation_slot(handler);
  if (!slot.is_connected()) return;
  std::weak_ptr<Core> weak = core;
  slot.assign([weak, ticket, v = std::move(cancelled_value)](asio::cancellation_type) mutable {
    auto c = weak.lock();
    if (!c) return;
    std::optional<Fire<Arg>> f;
    {
      std::lock_guard lock(c->mutex);
      f = c->list.remove(ticket);
    }
    if (f) (*f)(std::move(v));
  });
}

}  // namespace detail

class AsyncSemaphore;

// One permit; returns to its semaphore when dropped.
class SemaphorePermit {
 public:
  SemaphorePermit() = default;
  SemaphorePermit(SemaphorePermit&& o) noexcept : owner_(std::exchange(o.owner_, nullptr)) {}
  SemaphorePermit& operator=(SemaphorePermit&& o) noexcept {
    if (this != &o) {
      reset();
      owner_ = std::exchange(o.owner_, nullptr);
    }
    return *this;
  }
  ~SemaphorePermit() { reset(); }
  explicit operator bool() const { return owner_ != nullptr; }
  void reset();

 private:
  friend class AsyncSemaphore;
  struct Core;
  explicit SemaphorePermit(std::shared_ptr<Core> c) : owner_(std::move(c)) {}
  std::shared_ptr<Core> owner_;
};

struct SemaphorePermit::Core {
  std::mutex mutex;
  std::size_t available = 0;
  detail::WaitList<SemaphorePermit> list;
};

// Counting semaphore; waiters are served in arrival order. A permit handed to a waiter whose
// result is then discarded (it lost a `||`) goes back by its destructor, so none is ever lost.
class AsyncSemaphore {
 public:
  explicit AsyncSemaphore(std::size_t permits) : core_(std::make_shared<SemaphorePermit::Core>()) {
    core_->available = permits;
  }

  SemaphorePermit try_acquire() {
    std::lock_guard lock(core_->mutex);
    if (core_->available == 0) return {};
    --core_->available;
    return SemaphorePermit(core_);
  }

  std::size_t available() const {
    std::lock_guard lock(core_->mutex);
    return core_->available;
  }

  // Completes with a held permit, or an empty one when cancelled.
  template <class Token>
  auto async_acquire(Token&& token) {
    return asio::async_initiate<Token, void(SemaphorePermit)>(
        [core = core_](auto handler) {
          std::unique_lock lock(core->mutex);
          if (core->available > 0 && core->list.waiters.empty()) {
            --core->available;
            lock.unlock();
            detail::make_fire<SemaphorePermit>(std::move(handler))(SemaphorePermit(core));
            return;
          }
          std::uint64_t ticket = core->list.next;
          detail::hook_cancellation<SemaphorePermit>(core, ticket, handler, SemaphorePermit());
          core->list.add(detail::make_fire<SemaphorePermit>(std::move(handler)));
        },
        token);
  }

  static void release_to(const std::shared_ptr<SemaphorePermit::Core>& core) {
    std::optional<detail::Fire<SemaphorePermit>> f;
    {
      std::lock_guard lock(core->mutex);
      f = core->list.pop();
      if (!f) ++core->available;
    }
    if (f) (*f)(SemaphorePermit(core));
  }

 private:
  std::shared_ptr<SemaphorePermit::Core> core_;
};

inline void SemaphorePermit::reset() {
  if (owner_) AsyncSemaphore::release_to(std::exchange(owner_, nullptr));
}

// A gate that opens once; every waiter, earlier or later, completes with true (false when its
// wait was cancelled).
class AsyncGate {
 public:
  AsyncGate() : core_(std::make_shared<Core>()) {}

  void open() {
    std::deque<std::pair<std::uint64_t, detail::Fire<bool>>> waiters;
    {
      std::lock_guard lock(core_->mutex);
      if (core_->opened) return;
      core_->opened = true;
      waiters.swap(core_->list.waiters);
    }
    for (auto& w : waiters) w.second(true);
  }

  bool is_open() const {
    std::lock_guard lock(core_->mutex);
    return core_->opened;
  }

  template <class Token>
  auto async_wait(Token&& token) {
    return asio::async_initiate<Token, void(bool)>(
        [core = core_](auto handler) {
          std::unique_lock lock(core->mutex);
          if (core->opened) {
            lock.unlock();
            detail::make_fire<bool>(std::move(handler))(true);
            return;
          }
          std::uint64_t ticket = core->list.next;
          detail::hook_cancellation<bool>(core, ticket, handler, false);
          core->list.add(detail::make_fire<bool>(std::move(handler)));
        },
        token);
  }

 private:
  struct Core {
    mutable std::mutex mutex;
    bool opened = false;
    detail::WaitList<bool> list;
  };
  std::shared_ptr<Core> core_;
};

// A one-shot slot carrying one value from any thread to one waiter. `put` reports false when the
// waiting side is gone; `close` ends the wait without a value.
template <class T>
class OneShot {
 public:
  OneShot() : core_(std::make_shared<Core>()) {}

  bool put(T value) {
    std::optional<detail::Fire<std::optional<T>>> f;
    {
      std::lock_guard lock(core_->mutex);
      if (core_->done || core_->receiver_gone) return false;
      core_->done = true;
      f = core_->list.pop();
      if (!f) core_->value = std::move(value);
    }
    if (f) (*f)(std::optional<T>(std::move(value)));
    return true;
  }

  void close() {
    std::optional<detail::Fire<std::optional<T>>> f;
    {
      std::lock_guard lock(core_->mutex);
      if (core_->done) return;
      core_->done = true;
      f = core_->list.pop();
    }
    if (f) (*f)(std::nullopt);
  }

  // The waiting side calls this when it stops waiting for good.
  void abandon() {
    std::lock_guard lock(core_->mutex);
    core_->receiver_gone = true;
  }

  // Completes with the value, or nothing when closed or cancelled.
  template <class Token>
  auto async_receive(Token&& token) {
    return asio::async_initiate<Token, void(std::optional<T>)>(
        [core = core_](auto handler) {
          std::unique_lock lock(core->mutex);
          if (core->done) {
            auto v = std::exchange(core->value, std::nullopt);
            lock.unlock();
            detail::make_fire<std::optional<T>>(std::move(handler))(std::move(v));
            return;
          }
          std::uint64_t ticket = core->list.next;
          detail::hook_cancellation<std::optional<T>>(core, ticket, handler, std::optional<T>());
          core->list.add(detail::make_fire<std::optional<T>>(std::move(handler)));
        },
        token);
  }

 private:
  struct Core {
    std::mutex mutex;
    bool done = false;
    bool receiver_gone = false;
    std::optional<T> value;
    detail::WaitList<std::optional<T>> list;
  };
  std::shared_ptr<Core> core_;
};

}  // namespace pelmar::agent
