// The channel through its real socket: hostile clients, the relay to a recording editor, and the
// switch on and off.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <map>

#include "agent_channel/agent_test_support.h"
#include "agent_channel/editor_context.h"
#include "json_depth.h"

namespace pelmar::agent {
namespace {

using namespace testing;
namespace fs = std::filesystem;
using json = nlohmann::json;

// Reads the file as raw bytes, so a check for line feeds sees exactly what is on disk. A file that
// can't be opened gives an empty string instead of an error.
std::string read_text(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the real channel inside the test process, with a temporary folder for the discovery record
// and another for the course. Member order matters: root is built before the paths derived from
// it, and rt before m, whose state is created from rt.agent(). The channel starts switched off, so
// a test adjusts its timings first and then calls switch_on().
struct AgentChannel : ::testing::Test {
  std::string root = make_temp_dir("chan");
  std::string folder = root + "/local/agent";
  std::string project_dir = root + "/course";
  Runtime rt;
  AgentManager m = agent_manager_state_new(rt.agent());
  RecordingEditor editor;
  // Counts calls of the refused-line writer. It is atomic because the count can rise while the
  // test thread polls it through eventually().
  std::atomic<int> lines{0};
  // Null until the manager reports its admission state, so polling code tests the pointer before
  // it reads total.
  std::shared_ptr<AdmissionState> admission;
  // Read inside the admission callback, so a test that wants the real cool-down sets this before
  // switch_on().
  bool keep_cool_down = false;

  void SetUp() override {
    ::setenv("XDG_RUNTIME_DIR", (root + "/rt").c_str(), 1);
    fs::create_directories(project_dir);
    // Installed before the channel is switched on, so the shortened cool-down is in place before
    // the first client connects.
    m.control->on_admission_state = [this](std::shared_ptr<AdmissionState> s) {
      // Every client of a test comes from this one process; only the cool-down test keeps it.
      if (!keep_cool_down) s->cool_down = std::chrono::milliseconds(0);
      // Shares ownership of the live state, which lets tests watch the number of unauthenticated
      // connections change.
      admission = s;
    };
    hub_set_event_sink(*m.hub, editor.sink());
    set_refused_line_writer([this] { ++lines; });
  }
  // Switches the channel off and gives up the project lease before the folders are deleted. The
  // results are dropped because a test may have switched off already. The line writer captures
  // this fixture, so it is unhooked before the fixture is destroyed.
  void TearDown() override {
    (void)rt.run(open_private_session(m, folder, std::nullopt, false));
    (void)rt.run(run_blocking(rt.pool.get_executor(), [hub = m.hub] {
      return std::make_shared<std::expected<EditorContext, std::string>>(
          hub_change_project_lease(*hub, std::nullopt));
    }));
    set_refused_line_writer(nullptr);
    fs::remove_all(root);
  }

  // Returns the session state as JSON. A failure is recorded with EXPECT, so the test keeps
  // running and gets a null JSON value.
  json switch_on() {
    auto s = rt.run(open_private_session(m, folder, std::nullopt, true));
    EXPECT_TRUE(s) << (s ? "" : s.error());
    return s ? to_sorted_json(*s) : json();
  }
  // Reads the record from disk on each call, so the values follow the current session after an off
  // and on. The result is dereferenced unchecked, so a record has to exist: call this and the two
  // helpers below while the channel is on.
  Discovery discovery() { return *read_discovery(folder); }
  std::string endpoint() { return discovery().endpoint; }
  std::string token() { return discovery().token; }

  // An authenticated raw client.
  std::unique_ptr<RawClient> honest(const std::string& name = "tester") {
    auto c = std::make_unique<RawClient>(endpoint());
    c->send(auth_line(token(), name));
    auto reply = c->frame();
    // The authentication reply is consumed here, so the next frame() a test reads belongs to its
    // own first request.
    EXPECT_TRUE(reply && reply->contains("result")) << (reply ? reply->dump() : "closed");
    return c;
  }

  // The returned context is a snapshot. Its generation goes stale once the lease changes again,
  // and requests that carry it are then refused.
  EditorContext open_project() {
    auto ctx = hub_change_project_lease(*m.hub, project_dir);
    EXPECT_TRUE(ctx) << (ctx ? "" : ctx.error());
    return *ctx;
  }
};

// Reduces a frame to one word for comparison: "closed" when none came, "reply" when there is no
// top-level error, otherwise the error code. A tool failure such as "No course is open in Pelmar."
// sits inside "result", so it counts as "reply" here.
std::string code_of(const std::optional<json>& f) {
  if (!f || !f->contains("error")) return f ? "reply" : "closed";
  return (*f)["error"]["code"].get<std::string>();
}

// Runs `body` in a child process, a client with a process id of its own; its result is the
// exit code.
pid_t in_child(const std::function<int()>& body) {
  // Only the calling thread exists in the child after fork. The child leaves through _exit, so
  // neither the fixture's destructors nor the TearDown that would delete the parent's folders runs
  // there.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(30);  // never outlive a failed test
    ::_exit(body());
  }
  return pid;
}

// Turns a child's end into one number: its exit code, or 128 plus the signal that killed it. A
// child stopped by the alarm in in_child gives 128 + 14 = 142, which can't be mistaken for the
// small codes the bodies return. A failed wait gives -1.
int wait_child(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A token-less client process: keeps `count` silent connections open, opening a new one whenever
// the editor closes one, until `stop` reads the end of the stream.
int hold_silent_connections(const std::string& endpoint, int stop, std::size_t count) {
  std::vector<int> fds;
  // A failed connect adds nothing. The filling loop below simply tries again, while a failed
  // replacement later leaves the process one connection short.
  auto open_one = [&] {
    auto fd = connect_endpoint(endpoint);
    if (fd) fds.push_back(*fd);
  };
  while (fds.size() < count) open_one();
  for (;;) {
    // Rebuilt on each pass because fds changes as connections are replaced. Slot 0 is the stop
    // pipe and the connections start at index 1.
    std::vector<pollfd> polls{{stop, POLLIN, 0}};
    for (int fd : fds) polls.push_back({fd, POLLIN, 0});
    if (::poll(polls.data(), polls.size(), 50) < 0 && errno != EINTR) return 2;
    // Nothing is written to the stop pipe. The parent closes its write end, which poll reports as
    // a hang-up in revents even though only POLLIN was asked for.
    if (polls[0].revents) return 0;
    for (std::size_t i = 1; i < polls.size(); ++i) {
      if (!polls[i].revents) continue;
      char buf[512];
      // Bytes such as a refusal frame are read and thrown away, and the connection stays in the
      // set until a later pass finds the end of the stream. MSG_DONTWAIT keeps one connection from
      // blocking the others.
      if (::recv(polls[i].fd, buf, sizeof buf, MSG_DONTWAIT) > 0) continue;
      ::close(polls[i].fd);
      // Erase before opening the replacement: the kernel may hand the new connection the number
      // just closed, and the search would then face two equal entries. The loop walks polls, a
      // separate vector, so changing fds doesn't disturb it.
      fds.erase(std::find(fds.begin(), fds.end(), polls[i].fd));
      open_one();
    }
  }
}

// The honest client's way in while others flood: retry a refused connection for a while.
std::expected<PipeClient, std::string> connect_patiently(
    const std::string& folder, const std::string& name,
    std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto c = PipeClient::connect(folder, name);
    // The time is checked after an attempt, so at least one is made even with a zero limit, and
    // the last error reaches the caller.
    if (c || std::chrono::steady_clock::now() > end) return c;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Sends up to `total` bytes without a line feed; returns how many the editor took before it
// closed the connection.
std::size_t send_endless_frame(int fd, std::size_t total) {
  // Bounds a blocked send to ten seconds, so a peer that neither reads nor closes ends the loop
  // instead of hanging the test.
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  std::string chunk(1u << 20, 'x');
  std::size_t sent = 0;
  while (sent < total) {
    // The last chunk is cut to what remains of total. MSG_NOSIGNAL turns a write to a closed
    // connection into an error return; without it SIGPIPE would kill the test process.
    ssize_t n = ::send(fd, chunk.data(), std::min(chunk.size(), total - sent), MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  // Counts bytes the kernel accepted, including some the editor may not have read. Callers
  // therefore compare it with a generous bound and not with the exact frame limit.
  return sent;
}

TEST_F(AgentChannel, SwitchingOnAndOff) {
  json first = switch_on();
  EXPECT_EQ(first["enabled"], true);
  std::string record = read_text(folder + "/session.json");
  // The record is a single line without a trailing line feed, and its first 12 characters are the
  // version key and value, so the key order is part of what is checked.
  EXPECT_EQ(record.find('\n'), std::string::npos);
  EXPECT_EQ(record.substr(0, 12), "{\"version\":1");
  struct stat st {};
  ASSERT_EQ(::stat(endpoint().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // The mask drops the file-type bits. What remains must be 0600: read and write for the owner,
  // nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Switching on again changes nothing.
  std::string id = discovery().session_id;
  EXPECT_EQ(switch_on()["enabled"], true);
  EXPECT_EQ(discovery().session_id, id);

  auto off = rt.run(open_private_session(m, folder, std::nullopt, false));
  ASSERT_TRUE(off);
  EXPECT_EQ((*off)["enabled"], false);
  EXPECT_FALSE(fs::exists(folder + "/session.json"));
  EXPECT_FALSE(m.hub->enabled.load());

  // A new session has a new token and id.
  switch_on();
  EXPECT_NE(discovery().session_id, id);
  auto client = PipeClient::connect(folder, "honest");
  ASSERT_TRUE(client) << client.error();
  // The client found the new record through the folder, so a matching id shows that the record and
  // the running session agree. The project is null because this test opens no course.
  EXPECT_EQ(client->auth_result()["sessionId"], discovery().session_id);
  EXPECT_TRUE(client->auth_result()["project"].is_null());

  // A discovery record that is not private refuses the clean-up: switching off says so, and the
  // channel is off all the same.
  client->close();
  ASSERT_TRUE(rt.run(open_private_session(m, folder, std::nullopt, false)));
  // Planted while the channel is off, so the next switch-off meets a record that doesn't belong to
  // a session of its own.
  std::ofstream(folder + "/session.json") << "{}";
  ::chmod((folder + "/session.json").c_str(), 0644);
  auto refused = rt.run(open_private_session(m, folder, std::nullopt, false));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kSessionFailed);
  EXPECT_FALSE(agent_status_snapshot(m)["enabled"].get<bool>());
  EXPECT_TRUE(fs::exists(folder + "/session.json")) << "a record that is not ours stays";
  fs::remove(folder + "/session.json");
}

// Runs a table of bad first frames against the authentication step, with one good frame at the
// size limit among them. Each case uses a fresh connection, because a refusal also closes it.
TEST_F(AgentChannel, HostileClientsBeforeAuthentication) {
  switch_on();
  std::string tok = token();
  std::string upper = tok;
  for (auto& c : upper) c = static_cast<char>(std::toupper(c));
  // Pads a valid authentication line to exactly size bytes, not counting the line feed. The spaces
  // go in just before the closing brace, so the JSON and the token stay correct and length alone
  // decides. A 120-byte line padded to 4096 gets 3976 spaces.
  auto padded = [&](std::size_t size) {
    std::string line = auth_line(tok);
    line.pop_back();
    line.insert(line.size() - 1, std::string(size - line.size(), ' '));
    return line + "\n";
  };
  struct Case {
    const char* name;
    std::string bytes;
    // Shuts down the sending side after the bytes, so the editor sees the end of the stream while
    // the client can still read the refusal.
    bool close_write;
    std::string expect;  // "reply" when authenticated
  } cases[] = {
      {"silent", "", false, "unauthorized"},
      {"4097-byte first frame with the right token", padded(4097), false, "unauthorized"},
      {"4096-byte first frame", padded(4096), false, "reply"},
      {"wrong token", auth_line(std::string(64, '0')), false, "unauthorized"},
      {"upper-case token", auth_line(upper), false, "unauthorized"},
      {"63-character token", auth_line(tok.substr(1)), false, "unauthorized"},
      {"fifth key",
       R"({"version":1,"id":"auth","token":")" + tok +
           R"(","clientName":"c","x":1})"
           "\n",
       false, "unauthorized"},
      {"missing key",
       R"({"version":1,"id":"auth","token":")" + tok +
           R"("})"
           "\n",
       false, "unauthorized"},
      {"duplicate key",
       R"({"version":1,"id":"auth","id":"auth","token":")" + tok +
           R"(","clientName":"c"})"
           "\n",
       false, "unauthorized"},
      {"version 2",
       R"({"version":2,"id":"auth","token":")" + tok +
           R"(","clientName":"c"})"
           "\n",
       false, "unauthorized"},
      {"empty client name", auth_line(tok, ""), false, "unauthorized"},
      {"129-byte client name", auth_line(tok, std::string(129, 'n')), false, "unauthorized"},
      {"empty line", "\n", false, "unauthorized"},
      {"disconnects mid-frame", auth_line(tok).substr(0, 20), true, "unauthorized"},
      {"stops mid-frame, then silent", auth_line(tok).substr(0, 20), false, "unauthorized"},
  };
  // Running total of refusals. Waiting for it after each case ties a missing or extra line to the
  // case that caused it; the accepted 4096-byte frame leaves it unchanged.
  int expected_lines = 0;
  for (const auto& c : cases) {
    RawClient client(endpoint());
    ASSERT_GE(client.fd, 0);
    if (!c.bytes.empty()) client.send(c.bytes);
    if (c.close_write) ::shutdown(client.fd, SHUT_WR);
    auto f = client.frame();
    EXPECT_EQ(code_of(f), c.expect) << c.name;
    if (c.expect == "unauthorized") {
      ++expected_lines;
      EXPECT_EQ((*f)["id"], "auth") << c.name;
      EXPECT_TRUE(client.closed()) << c.name;
    }
    EXPECT_TRUE(eventually([&] { return lines.load() == expected_lines; })) << c.name;
  }

  // A slow writer that sends a byte at a time still meets the deadline.
  RawClient slow(endpoint());
  std::string line = auth_line(tok);
  std::optional<json> got;
  // Waiting in frame(60) paces the bytes and also catches the refusal as soon as it arrives. If
  // each byte renewed the deadline, the whole valid line would get through and end in "reply".
  for (std::size_t i = 0; i < line.size() && !got; ++i) {
    slow.send(line.substr(i, 1));
    got = slow.frame(60);
  }
  EXPECT_EQ(code_of(got), "unauthorized");

  // The channel still serves an honest client.
  auto ok = PipeClient::connect(folder, "after");
  ASSERT_TRUE(ok) << ok.error();
  auto status = ok->request("get_status", json::object());
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["result"]["available"], true);
}

