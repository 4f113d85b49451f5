// Shared fixture pieces for the assistant channel's tests: a private temporary folder, a running
// async runtime, a recording editor and raw socket clients.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "agent_channel/manager.h"
#include "agent_channel/pipe_client.h"

namespace pelmar::agent::testing {

// Polls until `f` holds (for effects that land on another thread), at most `limit`.
template <class F>
bool eventually(F f, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return f();
}

inline std::string make_temp_dir(const char* tag) {
  std::string templ =
      std::filesystem::temp_directory_path().string() + "/pelmar-" + tag + "-XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  char* made = ::mkdtemp(buf.data());
  EXPECT_NE(made, nullptr);
  return made ? std::string(made) : std::string();
}

// An io_context on two threads and a blocking pool, as the application runs them.
struct Runtime {
  asio::io_context io;
  asio::thread_pool pool{2};
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  std::vector<std::thread> threads;

  Runtime() {
    for (int i = 0; i < 2; ++i) threads.emplace_back([this] { io.run(); });
  }
  ~Runtime() {
    work.reset();
    io.stop();
    for (auto& t : threads) t.join();
    pool.join();
  }
  AgentRuntime agent() { return AgentRuntime{io.get_executor(), pool.get_executor()}; }

  // Runs a coroutine on the runtime and waits for its result.
  template <class T>
  T run(asio::awaitable<T> a) {
    std::promise<T> p;
    auto f = p.get_future();
    asio::co_spawn(asio::make_strand(io), std::move(a), [&p](std::exception_ptr e, T v) {
      if (e)
        p.set_exception(e);
      else
        p.set_value(std::move(v));
    });
    return f.get();
  }
};

// Records every editor event; `answer` may reply to requests from the event's thread.
struct RecordingEditor {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<nlohmann::ordered_json> events;

  EditorEventSink sink() {
    return [this](const nlohmann::ordered_json& e) -> std::expected<void, std::string> {
      {
        std::lock_guard lock(mutex);
        events.push_back(e);
      }
      changed.notify_all();
      return {};
    };
  }

  // Waits for the n-th event (1-based) of a kind and returns it.
  std::optional<nlohmann::ordered_json> wait_for(
      const std::string& kind, std::size_t n = 1,
      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex);
    std::optional<nlohmann::ordered_json> found;
    changed.wait_for(lock, limit, [&] {
      std::size_t seen = 0;
      for (auto& e : events)
        if (e["kind"] == kind && ++seen == n) {
          found = e;
          return true;
        }
      return false;
    });
    return found;
  }

  std::size_t count(const std::string& kind) {
    std::lock_guard lock(mutex);
    std::size_t n = 0;
    for (auto& e : events) n += e["kind"] == kind;
    return n;
  }
};

// A raw client for hostile cases: bytes in, frames or the close out.
struct RawClient {
  int fd = -1;
  std::string buffer;

  explicit RawClient(const std::string& endpoint) {
    auto c = connect_endpoint(endpoint);
    if (c) fd = *c;
  }
  ~RawClient() {
    if (fd >= 0) ::close(fd);
  }
  RawClient(const RawClient&) = delete;

  bool send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  // The next frame, or nullopt when the server closed (or nothing came within the limit).
  std::optional<nlohmann::json> frame(int timeout_ms = 5000) {
    for (;;) {
      auto lf = buffer.find('\n');
      if (lf != std::string::npos) {
        auto j = nlohmann::json::parse(buffer.substr(0, lf), nullptr, false);
        buffer.erase(0, lf + 1);
        return j;
      }
      timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      char chunk[65536];
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return std::nullopt;
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // True when the server has closed the connection (reads end of stream).
  bool closed(int timeout_ms = 5000) {
    if (!buffer.empty()) return false;
    timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char c;
    ssize_t n = ::recv(fd, &c, 1, 0);
    if (n > 0) buffer.push_back(c);
    return n == 0 || (n < 0 && errno == ECONNRESET);
  }
};

inline std::string auth_line(const std::string& token, const std::string& name = "tester") {
  return nlohmann::json{{"clientName", name}, {"id", "auth"}, {"token", token}, {"version", 1}}
             .dump() +
         "\n";
}

inline std::string request_line(const std::string& id, const std::string& tool,
                                const nlohmann::json& extra = nlohmann::json::object()) {
  nlohmann::json j{{"version", 1}, {"id", id}, {"tool", tool}, {"args", nlohmann::json::object()}};
  for (auto it = extra.begin(); it != extra.end(); ++it) j[it.key()] = *it;
  return j.dump() + "\n";
}

}  // namespace pelmar::agent::testing
