/*
 * Exercises the single-instance guard with real lock files, sockets and forked processes. Each
 * test builds its own Env, so the lock and hand-off files of one test are out of sight of the
 * next. Contention is tried in three ways: a second acquisition inside one process, a child that
 * is killed while it holds the lock, and four children that start together. Children report one
 * letter through a pipe, because a failed assertion in a forked child would not reach the parent's
 * results.
 */
#include "platform/instance_guard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "agent_channel/user_only.h"

namespace fs = std::filesystem;
extern char** environ;

namespace pelmar::platform {
namespace {

struct Env {
  fs::path root;
  std::string sid = *current_user_sid();
  Env() {
    char tmpl[] = "/tmp/pelmar-guard-XXXXXX";
    root = ::mkdtemp(tmpl);
    fs::create_directories(root / "run");
    fs::permissions(root / "run", fs::perms::owner_all);
  }
  ~Env() { fs::remove_all(root); }
  // Neither this folder nor launch() is created by Env, so the calls under test have to make them.
  std::string runtime() const { return (root / "run" / "pelmar").string(); }
  std::string launch() const { return (root / "launch").string(); }
};

std::optional<std::string> accept_any(const std::string& a) { return a; }

TEST(InstanceGuard, HandOffFileRules) {
  Env e;
  // The blanks around the path and the line end must be gone when it is taken back.
  ASSERT_TRUE(write_open_course_request(e.launch(), "  /c/Safety.pelmar\n"));
  EXPECT_EQ(take_open_course_request(e.launch()).value_or(""), "/c/Safety.pelmar");
  EXPECT_FALSE(take_open_course_request(e.launch()));  // taken once
  // Exactly kMaxHandOffBytes is accepted; the 32769 bytes further down are one too many.
  std::ofstream(e.launch() + "/open-course.path") << std::string(32768, 'a');
  EXPECT_EQ(take_open_course_request(e.launch()).value_or("").size(), 32768u);
  std::ofstream(e.launch() + "/open-course.path") << std::string(32769, 'a');
  EXPECT_FALSE(take_open_course_request(e.launch()));
  EXPECT_FALSE(fs::exists(e.launch() + "/open-course.path"));  // deleted, not left behind
  // The byte 0xFF never occurs in valid UTF-8, so this content cannot be a path in the expected
  // encoding.
  std::ofstream(e.launch() + "/open-course.path") << "\xFF\xFE";
  EXPECT_FALSE(take_open_course_request(e.launch()));
  // create_symlink throws if the name exists, so this line also needs the rejected file above to
  // have been deleted.
  fs::create_symlink("/etc/hostname", e.launch() + "/open-course.path");
  EXPECT_FALSE(take_open_course_request(e.launch()));
}

TEST(InstanceGuard, IdentifierRules) {
  Env e;
  EXPECT_EQ(acquire_instance_lock("", e.sid, e.runtime(), std::nullopt, {}, accept_any).error(),
            "Invalid local application identifier");
  EXPECT_EQ(acquire_instance_lock("a b", e.sid, e.runtime(), std::nullopt, {}, accept_any).error(),
            "Invalid local application identifier");
  EXPECT_FALSE(acquire_instance_lock(std::string(97, 'a'), e.sid, e.runtime(), std::nullopt, {},
                                     accept_any));
  // 96 characters is the longest identifier accepted, and the 97 above is the shortest one refused
  // for length.
  auto ok =
      acquire_instance_lock(std::string(96, 'a'), e.sid, e.runtime(), std::nullopt, {}, accept_any);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_TRUE(ok->has_value());
}

TEST(InstanceGuard, SecondInstanceHandsOverAndSignals) {
  Env e;
  auto primary =
      acquire_instance_lock("com.example.guard", e.sid, e.runtime(), e.launch(), {}, accept_any);
  ASSERT_TRUE(primary && primary->has_value());
  std::atomic<int> signals{0};
  std::string taken;
  std::mutex m;
  ASSERT_TRUE(start_activation_listener((*primary)->shared(), [&] {
    // Writes `taken` under the lock before raising the count, so once the count is seen the path
    // is there to read.
    std::lock_guard lock(m);
    taken = take_open_course_request(e.launch()).value_or("");
    ++signals;
  }));
  EXPECT_EQ(start_activation_listener((*primary)->shared(), [] {}).error(),
            "Activation listener already started");
  // "prog" sits in the program-name place and is not offered as a course, although accept_any
  // would take it.
  auto second = acquire_instance_lock("com.example.guard", e.sid, e.runtime(), e.launch(),
                                      {"prog", "/first/A.pelmar", "/second/B.pelmar"}, accept_any);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->has_value());
  // Waits at most 200 times 10 ms, about two seconds, for the listener thread.
  for (int i = 0; i < 200 && signals.load() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(signals.load(), 1);
  std::lock_guard lock(m);
  EXPECT_EQ(taken, "/first/A.pelmar");  // only the first accepted argument
}

TEST(InstanceGuard, AKilledPrimaryLeavesTheLockFree) {
  Env e;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  if (child == 0) {
    auto g =
        acquire_instance_lock("com.example.kill", e.sid, e.runtime(), std::nullopt, {}, accept_any);
    char c = (g && g->has_value()) ? 'p' : 's';
    (void)!::write(ready[1], &c, 1);
    // Never returning keeps `g` and its lock alive, and keeps the child's copy of Env from
    // deleting the folder.
    for (;;) ::pause();
  }
  char c = 0;
  // Blocks until the child has made its attempt, so the next acquisition cannot get in first.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, 'p');
  auto while_alive =
      acquire_instance_lock("com.example.kill", e.sid, e.runtime(), std::nullopt, {}, accept_any);
  ASSERT_TRUE(while_alive);
  EXPECT_FALSE(while_alive->has_value());
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // The kernel drops a flock when its last descriptor closes, which has happened once waitpid
  // returns.
  auto after =
      acquire_instance_lock("com.example.kill", e.sid, e.runtime(), std::nullopt, {}, accept_any);
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->has_value());
}

TEST(InstanceGuard, SimultaneousStartsGiveOnePrimary) {
  Env e;
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  std::vector<pid_t> kids;
  for (int i = 0; i < 4; ++i) {
    pid_t p = ::fork();
    if (p == 0) {
      auto g = acquire_instance_lock("com.example.race", e.sid, e.runtime(), std::nullopt, {},
                                     accept_any);
      char c = !g ? 'e' : g->has_value() ? 'p' : 's';
      (void)!::write(out[1], &c, 1);
      // The winner holds on for 1.5 s so that a slow sibling still meets a taken lock; otherwise
      // it could become a second primary in turn.
      if (c == 'p') std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      ::_exit(0);
    }
    kids.push_back(p);
  }
  std::string got;
  for (int i = 0; i < 4; ++i) {
    char c;
    ASSERT_EQ(::read(out[0], &c, 1), 1);
    got += c;
  }
  for (pid_t k : kids) ::waitpid(k, nullptr, 0);
  // The letters arrive in any order, for example "spss", so they are counted rather than compared
  // by position.
  EXPECT_EQ(std::count(got.begin(), got.end(), 'p'), 1) << got;
  EXPECT_EQ(std::count(got.begin(), got.end(), 'e'), 0) << got;
}

}  // namespace
}  // namespace pelmar::platform