TEST_F(AgentChannel, CoolDownAfterAFailedAuthentication) {
  keep_cool_down = true;
  switch_on();
  {
    // The inner scope closes the failed client. Its slot has to be free again before the next
    // connection, or a refusal could come from the slot count and not from the cool-down.
    RawClient bad(endpoint());
    bad.send(auth_line(std::string(64, '0')));
    EXPECT_EQ(code_of(bad.frame()), "unauthorized");
  }
  ASSERT_TRUE(eventually([&] { return admission && admission->total == 0; }));
  // Refused without a frame while the process cools down; admitted afterwards.
  RawClient refused(endpoint());
  EXPECT_TRUE(refused.closed());
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  auto ok = PipeClient::connect(folder, "later");
  EXPECT_TRUE(ok) << (ok ? "" : ok.error());
}

TEST_F(AgentChannel, HostileRequestsAfterAuthentication) {
  // A ten-minute window keeps a slow machine from starting a new one halfway through the burst
  // below, which would let request 41 pass.
  m.control->protocol_timings.rate_window = std::chrono::minutes(10);
  switch_on();
  auto c = honest();
  // The cases share one connection and run in order, so each refusal must leave it usable. The id
  // is echoed only for requests that pass the field checks; malformed ones get an empty id. The
  // two "dup" rows depend on each other: the first uses the id up, the second is refused for it.
  struct Case {
    std::string line;
    std::string code;
    std::string id;
    std::string message;
  } cases[] = {
      {"\n", "invalid-request", "", "Malformed request."},
      {request_line("a", "get_status", json{{"version", 2}}), "invalid-request", "",
       "Unsupported version or invalid request fields."},
      {R"({"version":1.0,"id":"a","tool":"get_status","args":{}})"
       "\n",
       "invalid-request", "", "Malformed request."},
      {request_line("a", "get_status", json{{"extra", 1}}), "invalid-request", "",
       "Malformed request."},
      {R"({"version":1,"id":"a\u0007","tool":"get_status","args":{}})"
       "\n",
       "invalid-request", "", "Unsupported version or invalid request fields."},
      {R"({"version":1,"id":"a\u0085","tool":"get_status","args":{}})"
       "\n",
       "invalid-request", "", "Unsupported version or invalid request fields."},
      {request_line(std::string(129, 'i'), "get_status"), "invalid-request", "",
       "Unsupported version or invalid request fields."},
      {request_line("dup", "get_status"), "reply", "dup", ""},
      {request_line("dup", "get_status"), "duplicate-or-limit", "dup",
       "Duplicate request id or connection request limit reached."},
  };
  for (const auto& k : cases) {
    ASSERT_TRUE(c->send(k.line));
    auto f = c->frame();
    EXPECT_EQ(code_of(f), k.code) << k.line;
    if (f) EXPECT_EQ((*f)["id"], k.id) << k.line;
    if (f && f->contains("error")) EXPECT_EQ((*f)["error"]["message"], k.message) << k.line;
  }
  EXPECT_EQ(lines.load(), 0) << "none of these writes the standard-error line";

  // 40 requests pass in one window, the 41st is refused, and its id is used up.
  auto rc = honest();
  // Sent as one write, so the 41 requests are already queued while the first replies come back.
  std::string burst;
  for (int i = 1; i <= 41; ++i) burst += request_line("q" + std::to_string(i), "get_status");
  rc->send(burst);
  for (int i = 1; i <= 40; ++i) ASSERT_EQ(code_of(rc->frame()), "reply") << i;
  auto limited = rc->frame();
  EXPECT_EQ(code_of(limited), "rate-limit");
  EXPECT_EQ((*limited)["id"], "q41");
  // The window is still full here, yet the answer is "duplicate-or-limit" and not "rate-limit".
  // The id check therefore comes before the rate check, and a rate-limited request still uses up
  // its id.
  rc->send(request_line("q41", "get_status"));
  EXPECT_EQ(code_of(rc->frame()), "duplicate-or-limit");

  // After 256 ids every request is refused, also with a new id.
  auto ic = honest();
  // A zero window takes the rate limit out of play, so the number of ids decides the outcome.
  m.control->protocol_timings.rate_window = std::chrono::milliseconds(0);
  std::string many;
  // The tool name doesn't matter: an id counts whatever the request's result is. The replies are
  // read only to empty the stream, so that the next frame belongs to "fresh", the 257th id.
  for (int i = 0; i < 256; ++i) many += request_line("n" + std::to_string(i), "nothing");
  ic->send(many);
  for (int i = 0; i < 256; ++i) ic->frame();
  ic->send(request_line("fresh", "get_status"));
  auto over = ic->frame();
  EXPECT_EQ(code_of(over), "duplicate-or-limit");
  EXPECT_EQ((*over)["id"], "fresh");
}

