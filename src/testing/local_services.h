// Test helper: the local stand-ins for the web services (local_services.py), started once per
// test program, and the route that sends the services' hosts to them.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "service_request.h"

namespace pelmar::testing {

// Defined in service_request_test.cpp: the route service_request uses in the test program.
extern ServiceTestRoute g_service_route;

class LocalServices {
 public:
  static LocalServices& get() {
    static LocalServices s;
    return s;
  }
  int port(const std::string& name) const { return info_.value(name, 0); }
  const std::string& dir() const { return dir_; }
  std::string ca() const { return info_.value("ca", std::string()); }
  bool running() const { return pid_ > 0 && !info_.empty(); }

  // Service hosts to the main server; extra "host=port-name" pairs go elsewhere.
  void route(std::vector<std::pair<std::string, std::string>> extra = {}) {
    g_service_route.connect_to.clear();
    for (const char* host :
         {"kvw.pelmar.test", "help.pelmar.test", "www.pelmar.test", "feedback.pelmar.test"}) {
      std::string to = "main";
      for (const auto& [h, p] : extra) {
        if (h == host) to = p;
      }
      g_service_route.connect_to.push_back(std::string(host) +
                                           ":443:127.0.0.1:" + std::to_string(port(to)));
    }
    for (const auto& [h, p] : extra) {
      if (h.find("pelmar.test") != std::string::npos && h.rfind("kvw.", 0) != 0 &&
          h.rfind("help.", 0) != 0 && h.rfind("www.", 0) != 0 && h.rfind("feedback.", 0) != 0) {
        g_service_route.connect_to.push_back(h + ":443:127.0.0.1:" + std::to_string(port(p)));
      }
    }
    g_service_route.ca_file = ca();
  }

  std::vector<nlohmann::json> requests() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(dir_ + "/requests.jsonl");
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
  }
  void forget_requests() const {
    std::filesystem::remove(dir_ + "/requests.jsonl");
    std::filesystem::remove(dir_ + "/proxy.log");
  }
  std::string proxy_log() const {
    std::ifstream in(dir_ + "/proxy.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The next replies for a path: the status, then the body.
  void steer(const std::string& path, int status, const std::string& body) const {
    std::string name = "reply" + path;
    for (auto& c : name) {
      if (c == '/') c = '_';
    }
    std::ofstream(dir_ + "/" + name) << status << "\n" << body;
  }
  void unsteer(const std::string& path) const {
    std::string name = "reply" + path;
    for (auto& c : name) {
      if (c == '/') c = '_';
    }
    std::filesystem::remove(dir_ + "/" + name);
  }

  ~LocalServices() {
    if (stdin_fd_ >= 0) close(stdin_fd_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

 private:
  LocalServices() {
    char tmpl[] = "/tmp/pelmar-services-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return;
    dir_ = tmpl;
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      execlp("python3", "python3", PELMAR_LOCAL_SERVICES, dir_.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_fd_ = in[1];
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    if (!line.empty()) info_ = nlohmann::json::parse(line, nullptr, false);
    if (info_.is_discarded()) info_ = nlohmann::json::object();
  }
  std::string dir_;
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  nlohmann::json info_ = nlohmann::json::object();
};

}  // namespace pelmar::testing

namespace pelmar::testing {

// A private D-Bus session with an unlocked throwaway keyring, for this test process: libsecret
// finds it through DBUS_SESSION_BUS_ADDRESS. `with_keyring` false gives a bus without a
// Secret Service.
// The daemon takes its bus name and makes its login keyring after it returns. A client before
// the name is taken would have the bus start a second, locked daemon, and a secret stored before
// the keyring exists would ask a prompter (which has no display here) to make one. Waits up to
// 10 s for both, asking the bus without starting anything first.
#define PELMAR_LOGIN_KEYRING_READY                                                                 \
  "gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "          \
  "--method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true " \
  "&& gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets " \
  "--method org.freedesktop.Secret.Service.ReadAlias default 2>/dev/null | grep -q collection/"
inline constexpr const char* kWaitForLoginKeyring =
    "for i in $(seq 200); do " PELMAR_LOGIN_KEYRING_READY
    " && break; sleep 0.05; done; " PELMAR_LOGIN_KEYRING_READY;
#undef PELMAR_LOGIN_KEYRING_READY

class PrivateKeyring {
 public:
  explicit PrivateKeyring(bool with_keyring = true) {
    char tmpl[] = "/tmp/pelmar-keyring-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return;
    dir_ = tmpl;
    // The bus dies with this process, and the keyring daemon with the bus.
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    bus_pid_ = fork();
    if (bus_pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      dup2(out[1], 1);
      execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile",
             "--print-address=1", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') address_ += c;
    close(out[0]);
    while (!address_.empty() && (address_.back() == '\n' || address_.back() == '\r'))
      address_.pop_back();
    if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) saved_ = old;
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    if (with_keyring) {
      // The unlock password only protects this run's throwaway keyring.
      std::string cmd =
          "mkdir -p " + dir_ + "/run && chmod 700 " + dir_ +
          "/run && echo -n pelmar-test | env XDG_DATA_HOME=" + dir_ + " XDG_RUNTIME_DIR=" + dir_ +
          "/run gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 && " +
          std::string(kWaitForLoginKeyring);
      ready_ = std::system(cmd.c_str()) == 0;
    } else {
      ready_ = bus_pid_ > 0;
    }
  }
  ~PrivateKeyring() {
    if (bus_pid_ > 0) {
      kill(bus_pid_, SIGTERM);
      waitpid(bus_pid_, nullptr, 0);
    }
    if (saved_) {
      setenv("DBUS_SESSION_BUS_ADDRESS", saved_->c_str(), 1);
    } else {
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  bool ready() const { return ready_ && bus_pid_ > 0; }
  const std::string& address() const { return address_; }

 private:
  std::string dir_;
  std::string address_;
  int bus_pid_ = -1;
  bool ready_ = false;
  std::optional<std::string> saved_;
};

}  // namespace pelmar::testing
