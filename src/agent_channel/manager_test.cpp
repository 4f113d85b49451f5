// The channel manager and the editor-context steps: project changes, the unconfirmed rules,
// close and exit holds, the shutdown order and recovery after a killed editor.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>

#include "agent_channel/agent_test_support.h"
#include "agent_channel/editor_context.h"

namespace pelmar::agent {
namespace {

using namespace testing;
namespace fs = std::filesystem;
using json = nlohmann::json;

// Gives each test its own folder tree, runtime, manager and recording editor. `m` is built from
// `rt`, so `rt` must be declared first; it is then also destroyed after `m`. The parent of
// `folder` is not created here, which leaves that to open_private_session.
struct AgentManagerTest : ::testing::Test {
  std::string root = make_temp_dir("mgr");
  std::string folder = root + "/local/agent";
  std::string course_a = root + "/a";
  std::string course_b = root + "/b";
  std::unique_ptr<Runtime> rt = std::make_unique<Runtime>();
  AgentManager m = agent_manager_state_new(rt->agent());
  RecordingEditor editor;

  void SetUp() override {
    ::setenv("XDG_RUNTIME_DIR", (root + "/rt").c_str(), 1);
    fs::create_directories(course_a);
    fs::create_directories(course_b);
    // With this sink in place, tests can count or wait for the events the hub sends to the editor.
    hub_set_event_sink(*m.hub, editor.sink());
  }
  void TearDown() override {
    // Both flags are cleared first because the hub refuses to change projects while either is set,
    // and the lease below could then not be released.
    m.hub->applying = false;
    m.hub->unconfirmed = false;
    (void)rt->run(open_private_session(m, folder, std::nullopt, false));
    (void)hub_change_project_lease(*m.hub, std::nullopt);
    // Comes last, since the session record and the lock files lie under `root`.
    fs::remove_all(root);
  }
  std::string canon(const std::string& p) { return *canonical_folder(p); }
};

TEST_F(AgentManagerTest, ProjectContextChanges) {
  auto a = hub_change_project_lease(*m.hub, course_a);
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(a->generation, 1u);
  EXPECT_EQ(a->project, canon(course_a));
  EXPECT_TRUE(a->locked);
  EXPECT_TRUE(fs::exists(course_a + "/.dunmarrow.lock"));
  // Comparing the dumped text checks the order of the keys as well as their values.
  EXPECT_EQ(editor_context_json(*a).dump(), R"({"generation":1,"project":")" + canon(course_a) +
                                                R"(","locked":true,"unsaved":false})");

  // The same folder again: renewed, new generation.
  auto again = hub_change_project_lease(*m.hub, course_a);
  // The generation goes from 1 to 2 although the folder is the same, so work begun under
  // generation 1 no longer matches the open course.
  EXPECT_EQ(again->generation, 2u);

  // Read-only: the lease goes, "locked" false.
  auto ro = hub_open_read_only(*m.hub, course_b);
  ASSERT_TRUE(ro);
  EXPECT_FALSE(ro->locked);
  // Opening course_b read-only releases the lock held on course_a and takes none on course_b.
  EXPECT_FALSE(fs::exists(course_a + "/.dunmarrow.lock"));
  EXPECT_FALSE(fs::exists(course_b + "/.dunmarrow.lock"));
  // An existing path is not enough: a plain file must be refused like a missing folder.
  std::ofstream(root + "/file") << "x";
  EXPECT_EQ(hub_open_read_only(*m.hub, root + "/file").error(),
            "Choose an existing project directory.");

  // Unsaved, then saved into a folder, then back with its old id.
  auto u = hub_set_unsaved_project(*m.hub, "\tA\u0085B  ", std::nullopt);
  ASSERT_TRUE(u);
  EXPECT_TRUE(u->project->starts_with("unsaved:"));
  // The prefix "unsaved:" has 8 characters and the generated part 32, so the id has 40.
  EXPECT_EQ(u->project->size(), 8u + 32u);
  EXPECT_EQ(u->title, "A B");
  EXPECT_TRUE(u->locked && u->unsaved);
  EXPECT_TRUE(hub_assert_lease(*m.hub, u->generation)) << "an unsaved course needs no lease";
  std::string id = *u->project;
  auto saved = hub_change_project_lease(*m.hub, course_b);
  // Saving into a folder keeps the former id in saved_from, which is what lets the next call
  // return to it.
  EXPECT_EQ(saved->saved_from, id);
  // The id is accepted because it matches saved_from. Passing an id is not enough in itself: the
  // same call made again gets a new one.
  auto back = hub_set_unsaved_project(*m.hub, "t", id);
  EXPECT_EQ(back->project, id);
  auto fresh = hub_set_unsaved_project(*m.hub, "t", id);
  EXPECT_NE(fresh->project, id) << "savedFrom was cleared by the last change";
  EXPECT_EQ(hub_set_unsaved_title(*m.hub, "  New  ").title, "New");

