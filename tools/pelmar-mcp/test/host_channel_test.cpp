// pelmar-mcp against the host's real assistant channel (socket, admission, protocol and relay),
// with a scripted editor window answering the relayed requests.
#include "host_fixture.h"

namespace pelmar::mcp::testing {
namespace {

namespace fs = std::filesystem;
using agent::testing::Runtime;
using nlohmann::json;

// Follows one call both ways through the channel, first with the fixture's usual answer and then
// with a scripted refusal, to show that each keeps its content on the way back.
TEST_F(HostChannelTest, ACallReachesTheEditorAndItsAnswerComesBack) {
  auto s = server();
  auto init = s->initialize("Claude Code");
  ASSERT_TRUE(init);
  auto r = s->call(1, "get_outline", {{"depth", 1}});
  ASSERT_TRUE(r);
  auto request = editor.wait_for("request");
  ASSERT_TRUE(request);
  EXPECT_EQ((*request)["tool"], "get_outline");
  EXPECT_EQ((*request)["args"], (json{{"depth", 1}}));
  EXPECT_EQ((*request)["author"], "assistant:Claude Code");
  // The project is sent as a canonical path, so the expected value is resolved too; a temporary
  // folder reached through a link would otherwise not match.
  EXPECT_EQ((*request)["context"]["project"], fs::canonical(course).string());
  // A success has no isError key at all, rather than one set to false.
  EXPECT_FALSE(r->contains("isError"));
  EXPECT_EQ((*r)["structuredContent"]["summary"], "Read the outline.");
  // The text opens with the summary and the JSON of the result follows, hence starts_with and not
  // equality.
  EXPECT_TRUE((*r)["content"][0]["text"].get<std::string>().starts_with("Read the outline."));

  // The editor's refusal: isError, its sentence, hint and code kept.
  editor.answer = [](const json&) {
    return json{{"code", "consent-denied"},
                {"error", "Access denied by the user for assistant \"Claude Code\"."},
                {"hint", "Try: ask the user to reopen Pelmar."},
                {"ok", false}};
  };
  r = s->call(2, "add_slide", json::object());
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["isError"], true);
  EXPECT_EQ((*r)["structuredContent"]["code"], "consent-denied");
  auto text = (*r)["content"][0]["text"].get<std::string>();
  EXPECT_NE(text.find("Access denied by the user"), std::string::npos);
  EXPECT_NE(text.find("Try: ask the user to reopen Pelmar."), std::string::npos);
}

// The client's name ends up in the author field of each request, so it has to arrive short and
// free of control characters.
TEST_F(HostChannelTest, TheAuthorNameIsCleanedAndCut) {
  // The name starts with U+202E, the right-to-left override. The literal is split after \xAE
  // because the E of Evil would otherwise be read as one more hex digit.
  std::string hostile =
      "\xE2\x80\xAE"
      "Evil\x01\x1b[31m" +
      std::string(10000, 'x');
  auto s = server();
  ASSERT_TRUE(s->initialize(hostile));
  ASSERT_TRUE(s->call(1, "get_outline", json::object()));
  auto author = (*editor.wait_for("request"))["author"].get<std::string>();
  // The override leaves nothing behind, while \x01 and the escape character each become a space,
  // which gives the two spaces before "[31m".
  EXPECT_TRUE(author.starts_with("assistant:Evil  [31mxxx")) << author;
  // The cut is at 128 bytes without the prefix: 10 for "Evil  [31m" and 118 of the 10000 x's.
  EXPECT_EQ(author.size(), std::string("assistant:").size() + 128);

  // --author wins over the client's own name; tool arguments never set it.
  auto named = server({"--root", projects, "--author", "Codex"});
  ASSERT_TRUE(named->initialize("Claude Code"));
  ASSERT_TRUE(named->call(1, "get_outline", {{"author", "Mallory"}}));
  // The scripted editor serves both servers and keeps counting, so the second server's call is
  // request 2.
  EXPECT_EQ((*editor.wait_for("request", 2))["author"], "assistant:Codex");
}

// Covers both forms a file can take in the relayed arguments: base64 for an image and plain text
// for a CSV.
TEST_F(HostChannelTest, FilePathStandsInForTheBytes) {
  std::string image = projects + "/pic.png";
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // server reads it.
  std::ofstream(image) << std::string("\x89PNG\r\n\x1a\n", 8) << "abc";
  auto s = server();
  ASSERT_TRUE(s->initialize());
  auto r =
      s->call(1, "insert_image", {{"slideId", "s1"}, {"filePath", image}, {"decorative", true}});
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->contains("isError")) << r->dump();
  auto args = (*editor.wait_for("request"))["args"];
  // The 8 signature bytes and "abc" make 11 bytes: three full groups, then "bc" as "YmM=", 16
  // characters in all.
  EXPECT_EQ(args["base64"], "iVBORw0KGgphYmM=");
  EXPECT_FALSE(args.contains("filePath"));