TEST_F(AgentChannel, OversizedAndIncompleteLaterFrames) {
  switch_on();
  // Exactly 16 MiB is read.
  {
    auto c = honest();
    std::string line = request_line("big", "get_status");
    line.pop_back();
    // Spaces before the closing brace bring the line to kFrameLimit bytes. The line feed is added
    // afterwards and doesn't count towards the limit.
    line.insert(line.size() - 1, std::string(kFrameLimit - line.size(), ' '));
    ASSERT_EQ(line.size(), kFrameLimit);
    c->send(line + "\n");
    EXPECT_EQ(code_of(c->frame()), "reply");
  }
  // One byte more is refused as soon as it passes the limit, without a line feed ever sent.
  {
    auto c = honest();
    std::string line(kFrameLimit + 1, ' ');
    c->send(line);
    auto f = c->frame(10000);
    EXPECT_EQ(code_of(f), "invalid-frame");
    // The frame was dropped before a request could be parsed, so there is no id to echo.
    EXPECT_EQ((*f)["id"], "");
    EXPECT_TRUE(c->closed());
  }
  // A frame cut off by the end of the stream.
  {
    auto c = honest();
    c->send("{\"version\":1,");
    ::shutdown(c->fd, SHUT_WR);
    EXPECT_EQ(code_of(c->frame()), "invalid-frame");
  }
  // Two lines: one for the oversized frame and one for the cut-off frame. The frame of exactly the
  // limit adds none.
  EXPECT_TRUE(eventually([&] { return lines.load() == 2; }));
  // Closing while idle writes nothing.
  { auto c = honest(); }
  // Nothing signals that a line was not written, so the test gives the editor a moment and then
  // checks that the count stayed at two.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(lines.load(), 2);
}