  auto none = hub_change_project_lease(*m.hub, std::nullopt);
  EXPECT_FALSE(none->project);
  // With no project open, setting a title changes nothing: the generation stays and no title is
  // stored.
  auto still = hub_set_unsaved_title(*m.hub, "ignored");
  EXPECT_EQ(still.generation, none->generation);
  EXPECT_FALSE(still.title);
}

// Control characters turn into spaces, the ends are trimmed, and the result is cut to 120
// characters. The cut comes after the trim, so 119 letters followed by " more" keep their space as
// character 120. A title with nothing left becomes "Untitled course", and accented letters pass
// unchanged.
TEST_F(AgentManagerTest, TitleRule) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"\tA\u0085B  ", "A B"},
      {"\x01\x02   ", "Untitled course"},
      {"", "Untitled course"},
      {std::string(130, 'x'), std::string(120, 'x')},
      {std::string(119, 'y') + " more", std::string(119, 'y') + " "},
      {"\u00e9t\u00e9", "\u00e9t\u00e9"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_course_title(c.in), c.out) << c.in;
}

// Two separate states hold the project: a change being applied, and one reported as not yet saved.
// Each is set and cleared in turn, with the generation `g` as the key that both kinds of report
// must match.
TEST_F(AgentManagerTest, UnconfirmedAndApplyingHoldTheProject) {
  auto a = hub_change_project_lease(*m.hub, course_a);
  std::uint64_t g = a->generation;
  ASSERT_TRUE(hub_set_applying(*m.hub, g, true));
  // Applying alone is enough for the refusal; no failed save has been reported yet.
  EXPECT_EQ(hub_change_project_lease(*m.hub, std::nullopt).error(),
            "Save the current course before changing projects; an assistant change has not been "
            "confirmed saved.");
  EXPECT_TRUE(hub_assistant_active(*m.hub));
  ASSERT_TRUE(hub_set_applying(*m.hub, g, false));
  EXPECT_EQ(hub_set_applying(*m.hub, g + 1, true).error(),
            "The open course changed before execution.");

  // Passing false marks the change as unconfirmed, which the calls below must all refuse to leave
  // behind.
  ASSERT_TRUE(hub_report_saved(*m.hub, g, false));
  const std::string refused[] = {
      hub_prepare_close(*m.hub).error(),
      hub_change_project_lease(*m.hub, course_b).error(),
      hub_open_read_only(*m.hub, course_b).error(),
      hub_set_unsaved_project(*m.hub, "t", std::nullopt).error(),
      hub_finish_close_check(*m.hub).error(),
  };
  EXPECT_EQ(refused[0], "Wait for the current change to save successfully before closing.");
  EXPECT_EQ(refused[2], "Finish saving before changing projects.");
  EXPECT_EQ(refused[4], "Wait for assistant changes to finish saving before closing.");
  // A report for another generation is refused and must not clear the mark; the matching report
  // after it does.
  EXPECT_EQ(hub_report_saved(*m.hub, g + 5, true).error(),
            "The current project changed before save acknowledgement.");
  ASSERT_TRUE(hub_report_saved(*m.hub, g, true));
  EXPECT_TRUE(hub_finish_close_check(*m.hub));

  // After closing starts, no new change may begin; stopping one still works.
  ASSERT_TRUE(hub_prepare_close(*m.hub));
  EXPECT_EQ(hub_set_applying(*m.hub, g, true).error(),
            "The app is closing; no new change was started.");
  // Ending a change stays possible so that one already under way can finish while the app closes.
  EXPECT_TRUE(hub_set_applying(*m.hub, g, false));
  hub_cancel_close(*m.hub);
}

