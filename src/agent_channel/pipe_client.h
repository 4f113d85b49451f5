// Client side of the assistant socket: discovery, the authentication handshake and one request
// at a time. Plain POSIX, nlohmann-json and the bounded JSON reader only, so the connection
// server can build it alone.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace pelmar::agent {

struct Discovery {
  std::string endpoint;
  std::string token;
  std::string session_id;
  std::optional<std::uint32_t> pid;
};

// Reads "<channel folder>/session.json": a regular file of ours, at most 16 KiB.
std::expected<Discovery, std::string> read_discovery(const std::string& channel_folder);

// The channel folder of the running editor: the local application data folder ($XDG_DATA_HOME or
// ~/.local/share) joined with the application identifier and "agent".
std::expected<std::string, std::string> default_channel_folder();

class PipeClient {
 public:
  PipeClient() = default;
  PipeClient(PipeClient&& o) noexcept;
  PipeClient& operator=(PipeClient&& o) noexcept;
  PipeClient(const PipeClient&) = delete;
  PipeClient& operator=(const PipeClient&) = delete;
  ~PipeClient();

  // Connects and authenticates; after "unauthorized" it reads the discovery record again once
  // (a newer session may have replaced the token) and retries.
  static std::expected<PipeClient, std::string> connect(const std::string& channel_folder,
                                                        const std::string& client_name);

  // The `result` of the authentication reply: {authenticated, project, sessionId}.
  const nlohmann::json& auth_result() const { return auth_result_; }

  // Sends one request and waits for its frame (a reply frame or an error frame), whole.
  std::expected<nlohmann::json, std::string> request(
      const std::string& tool, const nlohmann::json& args,
      const std::optional<std::string>& project = std::nullopt,
      const std::optional<std::uint64_t>& generation = std::nullopt);

  // Lower level, for tests: raw frames.
  std::expected<void, std::string> send_line(const std::string& bytes);
  std::expected<nlohmann::json, std::string> read_frame();
  std::string next_request_id();
  int fd() const { return fd_; }
  void close();

 private:
  static std::expected<PipeClient, std::string> connect_once(const Discovery& d,
                                                             const std::string& name,
                                                             bool& unauthorized);
  int fd_ = -1;
  std::string buffer_;
  nlohmann::json auth_result_;
  std::uint64_t counter_ = 0;
};

// Opens a raw stream connection to the endpoint.
std::expected<int, std::string> connect_endpoint(const std::string& endpoint);

}  // namespace pelmar::agent