  // A CSV text from the working folder (the server runs in `root`).
  std::ofstream(root + "/vars.csv") << "name,value\nscore,1\n";
  // A relative path is resolved against the server's working folder, not against the projects
  // folder.
  ASSERT_TRUE(s->call(2, "import_variables_csv", {{"filePath", "vars.csv"}}));
  EXPECT_EQ((*editor.wait_for("request", 2))["args"]["text"], "name,value\nscore,1\n");
}

// Each path here breaks one rule of the file read, and the editor must see none of the calls.
TEST_F(HostChannelTest, FilePathsThatAreNotPlainFilesUnderTheFoldersAreRefused) {
  fs::create_directories(projects + "/real");
  std::ofstream(projects + "/real/a.png") << "x";
  // Lies beside root, outside the allowed folders. The process id keeps parallel runs apart, and
  // the test removes the file itself at the end.
  std::ofstream(root + "/../outside-" + std::to_string(::getpid()) + ".png") << "x";
  fs::create_directory_symlink(projects + "/real", projects + "/linked");
  fs::create_symlink(projects + "/real/a.png", projects + "/a-link.png");
  ::mkfifo((projects + "/fifo.png").c_str(), 0600);
  // A folder with an image's name: the extension must not decide what counts as a file.
  fs::create_directories(projects + "/folder.png");
  { std::ofstream big(projects + "/big.png"); }
  // Sets the size without writing data, so on file systems with sparse files the 2 GiB take almost
  // no space. The file must exist first, which the stream above sees to.
  fs::resize_file(projects + "/big.png", 2ull * 1024 * 1024 * 1024);
  std::ofstream(projects + "/name-\xff.png") << "x";
  struct Case {
    std::string path;
    const char* code;
  };
  // The first path leads to a real file inside the folder and is refused for its ".." alone. The
  // outside file is therefore spelled through parent_path(), without "..", so that its refusal
  // comes from the folder check. big.png is a plain file in an allowed place, so its size is the
  // one thing wrong with it.
  std::vector<Case> cases{
      {projects + "/real/../real/a.png", "path-refused"},
      {projects + "/linked/a.png", "path-refused"},
      {projects + "/a-link.png", "path-refused"},
      {projects + "/fifo.png", "path-refused"},
      {projects + "/folder.png", "path-refused"},
      {"/proc/self/mem", "path-refused"},
      {"/dev/zero", "path-refused"},
      {fs::path(root).parent_path().string() + "/outside-" + std::to_string(::getpid()) + ".png",
       "path-refused"},
      {projects + "/big.png", "too-large"},
  };
  auto s = server();
  ASSERT_TRUE(s->initialize());
  int id = 1;
  for (auto& c : cases) {
    auto r = s->call(id++, "insert_image",
                     {{"slideId", "s1"}, {"filePath", c.path}, {"decorative", true}});
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ((*r)["isError"], true) << c.path;
    EXPECT_EQ((*r)["structuredContent"]["code"], c.code) << c.path;
  }
  // A name that is not UTF-8 cannot even be written in JSON: it arrives replaced, and is refused.
  auto r = s->call(
      id++, "insert_image",
      {{"slideId", "s1"}, {"filePath", projects + "/name-\xef\xbf\xbd.png"}, {"decorative", true}});
  EXPECT_EQ((*r)["structuredContent"]["code"], "path-refused");
  // Counted after all the cases, so one relayed call among them would fail the test.
  EXPECT_EQ(editor.count("request"), 0u) << "nothing was sent";
  fs::remove(fs::path(root).parent_path() / ("outside-" + std::to_string(::getpid()) + ".png"));
}