TEST_F(AgentChannel, NinthSilentConnectionWaitsForAFreeSlot) {
  // Long enough that all eight are still waiting when the ninth arrives, even on a busy machine.
  m.control->protocol_timings.auth_deadline = std::chrono::seconds(3);
  switch_on();
  std::string ep = endpoint();
  // Holds the children back: each blocks reading one byte, and the parent writes nine bytes when
  // it has seen how many connections were admitted.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> kids;
  // Each child connects, tells whether a frame or a bare close came, via its exit code.
  for (int i = 0; i < 9; ++i) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::alarm(20);  // never outlive a failed test
      auto fd = connect_endpoint(ep);
      if (!fd) ::_exit(3);
      char c;
      (void)!::read(go[0], &c, 1);  // the parent lets go once all are connected
      // Exit code 1 means a frame arrived, 2 a bare close or an error, 3 that connecting failed.
      // The parent tallies the first two.
      char buf[256];
      ssize_t n = ::recv(*fd, buf, sizeof buf, 0);
      ::_exit(n > 0 ? 1 : 2);
    }
    kids.push_back(pid);
    // Let each connection be admitted before the next.
    EXPECT_TRUE(eventually(
        [&] { return admission && admission->total >= std::min<std::size_t>(i + 1, 8); }));
    // The ninth connect succeeds because the kernel queues it, but total stays at 8 and can't show
    // its arrival. The pause gives the editor time to take it wrongly before the count is checked.
    if (i == 8) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(admission->total, 8u) << "the ninth is not taken while eight wait";
  for (int i = 0; i < 9; ++i) (void)!::write(go[1], "x", 1);
  int frames = 0, bare = 0;
  for (pid_t k : kids) {
    int status = 0;
    ::waitpid(k, &status, 0);
    int code = WEXITSTATUS(status);
    frames += code == 1;
    bare += code == 2;
  }
  EXPECT_EQ(frames, 9) << "the ninth waits for a free slot, then meets its own deadline";
  EXPECT_EQ(bare, 0);
  ::close(go[0]);
  ::close(go[1]);
  EXPECT_TRUE(PipeClient::connect(folder, "after"));
}

// Four authenticated clients hold the four permits. The fifth sends the right token and is told
// "busy", which is not a failed login and writes no line.
TEST_F(AgentChannel, FifthAuthenticatedClientIsBusy) {
  switch_on();
  std::vector<std::unique_ptr<RawClient>> four;
  for (int i = 0; i < 4; ++i) four.push_back(honest());
  RawClient fifth(endpoint());
  fifth.send(auth_line(token()));
  auto f = fifth.frame();
  EXPECT_EQ(code_of(f), "busy");
  EXPECT_EQ((*f)["id"], "auth");
  EXPECT_EQ(lines.load(), 0);
  // Destroying the client closes its socket. The editor notices that a little later, so the
  // reconnect below is retried.
  four.pop_back();
  EXPECT_TRUE(eventually([&] { return PipeClient::connect(folder, "again").has_value(); }))
      << "a busy client may reconnect at once";
}

