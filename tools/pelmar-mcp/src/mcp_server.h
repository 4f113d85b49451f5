// MCP over standard input and output: JSON-RPC 2.0, one message per line. Tool calls run one at
// a time on a worker thread, so pings, lists and cancellations are answered while a call waits.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "tool_calls.h"

namespace pelmar::mcp {

constexpr std::size_t kLineLimit = 32u * 1024u * 1024u;

struct ServerConfig {
  std::optional<std::string> author;
  std::string channel_folder;
  std::string runtime_dir;
  ToolEnv tools;
};

class McpServer {
 public:
  McpServer(ServerConfig config, int out_fd);
  ~McpServer();

  // Serves until end of input; returns the exit code.
  int run(int in_fd);

  // Handles one line as it came from the client (without its line feed).
  void handle_line(std::string_view line);
  // A line over the limit: answered once, its bytes discarded.
  void refuse_long_line();

 private:
  struct Call {
    nlohmann::json id;
    std::string name;
    nlohmann::json args;
    nlohmann::json progress_token;
    std::shared_ptr<CallControl> control;
  };

  void send(const nlohmann::json& message);
  void reply(const nlohmann::json& id, nlohmann::json result);
  void error(const nlohmann::json& id, int code, const std::string& message);
  void handle(const nlohmann::json& message);
  void initialize(const nlohmann::json& id, const nlohmann::json& params);
  void enqueue_call(const nlohmann::json& id, const nlohmann::json& params);
  void cancel(const nlohmann::json& params);
  void worker();
  void stop_worker();

  ServerConfig config_;
  int out_fd_;
  std::mutex out_mutex_;
  bool initialized_ = false;
  std::optional<std::string> client_name_;

  std::unique_ptr<Relay> relay_;
  std::mutex queue_mutex_;
  std::condition_variable queue_changed_;
  std::deque<Call> queue_;
  std::optional<Call> running_;
  bool stopping_ = false;
  std::thread worker_;
};

extern const char* const kProtocolVersions[];

}  // namespace pelmar::mcp
