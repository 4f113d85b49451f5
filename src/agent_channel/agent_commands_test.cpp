// The assistant commands through the command table of a headless app: window refusals, the
// picker grant, and a request that reaches the page as "dunmarrow-agent" and is answered with
// `agent_reply`.
#include "agent_channel/agent_commands.h"

#include <gtest/gtest.h>

#include "agent_channel/agent_test_support.h"
#include "shell/app.h"

namespace pelmar {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Runs the real command table against a headless app, with its data and runtime folders redirected
// below a private temporary root. The observer's `events` list stands in for the page.
struct AgentCommands : ::testing::Test {
  std::string root = agent::testing::make_temp_dir("cmds");
  // Built from `root`, so it has to be declared after it.
  std::string course = root + "/course";
  std::unique_ptr<shell::App> app;
  CommandTable table;
  std::mutex mutex;
  std::vector<Json> events;

  void SetUp() override {
    ::setenv("XDG_DATA_HOME", (root + "/local").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root + "/rt").c_str(), 1);
    fs::create_directories(course);
    shell::AppBuilder builder;
    // The manager has to be in the builder before `build`, since `agent_setup` and the commands
    // look it up in the finished app.
    builder.manage(make_agent_manager_record());
    shell::AppContext context;
    context.identifier = "com.hathelwick.pelmar";
    app = std::move(*builder.build(context, true));
    ASSERT_TRUE(app->create_window(shell::WindowConfig{.label = "main"}, {}));
    // Keeps only the assistant events addressed to "main". The lock is needed because events may
    // arrive on another thread while a test reads the list.
    app->set_observer([this](const std::string& label, const std::string& kind,
                             const std::string& name, const Json& payload) {
      if (kind != "event" || name != "dunmarrow-agent" || label != "main") return;
      std::lock_guard lock(mutex);
      events.push_back(payload);
    });
    agent_setup(*app);
    register_agent_commands(table);
  }
  // Switches the channel off and releases the project while the app still exists, then destroys
  // the app, whose observer points at this fixture. The folder goes last, when nothing uses its
  // files any longer.
  void TearDown() override {
    call("agent_set_enabled", {{"enabled", false}});
    call("agent_set_project", {{"project", nullptr}});
    app.reset();
    fs::remove_all(root);
  }
  TestAnswer call(const std::string& cmd, Json args, const std::string& window = "main") {
    return dispatch_for_test(*app, table, cmd, std::move(args), window);
  }
  // Waits for the n-th recorded event, counted from 1 since the start of the test and across all
  // kinds: `event(1)` reads `events[0]`. The result is empty if it hasn't come within the default
  // limit of `eventually`.
  std::optional<Json> event(std::size_t n) {
    std::optional<Json> out;
    agent::testing::eventually([&] {
      std::lock_guard lock(mutex);
      if (events.size() >= n) out = events[n - 1];
      return out.has_value();
    });
    return out;
  }
};

// The arguments have the shape each command expects, so the window label "preview" is the reason
// for the refusal.
TEST_F(AgentCommands, EveryCommandRefusesOtherWindows) {
  const std::pair<const char*, Json> calls[] = {
      {"agent_set_enabled", {{"enabled", true}}},
      {"agent_set_project", {{"project", nullptr}}},
      {"agent_open_read_only", {{"project", course}}},
      {"agent_set_unsaved_project", {{"title", "t"}}},
      {"agent_set_unsaved_title", {{"title", "t"}}},
      {"agent_assert_lease", {{"generation", 0}}},
      {"agent_set_applying", {{"generation", 0}, {"applying", false}}},
      {"agent_report_saved", {{"generation", 0}, {"saved", true}}},
      {"agent_prepare_close", Json::object()},
      {"agent_cancel_close", Json::object()},
      {"agent_finish_close", Json::object()},
      {"agent_reply", {{"id", "x"}, {"result", nullptr}}},
  };
  for (const auto& [name, args] : calls) {
    auto a = call(name, args, "preview");
    EXPECT_EQ(a.status, 400) << name;
    EXPECT_EQ(a.json, "Assistant commands are restricted to the main editor window.") << name;
  }
  // Ties the list to the table: a newly registered command without an entry above makes this fail.
  EXPECT_EQ(table.names().size(), std::size(calls));
}