TEST_F(AgentManagerTest, LostLeaseEndsTheUnconfirmedChange) {
  auto a = hub_change_project_lease(*m.hub, course_a);
  std::uint64_t g = a->generation;
  // Generation `g` holds the lease, so g + 1 shows that a mismatch alone is refused, even with the
  // lock in place.
  EXPECT_EQ(hub_assert_lease(*m.hub, g + 1).error(),
            "The open course changed. Try: read the current course and retry.");
  ASSERT_TRUE(hub_report_saved(*m.hub, g, false));
  // Another writer takes the folder over.
  LeaseRecord other{4242,
                    "elsewhere",
                    "2026-01-01T00:00:00Z",
                    format_time_text(std::chrono::system_clock::now()),
                    std::string(64, 'e'),
                    "other"};
  // Truncating replaces our own record in the lock file, so the next heartbeat step finds an owner
  // that is not this editor.
  std::ofstream(course_a + "/.dunmarrow.lock", std::ios::trunc) << serialize_lease_record(other);
  // Called directly: no session was opened here, so no heartbeat loop is running, and the test
  // need not wait out the period.
  lease_heartbeat_step(*m.hub);
  auto lost = editor.wait_for("leaseLost");
  ASSERT_TRUE(lost);
  EXPECT_EQ(
      (*lost)["message"],
      "The desktop no longer owns this project lock. Try: stop editing and reopen the project.");
  auto ctx = hub_context_snapshot(*m.hub);
  EXPECT_FALSE(ctx.locked);
  EXPECT_EQ(ctx.generation, g) << "the generation does not change";
  EXPECT_FALSE(m.hub->unconfirmed.load())
      << "nothing can be saved any more, so nothing holds the author";
  // The generation still matches, so this refusal comes from the missing lease and not from a
  // changed course.
  EXPECT_EQ(hub_assert_lease(*m.hub, g).error(),
            "No writable project lease. Try: open a project folder for editing.");
  EXPECT_TRUE(fs::exists(course_a + "/.dunmarrow.lock")) << "the other writer's file stays";
  EXPECT_TRUE(hub_change_project_lease(*m.hub, course_b));
}

TEST_F(AgentManagerTest, CloseAndExitHolds) {
  auto a = hub_change_project_lease(*m.hub, course_a);
  // The unconfirmed change is what makes the hub report assistant work as active, and so holds
  // both the close and the exit.
  ASSERT_TRUE(hub_report_saved(*m.hub, a->generation, false));
  EXPECT_TRUE(agent_close_request_handler(m, "main"));
  EXPECT_FALSE(agent_close_request_handler(m, "other")) << "other windows are never held";
  // The close of "main" sent one event and the close of "other" none; the held exit below brings
  // the count to 2.
  EXPECT_EQ(editor.count("closing"), 1u);

  std::atomic<int> exits{0};
  std::atomic<int> code{-1};
  auto exit_app = [&](int c) {
    // Stored before the counter goes up, so a test that sees exits at 1 also sees the final code.
    code = c;
    ++exits;
  };
  EXPECT_TRUE(agent_exit_requested(m, exit_app)) << "held while a change is unconfirmed";
  EXPECT_EQ(editor.count("closing"), 2u);
  // A held exit must not use up the one chance to start the shutdown.
  EXPECT_FALSE(m.control->shutting_down.load());

  // A later save succeeds: the first exit starts the shutdown.
  ASSERT_TRUE(hub_report_saved(*m.hub, a->generation, true));
  EXPECT_FALSE(agent_close_request_handler(m, "main"));
  EXPECT_TRUE(agent_exit_requested(m, exit_app));
  // The shutdown runs as a task on the runtime, so the test waits for it. The callback is its last
  // step, which means the lease and the sink are already gone when the count reaches 1.
  ASSERT_TRUE(eventually([&] { return exits.load() == 1; }));
  EXPECT_EQ(code.load(), 0);
  EXPECT_FALSE(fs::exists(course_a + "/.dunmarrow.lock")) << "the lease was released";
  EXPECT_FALSE(hub_context_snapshot(*m.hub).project);
  EXPECT_FALSE(send_editor_event(*m.hub, closing_event())) << "the sink is gone";

  // The shutdown's own exit, and any later one, go ahead even with work marked active.
  m.hub->unconfirmed = true;
  // shutdown_ran is tested before the active work, so the mark set above cannot hold this exit.
  EXPECT_FALSE(agent_exit_requested(m, exit_app));
  EXPECT_EQ(exits.load(), 1);
}

