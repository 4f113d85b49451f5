// The relay against a scripted socket peer that speaks the host's frames exactly.
#include "relay.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "scripted_peer.h"

namespace pelmar::mcp::testing {
namespace {

// Drives one Relay against a ScriptedPeer and checks the outcome from both ends: the result or
// error code the caller gets, and the frames and connections the peer saw. Tests replace
// peer.script to control a whole connection, or peer.answer to control single replies. A new
// script takes effect at the next accepted connection, which is why some tests call disconnect()
// first. FakeClock lets long waits pass in virtual time. The relay is declared last, so it is
// destroyed before the peer, clock and control.
struct RelayTest : ::testing::Test {
  ScriptedPeer peer;
  FakeClock clock;
  CallControl control;
  std::unique_ptr<Relay> relay =
      std::make_unique<Relay>(peer.channel, peer.runtime, "Claude", clock, RelayTimings{});
};

TEST_F(RelayTest, HandshakeThenEachCallTargetsTheStatusItRead) {
  auto r = relay->call("get_outline", {{"depth", 1}}, false, control);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ((*r)["data"]["tool"], "get_outline");
  std::lock_guard lock(peer.mutex);
  // Authentication, the status query, then the call itself.
  ASSERT_EQ(peer.frames.size(), 3u);
  EXPECT_EQ(
      peer.frames[0].second,
      (json{{"clientName", "Claude"}, {"id", "auth"}, {"token", peer.token}, {"version", 1}}));
  EXPECT_EQ(peer.frames[1].second["tool"], "get_status");
  const auto& call = peer.frames[2].second;
  EXPECT_EQ(call["args"], (json{{"depth", 1}}));
  // Project and generation are the defaults of status_result(), which shows that the call carries
  // what the status reply said.
  EXPECT_EQ(call["project"], "/courses/a");
  EXPECT_EQ(call["generation"], 7);
  EXPECT_EQ(call["version"], 1);
}

TEST_F(RelayTest, IdsStayUniqueAndTheConnectionIsRenewedBeforeThe256th) {
  // Each call sends get_status and then find, so 150 calls make 300 requests, more than one
  // connection may carry.
  for (int i = 0; i < 150; ++i) ASSERT_TRUE(relay->call("find", json::object(), false, control));
  std::lock_guard lock(peer.mutex);
  std::map<int, std::set<std::string>> ids;
  std::map<int, int> counts;
  for (auto& [conn, f] : peer.frames) {
    // The handshake uses the same id on each connection and is not one of the counted requests.
    if (f["id"] == "auth") continue;
    EXPECT_TRUE(ids[conn].insert(f["id"].get<std::string>()).second) << "id reused";
    ++counts[conn];
  }
  EXPECT_EQ(peer.connections.load(), 2) << "300 requests need a second connection";
  for (auto& [conn, n] : counts) EXPECT_LE(n, 255);
}

TEST_F(RelayTest, PacingKeepsEverySecondAtFortyRequests) {
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(relay->call("find", json::object(), false, control));
  // 60 requests on a clock that does not move by itself: the relay waited for the window twice.
  EXPECT_GE(clock.slept, Millis(1000));
  // Pacing delays requests but loses none.
  EXPECT_EQ(peer.requests("find").size(), 30u);
}

TEST_F(RelayTest, UnauthorizedRereadsTheRecordOnceAndRetries) {
  peer.script = [this](Conn& c) {
    if (c.index == 0) {
      c.frame();
      peer.token = std::string(64, 'c');  // the editor switched assistants off and on
      // The new record must be on disk before the refusal goes out, because the relay rereads it
      // as soon as it sees unauthorized.
      peer.write_session();
      c.send(error_frame("auth", "unauthorized", "Local channel authentication failed."));
      return;
    }
    peer.editor(c);
  };
  ASSERT_TRUE(relay->call("find", json::object(), false, control));
  EXPECT_EQ(peer.connections.load(), 2);

  // A token that stays wrong is not tried a third time.
  peer.script = [](Conn& c) {
    c.frame();
    c.send(error_frame("auth", "unauthorized", "Local channel authentication failed."));
  };
  // Drops the authenticated connection, so the next call has to shake hands again and meets the
  // new script.
  relay->disconnect();
  auto r = relay->call("find", json::object(), false, control);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "not-connected");
  // Two connections from the first half, plus one attempt and one retry here.
  EXPECT_EQ(peer.connections.load(), 4);
}

TEST_F(RelayTest, BusyIsRetriedWithBackoffForFiveSeconds) {
  peer.script = [this](Conn& c) {
    // Connections 0 to 5 are refused and the seventh is served, so the six backoff waits together
    // must fit in five seconds.
    if (c.index < 6) {
      c.frame();
      c.send(error_frame("auth", "busy", "The app has four authenticated connections in use."));
      return;
    }
    peer.editor(c);
  };
  ASSERT_TRUE(relay->call("find", json::object(), false, control));
  EXPECT_EQ(peer.connections.load(), 7);
  EXPECT_LE(clock.slept, Millis(5000));

  peer.script = [](Conn& c) {
    c.frame();
    c.send(error_frame("auth", "busy", "The app has four authenticated connections in use."));
  };
  relay->disconnect();
  // Cleared so that the second half measures only its own backoff.
  clock.slept = Millis(0);
  auto r = relay->call("find", json::object(), false, control);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "busy");
  // The waits add up to exactly the five-second allowance before busy is reported.
  EXPECT_EQ(clock.slept, Millis(5000));
}