TEST_F(AgentChannel, ForeignUserIsRefusedBeforeReading) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  switch_on();
  // Read before the fork, while the process is still root and can open the private record.
  std::string ep = endpoint(), tok = token();
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // In the child the group is changed before the user, because giving up root first would take
  // away the right to change it. seteuid also moves the file-system user, so that is set back to
  // root afterwards.
  if (pid == 0) {
    ::alarm(20);
    // The peer credentials carry the effective user; the file-system user stays root so the
    // private folder can be reached at all.
    if (::setegid(65534) != 0 || ::seteuid(65534) != 0) ::_exit(3);
    ::setfsuid(0);
    ::setfsgid(0);
    auto fd = connect_endpoint(ep);
    if (!fd) ::_exit(4);
    std::string line = auth_line(tok);
    (void)!::send(*fd, line.data(), line.size(), MSG_NOSIGNAL);
    char buf[256];
    // Exit code 0 is the wanted result, a close without a frame, and 1 means a frame came. Codes 3
    // and 4 mark a failed setup, so they can't pass for a refusal.
    ssize_t n = ::recv(*fd, buf, sizeof buf, 0);
    ::_exit(n > 0 ? 1 : 0);  // a reset counts as a close: our unread bytes were dropped
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "closed without a frame";
  EXPECT_EQ(lines.load(), 0);
  EXPECT_TRUE(PipeClient::connect(folder, "owner"));
}

TEST_F(AgentChannel, RelayToTheEditorAndBack) {
  switch_on();
  auto client = PipeClient::connect(folder, "Claude");
  ASSERT_TRUE(client);
  // Relay failures come back inside "result", with the connection still open, unlike the protocol
  // errors that use a top-level "error".
  auto none = client->request("list_slides", json::object());
  EXPECT_EQ((*none)["result"]["error"], "No course is open in Pelmar.");

  EditorContext ctx = open_project();
  // No thread plays the editor here, so this reply shows that get_status is answered without the
  // relay.
  auto status = client->request("get_status", json::object());
  EXPECT_EQ((*status)["result"], (json{{"available", true},
                                       {"generation", ctx.generation},
                                       {"locked", true},
                                       {"project", *ctx.project},
                                       {"unsaved", false}}));

  // The right project with the previous generation: both have to match, so a client that read the
  // status before a lease change can't act on the newer state.
  auto stale = client->request("list_slides", json::object(), *ctx.project, ctx.generation - 1);
  EXPECT_EQ((*stale)["result"]["error"], "The request does not target the current open course.");
  EXPECT_EQ((*stale)["result"]["hint"],
            "Try: read get_status and send its exact project and generation with this request.");
  auto missing = client->request("list_slides", json::object());
  EXPECT_EQ((*missing)["result"]["error"], "The request does not target the current open course.");

  // The editor answers on another thread.
  std::thread answer([&] {
    auto ev = editor.wait_for("request");
    ASSERT_TRUE(ev);
    // The client numbers its requests. The two list_slides and get_status calls above, then the
    // stale and the missing target, took r1 to r4, so this one is r5.
    EXPECT_EQ((*ev)["requestId"], "r5");
    EXPECT_EQ((*ev)["tool"], "list_slides");
    EXPECT_EQ((*ev)["author"], "assistant:Claude");
    EXPECT_EQ((*ev)["args"], (nlohmann::ordered_json{{"limit", 3}}));
    EXPECT_EQ((*ev)["context"]["generation"], ctx.generation);
    // Collects the keys in the order the event carries them, so the comparison below checks order
    // as well as presence.
    std::vector<std::string> keys;
    for (auto it = ev->begin(); it != ev->end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"kind", "id", "requestId", "tool", "args", "author",
                                              "context", "peer"}));
    // The client runs in this test process: the peer names it.
    EXPECT_EQ((*ev)["peer"]["pid"], static_cast<std::uint32_t>(::getpid()));
    EXPECT_EQ((*ev)["peer"]["program"], "pelmar_tests");
    EXPECT_GT((*ev)["peer"]["startTime"].get<std::uint64_t>(), 0u);
    EXPECT_TRUE(
        hub_deliver_reply(*m.hub, (*ev)["id"], json{{"ok", true}, {"data", {{"z", 1}, {"a", 2}}}}));
    // The first answer settled the request, so a second one for the same id finds nothing pending.
    auto late = hub_deliver_reply(*m.hub, (*ev)["id"], json(nullptr));
    EXPECT_EQ(late.error(), "This editor request is no longer pending");
  });
  auto reply = client->request("list_slides", json{{"limit", 3}}, *ctx.project, ctx.generation);
  answer.join();
  ASSERT_TRUE(reply);
  // The editor sent "z" before "a" and "ok" before "data", but the client sees keys sorted at each
  // level. Comparing the dumped text fixes that order.
  EXPECT_EQ(reply->dump(), R"({"id":"r5","result":{"data":{"a":2,"z":1},"ok":true},"version":1})");
  EXPECT_EQ(editor.count("cancel"), 0u) << "an answered request gets no cancel";
}

