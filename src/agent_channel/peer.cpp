/*
 * Describes a process from a proc-style directory tree: its start time, its program name and that
 * of its parent, ready to be sent as JSON. The stat file is read first, and without it the result
 * carries just the pid. Program names come from the exe link, with the name in stat as the
 * fallback. A detail that cannot be read keeps its initial value and raises no error.
 */
#include "agent_channel/peer.h"

#include <unistd.h>

#include <array>
#include <fstream>
#include <sstream>
#include <vector>

namespace pelmar::agent {
namespace {

constexpr std::size_t kMaxProgramChars = 64;

struct StatFields {
  std::string comm;
  std::uint32_t ppid = 0;
  std::uint64_t start_time = 0;
};

// The name travels to the page as JSON text: printable ASCII only, so no byte can break the
// encoding or hide in a control sequence.
std::string printable(const std::string& raw) {
  std::string out;
  for (unsigned char c : raw) {
    if (out.size() >= kMaxProgramChars) break;
    out.push_back(c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?');
  }
  return out;
}

std::optional<StatFields> read_stat(const std::string& dir) {
  std::ifstream in(dir + "/stat");
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  // The command name sits in parentheses and may itself hold spaces or parentheses.
  auto open = line.find('(');
  // Searching from the right finds the real end of the name: "7 (a) b) S 1" gives "a) b".
  auto close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  StatFields f;
  f.comm = line.substr(open + 1, close - open - 1);
  std::istringstream rest(line.substr(close + 1));
  std::vector<std::string> fields;
  for (std::string w; rest >> w;) fields.push_back(w);
  // After the name: state (field 3), ppid (4), ..., starttime (22).
  if (fields.size() < 20) return std::nullopt;
  try {
    // Index 0 is field 3, so field 4 is at index 1 and field 22 at index 19; hence the minimum of
    // 20.
    f.ppid = static_cast<std::uint32_t>(std::stoul(fields[1]));
    f.start_time = std::stoull(fields[19]);
  } catch (...) {
    return std::nullopt;
  }
  return f;
}

std::string program_of(const std::string& dir, const std::string& comm) {
  std::array<char, 4096> buf{};
  ssize_t n = ::readlink((dir + "/exe").c_str(), buf.data(), buf.size() - 1);
  if (n > 0) {
    std::string path(buf.data(), static_cast<std::size_t>(n));
    // Linux adds this suffix when the running file has been removed; "/usr/bin/tool (deleted)"
    // still gives "tool".
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.ends_with(deleted))
      path.resize(path.size() - deleted.size());
    auto slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (!base.empty()) return printable(base);
  }
  return printable(comm);
}

}  // namespace

PeerInfo read_peer_info(std::uint32_t pid, const std::string& proc_root) {
  PeerInfo peer;
  peer.pid = pid;
  std::string dir = proc_root + "/" + std::to_string(pid);
  auto stat = read_stat(dir);
  if (!stat) return peer;
  peer.start_time = stat->start_time;
  peer.program = program_of(dir, stat->comm);
  // A parent pid of 0 means there is no parent process to look up.
  if (stat->ppid != 0) {
    std::string parent = proc_root + "/" + std::to_string(stat->ppid);
    if (auto pstat = read_stat(parent)) peer.parent_program = program_of(parent, pstat->comm);
  }
  return peer;
}

nlohmann::ordered_json peer_json(const PeerInfo& peer) {
  nlohmann::ordered_json j;
  j["pid"] = peer.pid;
  j["startTime"] = peer.start_time;
  j["program"] = peer.program;
  j["parentProgram"] = peer.parent_program;
  return j;
}

}  // namespace pelmar::agent