TEST_F(RelayTest, ASilentEditorTimesOutAfter340SecondsWithProgressMeanwhile) {
  // An idle wait now costs at most 20 ms of real time instead of 2 s, so the virtual 340 s pass
  // quickly.
  clock.real_slice = Millis(20);
  std::atomic<bool> closed{false};
  peer.script = [&](Conn& c) {
    if (!peer.authenticate(c)) return;
    auto status = c.frame();
    // This script replaces editor(), so it has to answer the status query itself before the real
    // request will come.
    c.send({{"id", (*status)["id"]}, {"result", peer.status}, {"version", 1}});
    c.frame();  // the request, never answered
    closed = c.closed_by_client(20000);
  };
  int ticks = 0;
  control.progress = [&] { ++ticks; };
  auto start = clock.now();
  auto r = relay->call("add_slide", json::object(), true, control);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "timeout");
  EXPECT_EQ(clock.now() - start, Millis(340'000));
  // Ticks at 10, 20 and so on up to 330 s make 33; at 340 s the call times out instead.
  EXPECT_EQ(ticks, 33) << "one every 10 s while it waited";
  EXPECT_TRUE(eventually_true(closed)) << "the connection is not kept after a timeout";
}

TEST_F(RelayTest, CancellingACallClosesTheConnection) {
  std::atomic<bool> closed{false};
  std::atomic<bool> waiting{false};
  peer.script = [&](Conn& c) {
    if (!peer.authenticate(c)) return;
    auto status = c.frame();
    c.send({{"id", (*status)["id"]}, {"result", peer.status}, {"version", 1}});
    c.frame();
    // Set only after the request has been read, so the cancel lands while the relay is waiting for
    // the reply.
    waiting = true;
    closed = c.closed_by_client(10000);
  };
  std::thread canceller([&] {
    while (!waiting) std::this_thread::sleep_for(Millis(5));
    // The flag goes up before the interrupt, so a call woken by it already finds itself cancelled.
    control.cancelled = true;
    relay->interrupt();
  });
  auto r = relay->call("add_slide", json::object(), true, control);
  // Joined before the first ASSERT, which may return from the test; destroying a thread that is
  // still joinable ends the program.
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "cancelled");
  EXPECT_TRUE(eventually_true(closed));
}

TEST_F(RelayTest, FramesOverTheLimitAreNeverSent) {
  // The payload alone fills the limit, so the JSON around it puts the frame over.
  json args{{"base64", std::string(kFrameLimit, 'A')}};
  auto r = relay->call("insert_image", args, true, control);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "too-large");
  EXPECT_TRUE(peer.requests("insert_image").empty());
  // Just under the limit goes through.
  json fits{{"base64", std::string(kFrameLimit - 5000, 'A')}};
  EXPECT_TRUE(relay->call("insert_image", fits, true, control));
}

TEST_F(RelayTest, RepliesOverTheLimitAndTheHostsOwnRefusal) {
  peer.answer = [](const json& r) {
    if (r["tool"] == "find")
      return json{{"ok", true}, {"data", std::string(kFrameLimit + 10, 'x')}};
    return json{{"ok", true}};
  };
  auto r = relay->call("find", json::object(), false, control);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "too-large");

  peer.script = [this](Conn& c) {
    if (!peer.authenticate(c)) return;
    while (auto f = c.next(peer.stop)) {
      if ((*f)["tool"] == "get_status")
        c.send({{"id", (*f)["id"]}, {"result", peer.status}, {"version", 1}});
      else
        c.send(error_frame((*f)["id"], "reply-too-large", "The result exceeds the message limit."));
    }
  };
  r = relay->call("find", json::object(), false, control);
  ASSERT_FALSE(r);
  // The host's reply-too-large reaches the caller under the same code as the relay's own refusal.
  EXPECT_EQ(r.error().code, "too-large");
}

TEST_F(RelayTest, TheEditorClosingMidCallIsConnectionLost) {
  peer.script = [this](Conn& c) {
    if (!peer.authenticate(c)) return;
    auto status = c.frame();
    c.send({{"id", (*status)["id"]}, {"result", peer.status}, {"version", 1}});
    // Reading the request first puts the loss after it was sent, not during the handshake.
    c.frame();
  };  // returns: the socket is closed with the request unanswered
  auto r = relay->call("add_slide", json::object(), true, control);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "connection-lost");
}

