/*
 * These tests run the lease functions against real files in a temporary folder and check both the
 * returned texts and what is left on disk. The fixture adds an adjustable shift to the clock and
 * plants records of other writers, so that stale, foreign and damaged locks arise without long
 * waits. One test forks a second process that takes the lock and is then killed, and the last
 * checks time and record text without any files.
 */
#include "agent_channel/lease.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "agent_channel/agent_test_support.h"

namespace pelmar::agent {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

std::string read_all(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Overwrites in place without taking the guard, which lets a test plant any content at the lock or
// guard path.
void write_all(const std::string& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// Reads the name the same way as the lease code, so that planted records count as coming from this
// computer.
std::string host() {
  char buf[256] = {};
  ::gethostname(buf, sizeof buf - 1);
  return buf;
}

// Leases keep a pointer to env, which as a fixture member outlives the leases local to a test.
struct AgentLease : ::testing::Test {
  std::string dir = testing::make_temp_dir("lease");
  std::string lock = dir + "/.dunmarrow.lock";
  LeaseEnv env;
  Clock::duration shift{};
  void SetUp() override {
    // The shift is read at each call, so changing it later ages records already written. File
    // times come from the real clock and do not move with it.
    env.now = [this] { return Clock::now() + shift; };
    env.guard_wait = std::chrono::milliseconds(150);
  }
  void TearDown() override { fs::remove_all(dir); }
  // Start and heartbeat both get hb, while the file's modification time is the moment of writing.
  // The fixed owner id differs from the random one of a lease under test.
  void foreign_record(const std::string& hostname, std::uint32_t pid, Clock::time_point hb,
                      bool with_holder = true) {
    LeaseRecord r{pid,
                  hostname,
                  format_time_text(hb),
                  format_time_text(hb),
                  std::string(64, 'f'),
                  with_holder ? std::optional<std::string>("other-app") : std::nullopt};
    write_all(lock, serialize_lease_record(r));
  }
};

// The inner block ends the lease's life, so the checks after it see the result of the destructor.
TEST_F(AgentLease, TakesAFreeFolderAndReleasesOnDrop) {
  {
    auto lease = acquire_project_lease(dir, env);
    ASSERT_TRUE(lease) << lease.error();
    std::string text = read_all(lock);
    ASSERT_EQ(text.back(), '\n');
    // The first line feed is also the last character, so there is exactly one.
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line";
    EXPECT_EQ(text.find(' '), std::string::npos) << "compact";
    auto rec = parse_lease_record(text);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->holder, "desktop");
    EXPECT_EQ(rec->started_at, rec->heartbeat_at);
    EXPECT_EQ(rec->pid, static_cast<std::uint32_t>(::getpid()));
    EXPECT_EQ(text.substr(0, 7), "{\"pid\":");
    EXPECT_EQ(rec->owner_id->size(), 64u);
  }
  EXPECT_FALSE(fs::exists(lock));
  EXPECT_FALSE(fs::exists(dir + "/.dunmarrow.lock.guard"));
}

TEST_F(AgentLease, RefusalsAndTakeovers) {
  auto now = Clock::now();
  // Another computer, fresh: refused with its holder; stale after 30 s: taken over.
  foreign_record("elsewhere", 4242, now);
  auto refused = acquire_project_lease(dir, env);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "Project is locked by other-app (pid 4242 on elsewhere). Try: wait for that writer to "
            "finish or "
            "open read-only.");
  shift = std::chrono::seconds(31);
  // The lease returned here is a temporary that is released at once, leaving the folder free for
  // the next case.
  EXPECT_TRUE(acquire_project_lease(dir, env));
  shift = {};

  foreign_record("elsewhere", 4242, now, false);
  auto anon = acquire_project_lease(dir, env);
  ASSERT_FALSE(anon);
  EXPECT_NE(anon.error().find("locked by another writer (pid 4242"), std::string::npos);

  // This computer (any ASCII case), holder gone or pid 0: taken over at once.
  std::string upper = host();
  for (auto& c : upper) c = static_cast<char>(std::toupper(c));
  // A heartbeat 10 s old is still fresh, so only the dead-process rule can allow this takeover.
  foreign_record(upper, 0, now - std::chrono::seconds(10));
  EXPECT_TRUE(acquire_project_lease(dir, env));

  // A heartbeat in the future does not keep a record fresh past the file's own age.
  foreign_record("elsewhere", 4242, now + std::chrono::hours(1));
  // The file is 40 s old and the allowance 5 s, so the heartbeat counts as 35 s old despite lying
  // an hour ahead.
  auto old = fs::file_time_type::clock::now() - std::chrono::seconds(40);
  fs::last_write_time(lock, old);
  EXPECT_TRUE(acquire_project_lease(dir, env));

  // Unreadable: refused while recent, taken over once older than 30 s.
  write_all(lock, "{\"pid\":1,");
  auto bad = acquire_project_lease(dir, env);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(),
            "Project lock metadata is incomplete or unreadable. Try: wait for the writer or stale "
            "threshold.");
  fs::last_write_time(lock, fs::file_time_type::clock::now() - std::chrono::seconds(60));
  EXPECT_TRUE(acquire_project_lease(dir, env));
}

