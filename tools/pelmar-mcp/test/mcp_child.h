// The built pelmar-mcp as a child process, spoken to over its standard input and output.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace pelmar::mcp::testing {

// Starts the server binary with pipes on its standard input and output and talks JSON-RPC to it,
// one JSON message per line. The constructor forks and execs; request() sends a message and
// response() reads through message() until the matching id turns up, setting other messages aside
// in notifications. initialize() should come before call(), as the protocol's handshake requires.
// The destructor closes the input, then kills and reaps a child that wait_exit() has not already
// collected.
struct McpChild {
  pid_t pid = -1;
  int in = -1;   // its standard input
  int out = -1;  // its standard output
  // Bytes read but not yet returned: possibly several whole lines, or the start of one.
  std::string buffer;
  std::vector<nlohmann::json> notifications;

  McpChild(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
           const std::string& cwd = "/") {
    int to[2], from[2];
    // Close-on-exec keeps the parent's pipe ends out of the child and of later children; a stray
    // copy of the write end would stop close_input() from giving end of file. The dup2 copies on 0
    // and 1 do not carry the flag.
    if (::pipe2(to, O_CLOEXEC) != 0 || ::pipe2(from, O_CLOEXEC) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::dup2(to[0], 0);
      ::dup2(from[1], 1);
      for (auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
      // Status 126 means the folder could not be entered and 127 that exec failed, so wait_exit()
      // can tell the two apart.
      if (::chdir(cwd.c_str()) != 0) ::_exit(126);
      std::vector<char*> argv{const_cast<char*>(PELMAR_MCP_BINARY)};
      for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(PELMAR_MCP_BINARY, argv.data());
      ::_exit(127);
    }
    ::close(to[0]);
    ::close(from[1]);
    in = to[1];
    out = from[0];
  }
  ~McpChild() {
    close_input();
    // After wait_exit() has reaped the child, pid is -1; kill(-1) would signal every process the
    // user may signal.
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (out >= 0) ::close(out);
  }

  void close_input() {
    if (in >= 0) ::close(in);
    in = -1;
  }
  bool write_raw(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(in, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  void send(const nlohmann::json& m) { write_raw(m.dump() + "\n"); }

  // The next message from the server, or nullopt at end of output or after `timeout_ms`.
  std::optional<nlohmann::json> message(int timeout_ms = 10000) {
    // One deadline covers all the reads, so a line that trickles in does not extend the wait.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      auto lf = buffer.find('\n');
      if (lf != std::string::npos) {
        // Parsing without exceptions turns a malformed line into a discarded value, which leaves
        // nullopt to mean end of output or timeout.
        auto j = nlohmann::json::parse(buffer.substr(0, lf), nullptr, false);
        buffer.erase(0, lf + 1);
        return j;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      pollfd p{out, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
        return std::nullopt;
      char chunk[65536];
      ssize_t n = ::read(out, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // The response to `id`; notifications on the way are kept.
  std::optional<nlohmann::json> response(const nlohmann::json& id, int timeout_ms = 10000) {
    // The timeout applies to each message, so a reply that follows three notifications may take up
    // to four times as long.
    while (auto m = message(timeout_ms)) {
      if (m->contains("id") && (*m)["id"] == id && !m->contains("method")) return m;
      notifications.push_back(*m);
    }
    return std::nullopt;
  }
  std::optional<nlohmann::json> request(const nlohmann::json& id, const std::string& method,
                                        const nlohmann::json& params, int timeout_ms = 10000) {
    send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
    return response(id, timeout_ms);
  }
  std::optional<nlohmann::json> initialize(const std::string& client = "Claude Code") {
    auto r = request(0, "initialize",
                     {{"protocolVersion", "2025-06-18"},
                      {"capabilities", nlohmann::json::object()},
                      {"clientInfo", {{"name", client}, {"version", "1"}}}});
    send({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
    return r;
  }
  std::optional<nlohmann::json> call(int id, const std::string& tool, const nlohmann::json& args,
                                     int timeout_ms = 20000) {
    auto r = request(id, "tools/call", {{"name", tool}, {"arguments", args}}, timeout_ms);
    // A JSON-RPC error has no result and comes back as nullopt, just like a timeout.
    if (!r || !r->contains("result")) return std::nullopt;
    return (*r)["result"];
  }
  int wait_exit(int timeout_ms = 5000) {
    for (int i = 0; i < timeout_ms / 10; ++i) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        // A child ended by a signal gives 128 plus its number, such as 137 for SIGKILL (9); -1
        // means it is still running.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      ::usleep(10000);
    }
    return -1;
  }
};

}  // namespace pelmar::mcp::testing