// Builds one folder for each rule of the walk, then compares the full set of names, so a course
// listed wrongly fails the test just as a missing one does.
TEST_F(HostChannelTest, ListProjectsWalksTheRootsSafely) {
  make_course(projects + "/a/b/Deep");                     // three levels: listed
  make_course(projects + "/a/b/c/TooDeep");                // four: not
  make_course(projects + "/.hidden/Secret");               // hidden: not
  make_course(projects + "/Old", "Old.course");            // the older course file
  fs::create_directories(projects + "/Fake/Fake.pelmar");  // a course file that is a folder
  std::ofstream(projects + "/Fake/course.zoz.json") << "{}";
  fs::create_directory_symlink(course, projects + "/Alias");  // a link to a course: not followed
  // A link back to the top of the tree; a walk that followed it would meet the same courses again.
  fs::create_directory_symlink(projects, projects + "/a/loop");
  make_course(projects + "/Held");
  // The lock is a link to a target this test never creates. It must not count as a holder, so Held
  // is expected with inUse false.
  fs::create_symlink(root + "/lock-target", projects + "/Held/.dunmarrow.lock");
  make_course(projects + "/Busy");
  // A live lock of another process of this user.
  pid_t holder = ::fork();
  if (holder == 0) {
    ::sleep(30);
    ::_exit(0);
  }
  // Names the forked child, a living process that is neither the server nor the editor, so Busy
  // must show as in use.
  std::ofstream(projects + "/Busy/.dunmarrow.lock")
      << R"({"pid":)" << holder
      << R"(,"hostname":"h","startedAt":"2026-01-01T00:00:00Z","heartbeatAt":"2026-01-01T00:00:00Z"})"
      << "\n";

  auto s = server();
  ASSERT_TRUE(s->initialize());
  auto r = s->call(1, "list_projects", json::object());
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  // The child is killed and reaped before this check, because a failing ASSERT returns from the
  // test at once and would leave it running.
  ASSERT_TRUE(r);
  auto data = (*r)["structuredContent"]["data"];
  // Keyed by name, so the checks below do not depend on the order of the listing.
  std::map<std::string, json> by_name;
  for (auto& p : data["projects"]) by_name[p["name"]] = p;
  std::set<std::string> names;
  for (auto& [n, p] : by_name) names.insert(n);
  // Safety is the fixture's own course, the one open in the editor; the other four are made above.
  EXPECT_EQ(names, (std::set<std::string>{"Busy", "Deep", "Held", "Old", "Safety"}));
  std::string canon = fs::canonical(projects).string();
  EXPECT_EQ(by_name["Safety"]["open"], true);
  EXPECT_EQ(by_name["Safety"]["courseFile"], canon + "/Safety/Safety.pelmar");
  EXPECT_EQ(by_name["Deep"]["open"], false);
  EXPECT_EQ(by_name["Old"]["courseFile"], canon + "/Old/Old.course");
  EXPECT_EQ(by_name["Busy"]["inUse"], true);
  EXPECT_EQ(by_name["Held"]["inUse"], false);
  EXPECT_EQ(by_name["Safety"]["inUse"], false) << "the editor's own lease is not another holder";
  EXPECT_EQ(data["roots"], (json{canon}));
  // The version is joined to the build id with a plus sign.
  EXPECT_TRUE(data["server"]["version"].get<std::string>().find('+') != std::string::npos);
}

// 1100 courses against a limit of 1000. They sit two levels below the root, within the depth the
// walk covers, so the count is what ends the list.
TEST_F(HostChannelTest, ListProjectsStopsAtItsLimit) {
  for (int i = 0; i < 1100; ++i) make_course(projects + "/many/c" + std::to_string(i));
  auto s = server();
  ASSERT_TRUE(s->initialize());
  auto r = s->call(1, "list_projects", json::object());
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["structuredContent"]["data"]["projects"].size(), 1000u);
  EXPECT_EQ((*r)["structuredContent"]["data"]["truncated"], true);
}

