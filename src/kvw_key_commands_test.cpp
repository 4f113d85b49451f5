// The key commands against a real Secret Service: a private D-Bus session per test with a
// throwaway gnome-keyring, driven through the program's command table in a child process.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "testing/local_services.h"

namespace {

// Output of one session. `answers` has an entry for each line printed before the LOOKUP marker,
// and a line that is not JSON becomes a discarded value instead of a throw.
struct Run {
  std::vector<nlohmann::json> answers;
  std::string lookup;  // what secret-tool reads back
};

// `ops` run in one child; `lookup_after` true reads the stored secret with secret-tool after.
Run run_in_session(const std::string& ops, bool with_keyring, const std::string& dir) {
  std::ofstream script(dir + "/session.sh");
  // With set -e a failing step ends the session before LOOKUP is printed, which leaves `lookup`
  // empty. The data and runtime folders lie inside `dir`, so sessions given the same `dir` share
  // them.
  script << "set -e\n"
         << "export XDG_DATA_HOME=" << dir << "/data XDG_RUNTIME_DIR=" << dir << "/run\n"
         << "mkdir -p \"$XDG_DATA_HOME\" \"$XDG_RUNTIME_DIR\" && chmod 700 \"$XDG_RUNTIME_DIR\"\n";
  if (with_keyring) {
    // The unlock password only guards this run's throwaway keyring.
    script << "echo -n pelmar-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null "
              "2>&1\n"
           << pelmar::testing::kWaitForLoginKeyring << "\n";
  }
  // `ops` goes into the script as shell text, so callers must quote an operation that holds spaces
  // or line breaks. The `|| true` lets a lookup that finds nothing end normally.
  script << "'" << PELMAR_KVW_KEY_CHILD << "' " << ops << "\n"
         << "echo LOOKUP\n"
         << "secret-tool lookup service 'Pelmar Kestrova' user api-key 2>/dev/null || true\n";
  // Flushes the script to disk before bash opens it.
  script.close();
  std::string config;
  if (!with_keyring) {
    // A bus with no service folders, so nothing can start a Secret Service on demand.
    std::ofstream(dir + "/bus.conf")
        << "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    config = " --config-file=" + dir + "/bus.conf";
  }
  std::string cmd = "dbus-run-session" + config + " -- bash " + dir + "/session.sh 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  Run run;
  // An empty Run fails the callers' checks on the number of answers.
  if (p == nullptr) return run;
  std::string out;
  std::array<char, 4096> buf;
  while (std::size_t n = fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
  pclose(p);
  std::istringstream lines(out);
  bool after = false;
  for (std::string line; std::getline(lines, line);) {
    if (line == "LOOKUP") {
      after = true;
      continue;
    }
    if (after) {
      // Lines are joined without their breaks, and an empty string means secret-tool printed
      // nothing.
      run.lookup += line;
    } else {
      run.answers.push_back(nlohmann::json::parse(line, nullptr, false));
    }
  }
  return run;
}

class KvwKeyCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be a writable array, and dir_ is
    // copied from it afterwards.
    char tmpl[] = "/tmp/pelmar-keys-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    // The error_code overload keeps a failed cleanup from throwing out of the teardown.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string dir_;
};

// Compared with dump() output, so the members stand in sorted order and without spaces.
const char* kStoreFailed =
    R"({"code":"INVALID_INPUT","message":"Your computer's credential store could not be used."})";

TEST_F(KvwKeyCommands, SavePresentClearWithAKeyring) {
  auto run = run_in_session("present 'save=  kv-key-1 ' present", true, dir_);
  ASSERT_EQ(run.answers.size(), 3u);
  EXPECT_EQ(run.answers[0]["json"], false);
  EXPECT_EQ(run.answers[1]["status"], 200);
  EXPECT_EQ(run.answers[1]["json"], nullptr);
  EXPECT_EQ(run.answers[2]["json"], true);
  EXPECT_EQ(run.lookup, "kv-key-1");  // stored trimmed

  // Runs in the same folder as the first session, so the save may meet the entry left there.
  auto cleared = run_in_session("'save=kv-key-2' clear present clear present", true, dir_);
  ASSERT_EQ(cleared.answers.size(), 5u);
  EXPECT_EQ(cleared.answers[1]["status"], 200);
  EXPECT_EQ(cleared.answers[2]["json"], false);
  EXPECT_EQ(cleared.answers[3]["status"], 200);  // clearing twice succeeds
  EXPECT_EQ(cleared.answers[4]["json"], false);
  EXPECT_EQ(cleared.lookup, "");
}

TEST_F(KvwKeyCommands, InvalidAndOverLongKeys) {
  std::string accented;
  // Each character takes two UTF-16 units. The text therefore passes the key check, which counts
  // characters, and fails in the store, which accepts 1,280 units.
  for (int i = 0; i < 2048; ++i)
    accented += "\xF0\x9F\x94\x91";  // 2,048 characters, 4,096 UTF-16 units
  std::ofstream(dir_ + "/long") << accented;
  std::ofstream(dir_ + "/too-long") << std::string(2049, 'k');
  std::ofstream(dir_ + "/units") << std::string(1280, 'k');
  auto run =
      run_in_session("'save=   ' 'save=ab\ncd' save-file=" + dir_ + "/too-long save-file=" + dir_ +
                         "/long present save-file=" + dir_ + "/units",
                     true, dir_);
  ASSERT_EQ(run.answers.size(), 6u);
  const char* invalid = R"({"code":"MISSING_KEY","message":"Enter a valid Kestrova API key."})";
  EXPECT_EQ(run.answers[0]["json"].dump(), invalid);
  EXPECT_EQ(run.answers[1]["json"].dump(), invalid);
  EXPECT_EQ(run.answers[2]["json"].dump(), invalid);
  EXPECT_EQ(run.answers[3]["json"].dump(), kStoreFailed);
  // None of the four refused saves left an entry behind.
  EXPECT_EQ(run.answers[4]["json"], false);
  EXPECT_EQ(run.answers[5]["status"], 200);  // 1,280 units fit
  EXPECT_EQ(run.lookup, std::string(1280, 'k'));
}

TEST_F(KvwKeyCommands, ABusWithoutASecretService) {
  auto run = run_in_session("present 'save=kv-1' clear", false, dir_);
  ASSERT_EQ(run.answers.size(), 3u);
  // Clear fails here too: a missing entry counts as cleared, but a store that cannot be reached
  // does not.
  for (const auto& a : run.answers) {
    EXPECT_EQ(a["status"], 400);
    EXPECT_EQ(a["json"].dump(), kStoreFailed);
  }
}

}  // namespace
