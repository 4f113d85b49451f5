/*
 * Runs one io_context on several threads beside a pool for blocking work, with a guard that keeps
 * idle threads inside run().
 */
#include "shell/runtime.h"

namespace pelmar::shell {

Runtime::Runtime(unsigned task_threads, unsigned blocking_threads)
    : work_(asio::make_work_guard(io_)), blocking_(blocking_threads == 0 ? 1 : blocking_threads) {
  if (task_threads == 0) task_threads = 1;
  for (unsigned i = 0; i < task_threads; ++i) {
    threads_.emplace_back([this] { io_.run(); });
  }
}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
  if (stopped_) return;
  stopped_ = true;
  work_.reset();
  // Makes run() return without waiting for queued handlers, so the joins can finish.
  io_.stop();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
  blocking_.stop();
  blocking_.join();
}

}  // namespace pelmar::shell
