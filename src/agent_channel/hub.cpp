/*
 * Carries a client's request to the editor and brings the answer back. relay_request checks the
 * request against a snapshot, waits for a permit, checks again, files a one-shot slot in the
 * pending map under a random id and sends the event through the sink. The answer comes from
 * hub_deliver_reply, from hub_invalidate_pending or from closing; each removes the entry under
 * pending_mutex before filling the slot, so one request cannot be answered by two of them. Events
 * are sent and slots filled with that mutex released.
 */
#include "agent_channel/hub.h"

#include <asio/experimental/awaitable_operators.hpp>
#include <variant>

#include "agent_channel/user_only.h"
#include "utf8.h"

namespace pelmar::agent {
namespace {

using namespace asio::experimental::awaitable_operators;

constexpr const char* kChangedError = "The course or connection changed.";
constexpr const char* kChangedHint = "Try: read the current course before retrying.";

RelayOutcome result(nlohmann::json v) {
  return RelayOutcome{RelayOutcome::Kind::result, std::move(v)};
}

// Bytes count as broken, just like a failed socket: a client may not speak again before it has its
// reply.
RelayOutcome watch_outcome(WatchResult w) {
  return RelayOutcome{
      w == WatchResult::closed ? RelayOutcome::Kind::closed : RelayOutcome::Kind::broken, nullptr};
}

// Decodes UTF-8 into scalar values; an invalid byte becomes U+FFFD.
std::u32string decode_utf8(const std::string& s) {
  std::u32string out;
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The high bits of the first byte give the sequence length: 0x41 gives 1, 0xC3 gives 2, 0xE2
    // gives 3, 0xF0 gives 4. A stray continuation byte such as 0x80 gives 0, which is invalid.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // Keeps only the payload bits. For C3 A9 the mask is 0x1F, leaving 3; the loop then shifts it
    // by 6 and adds 0x29, which makes 0xE9.
    char32_t cp = n == 1 ? c : n ? (c & (0xFF >> (n + 1))) : 0;
    bool ok = n != 0 && i + n <= s.size();
    for (std::size_t k = 1; ok && k < n; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (!ok) {
      out.push_back(0xFFFD);
      // Skips one byte, not the claimed length, so good text after a broken sequence survives: E2
      // 41 becomes U+FFFD and "A".
      ++i;
      continue;
    }
    out.push_back(cp);
    i += n;
  }
  return out;
}

std::string encode_utf8(const std::u32string& s) {
  std::string out;
  for (char32_t cp : s) utf8::append(out, cp);
  return out;
}

// A fixed list, so the result does not depend on the locale, and it includes spaces beyond ASCII
// such as 0xA0 and 0x3000.
bool unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Dropping it takes the request out of the pending map and tells the editor "cancel", unless it
// was answered or invalidated first.
struct PendingEditorRequest {
  HubRef hub;
  std::string id;
  ~PendingEditorRequest() {
    bool present = false;
    {
      std::lock_guard lock(hub->pending_mutex);
      // An entry still here means nobody has answered, as after a timeout, a lost client or an
      // event that could not be sent.
      auto it = hub->pending.find(id);
      if (it != hub->pending.end()) {
        it->second.close();
        hub->pending.erase(it);
        present = true;
      }
    }
    if (present) (void)send_editor_event(*hub, cancel_event(id));
  }
};

}  // namespace

// project is present even when nothing is open, as null, while title and savedFrom are left out
// when unset.
nlohmann::ordered_json editor_context_json(const EditorContext& c) {
  nlohmann::ordered_json j;
  j["generation"] = c.generation;
  j["project"] = c.project ? nlohmann::ordered_json(*c.project) : nlohmann::ordered_json(nullptr);
  j["locked"] = c.locked;
  j["unsaved"] = c.unsaved;
  if (c.title) j["title"] = *c.title;
  if (c.saved_from) j["savedFrom"] = *c.saved_from;
  return j;
}

// Reads the fields under one lock so that they describe the same course. Callers must not hold
// project_mutex.
EditorContext hub_context_snapshot(EditorHub& hub) {
  std::lock_guard lock(hub.project_mutex);
  EditorContext c;
  c.generation = hub.generation.load();
  if (hub.project) {
    // Paths that are not valid UTF-8 are refused before they get here; keep the text valid anyway.
    c.project = encode_utf8(decode_utf8(*hub.project));
    if (hub.saved_from) c.saved_from = hub.saved_from;
  } else if (hub.unsaved) {
    // The id of an unsaved course stands in for a path, so clients address it through the same
    // project field.
    c.project = hub.unsaved->id;
  }
  // An unsaved course counts as locked although it has no lease; a folder open read-only does not.
  c.locked = hub.lease != nullptr || hub.unsaved.has_value();
  c.unsaved = hub.unsaved.has_value();
  if (hub.unsaved) c.title = hub.unsaved->title;
  return c;
}

std::expected<void, std::string> send_editor_event(EditorHub& hub,
                                                   const nlohmann::ordered_json& event) {
  std::shared_ptr<EditorEventSink> sink;
  {
    std::lock_guard lock(hub.sink_mutex);
    // The copied pointer keeps the sink alive while it runs, even if it is replaced or cleared
    // meanwhile, and lets the call happen without sink_mutex.
    sink = hub.sink;
  }
  if (!sink) return std::unexpected(std::string("The editor is not ready"));
  return (*sink)(event);
}

void hub_set_event_sink(EditorHub& hub, EditorEventSink sink) {
  std::lock_guard lock(hub.sink_mutex);
  hub.sink = std::make_shared<EditorEventSink>(std::move(sink));
}

void hub_clear_event_sink(EditorHub& hub) {
  std::lock_guard lock(hub.sink_mutex);
  hub.sink.reset();
}

// Reaches only requests already sent to the editor. Those still waiting for a permit are not in
// the map; relay_request turns them away when its second snapshot differs.
void hub_invalidate_pending(EditorHub& hub) {
  std::map<std::string, OneShot<nlohmann::json>> taken;
  {
    std::lock_guard lock(hub.pending_mutex);
    taken.swap(hub.pending);
  }
  for (auto& [id, slot] : taken) {
    (void)send_editor_event(hub, cancel_event(id));
    slot.put(agent_error_reply(kChangedError, kChangedHint));
  }
}

std::expected<void, std::string> hub_deliver_reply(EditorHub& hub, const std::string& id,
                                                   nlohmann::json result) {
  std::optional<OneShot<nlohmann::json>> slot;
  {
    std::lock_guard lock(hub.pending_mutex);
    auto it = hub.pending.find(id);
    if (it == hub.pending.end())
      return std::unexpected(std::string("This editor request is no longer pending"));
    slot = std::move(it->second);
    // Removed before the slot is filled, so a second reply with the same id is told that the
    // request is no longer pending.
    hub.pending.erase(it);
  }
  if (!slot->put(std::move(result)))
    return std::unexpected(std::string("The local client disconnected before acknowledgement"));
  return {};
}

// Covers a change from start to end: waiting for the editor, being applied, and not yet confirmed
// as saved.
bool hub_assistant_active(EditorHub& hub) {
  {
    std::lock_guard lock(hub.pending_mutex);
    if (!hub.pending.empty()) return true;
  }
  return hub.applying.load() || hub.unconfirmed.load();
}

nlohmann::json agent_error_reply(const std::string& error, const std::string& hint) {
  return nlohmann::json{{"ok", false}, {"error", error}, {"hint", hint}};
}

std::string sanitize_course_title(const std::string& text) {
  std::u32string s = decode_utf8(text);
  // Control characters become spaces before the trim, so "\tMaths\n" turns into " Maths " and then
  // "Maths".
  for (auto& c : s)
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) c = U' ';
  std::size_t b = 0, e = s.size();
  while (b < e && unicode_space(s[b])) ++b;
  while (e > b && unicode_space(s[e - 1])) --e;
  // Counts characters after decoding, not bytes, so the cut cannot split a UTF-8 sequence; 120 of
  // them can take up to 480 bytes.
  s = s.substr(b, std::min<std::size_t>(e - b, 120));
  if (s.empty()) return "Untitled course";
  return encode_utf8(s);
}