// Another course is refused while one is open. Naming the open course again succeeds without
// starting anything, even when the path is that of its course file.
TEST_F(HostChannelTest, OpenProjectNeverReplacesTheOpenCourse) {
  make_course(projects + "/Other");
  auto s = server();
  ASSERT_TRUE(s->initialize());
  auto r = s->call(1, "open_project", {{"project", projects + "/Other"}});
  EXPECT_EQ((*r)["structuredContent"]["code"], "course-open");
  r = s->call(2, "open_project", {{"project", course + "/Safety.pelmar"}});
  EXPECT_FALSE(r->contains("isError")) << r->dump();
  EXPECT_EQ((*r)["structuredContent"]["data"]["started"], false);
  // A path with "..", the projects folder itself, and a folder outside it.
  for (auto bad : {projects + "/../projects/Other", projects, root + "/elsewhere"}) {
    r = s->call(3, "open_project", {{"project", bad}});
    EXPECT_EQ((*r)["structuredContent"]["code"], "path-refused") << bad;
  }
  // Asked of the host directly, after all the attempts, to show that the open course has not
  // changed.
  EXPECT_EQ(agent::hub_context_snapshot(*m.hub).project, fs::canonical(course).string());
}

// One server process lives through both switches: it reports not-connected while assistants are
// off and connects again on the next call, with no second initialize.
TEST_F(HostChannelTest, AssistantsSwitchedOffAndOnBetweenCalls) {
  auto s = server();
  ASSERT_TRUE(s->initialize());
  ASSERT_FALSE(s->call(1, "get_outline", json::object())->contains("isError"));
  ASSERT_TRUE(rt->run(agent::open_private_session(m, channel, std::nullopt, false)));
  auto off = s->call(2, "get_outline", json::object());
  EXPECT_EQ((*off)["structuredContent"]["code"], "not-connected");
  ASSERT_TRUE(rt->run(agent::open_private_session(m, channel, std::nullopt, true)));
  auto on = s->call(3, "get_outline", json::object());
  EXPECT_FALSE(on->contains("isError")) << on->dump();
}

// With the project lease given up, the refusal text must point to list_projects, so the assistant
// knows how to go on.
TEST_F(HostChannelTest, NoCourseOpen) {
  ASSERT_TRUE(agent::hub_change_project_lease(*m.hub, std::nullopt));
  auto s = server();
  ASSERT_TRUE(s->initialize());
  auto r = s->call(1, "get_outline", json::object());
  EXPECT_EQ((*r)["structuredContent"]["code"], "no-course");
  EXPECT_NE((*r)["content"][0]["text"].get<std::string>().find("list_projects"), std::string::npos);
}

TEST_F(HostChannelTest, ProgressWhileWaitingThenCancelCutsTheRequestOff) {
  // No answer at all keeps the request pending, which leaves time for a progress message and then
  // the cancel.
  editor.answer = [](const json&) { return std::nullopt; };
  auto s = server();
  ASSERT_TRUE(s->initialize());
  // Sent by hand because call() waits for the answer, which never comes here, and because the
  // progress token has to go in _meta.
  s->send({{"jsonrpc", "2.0"},
           {"id", 7},
           {"method", "tools/call"},
           {"params",
            {{"name", "add_slide"},
             {"arguments", json::object()},
             {"_meta", {{"progressToken", "p7"}}}}}});
  ASSERT_TRUE(editor.wait_for("request"));
  auto progress = s->message(15000);
  ASSERT_TRUE(progress);
  EXPECT_EQ((*progress)["method"], "notifications/progress");
  EXPECT_EQ((*progress)["params"]["progressToken"], "p7");
  // requestId repeats the JSON-RPC id of the call, 7. The notification itself has no id, so no
  // reply to it is due.
  s->send(
      {{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", {{"requestId", 7}}}});
  auto cancel = editor.wait_for("cancel");
  ASSERT_TRUE(cancel) << "closing the connection cut the request off in the editor";
  // The cancel must carry the id under which the editor got the request; that is compared with the
  // request itself, not with the client's 7.
  EXPECT_EQ((*cancel)["id"], (*editor.wait_for("request"))["id"]);
  // The cancelled call gets no answer; the next call reconnects.
  editor.answer = [](const json&) { return json{{"ok", true}, {"summary", "ok"}}; };
  // Needs the new answer set above, or this call would stay pending like the first.
  auto next = s->call(8, "get_outline", json::object());
  ASSERT_TRUE(next);
  EXPECT_FALSE(next->contains("isError"));
  // A message without an id yields null, which differs from 7, so the check fails only on a late
  // answer to the cancelled call.
  for (auto& n : s->notifications) EXPECT_NE(n.value("id", json()), json(7));
  // End of input is the server's signal to stop, and a cancelled call must not keep it from
  // exiting with 0.
  s->close_input();
  EXPECT_EQ(s->wait_exit(), 0);
}

}  // namespace
}  // namespace pelmar::mcp::testing