TEST_F(AgentLease, UnsafeAndOversizedLockFiles) {
  // One byte over the limit of 65536, so the size check refuses it before anything is read.
  write_all(lock, std::string(65537, ' '));
  auto big = acquire_project_lease(dir, env);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(),
            "Project lock metadata is too large. Try: inspect it after stopping the writer.");
  fs::remove(lock);
  fs::create_directory(lock);
  auto d = acquire_project_lease(dir, env);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error(),
            "Unsafe project lock metadata. Try: use a regular lock file, not a directory or "
            "reparse point.");
  fs::remove(lock);
  // The link's target does not exist. A check that followed links would see no lock at all and
  // take the folder; lstat sees the link itself and refuses.
  fs::create_symlink(dir + "/elsewhere", lock);
  EXPECT_FALSE(acquire_project_lease(dir, env));

  auto f = acquire_project_lease(dir + "/missing", env);
  EXPECT_FALSE(f);
  // A plain file resolves to a real path without error, so this reaches the separate directory
  // check.
  write_all(dir + "/file", "x");
  auto nf = acquire_project_lease(dir + "/file", env);
  ASSERT_FALSE(nf);
  EXPECT_EQ(nf.error(), "Choose an existing project directory.");
  EXPECT_EQ(acquire_project_lease("relative/dir", env).error(),
            "Use an absolute local disk path for private channel data");
}

