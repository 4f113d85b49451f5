// Finding the running editor: the discovery record "session.json", read only when it and its
// folder are private to this user, and the check of the socket's peer.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace pelmar::mcp {

struct SessionInfo {
  std::string endpoint;
  std::string token;  // never printed or logged
  std::string session_id;
  std::uint32_t pid = 0;
};

// `channel_folder` holds "session.json"; the endpoint it names must lie in `runtime_dir`.
std::expected<SessionInfo, std::string> read_session(const std::string& channel_folder,
                                                     const std::string& runtime_dir);

// The peer of a connected socket must be this user and the recorded editor process.
std::expected<void, std::string> check_socket_peer(int fd, std::uint32_t pid);

}  // namespace pelmar::mcp