TEST_F(RelayTest, AnIdleConnectionTheEditorClosedIsReplacedTransparently) {
  ASSERT_TRUE(relay->call("find", json::object(), false, control));
  // Assistants switched off and on: the old connection ends and a new token is announced.
  peer.token = std::string(64, 'd');
  peer.write_session();
  peer.script = [this](Conn& c) { peer.editor(c); };
  // Both next() and serve() watch this flag, so raising it ends the connection and the peer's
  // thread together.
  peer.stop = true;  // ends the idle connection
  // next() looks at the flag every 50 ms, which gives editor() and serve() time to return before
  // it is cleared.
  std::this_thread::sleep_for(Millis(200));
  peer.stop = false;
  peer.thread.join();
  // The listening socket stayed open, so the endpoint is unchanged. serve() numbers its
  // connections from 0 again, but the connections counter carries on.
  peer.thread = std::thread([this] { peer.serve(); });
  auto r = relay->call("find", json::object(), false, control);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(peer.connections.load(), 2);
}

TEST_F(RelayTest, WritesAreNotRepeatedWhenTheCourseChangedButReadsAreOnce) {
  int sent = 0;
  peer.answer = [&](const json& r) {
    // Counts tool requests only, since editor() answers get_status without calling answer.
    ++sent;
    if (sent == 1)
      return json{{"error", "The open course changed while this request was queued."},
                  {"hint", "Try: read the current course and retry."},
                  {"ok", false}};
    return json{{"ok", true}, {"summary", "ok"}};
  };
  auto read = relay->call("get_slide", json::object(), false, control);
  ASSERT_TRUE(read) << read.error().message;
  // The refused read and its one repeat.
  EXPECT_EQ(sent, 2);

  sent = 0;
  auto write = relay->call("add_slide", json::object(), true, control);
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error().code, "course-changed");
  // A write is sent once and its refusal handed to the caller, who has to decide whether it still
  // fits the changed course.
  EXPECT_EQ(sent, 1);
}

TEST_F(RelayTest, NoCourseAndAssistantsUnavailable) {
  // A null project stands for an editor with no course open.
  peer.status = status_result(nullptr, 3);
  auto r = relay->call("get_outline", json::object(), false, control);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "no-course");
  peer.status = status_result();
  peer.status["available"] = false;
  r = relay->call("get_outline", json::object(), false, control);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "not-connected");
  // Both refusals came from the status reply alone; the tool request was never sent.
  EXPECT_TRUE(peer.requests("get_outline").empty());
}

// Every unsafe record is refused before any connection is attempted.
TEST_F(RelayTest, UnsafeDiscoveryRecordsAreNotFollowed) {
  // Each make() puts one faulty record in place just before the call that must refuse it.
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  std::string path = peer.channel + "/session.json";
  std::vector<Case> cases{
      {"mode 0644", [&] { peer.write_session(peer.record().dump(), 0644); }},
      {"link",
       [&] {
         // The target holds a valid record with mode 0600, so the link is the only fault.
         std::string real = peer.root + "/elsewhere.json";
         std::ofstream(real) << peer.record().dump();
         ::chmod(real.c_str(), 0600);
         std::filesystem::remove(path);
         std::filesystem::create_symlink(real, path);
       }},
      {"16 KiB + 1",
       [&] {
         std::string text = peer.record().dump();
         // Trailing spaces keep the JSON valid and bring it to 16385 bytes, so only its size is
         // wrong.
         text += std::string(16385 - text.size(), ' ');
         peer.write_session(text);
       }},
      {"extra key",
       [&] {
         peer.write_session(peer.record(json{{"extra", 1}}).dump());
       }},
      {"upper-case token",
       [&] {
         // Still 64 hexadecimal digits, so only the letter case is wrong.
         peer.write_session(peer.record(json{{"token", std::string(64, 'A')}}).dump());
       }},
      {"endpoint outside the runtime folder",
       [&] {
         peer.write_session(peer.record(json{{"endpoint", peer.root + "/sock"}}).dump());
       }},
      {"endpoint with a parent step",
       [&] {
         // The path leads back to the real socket, so it is refused for its form and not for where
         // it ends.
         peer.write_session(
             peer.record(json{{"endpoint", peer.runtime + "/../rt/dunmarrow-agent-v1-test"}})
                 .dump());
       }},
      {"folder open to others",
       [&] {
         // The record itself is valid here; the next case restores the folder's mode, so it has to
         // come after this one.
         peer.write_session();
         ::chmod(peer.channel.c_str(), 0755);
       }},
      {"another process's pid",
       [&] {
         ::chmod(peer.channel.c_str(), 0700);
         // The peer runs in this test process, so its real pid cannot match the recorded one.
         peer.write_session(peer.record(json{{"pid", ::getpid() + 100000}}).dump());
       }},
  };
  int connections_before = peer.connections.load();
  for (auto& c : cases) {
    c.make();
    relay->disconnect();
    auto r = relay->call("find", json::object(), false, control);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().code, "not-connected") << c.what;
    if (std::string(c.what) != "another process's pid") {
      EXPECT_EQ(peer.connections.load(), connections_before) << c.what;
    }
  }
  // The pid check connects, then refuses the peer without sending the token.
  std::lock_guard lock(peer.mutex);
  // authenticate() stores a frame when the token matches, and this record held the right one, so
  // an empty list shows the token was not sent.
  EXPECT_TRUE(peer.frames.empty());
}

}  // namespace
}  // namespace pelmar::mcp::testing