// Ends a waiting request in four ways on one connection: lease change, timeout, closing and
// switching off. The events pile up in the recorder, so the number given to wait_for rises with
// each step, from the first request to the fourth.
TEST_F(AgentChannel, WaitingRequestsAreCutOff) {
  switch_on();
  EditorContext ctx = open_project();
  auto client = PipeClient::connect(folder, "c");
  ASSERT_TRUE(client);

  // Re-selecting the open folder renews the lease, raises the generation and cuts the request off.
  std::thread reselect([&] {
    // Waits until the request has reached the editor. Changing the lease earlier would have it
    // refused as stale and never cut off while waiting.
    auto ev = editor.wait_for("request", 1);
    ASSERT_TRUE(ev);
    auto again = hub_change_project_lease(*m.hub, project_dir);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->generation, ctx.generation + 1);
    auto cancel = editor.wait_for("cancel", 1);
    ASSERT_TRUE(cancel);
    EXPECT_EQ((*cancel)["id"], (*ev)["id"]);
  });
  auto cut = client->request("t", json::object(), *ctx.project, ctx.generation);
  reselect.join();
  EXPECT_EQ((*cut)["result"], agent_error_reply("The course or connection changed.",
                                                "Try: read the current course before retrying."));
  // The old generation would now be refused at once, so the following steps need the renewed
  // context.
  ctx = hub_context_snapshot(*m.hub);

  // Without an answer in time: refused, and the editor hears "cancel".
  m.hub->timings.editor_wait = std::chrono::milliseconds(100);
  auto timeout = client->request("t", json::object(), *ctx.project, ctx.generation);
  EXPECT_EQ((*timeout)["result"]["error"], "The editor did not acknowledge the request.");
  auto cancel = editor.wait_for("cancel", 2);
  ASSERT_TRUE(cancel);
  EXPECT_EQ(hub_deliver_reply(*m.hub, (*cancel)["id"], json(nullptr)).error(),
            "This editor request is no longer pending");
  m.hub->timings.editor_wait = std::chrono::seconds(330);

  // Closing cuts a waiting request off and refuses new ones until the close is cancelled.
  std::thread closer([&] {
    ASSERT_TRUE(editor.wait_for("request", 3));
    EXPECT_TRUE(hub_prepare_close(*m.hub));
  });
  auto closing = client->request("t", json::object(), *ctx.project, ctx.generation);
  closer.join();
  EXPECT_EQ((*closing)["result"]["error"], "The app is closing.");
  auto refused = client->request("t", json::object(), *ctx.project, ctx.generation);
  EXPECT_EQ((*refused)["result"]["error"], "The app is closing.");
  // get_status still answers during a close and reports the editor as unavailable, which tells a
  // client why its other requests fail.
  EXPECT_EQ((*client->request("get_status", json::object()))["result"]["available"], false);
  // Needed before the last step, whose request would otherwise be refused for closing and not
  // reach the editor.
  hub_cancel_close(*m.hub);

  // Switching off while a request waits answers it and sends "cancel" first.
  std::thread off([&] {
    ASSERT_TRUE(editor.wait_for("request", 4));
    EXPECT_TRUE(rt.run(open_private_session(m, folder, std::nullopt, false)));
  });
  auto disabled = client->request("t", json::object(), *ctx.project, ctx.generation);
  off.join();
  EXPECT_EQ((*disabled)["result"]["error"], "The course or connection changed.");
  EXPECT_FALSE(fs::exists(folder + "/session.json"));
}

TEST_F(AgentChannel, ClientMisbehaviourWhileWaiting) {
  switch_on();
  EditorContext ctx = open_project();
  json target{{"project", *ctx.project}, {"generation", ctx.generation}};
  // A pipelined second request closes the connection with no reply to either.
  {
    auto c = honest();
    // One write puts both requests in the stream together, so the second is there to be found
    // while the first is being handled.
    c->send(request_line("one", "t", target) + request_line("two", "t", target));
    EXPECT_TRUE(c->closed());
    EXPECT_FALSE(c->frame(100));
  }
  // The buffered second request is seen before the first is forwarded.
  EXPECT_EQ(editor.count("request"), 0u);
  EXPECT_EQ(lines.load(), 0);
  // Closing the socket while the request waits writes the standard-error line and the editor
  // hears "cancel".
  {
    // The scope destroys the client as soon as the editor has the request, so the socket closes
    // while the request is waiting and not before it was forwarded.
    auto c = honest();
    c->send(request_line("three", "t", target));
    ASSERT_TRUE(editor.wait_for("request", 1));
  }
  EXPECT_TRUE(editor.wait_for("cancel", 1));
  EXPECT_TRUE(eventually([&] { return lines.load() == 1; }));

  // A reply past 16 MiB is refused with its id; the next request is served.
  auto c = honest();
  std::thread big([&] {
    auto ev = editor.wait_for("request", 2);
    ASSERT_TRUE(ev);
    // The string alone fills the limit, and its quotes and the reply envelope push it over.
    // Delivery still succeeds for the editor; the size is refused on the way to the client.
    EXPECT_TRUE(hub_deliver_reply(*m.hub, (*ev)["id"], json(std::string(kFrameLimit, 'x'))));
  });
  c->send(request_line("huge", "t", target));
  auto f = c->frame();
  big.join();
  EXPECT_EQ(code_of(f), "reply-too-large");
  EXPECT_EQ((*f)["id"], "huge");
  c->send(request_line("next", "get_status"));
  EXPECT_EQ(code_of(c->frame()), "reply");
  EXPECT_EQ(m.hub->request_permit.available(), 1u) << "every ending gives the permit back";
}

}  // namespace
}  // namespace pelmar::agent

