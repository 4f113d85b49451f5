/*
 * Tests read_peer_info and peer_json on a made-up proc tree, and once on the real /proc. stat_line
 * writes the text of a stat file, FakeProc lays it out in a temporary folder, and the tests pass
 * that folder as proc_root. The folder is removed with the FakeProc object, so reads must come
 * while it is in scope.
 */
#include "agent_channel/peer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace pelmar::agent {
namespace {

namespace fs = std::filesystem;

// A stat line: pid, name, state, ppid, then fields 5..22 with starttime last.
std::string stat_line(std::uint32_t pid, const std::string& comm, std::uint32_t ppid,
                      std::uint64_t start) {
  std::string s = std::to_string(pid) + " (" + comm + ") S " + std::to_string(ppid);
  // Fields 5 to 21 hold their own number, so a reader that is one field off gets 21 instead of the
  // start time.
  for (int field = 5; field < 22; ++field) s += " " + std::to_string(field);
  return s + " " + std::to_string(start) + " 0 0\n";
}

struct FakeProc {
  fs::path root = fs::temp_directory_path() / ("pelmar-proc-" + std::to_string(::getpid()));
  FakeProc() { fs::create_directories(root); }
  ~FakeProc() { fs::remove_all(root); }
  void add(std::uint32_t pid, const std::string& stat, const std::string& exe = "") {
    fs::path dir = root / std::to_string(pid);
    fs::create_directories(dir);
    std::ofstream(dir / "stat") << stat;
    if (!exe.empty()) fs::create_symlink(exe, dir / "exe");
  }
};

TEST(AgentPeer, ReadsStartTimeAndProgramsFromProc) {
  FakeProc proc;
  proc.add(40, stat_line(40, "node", 1, 777), "/usr/lib/codex/codex");
  // A name with spaces and parentheses must not shift the fields after it.
  proc.add(41, stat_line(41, "evil) 9 (x", 40, 123456), "/opt/pelmar/pelmar-mcp (deleted)");
  PeerInfo p = read_peer_info(41, proc.root.string());
  EXPECT_EQ(p.pid, 41u);
  EXPECT_EQ(p.start_time, 123456u);
  EXPECT_EQ(p.program, "pelmar-mcp");
  // Found through the parent id 40 in the stat line of 41; the exe link wins over the name "node"
  // in the parent's stat.
  EXPECT_EQ(p.parent_program, "codex");
  EXPECT_EQ(peer_json(p).dump(),
            R"({"pid":41,"startTime":123456,"program":"pelmar-mcp","parentProgram":"codex"})");
}

TEST(AgentPeer, FallsBackToTheCommandNameAndKeepsNamesPrintable) {
  FakeProc proc;
  proc.add(50, stat_line(50, "caf\xc3\xa9\x1b[31m", 51, 9));  // no exe link, no parent entry
  PeerInfo p = read_peer_info(50, proc.root.string());
  EXPECT_EQ(p.start_time, 9u);
  // One question mark per byte: c3, a9 and 1b give three.
  EXPECT_EQ(p.program, "caf???[31m");
  EXPECT_EQ(p.parent_program, "");
  // A vanished process keeps only its id.
  PeerInfo gone = read_peer_info(99, proc.root.string());
  EXPECT_EQ(peer_json(gone).dump(), R"({"pid":99,"startTime":0,"program":"","parentProgram":""})");
}

TEST(AgentPeer, ReadsThisProcess) {
  PeerInfo self = read_peer_info(static_cast<std::uint32_t>(::getpid()));
  EXPECT_GT(self.start_time, 0u);
  // Holds only while the test binary carries this name.
  EXPECT_EQ(self.program, "pelmar_tests");
  EXPECT_FALSE(self.parent_program.empty());
}

}  // namespace
}  // namespace pelmar::agent
