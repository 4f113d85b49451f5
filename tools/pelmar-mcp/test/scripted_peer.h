// A scripted assistant socket for the relay's tests: it speaks the host's frames exactly, on a
// socket in a private runtime folder announced by a private "session.json".
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "relay.h"

namespace pelmar::mcp::testing {

using nlohmann::json;

// Stands in for the host's end of the assistant socket and supplies virtual time. ScriptedPeer
// writes the session record, listens on the endpoint it names and runs serve() on a thread, which
// hands one connection at a time to script. The default, editor(), authenticates, answers
// get_status from status and the rest through answer, and logs frames under the mutex for the
// tests to read. Conn cuts the byte stream into JSON messages at line feeds. FakeClock turns the
// relay's idle waits into jumps of its own clock.
inline bool eventually_true(const std::atomic<bool>& flag, int ms = 5000) {
  for (int i = 0; i < ms / 5 && !flag; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return flag;
}

// Returns the path so that it can be used in member initialisers. The chmod gives exactly 0700,
// whatever the umask.
inline std::string make_private_dir(const std::string& path) {
  std::filesystem::create_directories(path);
  ::chmod(path.c_str(), 0700);
  return path;
}

inline std::string temp_root(const char* tag) {
  std::string templ = std::filesystem::temp_directory_path().string() + "/mcp-" + tag + "-XXXXXX";
  // mkdtemp writes the final name over the X's, so it needs a writable buffer ending in a null
  // byte.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  return ::mkdtemp(buf.data());
}

// Virtual time: waits that find nothing to read move the clock on by their whole limit, after a
// short real wait for the peer thread.
class FakeClock final : public Clock {
 public:
  TimePoint now() override {
    std::lock_guard lock(mutex_);
    return t_;
  }
  bool wait_readable(int fd, Millis limit) override {
    pollfd p{fd, POLLIN, 0};
    // Data that arrives within the real wait returns true and leaves the clock alone. Otherwise
    // the whole limit passes: with a limit of 10 s and a slice of 2 s, the call takes 2 s and the
    // clock moves 10.
    if (::poll(&p, 1, static_cast<int>(std::min(limit, real_slice).count())) > 0) return true;
    std::lock_guard lock(mutex_);
    t_ += limit;
    return false;
  }
  // Returns at once. slept adds up these pauses only, not the time spent in wait_readable(), so
  // tests can measure pacing and backoff alone.
  void sleep(Millis d) override {
    std::lock_guard lock(mutex_);
    t_ += d;
    slept += d;
  }
  Millis real_slice{2000};
  Millis slept{0};

 private:
  std::mutex mutex_;
  TimePoint t_ = std::chrono::steady_clock::now();
};

struct Conn {
  int fd = -1;
  int index = 0;
  std::string buffer;
  // frame() gives nullopt for a timeout and for a closed socket; this flag tells next() which it
  // was.
  bool eof = false;

  std::optional<json> frame(int timeout_ms = 5000) {
    for (;;) {
      auto lf = buffer.find('\n');
      if (lf != std::string::npos) {
        auto j = json::parse(buffer.substr(0, lf), nullptr, false);
        buffer.erase(0, lf + 1);
        return j;
      }
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, timeout_ms) <= 0) return std::nullopt;
      char chunk[65536];
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) {
        eof = true;
        return std::nullopt;
      }
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // The next frame, waiting while the test runs; nullopt once the client closed or the test ends.
  std::optional<json> next(const std::atomic<bool>& stop) {
    while (!stop) {
      // Short waits let the loop notice stop within about 50 ms. A partial line stays in buffer
      // for the next round.
      if (auto f = frame(50)) return f;
      if (eof) return std::nullopt;
    }
    return std::nullopt;
  }
  // True when nothing more arrives within `ms` (the client does not pipeline).
  bool quiet(int ms) {
    // Bytes already read past the last frame count as pipelined too, though poll would not report
    // them.
    if (!buffer.empty()) return false;
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 0;
  }
  bool closed_by_client(int ms = 5000) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return false;
    char c;
    // Peeking leaves a waiting byte in the socket; such a byte means the client sent something and
    // did not close.
    return ::recv(fd, &c, 1, MSG_PEEK) <= 0;
  }
  // MSG_NOSIGNAL makes a write to a closed socket fail quietly instead of ending the test program
  // with SIGPIPE.
  void send(const json& j) {
    std::string s = j.dump() + "\n";
    (void)!::send(fd, s.data(), s.size(), MSG_NOSIGNAL);
  }
  void send_raw(const std::string& s) { (void)!::send(fd, s.data(), s.size(), MSG_NOSIGNAL); }
};

inline json status_result(const json& project = "/courses/a", std::uint64_t generation = 7) {
  return {{"available", true},
          {"generation", generation},
          {"locked", true},
          {"project", project},
          {"unsaved", false}};
}