TEST_F(AgentManagerTest, ShutdownStopsTheChannelInOrder) {
  ASSERT_TRUE(rt->run(open_private_session(m, folder, std::nullopt, true)));
  ASSERT_TRUE(hub_change_project_lease(*m.hub, course_a));
  // Stays connected through the shutdown, so that stopping the channel has a live connection to
  // close.
  auto client = PipeClient::connect(folder, "c");
  ASSERT_TRUE(client);
  std::promise<int> exited;
  ASSERT_TRUE(agent_exit_requested(m, [&](int c) { exited.set_value(c); }));
  auto f = exited.get_future();
  // The callback fires after the other shutdown steps, so the checks below need no waiting of
  // their own.
  ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(f.get(), 0);
  EXPECT_FALSE(fs::exists(folder + "/session.json"));
  EXPECT_FALSE(fs::exists(course_a + "/.dunmarrow.lock"));
  EXPECT_EQ(agent_status_snapshot(m)["enabled"], false);
  EXPECT_FALSE(client->request("get_status", json::object())) << "the connection was closed";
  std::lock_guard lock(m.control->heartbeat_mutex);
  EXPECT_FALSE(m.control->heartbeat) << "the heartbeat was stopped";
}

// An editor of the same user in another process: it keeps the pipe while it runs; after a
// kill -9 the start-up clean-up removes its record and a new session serves clients.
TEST(AgentManagerRecovery, AnotherEditorThenKillNine) {
  std::string root = make_temp_dir("kill");
  std::string folder = root + "/local/agent";
  ::setenv("XDG_RUNTIME_DIR", (root + "/rt").c_str(), 1);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // Both processes create their Runtime after the fork, because a fork carries over just the
  // calling thread and a runtime's threads would be missing in the child.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(30);
    Runtime rt;
    AgentManager other = agent_manager_state_new(rt.agent());
    auto on = rt.run(open_private_session(other, folder, std::nullopt, true));
    // One byte tells the parent how the start went; its read blocks until then, so the session is
    // up before the parent goes on.
    char c = on ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    // The child stays here with its session open until the parent kills it. If the parent fails
    // first, the 30-second alarm ends the child.
    for (;;) ::pause();
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  std::string theirs;
  {
    std::ifstream in(folder + "/session.json");
    // Kept to show later that the refused attempt left the record unchanged, byte for byte.
    theirs.assign(std::istreambuf_iterator<char>(in), {});
  }
  {
    Runtime rt;
    AgentManager mine = agent_manager_state_new(rt.agent());
    // The child still serves this folder, so the second editor is turned away with the general
    // message and stays off.
    auto refused = rt.run(open_private_session(mine, folder, std::nullopt, true));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), kSessionFailed);
    EXPECT_EQ(agent_status_snapshot(mine)["enabled"], false);
    std::ifstream in(folder + "/session.json");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), theirs)
        << "the other editor's record stays";
    EXPECT_TRUE(probe_discovery_record(folder, std::nullopt));
    EXPECT_TRUE(fs::exists(folder + "/session.json")) << "a live server keeps its record";
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(fs::exists(folder + "/session.json")) << "a killed editor leaves its record";
  // The same probe that kept the record of a live server now removes it, because the process
  // behind it is gone.
  ASSERT_TRUE(probe_discovery_record(folder, std::nullopt));
  EXPECT_FALSE(fs::exists(folder + "/session.json"))
      << "start-up removes it once no server answers";
  {
    Runtime rt;
    AgentManager mine = agent_manager_state_new(rt.agent());
    // A full start and a real request show that nothing left by the killed process blocks the
    // folder.
    ASSERT_TRUE(rt.run(open_private_session(mine, folder, std::nullopt, true)));
    auto client = PipeClient::connect(folder, "again");
    ASSERT_TRUE(client) << client.error();
    auto status = client->request("get_status", json::object());
    ASSERT_TRUE(status);
    EXPECT_EQ((*status)["result"]["available"], true);
    (void)rt.run(open_private_session(mine, folder, std::nullopt, false));
  }
  ::close(ready[0]);
  ::close(ready[1]);
  fs::remove_all(root);
}

}  // namespace
}  // namespace pelmar::agent
