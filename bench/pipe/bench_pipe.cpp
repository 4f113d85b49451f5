// Authenticated get_status round trips through the real assistant socket against a bare Unix
// socket echo of the same bytes, and the added latency of relaying a request to an editor that
// answers from another thread (as the page answers through agent_reply).
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "agent_channel/editor_context.h"
#include "agent_channel/manager.h"
#include "agent_channel/pipe_client.h"

using namespace pelmar::agent;
using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

namespace {

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// A bare echo server: reads one line and writes back the given reply bytes.
void echo_server(int listener, std::string reply) {
  int fd = ::accept(listener, nullptr, nullptr);
  if (fd < 0) return;
  std::string buf;
  char chunk[65536];
  for (;;) {
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    buf.append(chunk, static_cast<std::size_t>(n));
    std::size_t lf;
    while ((lf = buf.find('\n')) != std::string::npos) {
      buf.erase(0, lf + 1);
      (void)!::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    }
  }
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  const int io_threads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::string root = std::filesystem::temp_directory_path().string() + "/pelmar-bench-pipe-" +
                     std::to_string(::getpid());
  std::filesystem::create_directories(root + "/course");
  ::setenv("XDG_RUNTIME_DIR", (root + "/rt").c_str(), 1);
  std::string folder = root + "/local/agent";
  // A quick run (PELMAR_BENCH_QUICK) makes a few hundred round trips.
  const int rounds = std::getenv("PELMAR_BENCH_QUICK") ? 500 : 20000;

  asio::io_context io;
  auto work = asio::make_work_guard(io);
  asio::thread_pool pool(2);
  std::vector<std::thread> threads;
  for (int i = 0; i < io_threads; ++i) threads.emplace_back([&] { io.run(); });
  AgentManager m = agent_manager_state_new({io.get_executor(), pool.get_executor()});

  std::promise<bool> started;
  asio::co_spawn(io, open_private_session(m, folder, std::nullopt, true),
                 [&](std::exception_ptr, std::expected<nlohmann::ordered_json, std::string> r) {
                   started.set_value(r.has_value());
                 });
  if (!started.get_future().get()) {
    std::fprintf(stderr, "could not open the channel\n");
    return 0;
  }
  auto client = PipeClient::connect(folder, "bench");
  if (!client) {
    std::fprintf(stderr, "%s\n", client.error().c_str());
    return 0;
  }
  // The same request bytes for both runs.
  std::string request =
      json{{"version", 1}, {"id", "x"}, {"tool", "get_status"}, {"args", json::object()}}.dump() +
      "\n";
  auto first = client->request("get_status", json::object());
  std::string reply_bytes = first->dump() + "\n";

  // The reference: a bare Unix socket echo of the same bytes, same client code.
  std::string echo_path = root + "/echo.sock";
  int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, echo_path.c_str(), sizeof addr.sun_path - 1);
  ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listener, 4);
  std::thread echo(echo_server, listener, reply_bytes);
  int efd = *connect_endpoint(echo_path);
  std::string ebuf;
  auto echo_round = [&](int count) {
    auto t = Clock::now();
    for (int i = 0; i < count; ++i) {
      std::string line = json{{"version", 1},
                              {"id", "x" + std::to_string(i % 40)},
                              {"tool", "get_status"},
                              {"args", json::object()}}
                             .dump() +
                         "\n";
      (void)!::send(efd, line.data(), line.size(), MSG_NOSIGNAL);
      for (;;) {
        auto lf = ebuf.find('\n');
        if (lf != std::string::npos) {
          auto parsed = json::parse(ebuf.substr(0, lf), nullptr, false);
          (void)parsed;
          ebuf.erase(0, lf + 1);
          break;
        }
        char chunk[65536];
        ssize_t n = ::recv(efd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        ebuf.append(chunk, static_cast<std::size_t>(n));
      }
    }
    return seconds_since(t);
  };
  // The channel: ids must be fresh and at most 40 a second per connection, so each burst of 40
  // uses a new connection; connecting is outside the timed part.
  auto channel_round = [&](int count) {
    double spent = 0;
    for (int done = 0; done < count;) {
      auto c = PipeClient::connect(folder, "bench");
      if (!c) return -1.0;
      auto t = Clock::now();
      for (int i = 0; i < 40 && done < count; ++i, ++done) {
        std::string line = json{{"version", 1},
                                {"id", "x" + std::to_string(i)},
                                {"tool", "get_status"},
                                {"args", json::object()}}
                               .dump() +
                           "\n";
        (void)c->send_line(line);
        (void)c->read_frame();
      }
      spent += seconds_since(t);
    }
    return spent;
  };
  // Alternating rounds, best of each, so a busy machine hurts both alike.
  double channel_time = 1e9, echo_time = 1e9;
  for (int r = 0; r < 5; ++r) {
    double c = channel_round(rounds / 5);
    if (c < 0) {
      std::fprintf(stderr, "could not connect\n");
      return 0;
    }
    channel_time = std::min(channel_time, c);
    echo_time = std::min(echo_time, echo_round(rounds / 5));
  }
  ::close(efd);
  echo.join();
  ::close(listener);
  (void)request;

  double channel_rps = (rounds / 5) / channel_time;
  double echo_rps = (rounds / 5) / echo_time;

  // Relay path: the editor answers each request from another thread; the added latency is the
  // round trip of a relayed request minus that of get_status on the same connection.
  auto ctx = hub_change_project_lease(*m.hub, root + "/course");
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> queue;
  bool stop = false;
  hub_set_event_sink(*m.hub,
                     [&](const nlohmann::ordered_json& e) -> std::expected<void, std::string> {
                       if (e["kind"] == "request") {
                         std::lock_guard lock(mu);
                         queue.push_back(e["id"].get<std::string>());
                         cv.notify_one();
                       }
                       return {};
                     });
  std::thread page([&] {
    std::unique_lock lock(mu);
    while (!stop) {
      cv.wait(lock, [&] { return stop || !queue.empty(); });
      while (!queue.empty()) {
        std::string id = queue.back();
        queue.pop_back();
        lock.unlock();
        (void)hub_deliver_reply(*m.hub, id, json{{"ok", true}});
        lock.lock();
      }
    }
  });
  std::vector<double> relayed, direct;
  for (int batch = 0; batch < 25; ++batch) {
    auto c = PipeClient::connect(folder, "bench");
    for (int i = 0; i < 20; ++i) {
      auto t = Clock::now();
      (void)c->request("get_status", json::object());
      direct.push_back(seconds_since(t) * 1000);
      t = Clock::now();
      (void)c->request("list_slides", json::object(), *ctx->project, ctx->generation);
      relayed.push_back(seconds_since(t) * 1000);
    }
  }
  {
    std::lock_guard lock(mu);
    stop = true;
  }
  cv.notify_all();
  page.join();
  std::sort(relayed.begin(), relayed.end());
  std::sort(direct.begin(), direct.end());
  auto pct = [](const std::vector<double>& v, double p) {
    return v[static_cast<std::size_t>(p * (v.size() - 1))];
  };

  std::printf("FIGURE pipe_get_status_rps %.0f reference\n", channel_rps);
  std::printf("FIGURE pipe_echo_rps %.0f reference\n", echo_rps);
  std::printf("FIGURE pipe_ratio %.3f >=0.7\n", channel_rps / echo_rps);
  std::printf("FIGURE relay_added_latency_p50_ms %.3f reference\n",
              pct(relayed, 0.5) - pct(direct, 0.5));
  std::printf("FIGURE relay_added_latency_p99_ms %.3f reference\n",
              pct(relayed, 0.99) - pct(direct, 0.99));

  (void)hub_change_project_lease(*m.hub, std::nullopt);
  std::promise<void> off;
  asio::co_spawn(io, open_private_session(m, folder, std::nullopt, false),
                 [&](std::exception_ptr, std::expected<nlohmann::ordered_json, std::string>) {
                   off.set_value();
                 });
  off.get_future().get();
  work.reset();
  io.stop();
  for (auto& t : threads) t.join();
  pool.join();
  std::filesystem::remove_all(root);
  std::fflush(stdout);
  std::_Exit(0);  // the heartbeat task is never stopped in this process
}