TEST_F(AgentCommands, FoldersNeedThePickerGrant) {
  auto refused = call("agent_set_project", {{"project", course}});
  EXPECT_EQ(refused.json, "The project folder was not granted by the file picker.");
  // A relative path is turned down for its form, with a different message from the one for a
  // missing grant.
  EXPECT_EQ(call("agent_set_project", {{"project", "relative"}}).json,
            "Use an absolute local disk path for private channel data");
  EXPECT_EQ(call("agent_open_read_only", {{"project", course}}).json,
            "The project folder was not granted by the file picker.");
  // Grants the folder directly, in place of the file picker; the call refused above now succeeds
  // with the same arguments.
  ASSERT_TRUE(app->fs_scope().allow_directory(course));
  auto ok = call("agent_set_project", {{"project", course}});
  ASSERT_EQ(ok.status, 200) << ok.json.dump();
  // The first accepted project carries generation 1, even after three refused calls.
  EXPECT_EQ(ok.json["generation"], 1);
  EXPECT_EQ(ok.json["locked"], true);
  EXPECT_TRUE(fs::exists(course + "/.dunmarrow.lock"));
  auto ro = call("agent_open_read_only", {{"project", course}});
  EXPECT_EQ(ro.json["locked"], false);
  // Opening the same folder read-only gives up the lock file that the writable selection had
  // created.
  EXPECT_FALSE(fs::exists(course + "/.dunmarrow.lock"));
  EXPECT_EQ(call("agent_reply", {{"id", "nope"}, {"result", 1}}).json,
            "This editor request is no longer pending");
}

TEST_F(AgentCommands, RequestReachesThePageAndTheReplyComesBack) {
  ASSERT_TRUE(app->fs_scope().allow_directory(course));
  // The channel must be on before a client can connect; switching it on is what puts
  // `session.json` in the folder.
  auto on = call("agent_set_enabled", {{"enabled", true}});
  ASSERT_EQ(on.status, 200) << on.json.dump();
  EXPECT_EQ(on.json["enabled"], true);
  std::string folder = root + "/local/com.hathelwick.pelmar/agent";
  ASSERT_TRUE(fs::exists(folder + "/session.json"));
  // Selected before connecting, so the client's authentication result can already name the
  // project. The returned generation is needed for the requests below.
  auto ctx = call("agent_set_project", {{"project", course}}).json;

  auto client = agent::PipeClient::connect(folder, "Claude");
  ASSERT_TRUE(client) << client.error();
  EXPECT_EQ(client->auth_result()["project"], ctx["project"]);
  // `client->request` blocks this thread until an answer arrives, so the page's side has to run on
  // a thread of its own.
  std::thread page([&] {
    auto ev = event(1);
    ASSERT_TRUE(ev);
    EXPECT_EQ((*ev)["kind"], "request");
    auto answered = call("agent_reply", {{"id", (*ev)["id"]},
                                         {"result", {{"summary", "two slides"}, {"ok", true}}}});
    EXPECT_EQ(answered.status, 200) << answered.json.dump();
  });
  auto reply = client->request("list_slides", json::object(), ctx["project"].get<std::string>(),
                               ctx["generation"].get<std::uint64_t>());
  page.join();
  ASSERT_TRUE(reply);
  // The page sent "summary" before "ok", yet the keys arrive in alphabetical order, which makes an
  // exact text comparison possible.
  EXPECT_EQ(reply->dump(),
            R"({"id":"r1","result":{"ok":true,"summary":"two slides"},"version":1})");

  // Re-selecting the open folder cuts a waiting request off.
  std::thread reselect([&] {
    // Waiting for the second event makes sure the request has reached the page before the folder
    // is selected again; otherwise there might be nothing to cut off.
    ASSERT_TRUE(event(2));
    call("agent_set_project", {{"project", course}});
  });
  auto cut = client->request("list_slides", json::object(), ctx["project"].get<std::string>(),
                             ctx["generation"].get<std::uint64_t>());
  reselect.join();
  // The interrupted request still gets a regular response, with the error inside its result.
  EXPECT_EQ((*cut)["result"]["error"], "The course or connection changed.");
  // Events 1 and 2 were the two requests, so the third is the notice telling the page to drop the
  // second one.
  auto cancel = event(3);
  ASSERT_TRUE(cancel);
  EXPECT_EQ((*cancel)["kind"], "cancel");

  auto off = call("agent_set_enabled", {{"enabled", false}});
  EXPECT_EQ(off.json["enabled"], false);
  // Switching off removes the session file again, so the folder no longer announces a session.
  EXPECT_FALSE(fs::exists(folder + "/session.json"));
}

}  // namespace
}  // namespace pelmar
