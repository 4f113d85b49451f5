// The reference of the connection-server benchmark: get_outline calls through the C++ pipe client
// directly, each after get_status as the server sends them, at most 40 requests a second (with the
// server's margin) and a fresh connection before 256 ids, against the running editor.
// Usage: bench_mcp_direct <calls>; one untimed call first (the author's consent), then prints
// "DIRECT <calls per second>".
#include <chrono>
#include <deque>
#include <iostream>
#include <optional>
#include <thread>

#include "agent_channel/pipe_client.h"

using namespace pelmar::agent;
using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int calls = std::atoi(argv[1]);
  auto folder = default_channel_folder();
  if (!folder) return 1;
  std::deque<Clock::time_point> window;
  const auto second = std::chrono::milliseconds(1050);
  auto pace = [&] {
    auto now = Clock::now();
    while (!window.empty() && now - window.front() >= second) window.pop_front();
    if (window.size() >= 40) std::this_thread::sleep_until(window.front() + second);
    window.push_back(Clock::now());
  };
  std::optional<PipeClient> client;
  int used = 0;
  std::uint64_t sent = 0;
  auto one = [&]() -> bool {
    if (!client || used >= 254) {
      auto c = PipeClient::connect(*folder, "bench-direct");
      if (!c) return false;
      client.emplace(std::move(*c));
      used = 0;
    }
    // Ids of its own: the editor remembers handled ids across connections of one author.
    auto send = [&](const json& request) -> std::optional<json> {
      pace();
      if (!client->send_line(request.dump() + "\n")) return std::nullopt;
      auto frame = client->read_frame();
      return frame ? std::optional<json>(*frame) : std::nullopt;
    };
    auto status = send({{"version", 1},
                        {"id", "d" + std::to_string(++sent)},
                        {"tool", "get_status"},
                        {"args", json::object()}});
    if (!status || !(*status)["result"].is_object() || !(*status)["result"]["project"].is_string())
      return false;
    auto r = send({{"version", 1},
                   {"id", "d" + std::to_string(++sent)},
                   {"tool", "get_outline"},
                   {"args", json::object()},
                   {"project", (*status)["result"]["project"]},
                   {"generation", (*status)["result"]["generation"]}});
    used += 2;
    return r && (*r)["result"].is_object() && (*r)["result"].value("ok", false);
  };
  if (!one()) return 1;
  auto t = Clock::now();
  for (int i = 0; i < calls; ++i)
    if (!one()) return 1;
  std::cout << "DIRECT " << calls / std::chrono::duration<double>(Clock::now() - t).count()
            << std::endl;
  return 0;
}
