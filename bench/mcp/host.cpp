// The host side of the connection-server benchmark: the real assistant channel with an editor
// that answers from another thread, and the reference run of the same calls through the C++ pipe
// client directly (get_status, then the call, at most 40 requests a second, as the server does).
// Usage: bench_mcp_host <root> <calls>; prints "REFERENCE <calls per second>", then "READY", and
// serves until standard input ends.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <thread>

#include "agent_channel/editor_context.h"
#include "agent_channel/manager.h"
#include "agent_channel/pipe_client.h"

using namespace pelmar::agent;
using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::string root = argv[1];
  int calls = std::atoi(argv[2]);
  std::string folder = root + "/data/com.hathelwick.pelmar/agent";
  std::string course = root + "/projects/Course";
  std::filesystem::create_directories(root + "/data/com.hathelwick.pelmar");
  std::filesystem::create_directories(course);
  std::ofstream(course + "/course.zoz.json") << "{}";
  std::ofstream(course + "/Course.pelmar") << "{}";
  ::setenv("XDG_RUNTIME_DIR", (root + "/rt").c_str(), 1);

  asio::io_context io;
  auto work = asio::make_work_guard(io);
  asio::thread_pool pool(2);
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) threads.emplace_back([&] { io.run(); });
  AgentManager m = agent_manager_state_new({io.get_executor(), pool.get_executor()});
  // The editor answers every request at once, from a thread of its own.
  const json outline{
      {"ok", true},
      {"data",
       {{"sections", json::array({{{"id", "sec-1"}, {"slides", json::array({"s1", "s2"})}}})}}},
      {"summary", "1 section, 2 slides."}};
  hub_set_event_sink(*m.hub,
                     [&](const nlohmann::ordered_json& e) -> std::expected<void, std::string> {
                       if (e["kind"] == "request") {
                         std::string id = e["id"].get<std::string>();
                         std::thread([&m, id, &outline] {
                           (void)hub_deliver_reply(*m.hub, id, outline);
                         }).detach();
                       }
                       return {};
                     });
  std::promise<bool> started;
  asio::co_spawn(io, open_private_session(m, folder, std::nullopt, true),
                 [&](std::exception_ptr, std::expected<nlohmann::ordered_json, std::string> r) {
                   started.set_value(r.has_value());
                 });
  if (!started.get_future().get() || !hub_change_project_lease(*m.hub, course)) return 1;

  // The reference: the same calls through the pipe client library, under the same host rules.
  std::deque<Clock::time_point> window;
  auto pace = [&] {
    auto now = Clock::now();
    // The server's own margin over the host's one-second window.
    const auto second = std::chrono::milliseconds(1050);
    while (!window.empty() && now - window.front() >= second) window.pop_front();
    if (window.size() >= 40) std::this_thread::sleep_until(window.front() + second);
    window.push_back(Clock::now());
  };
  std::optional<PipeClient> client;
  int used = 0;
  auto t = Clock::now();
  for (int i = 0; i < calls; ++i) {
    if (!client || used >= 254) {
      auto c = PipeClient::connect(folder, "bench");
      if (!c) return 1;
      client.emplace(std::move(*c));
      used = 0;
    }
    pace();
    auto status = client->request("get_status", json::object());
    if (!status || !(*status)["result"].is_object()) {
      std::cerr << "bench host: get_status failed\n";
      return 1;
    }
    pace();
    auto r = client->request("get_outline", json::object(),
                             (*status)["result"]["project"].get<std::string>(),
                             (*status)["result"]["generation"].get<std::uint64_t>());
    used += 2;
    if (!r || !(*r)["result"].value("ok", false)) return 1;
  }
  double seconds = std::chrono::duration<double>(Clock::now() - t).count();
  client.reset();
  std::cout << "REFERENCE " << calls / seconds << "\nREADY" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  (void)hub_change_project_lease(*m.hub, std::nullopt);
  std::_Exit(0);
}
