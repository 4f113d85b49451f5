/*
 * The tests run the private channel functions against real folders, links and sockets under a
 * throwaway directory. They go from the parts to the whole: access descriptors, path and name
 * rules, tokens and endpoint names, then full sessions with their session.json record, stale
 * records and record parsing. TempHome comes first in each test that touches the disk, because it
 * points XDG_RUNTIME_DIR at its own directory. Error sentences are compared by exact text, so
 * rewording one in the tested code breaks a test here.
 */
#include "agent_channel/user_only.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace pelmar;

namespace {

// XDG_RUNTIME_DIR belongs to the whole process and stays set after the destructor, so a test that
// depends on it makes its own TempHome and does not count on an earlier one.
struct TempHome {
  std::string dir;
  TempHome() {
    // mkdtemp writes the final name over the X characters, so the template has to be a writable
    // array.
    char tmpl[] = "/tmp/pelmar-uo-XXXXXX";
    dir = ::mkdtemp(tmpl);
    ::setenv("XDG_RUNTIME_DIR", (dir + "/rt").c_str(), 1);
    ::mkdir((dir + "/rt").c_str(), 0700);
  }
  ~TempHome() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

std::string sid() { return *current_user_sid(); }

std::string read_all(const std::string& p) {
  // Binary mode and unformatted iterators keep every byte, blanks included, which the no-space
  // check in SessionLifecycle relies on.
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(UserOnly, DescriptorVariantsAndChecks) {
  std::string s = sid();
  EXPECT_EQ(build_private_descriptor(s, true, false)->sddl,
            "O:" + s + "D:P(A;OICI;FA;;;" + s + ")");
  EXPECT_EQ(build_private_descriptor(s, false, false)->sddl, "O:" + s + "D:P(A;;FA;;;" + s + ")");
  EXPECT_EQ(build_private_descriptor(s, false, true)->sddl, "O:" + s + "D:P(A;;GA;;;" + s + ")");
  EXPECT_EQ(build_private_descriptor(s, true, true)->mode, 0700u);  // inherit wins
  EXPECT_EQ(build_private_descriptor(s, false, true)->mode, 0600u);

  uid_t me = ::geteuid();
  // Rows three to six each spoil one property of a passing object: a group bit, an other bit, the
  // flag, the owner. Mode 0000 opens nothing to others yet fails too, with a sentence of its own.
  struct Case {
    PrivateObjectInfo info;
    const char* error;  // nullptr: passes
  } cases[] = {
      {{me, S_IFDIR | 0700, false}, nullptr},
      {{me, S_IFREG | 0600, false}, nullptr},
      {{me, S_IFDIR | 0750, false}, "Object must have a protected user-only access descriptor"},
      {{me, S_IFREG | 0604, false}, "Object must have a protected user-only access descriptor"},
      {{me, S_IFREG | 0600, true}, "Object must have a protected user-only access descriptor"},
      {{me + 1, S_IFREG | 0600, false}, "Object must have a protected user-only access descriptor"},
      {{me, S_IFREG | 0000, false}, "Object access is not restricted to this user"},
  };
  for (const auto& c : cases) {
    auto r = check_private_descriptor(&c.info, s);
    if (c.error) {
      ASSERT_FALSE(r) << std::oct << c.info.mode;
      EXPECT_EQ(r.error(), c.error);
    } else {
      // The message, with r.error() in it, is built only on failure, when r does hold an error.
      EXPECT_TRUE(r) << std::oct << c.info.mode << " " << r.error();
    }
  }
  EXPECT_EQ(check_private_descriptor(nullptr, s).error(), "Missing private object descriptor");
}

TEST(UserOnly, PathChecksReadTheItemItself) {
  TempHome home;
  std::string s = sid();
  std::string good = home.dir + "/good";
  ASSERT_TRUE(ensure_private_folder(good, s));
  EXPECT_TRUE(check_private_path(good, s));
  ::chmod(good.c_str(), 0755);
  EXPECT_EQ(check_private_path(good, s).error(),
            "Object must have a protected user-only access descriptor");
  EXPECT_FALSE(ensure_private_folder(good, s));  // an existing folder keeps its mode and fails

  std::string link = home.dir + "/link";
  ::mkdir((home.dir + "/target").c_str(), 0700);
  ::symlink((home.dir + "/target").c_str(), link.c_str());
  // The target is a 0700 folder of the same user, so the refusal shows that the link itself was
  // examined and not followed.
  EXPECT_EQ(check_private_path(link, s).error(),
            "Reparse points are not allowed for private channel files");
  EXPECT_EQ(ensure_private_folder(link, s).error(), "Private channel path must be a directory");
}

TEST(UserOnly, LocalPathAndInstanceRules) {
  for (const char* p : {"/home/a/agent", "/", "/a/./b"})
    EXPECT_TRUE(require_local_absolute_path(p)) << p;
  // A single dot passed above, while ".." is refused in the middle and at the end; the byte 0xFF
  // can never occur in UTF-8.
  for (const char* p : {"", "relative/x", "//server/share", "/a/../b", "/a/..", "/bad\xff"}) {
    auto r = require_local_absolute_path(p);
    ASSERT_FALSE(r) << p;
    EXPECT_EQ(r.error(), "Use an absolute local disk path for private channel data");
  }
  EXPECT_TRUE(valid_instance_name("a"));
  // 64 characters is the longest name accepted and 65 the first length refused.
  EXPECT_TRUE(valid_instance_name(std::string(64, 'x')));
  EXPECT_TRUE(valid_instance_name("Test-01"));
  EXPECT_FALSE(valid_instance_name(""));
  EXPECT_FALSE(valid_instance_name(std::string(65, 'x')));
  EXPECT_FALSE(valid_instance_name("a_b"));
  EXPECT_FALSE(valid_instance_name("\xc3\xa9"));
}

TEST(UserOnly, TokensAreRandomHex) {
  auto a = random_hex_token();
  auto b = random_hex_token();
  ASSERT_TRUE(a && b);
  // 64 digits stand for 32 bytes, the length of the session secret that SessionLifecycle encodes.
  EXPECT_EQ(a->size(), 64u);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
  const std::uint8_t bytes[] = {0x00, 0xab, 0x0f};
  EXPECT_EQ(private_hex(bytes, 3), "00ab0f");
}

TEST(UserOnly, LongSocketNamesAreShortened) {
  std::string dir = "/" + std::string(120, 'r');
  std::string ep = agent_endpoint(dir, "1000", std::nullopt);
  EXPECT_EQ(ep.substr(0, dir.size() + 1), dir + "/");
  // The directory is kept whole and the name becomes 32 characters: 121 + 1 + 32 = 154.
  EXPECT_EQ(ep.size(), dir.size() + 1 + 32);
  EXPECT_EQ(agent_endpoint("/run/u", "1000", std::string("x")), "/run/u/dunmarrow-agent-v1-1000-x");
}

TEST(UserOnly, SessionLifecycle) {
  TempHome home;
  std::string folder = home.dir + "/agent";
  std::string record_path = folder + "/session.json";
  {
    // The session lives to the end of this block, so its destructor runs before the check that
    // session.json is gone.
    auto session = setup_private_channel(folder, std::string("t1"));
    ASSERT_TRUE(session) << session.error();
    std::string text = read_all(record_path);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find(' '), std::string::npos);
    auto rec = parse_session_record(text);
    ASSERT_TRUE(rec);
    // rfind from position 0 can match only at the start, so this pins the order of the first two
    // keys, which parsing would hide.
    EXPECT_EQ(text.rfind("{\"version\":1,\"endpoint\":", 0), 0u) << text;
    EXPECT_EQ(rec->endpoint, session->endpoint);
    EXPECT_EQ(rec->session_id, session->session_id);
    EXPECT_EQ(rec->token, private_hex(session->secret->data(), 32));
    EXPECT_EQ(rec->pid, static_cast<std::uint32_t>(::getpid()));
    EXPECT_TRUE(check_private_path(record_path, sid()));
    EXPECT_TRUE(check_private_path(session->endpoint, sid()));
    EXPECT_EQ(*probe_pipe(session->endpoint), PipeProbe::server);

    // A second server on the same name is refused while the first answers.
    auto second = setup_private_channel(folder, std::string("t1"));
    EXPECT_FALSE(second);
    // A refused set-up must leave the first session's record in place.
    EXPECT_TRUE(fs::exists(record_path));
    // The probe keeps the record of a live session.
    EXPECT_TRUE(probe_discovery_record(folder, std::string("t1")));
    EXPECT_TRUE(fs::exists(record_path));
  }
  EXPECT_FALSE(fs::exists(record_path));  // dropped session removed its record

  // A newer session's record survives the older session's drop.
  {
    auto older = setup_private_channel(folder, std::string("t2"));
    ASSERT_TRUE(older);
    // This replaces the older session's record with one that has another session id; the older
    // session's drop has to notice that the record is no longer its own.
    SessionRecord newer{1, "elsewhere", std::string(64, 'a'), std::string(64, 'b'), 1};
    ASSERT_TRUE(write_discovery_record(newer, folder + "/n.tmp", record_path, sid()));
  }
  ASSERT_TRUE(fs::exists(record_path));
  EXPECT_EQ(parse_session_record(read_all(record_path))->session_id, std::string(64, 'b'));
}

TEST(UserOnly, StaleRecordCleanUp) {
  TempHome home;
  std::string folder = home.dir + "/agent";
  std::string s = sid();
  EXPECT_TRUE(probe_discovery_record(folder, std::nullopt));  // no folder: nothing to do
  ASSERT_TRUE(ensure_private_folder(folder, s));
  std::string record_path = folder + "/session.json";
  SessionRecord rec{1, "x", std::string(64, '1'), std::string(64, '2'), 7};
  ASSERT_TRUE(write_discovery_record(rec, folder + "/a.tmp", record_path, s));
  EXPECT_TRUE(probe_discovery_record(folder, std::nullopt));
  EXPECT_FALSE(fs::exists(record_path));  // no server answered

  // A failed ASSERT leaves only this lambda, not the test. O_CREAT is needed because the probe
  // before the first call has deleted the record.
  auto write_size = [&](std::size_t n) {
    int fd = ::open(record_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string bytes(n, ' ');
    ASSERT_EQ(::write(fd, bytes.data(), n), static_cast<ssize_t>(n));
    ::close(fd);
  };
  write_size(16385);
  EXPECT_EQ(probe_discovery_record(folder, std::nullopt).error(),
            "Unsafe private discovery record");
  // 16384 bytes is the largest size accepted. The blanks hold no record, yet the probe succeeds
  // and removes the file as stale.
  write_size(16384);
  EXPECT_TRUE(probe_discovery_record(folder, std::nullopt));
  EXPECT_FALSE(fs::exists(record_path));

  ::symlink("/etc/hostname", record_path.c_str());
  EXPECT_EQ(probe_discovery_record(folder, std::nullopt).error(),
            "Reparse points are not allowed for private channel files");
  ::unlink(record_path.c_str());
  ASSERT_TRUE(write_discovery_record(rec, folder + "/b.tmp", record_path, s));
  EXPECT_EQ(probe_discovery_record(folder, std::string("bad_name")).error(),
            "Invalid local channel instance name");
}

TEST(UserOnly, SessionRecordParsing) {
  // This row also shows that pid may be missing and that a blank may follow the object, while
  // other text after it is refused below.
  EXPECT_TRUE(parse_session_record(R"({"version":1,"endpoint":"e","token":"t","sessionId":"s"} )"));
  EXPECT_TRUE(
      parse_session_record(R"({"version":1,"endpoint":"e","token":"t","sessionId":"s","x":2})"));
  EXPECT_FALSE(parse_session_record(
      R"({"version":1,"version":1,"endpoint":"e","token":"t","sessionId":"s"})"));
  EXPECT_FALSE(parse_session_record(R"({"version":1,"endpoint":"e","token":"t"})"));
  EXPECT_FALSE(
      parse_session_record(R"({"version":1,"endpoint":"e","token":"t","sessionId":"s"} x)"));
}
