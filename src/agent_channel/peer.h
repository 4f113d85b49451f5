// What the host knows of the process behind an assistant connection: its id from the socket,
// and from /proc its start time and program and the program that started it. The editor keys
// consent on the process, since every client of this user holds the same session token and
// the client name is only what the client says it is.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace pelmar::agent {

struct PeerInfo {
  std::uint32_t pid = 0;
  // Clock ticks after boot (field 22 of /proc/<pid>/stat): with the pid it names one process.
  std::uint64_t start_time = 0;
  std::string program;
  std::string parent_program;
};

// Unreadable parts stay empty or zero; the pid is kept whatever /proc says.
PeerInfo read_peer_info(std::uint32_t pid, const std::string& proc_root = "/proc");

// {"pid", "startTime", "program", "parentProgram"}, in this order.
nlohmann::ordered_json peer_json(const PeerInfo& peer);

}  // namespace pelmar::agent