TEST_F(AgentLease, RenewalRulesAndLeftoverGuard) {
  auto lease = acquire_project_lease(dir, env);
  ASSERT_TRUE(lease);
  std::string first = (*lease)->record().heartbeat_at;
  // With the 1-second interval two quick renewals write nothing; without it, always.
  EXPECT_TRUE((*lease)->renew(std::chrono::milliseconds(1000)));
  EXPECT_EQ((*lease)->record().heartbeat_at, first);
  EXPECT_TRUE((*lease)->renew(std::nullopt));
  // Holds even if both calls fall on the same clock reading, since a written heartbeat is at least
  // 1 ms later than the last.
  EXPECT_NE((*lease)->record().heartbeat_at, first);

  // A clock set back still moves the heartbeat forward by 1 ms.
  shift = -std::chrono::hours(2);
  auto before = parse_time_text((*lease)->record().heartbeat_at);
  EXPECT_TRUE((*lease)->renew(std::nullopt));
  auto after = parse_time_text((*lease)->record().heartbeat_at);
  EXPECT_EQ(*after - *before, std::chrono::milliseconds(1));
  shift = {};

  // A guard left by a crash blocks every operation with the busy text.
  write_all(dir + "/.dunmarrow.lock.guard", "");
  // The empty file is enough, as only its existence counts. The call gives up after the fixture's
  // 150 ms.
  auto busy = (*lease)->renew(std::nullopt);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(),
            "Project lock metadata is busy. Try: wait and retry; after a crashed metadata update, "
            "stop all "
            "writers before removing only .dunmarrow.lock.guard.");
  EXPECT_FALSE(acquire_project_lease(dir, env));
  // Guards do not expire with age, so the test has to delete it before going on.
  fs::remove(dir + "/.dunmarrow.lock.guard");

  // Another writer takes the folder over: renewal refuses and leaves its file alone, and so does
  // the release.
  foreign_record("elsewhere", 4242, Clock::now());
  std::string theirs = read_all(lock);
  auto lost = (*lease)->renew(std::nullopt);
  ASSERT_FALSE(lost);
  EXPECT_EQ(
      lost.error(),
      "The desktop no longer owns this project lock. Try: stop editing and reopen the project.");
  // Runs the destructor and so the release, which must find a foreign owner id and keep the file.
  lease->reset();
  EXPECT_EQ(read_all(lock), theirs);
  EXPECT_FALSE(fs::exists(dir + "/.dunmarrow.lock.guard"));
  // Each record write goes through a temporary file, and none may remain in the folder.
  for (auto& e : fs::directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(AgentLease, TwoProcessesContend) {
  // The child reports over ready and then blocks reading hold. The parent writes nothing to hold,
  // so the child keeps the lock until it is killed.
  int ready[2], hold[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(hold), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(20);
    // The child leaves only by signal or _exit, so neither the lease's destructor nor the
    // fixture's cleanup runs in it and the record stays on disk.
    auto lease = acquire_project_lease(dir, default_lease_env());
    char c = lease ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(hold[0], &c, 1);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  auto refused = acquire_project_lease(dir, env);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Project is locked by desktop (pid " + std::to_string(child) + " on " +
                                 host() +
                                 "). Try: wait for that writer to finish or open read-only.");
  ::kill(child, SIGKILL);
  // Not yet collected: the zombie's record is already stale.
  for (int i = 0; i < 200; ++i) {
    // Waits up to 200 * 10 ms, or 2 s, for the state letter to become Z.
    std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
    std::string line;
    std::getline(stat, line);
    if (line.find(") Z") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The heartbeat is only moments old and signal 0 still succeeds on a zombie, so this passes only
  // through the state read from /proc. That is why waitpid comes afterwards.
  EXPECT_TRUE(acquire_project_lease(dir, env))
      << "the killed holder's record is taken over before it is collected";
  ::waitpid(child, nullptr, 0);
  for (int fd : {ready[0], ready[1], hold[0], hold[1]}) ::close(fd);
}

TEST(AgentLeaseText, TimeTextRoundTrip) {
  using namespace std::chrono;
  auto t = sys_days(year(2026) / 3 / 4) + hours(5) + minutes(6) + seconds(7);
  EXPECT_EQ(format_time_text(t), "2026-03-04T05:06:07Z");
  EXPECT_EQ(format_time_text(t + milliseconds(120)), "2026-03-04T05:06:07.12Z");
  EXPECT_EQ(format_time_text(t + nanoseconds(100)), "2026-03-04T05:06:07.0000001Z");
  // 07:06:07.5 at +02:00 is 05:06:07.5 in UTC, half a second after t.
  EXPECT_EQ(*parse_time_text("2026-03-04T07:06:07.5+02:00"), t + milliseconds(500));
  EXPECT_EQ(*parse_time_text("2026-03-04T05:06:07.12Z"), t + milliseconds(120));
  // The day table allows 29 for February, so 30 fails in any year; the next text fails for lack of
  // a zone.
  EXPECT_FALSE(parse_time_text("2026-02-30T00:00:00Z"));
  EXPECT_FALSE(parse_time_text("2026-03-04T05:06:07"));
  EXPECT_FALSE(parse_time_text("yesterday"));
  // A repeated key is refused rather than letting one of the two pids win.
  EXPECT_FALSE(
      parse_lease_record(R"({"pid":1,"hostname":"h","startedAt":"s","heartbeatAt":"s","pid":2})"));
  EXPECT_FALSE(parse_lease_record(R"({"pid":1,"hostname":"h","startedAt":"s"})"));
  EXPECT_TRUE(
      parse_lease_record(R"({"pid":1,"hostname":"h","startedAt":"s","heartbeatAt":"s","x":[]})"));
}

}  // namespace
}  // namespace pelmar::agent