inline json error_frame(const std::string& id, const std::string& code,
                        const std::string& message) {
  return {{"error", {{"code", code}, {"hint", "Try: again."}, {"message", message}}},
          {"id", id},
          {"version", 1}};
}

struct ScriptedPeer {
  std::string root = temp_root("peer");
  // Each path is built from the ones above it, so the order of these members matters.
  std::string channel = make_private_dir(root + "/agent");
  std::string runtime = make_private_dir(root + "/rt");
  std::string endpoint = runtime + "/dunmarrow-agent-v1-test";
  std::string token = std::string(64, 'a');
  int listen_fd = -1;
  std::atomic<bool> stop{false};
  // Counts each accepted connection, including those refused at authentication.
  std::atomic<int> connections{0};
  std::mutex mutex;
  std::vector<std::pair<int, json>> frames;  // (connection, request) after authentication
  std::function<void(Conn&)> script = [this](Conn& c) { editor(c); };
  std::function<json(const json&)> answer = [](const json& r) {
    return json{{"data", {{"tool", r["tool"]}}}, {"ok", true}, {"summary", "Done."}};
  };
  json status = status_result();
  std::thread thread;

  ScriptedPeer() {
    write_session();
    listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, endpoint.c_str());
    EXPECT_EQ(::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::listen(listen_fd, 8);
    // Started last, once the record is written and the socket is listening, so a relay built after
    // the peer can connect at once.
    thread = std::thread([this] { serve(); });
  }
  ~ScriptedPeer() {
    stop = true;
    // The thread polls listen_fd, so it has to end before the descriptor is closed.
    thread.join();
    ::close(listen_fd);
    std::filesystem::remove_all(root);
  }

  json record(std::optional<json> patch = std::nullopt) {
    json j{{"version", 1},
           {"endpoint", endpoint},
           {"token", token},
           {"sessionId", std::string(64, 'b')},
           {"pid", ::getpid()}};
    // A merge patch replaces or adds keys: {"extra", 1} gives a sixth key, and a new token
    // replaces the old one.
    if (patch) j.merge_patch(*patch);
    return j;
  }
  void write_session(const std::string& text, mode_t mode = 0600) {
    std::string path = channel + "/session.json";
    // Removing the old entry first means a symbolic link left by a test is replaced and not
    // written through. The stream is closed before the mode is set.
    std::filesystem::remove(path);
    { std::ofstream(path) << text; }
    ::chmod(path.c_str(), mode);
  }
  void write_session() { write_session(record().dump()); }

  void serve() {
    int index = 0;
    while (!stop) {
      pollfd p{listen_fd, POLLIN, 0};
      // The 20 ms limit bounds how long a stop request can go unseen.
      if (::poll(&p, 1, 20) <= 0) continue;
      int fd = ::accept(listen_fd, nullptr, nullptr);
      if (fd < 0) continue;
      ++connections;
      Conn c{fd, index++, {}};
      // Runs on the serving thread, so a second client waits in the listen queue until this script
      // returns.
      script(c);
      ::close(fd);
    }
  }

  bool authenticate(Conn& c) {
    auto auth = c.frame();
    // A missing or wrong token is refused and leaves no entry in frames.
    if (!auth || (*auth)["token"] != token) {
      c.send(error_frame("auth", "unauthorized", "Local channel authentication failed."));
      return false;
    }
    {
      std::lock_guard lock(mutex);
      frames.push_back({c.index, *auth});
    }
    c.send({{"id", "auth"},
            {"result", {{"authenticated", true}, {"project", nullptr}, {"sessionId", "s"}}},
            {"version", 1}});
    return true;
  }

  // The host's side after authentication: get_status answered at once, everything else by
  // `answer`; a client that sends while it waits breaks the connection, as the host does.
  void editor(Conn& c) {
    if (!authenticate(c)) return;
    while (auto f = c.next(stop)) {
      {
        std::lock_guard lock(mutex);
        frames.push_back({c.index, *f});
      }
      if ((*f)["tool"] == "get_status") {
        c.send({{"id", (*f)["id"]}, {"result", status}, {"version", 1}});
        continue;
      }
      // Watches for 30 ms before answering; a client that closes in that time also counts as not
      // quiet, since poll reports the hang-up.
      if (!c.quiet(30)) {
        ADD_FAILURE() << "the client sent while a request waited";
        return;
      }
      c.send({{"id", (*f)["id"]}, {"result", answer(*f)}, {"version", 1}});
    }
  }

  std::vector<json> requests(const std::string& tool) {
    std::lock_guard lock(mutex);
    std::vector<json> out;
    for (auto& [i, f] : frames)
      if (f.value("tool", "") == tool) out.push_back(f);
    return out;
  }
};

}  // namespace pelmar::mcp::testing
