// The editor hub: what the host knows of the course open in the editor, and the relay that
// passes one assistant request at a time to the editor window and its answer back.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "agent_channel/async_wait.h"
#include "agent_channel/frame.h"
#include "agent_channel/lease.h"
#include "agent_channel/peer.h"

namespace pelmar::agent {

struct EditorContext {
  std::uint64_t generation = 0;
  std::optional<std::string> project;
  bool locked = false;
  bool unsaved = false;
  std::optional<std::string> title;
  std::optional<std::string> saved_from;
};
nlohmann::ordered_json editor_context_json(const EditorContext& context);

struct UnsavedCourse {
  std::string id;
  std::string title;
};

// Payload of "dunmarrow-agent", in declared member order.
using EditorEventSink =
    std::function<std::expected<void, std::string>(const nlohmann::ordered_json&)>;

struct HubTimings {
  std::chrono::milliseconds editor_wait{330'000};
};

struct EditorHub {
  // Project state, behind the project-state lock.
  std::mutex project_mutex;
  std::optional<std::string> project;
  std::unique_ptr<ProjectLease> lease;
  std::optional<UnsavedCourse> unsaved;
  std::optional<std::string> saved_from;

  std::atomic<std::uint64_t> generation{0};
  std::atomic<bool> enabled{false};
  std::atomic<bool> unconfirmed{false};
  std::atomic<bool> applying{false};
  std::atomic<bool> closing{false};

  AsyncSemaphore request_permit{1};

  std::mutex pending_mutex;
  std::map<std::string, OneShot<nlohmann::json>> pending;

  std::mutex sink_mutex;
  std::shared_ptr<EditorEventSink> sink;

  HubTimings timings;
  LeaseEnv lease_env;
};

using HubRef = std::shared_ptr<EditorHub>;

// A request as the relay receives it.
struct AgentRequest {
  std::string id;
  std::string tool;
  nlohmann::json args;
  std::optional<std::string> project;
  std::optional<std::uint64_t> generation;
  std::string client_name;
  PeerInfo peer;
};

struct RelayOutcome {
  enum class Kind { result, closed, broken } kind = Kind::result;
  nlohmann::json value;
};

EditorContext hub_context_snapshot(EditorHub& hub);
std::expected<void, std::string> send_editor_event(EditorHub& hub,
                                                   const nlohmann::ordered_json& event);
void hub_set_event_sink(EditorHub& hub, EditorEventSink sink);
void hub_clear_event_sink(EditorHub& hub);
void hub_invalidate_pending(EditorHub& hub);
std::expected<void, std::string> hub_deliver_reply(EditorHub& hub, const std::string& id,
                                                   nlohmann::json result);
bool hub_assistant_active(EditorHub& hub);

nlohmann::json agent_error_reply(const std::string& error, const std::string& hint);
std::string sanitize_course_title(const std::string& text);
std::string format_author(const std::string& client_name);

nlohmann::json channel_status(const EditorHub& hub, const EditorContext& snapshot);

// `reader` is the connection's buffered read side, watched (never consumed) while waiting.
asio::awaitable<RelayOutcome> relay_request(HubRef hub, AgentRequest request, FrameReader& reader);

// Event builders, members in declared order.
nlohmann::ordered_json cancel_event(const std::string& id);
nlohmann::ordered_json lease_lost_event(const std::string& message);
nlohmann::ordered_json closing_event();

}  // namespace pelmar::agent
