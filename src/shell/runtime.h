// The async runtime: an io_context run by a few threads for tasks, and a separate pool for
// blocking steps (file work, HTTP, enumeration) so tasks never stall each other.
#pragma once

#include <asio.hpp>
#include <functional>
#include <thread>
#include <type_traits>
#include <vector>

namespace pelmar::shell {

class Runtime {
 public:
  Runtime(unsigned task_threads = 3, unsigned blocking_threads = 4);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& io() { return io_; }
  asio::thread_pool& blocking_pool() { return blocking_; }

  // Stops the task threads and waits for them; idempotent.
  void shutdown();

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  asio::thread_pool blocking_;
  std::vector<std::thread> threads_;
  bool stopped_ = false;
};

// Runs `f` on the blocking pool and resumes the awaiting task on its own executor afterwards.
template <class F>
asio::awaitable<std::invoke_result_t<F&>> run_blocking(asio::thread_pool& pool, F f) {
  using R = std::invoke_result_t<F&>;
  auto home = co_await asio::this_coro::executor;
  co_await asio::post(asio::bind_executor(pool.get_executor(), asio::use_awaitable));
  if constexpr (std::is_void_v<R>) {
    f();
    co_await asio::post(asio::bind_executor(home, asio::use_awaitable));
    co_return;
  } else {
    R result = f();
    co_await asio::post(asio::bind_executor(home, asio::use_awaitable));
    co_return result;
  }
}

}  // namespace pelmar::shell
