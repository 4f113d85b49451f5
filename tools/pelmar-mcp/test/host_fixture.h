// The host's real assistant channel in this process, with a scripted editor window answering the
// relayed requests, and pelmar-mcp children pointed at it through the standard XDG folders.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "agent_channel/agent_test_support.h"
#include "agent_channel/editor_context.h"
#include "mcp_child.h"

namespace pelmar::mcp::testing {

namespace fs = std::filesystem;
using agent::testing::Runtime;
using nlohmann::json;

// Answers each relayed request on a thread of its own, as the editor window does through
// agent_reply; `answer` returning nothing leaves the request waiting.
struct ScriptedEditor {
  // Plays the editor window's part against an assistant hub running in the test process. The hub
  // hands each event to sink(), which records it under the mutex, wakes wait_for() and starts a
  // thread for a request; that thread runs answer and hands the reply back through the hub.
  // HostChannelTest opens the session in folders under one temporary root, leases a course, and
  // starts children whose environment names the same folders. Set answer before the request it is
  // meant for arrives.
  agent::HubRef hub;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<json> events;
  std::function<std::optional<json>(const json&)> answer = [](const json& e) {
    return json{{"ok", true}, {"data", {{"tool", e["tool"]}}}, {"summary", "Read the outline."}};
  };

  agent::EditorEventSink sink() {
    return [this](const nlohmann::ordered_json& e) -> std::expected<void, std::string> {
      // The hub's ordered_json is a different type from json, so the event goes through text once
      // and is kept as plain json.
      json event = json::parse(e.dump());
      {
        std::lock_guard lock(mutex);
        events.push_back(event);
      }
      changed.notify_all();
      // Other kinds of event are only recorded. A thread per request lets the sink return at once,
      // so a slow answer holds up nothing but its own reply.
      if (event["kind"] == "request")
        std::thread([this, event] {
          if (auto r = answer(event))
            (void)agent::hub_deliver_reply(*hub, event["id"].get<std::string>(), *r);
        }).detach();
      return {};
    };
  }
  // Counts from the first event ever recorded, not from the time of the call: with two requests
  // already stored, n = 2 returns the second at once. Gives nullopt if the nth has not come within
  // ms.
  std::optional<json> wait_for(const std::string& kind, std::size_t n = 1, int ms = 10000) {
    std::unique_lock lock(mutex);
    std::optional<json> found;
    changed.wait_for(lock, std::chrono::milliseconds(ms), [&] {
      std::size_t seen = 0;
      for (auto& e : events)
        if (e["kind"] == kind && ++seen == n) found = e;
      return found.has_value();
    });
    return found;
  }
  std::size_t count(const std::string& kind) {
    std::lock_guard lock(mutex);
    std::size_t n = 0;
    for (auto& e : events) n += e["kind"] == kind;
    return n;
  }
};

struct HostChannelTest : ::testing::Test {
  std::string root = agent::testing::make_temp_dir("mcphost");
  std::string data = root + "/data";
  std::string channel = data + "/com.hathelwick.pelmar/agent";
  std::string projects = root + "/projects";
  std::string course = projects + "/Safety";
  std::unique_ptr<Runtime> rt = std::make_unique<Runtime>();
  agent::AgentManager m = agent::agent_manager_state_new(rt->agent());
  // Members are built in declaration order, so the runtime comes before the manager, and the
  // manager before the editor that takes its hub.
  ScriptedEditor editor{m.hub};
  std::map<std::string, std::string> env{{"HOME", root},
                                         {"XDG_DATA_HOME", data},
                                         {"XDG_RUNTIME_DIR", root + "/rt"},
                                         {"XDG_CACHE_HOME", root + "/cache"}};

  void SetUp() override {
    ::setenv("XDG_RUNTIME_DIR", (root + "/rt").c_str(), 1);
    fs::create_directories(data + "/com.hathelwick.pelmar");
    make_course(course);
    // Attached before the session opens, so that events raised from then on are recorded.
    hub_set_event_sink(*m.hub, editor.sink());
    ASSERT_TRUE(rt->run(agent::open_private_session(m, channel, std::nullopt, true)));
    ASSERT_TRUE(agent::hub_change_project_lease(*m.hub, course));
  }
  void TearDown() override {
    (void)rt->run(agent::open_private_session(m, channel, std::nullopt, false));
    (void)agent::hub_change_project_lease(*m.hub, std::nullopt);
    rt.reset();
    // Goes last, because the channel, the course and the runtime folder all live under root.
    fs::remove_all(root);
  }
  static void make_course(const std::string& folder, const std::string& file = "Safety.pelmar") {
    fs::create_directories(folder);
    std::ofstream(folder + "/course.zoz.json") << "{}";
    std::ofstream(folder + "/" + file) << "{}";
  }
  // With no arguments the child gets the projects folder as its root. The caller owns the child,
  // and dropping the pointer kills the process.
  std::unique_ptr<McpChild> server(std::vector<std::string> args = {}) {
    if (args.empty()) args = {"--root", projects};
    auto c = std::make_unique<McpChild>(args, env, root);
    return c;
  }
};

}  // namespace pelmar::mcp::testing