namespace pelmar::agent {
namespace {

using namespace testing;
using json = nlohmann::json;

TEST_F(AgentChannel, DeeplyNestedArgumentsAreRefusedBeforeTheRelay) {
  switch_on();
  EditorContext ctx = open_project();
  auto c = honest("deep");
  // Builds an object holding depth nested arrays. In a request the outer object and args are two
  // levels more, so kMaxJsonDepth - 1 arrays make one level too many and kMaxJsonDepth - 2 land
  // exactly on the bound.
  auto deep_args = [](std::size_t depth) {
    return "{\"a\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  struct Case {
    const char* what;
    std::string args;
  } cases[] = {
      {"100,000 deep (a 200 KB frame)", deep_args(100'000)},
      {"one level past the bound", deep_args(kMaxJsonDepth - 1)},
      {"deep and never closed", "{\"a\":" + std::string(100'000, '[')},
  };
  int n = 0;
  for (const auto& k : cases) {
    // Written as text because the nested arguments must reach the editor exactly as built. Dumping
    // the project through json adds the quotes and escapes its path needs.
    std::string line = R"({"version":1,"id":"d)" + std::to_string(n++) +
                       R"(","tool":"list_slides","project":)" + json(*ctx.project).dump() +
                       R"(,"generation":)" + std::to_string(ctx.generation) + R"(,"args":)" +
                       k.args + "}\n";
    ASSERT_TRUE(c->send(line)) << k.what;
    auto f = c->frame();
    EXPECT_EQ(code_of(f), "invalid-request") << k.what;
    if (f && f->contains("error")) {
      EXPECT_EQ((*f)["error"]["message"], "Malformed request.") << k.what;
    }
    // The id is empty although the line carries one: the frame is refused before its fields are
    // used.
    EXPECT_EQ((*f)["id"], "") << k.what;
  }
  EXPECT_EQ(editor.count("request"), 0u) << "nothing nested too deep reaches the editor";

  // At the bound the request goes through to the editor, and the connection still serves.
  std::thread answer([&] {
    auto ev = editor.wait_for("request");
    ASSERT_TRUE(ev);
    EXPECT_TRUE(hub_deliver_reply(*m.hub, (*ev)["id"], json{{"ok", true}}));
  });
  std::string line = R"({"version":1,"id":"ok","tool":"list_slides","project":)" +
                     json(*ctx.project).dump() + R"(,"generation":)" +
                     std::to_string(ctx.generation) + R"(,"args":)" + deep_args(kMaxJsonDepth - 2) +
                     "}\n";
  ASSERT_TRUE(c->send(line));
  auto ok = c->frame();
  answer.join();
  EXPECT_EQ(code_of(ok), "reply");
  auto other = PipeClient::connect(folder, "other");
  ASSERT_TRUE(other) << other.error();
  EXPECT_TRUE(other->request("get_status", json::object()));
}

TEST_F(AgentChannel, FramesOfTwoGigabytesAreCutOffAtTheLimit) {
  switch_on();
  // The shift is done in size_t because 1 << 31 doesn't fit a 32-bit int. An eighth of this, 256
  // MiB, is the upper bound below; it leaves room for bytes still in socket buffers.
  const std::size_t two_gib = std::size_t{1} << 31;
  {
    RawClient first(endpoint());
    std::size_t sent = send_endless_frame(first.fd, two_gib);
    EXPECT_LT(sent, two_gib / 8) << "refused long before the end of the frame";
    EXPECT_EQ(code_of(first.frame()), "unauthorized");
  }
  {
    auto later = honest();
    std::size_t sent = send_endless_frame(later->fd, two_gib);
    // The later-frame limit applies after login, so more than kFrameLimit bytes must have gone out
    // before the refusal. Before login the small first-frame limit applies, so no such lower bound
    // is checked there.
    EXPECT_GT(sent, kFrameLimit);
    EXPECT_LT(sent, two_gib / 8);
    auto f = later->frame();
    EXPECT_EQ(code_of(f), "invalid-frame");
  }
  auto ok = PipeClient::connect(folder, "after");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_TRUE(ok->request("get_status", json::object()));
}

TEST_F(AgentChannel, ClientsThatStopMidFrameAfterLoginAreCutOff) {
  m.control->protocol_timings.frame_deadline = std::chrono::milliseconds(300);
  switch_on();
  // Together with the three stalled clients this one takes the fourth permit. It sends nothing
  // until the end, to set an idle connection apart from a stalled frame.
  auto idle = honest("idle");
  std::vector<std::unique_ptr<RawClient>> stalled;
  for (int i = 0; i < 3; ++i) {
    stalled.push_back(honest("stalled"));
    // Part of a request with no line feed, which starts a frame and leaves it unfinished.
    ASSERT_TRUE(stalled.back()->send(R"({"version":1,"id":"half","tool":"get_st)"));
  }
  {
    RawClient fifth(endpoint());
    fifth.send(auth_line(token()));
    EXPECT_EQ(code_of(fifth.frame()), "busy") << "all four permits are held meanwhile";
  }
  for (auto& s : stalled) {
    auto f = s->frame();
    EXPECT_EQ(code_of(f), "invalid-frame");
    EXPECT_TRUE(s->closed());
  }
  // One line for each stalled client. The "busy" refusal in between adds none.
  EXPECT_TRUE(eventually([&] { return lines.load() == 3; }));
  // Idle between frames is not a stall: the first client is still served.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  // By now this client has been quiet for longer than the 300 ms frame deadline. It is still
  // served, so the deadline runs while a frame is incomplete and not between frames.
  ASSERT_TRUE(idle->send(request_line("still", "get_status")));
  EXPECT_EQ(code_of(idle->frame()), "reply");
  auto ok = PipeClient::connect(folder, "after");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_TRUE(ok->request("get_status", json::object()));
}

TEST_F(AgentChannel, TenThousandConnectionsFromOneProcess) {
  keep_cool_down = true;
  switch_on();
  std::string ep = endpoint();
  // Two pipes order the processes: the child writes one byte to ready once its connections are
  // open, then waits on stop until the parent closes the write end. The child closes its own copy
  // of that end first, or it would never see the end of the stream.
  int stop[2];
  ASSERT_EQ(::pipe(stop), 0);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t flood = in_child([&] {
    ::close(stop[1]);
    rlimit lim{};
    ::getrlimit(RLIMIT_NOFILE, &lim);
    // Raises the soft limit to at most 12,000, within the hard limit. At least 10,100 is required:
    // 10,000 connections and some room for descriptors inherited from the test process.
    lim.rlim_cur = std::min<rlim_t>(lim.rlim_max, 12'000);
    if (::setrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur < 10'100) return 3;
    std::vector<int> fds;
    while (fds.size() < 10'000) {
      auto fd = connect_endpoint(ep);
      if (!fd) return 4;
      fds.push_back(*fd);
    }
    (void)!::write(ready[1], "x", 1);
    char c;
    (void)!::read(stop[0], &c, 1);
    return 0;
  });
  ::close(stop[0]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1) << "the flood opened its 10,000 connections";
  // A single attempt without retries, made while the 10,000 connections are still open.
  auto ok = PipeClient::connect(folder, "honest");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_TRUE(ok->request("get_status", json::object()));
  ::close(stop[1]);
  ::close(ready[0]);
  ::close(ready[1]);
  // Zero means the child held its connections until it was released. Code 3 is a descriptor limit
  // that is too low, 4 a connection that could not be opened.
  EXPECT_EQ(wait_child(flood), 0);
}

TEST_F(AgentChannel, TwelveTokenlessProcessesHoldingTwoConnectionsEach) {
  keep_cool_down = true;
  switch_on();
  std::string ep = endpoint();
  int stop[2];
  ASSERT_EQ(::pipe(stop), 0);
  std::vector<pid_t> kids;
  for (int i = 0; i < 12; ++i)
    kids.push_back(in_child([&] {
      ::close(stop[1]);
      return hold_silent_connections(ep, stop[0], 2);
    }));
  ::close(stop[0]);
  // Twelve processes with two connections each ask for 24 slots. The rounds start only once the
  // login slots are full, so the honest client really has to compete for one.
  EXPECT_TRUE(eventually([&] { return admission && admission->total == kMaxUnauthenticated; }))
      << "the flood fills every login slot";
  int served = 0;
  for (int round = 0; round < 5; ++round) {
    // A retry is expected here, since the flood may hold every slot at the moment of an attempt. A
    // slot comes free when a silent connection meets its deadline.
    auto ok = connect_patiently(folder, "honest");
    if (ok && ok->request("get_status", json::object())) ++served;
  }
  EXPECT_EQ(served, 5) << "an honest client still gets in";
  ::close(stop[1]);
  for (pid_t k : kids) EXPECT_EQ(wait_child(k), 0);
}

TEST_F(AgentChannel, ValidFramesAtAHighRate) {
  switch_on();
  auto fast = honest("fast");
  std::string burst;
  for (int i = 0; i < 300; ++i) burst += request_line("r" + std::to_string(i), "get_status");
  ASSERT_TRUE(fast->send(burst));
  std::map<std::string, int> codes;
  for (int i = 0; i < 300; ++i) {
    auto f = fast->frame();
    ASSERT_TRUE(f) << "every request is answered, request " << i;
    ++codes[code_of(f)];
    if (i < 40) {
      EXPECT_EQ(code_of(f), "reply") << "the first 40 always pass, request " << i;
    }
    if (i >= 256) {
      EXPECT_EQ(code_of(f), "duplicate-or-limit") << i;
    }
  }
  // The first 256 ids are judged by the rate limit, so they split between the two codes in a way
  // that depends on timing. The other 300 - 256 = 44 are past the id limit, whatever the timing.
  EXPECT_EQ(codes["reply"] + codes["rate-limit"], 256);
  EXPECT_GE(codes["rate-limit"], 1) << "300 requests in one write cannot all pass in one second";
  EXPECT_EQ(codes["duplicate-or-limit"], 44);
  // Meanwhile another client is served as usual.
  auto other = PipeClient::connect(folder, "other");
  ASSERT_TRUE(other) << other.error();
  EXPECT_TRUE(other->request("get_status", json::object()));
}

TEST_F(AgentChannel, AcceptSurvivesExhaustedDescriptors) {
  switch_on();
  {
    // The accept loop is running (and holds its descriptors) before they run out.
    auto first = PipeClient::connect(folder, "first");
    ASSERT_TRUE(first) << first.error();
  }
  // Taken now because reading the record opens a file, which fails once the descriptors are used
  // up.
  std::string ep = endpoint();
  std::string tok = token();
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // Take every descriptor this process may still open, so the editor's accept fails.
  std::size_t open_now = 0;
  for (auto& e : fs::directory_iterator("/proc/self/fd")) {
    (void)e;
    ++open_now;
  }
  rlimit low = saved;
  // Lowering the limit to slightly above the current use keeps the hoard small: about 64
  // descriptors exhaust the process, however high the original limit was.
  low.rlim_cur = open_now + 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> hoard;
  for (;;) {
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) break;
    hoard.push_back(fd);
  }
  // The loop leaves straight after the failed open, so errno still tells whether the limit was the
  // reason.
  ASSERT_EQ(errno, EMFILE);
  // A client process connects meanwhile; its connection waits in the socket's queue until the
  // editor can take it, then authenticates and asks for the status.
  pid_t client = in_child([&] {
    // The child inherits the hoard and the low limit. Closing its copies frees descriptors there
    // and leaves the parent's exhausted, so the editor still can't accept.
    for (int fd : hoard) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    RawClient c(ep);
    if (c.fd < 0) return 3;
    c.send(auth_line(tok, "queued"));
    auto reply = c.frame(10'000);
    if (!reply || !reply->contains("result")) return 4;
    c.send(request_line("s", "get_status"));
    auto status = c.frame(10'000);
    return status && status->contains("result") ? 0 : 5;
  });
  ASSERT_GT(client, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // accept fails over and over
  // Gives the descriptors back to the editor, whose accept loop must recover by itself; the
  // channel isn't switched on again.
  for (int fd : hoard) ::close(fd);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(wait_child(client), 0) << "the queued client is served once descriptors are free";
  auto ok = PipeClient::connect(folder, "after");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_TRUE(ok->request("get_status", json::object()));
  EXPECT_TRUE(agent_status_snapshot(m)["enabled"].get<bool>()) << "the channel is still on";
}

// Checks how long the accept loop waits after an error. A connection that was aborted or
// interrupted gets the fixed short pause, even with an earlier backoff of 40 ms. Other errors
// start at kAcceptBackoffStart and double, 10 ms to 20 ms, and 800 ms gives kAcceptBackoffMax
// instead of 1600.
TEST(AgentAccept, PausesAfterAcceptErrors) {
  struct Case {
    const char* what;
    asio::error_code ec;
    std::chrono::milliseconds backoff_before;
    std::chrono::milliseconds pause;
  } cases[] = {
      {"client left", asio::error::connection_aborted, std::chrono::milliseconds(0),
       kClientLeftPause},
      {"interrupted", asio::error::interrupted, std::chrono::milliseconds(40), kClientLeftPause},
      {"too many open files", asio::error::no_descriptors, std::chrono::milliseconds(0),
       kAcceptBackoffStart},
      {"out of buffers, again", asio::error::no_buffer_space, std::chrono::milliseconds(10),
       std::chrono::milliseconds(20)},
      {"out of memory, long", asio::error::no_memory, std::chrono::milliseconds(800),
       kAcceptBackoffMax},
      {"anything else", asio::error::bad_descriptor, std::chrono::milliseconds(0),
       kAcceptBackoffStart},
  };
  for (const auto& c : cases) {
    // A copy, so the call works on its own variable and the table row stays as written.
    auto backoff = c.backoff_before;
    EXPECT_EQ(accept_pause(c.ec, backoff), c.pause) << c.what;
  }
}

}  // namespace
}  // namespace pelmar::agent