std::string format_author(const std::string& client_name) { return "assistant:" + client_name; }

// The course fields come from the caller's snapshot, but availability is read from the hub at the
// time of the call.
nlohmann::json channel_status(const EditorHub& hub, const EditorContext& snap) {
  nlohmann::json j;
  j["available"] = hub.enabled.load() && !hub.closing.load();
  j["generation"] = snap.generation;
  j["locked"] = snap.locked;
  j["project"] = snap.project ? nlohmann::json(*snap.project) : nlohmann::json(nullptr);
  if (snap.saved_from) j["savedFrom"] = *snap.saved_from;
  if (snap.title) j["title"] = *snap.title;
  j["unsaved"] = snap.unsaved;
  return j;
}

nlohmann::ordered_json cancel_event(const std::string& id) {
  nlohmann::ordered_json j;
  j["kind"] = "cancel";
  j["id"] = id;
  return j;
}

nlohmann::ordered_json lease_lost_event(const std::string& message) {
  nlohmann::ordered_json j;
  j["kind"] = "leaseLost";
  j["message"] = message;
  return j;
}

nlohmann::ordered_json closing_event() {
  nlohmann::ordered_json j;
  j["kind"] = "closing";
  return j;
}

// A result outcome carries a reply for the client, including refusals; closed and broken report
// that the connection itself is finished.
asio::awaitable<RelayOutcome> relay_request(HubRef hub, AgentRequest req, FrameReader& reader) {
  EditorContext arrival = hub_context_snapshot(*hub);
  // Answered before the other checks and without a permit, because this is where a client learns
  // the project and generation it must send.
  if (req.tool == "get_status") co_return result(channel_status(*hub, arrival));
  if (!arrival.project)
    co_return result(agent_error_reply(
        "No course is open in Pelmar.",
        "Try: open, import or create a course in the Pelmar window (it does not need to be saved "
        "yet), keep 'Allow assistants to connect' on in Settings, then call list_projects."));
  // Leaving out either value counts as a mismatch, so a request cannot fall on whichever course
  // happens to be open.
  if (!req.project || *req.project != *arrival.project || !req.generation ||
      *req.generation != arrival.generation)
    co_return result(agent_error_reply(
        "The request does not target the current open course.",
        "Try: read get_status and send its exact project and generation with this request."));

  // A client that spoke again before its reply loses the connection, even while the permit is free.
  if (reader.has_buffered()) co_return RelayOutcome{RelayOutcome::Kind::broken, nullptr};
  // Declared before the guards below and so destroyed after them: the pending entry is cleaned up
  // before the permit is given back.
  SemaphorePermit permit;
  {
    // Watching the client as well means that one which leaves the queue does not go on waiting for
    // a turn.
    auto got = co_await (hub->request_permit.async_acquire(asio::use_awaitable) || reader.watch());
    if (got.index() == 1) co_return watch_outcome(std::get<1>(got));
    permit = std::move(std::get<0>(got));
    if (!permit) co_return RelayOutcome{RelayOutcome::Kind::broken, nullptr};
  }

  // The wait for the permit can be long, so the setting and the course are both checked again
  // before the editor is involved.
  if (!hub->enabled.load())
    co_return result(agent_error_reply("Assistant connections are disabled.",
                                       "Try: enable assistant connections in Settings."));
  EditorContext second = hub_context_snapshot(*hub);
  if (second.project != arrival.project || second.generation != arrival.generation)
    co_return result(agent_error_reply("The open course changed while this request was queued.",
                                       "Try: read the current course and retry."));
  auto editor_id = random_hex_token();
  if (!editor_id)
    co_return result(
        agent_error_reply("Could not create an editor request id.", "Try: reopen the app."));

  OneShot<nlohmann::json> slot;
  {
    std::lock_guard lock(hub->pending_mutex);
    // Tested under the same mutex that hub_prepare_close holds while it sets closing and empties
    // the map, so an entry cannot slip in behind it.
    if (hub->closing.load())
      co_return result(agent_error_reply(
          "The app is closing.", "Try: wait for it to close or for the person to cancel closing."));
    // The map gets a copy of the slot; a reply put into that copy is received through the local
    // one.
    hub->pending.emplace(*editor_id, slot);
  }
  // Created once the entry exists and the lock is released, since its destructor takes
  // pending_mutex. From here on, every return removes an unanswered entry.
  PendingEditorRequest guard{hub, *editor_id};
  // Destroyed before the guard above, so the slot is given up before its map entry goes.
  struct Abandon {
    OneShot<nlohmann::json>& s;
    ~Abandon() { s.abandon(); }
  } abandon{slot};

  nlohmann::ordered_json event;
  event["kind"] = "request";
  event["id"] = *editor_id;
  event["requestId"] = req.id;
  event["tool"] = req.tool;
  // Going through text converts the arguments into the ordered type that the event uses.
  event["args"] = nlohmann::ordered_json::parse(req.args.dump());
  event["author"] = format_author(req.client_name);
  event["context"] = editor_context_json(arrival);
  event["peer"] = peer_json(req.peer);
  if (!send_editor_event(*hub, event))
    co_return result(
        agent_error_reply("The editor is not ready.", "Try: wait for the app window and retry."));

  // Limits only the wait for the editor; time spent queueing for the permit is not counted.
  asio::steady_timer timer(co_await asio::this_coro::executor, hub->timings.editor_wait);
  auto waited = co_await (slot.async_receive(asio::use_awaitable) ||
                          timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable)) ||
                          reader.watch());
  // Index 0 is the reply, 1 the timer and 2 the client. If the client left or spoke early, the
  // guard tells the editor to cancel on the way out.
  if (waited.index() == 2) co_return watch_outcome(std::get<2>(waited));
  if (waited.index() == 0 && std::get<0>(waited)) co_return result(std::move(*std::get<0>(waited)));
  // Reached on a timeout or an empty receive. The editor may have carried out the change without
  // answering, hence the hint to look at the history first.
  co_return result(agent_error_reply("The editor did not acknowledge the request.",
                                     "Try: inspect history before retrying a write."));
}

}  // namespace pelmar::agent
