/*
 * Runs the server side of one assistant connection and holds the checks and frames it needs.
 * agent_connection_session reads the authentication frame under a deadline, compares the token,
 * takes a connection permit and then handles one request after another. Each request passes
 * parse_request, request_fields_valid, the set of used ids and the rate window before
 * relay_request gets it, and its outcome is sent back under the same id. A request refused by
 * these checks gets an error frame and the loop goes on, while a broken frame or failed write ends
 * the session. The writer of the refused line is shared by all sessions and guarded by a mutex.
 */
#include "agent_channel/protocol.h"

#include <asio/experimental/awaitable_operators.hpp>
#include <cstdio>
#include <set>
#include <variant>

#include "agent_channel/admission.h"

namespace pelmar::agent {
namespace {

using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;

std::mutex g_line_mutex;
std::function<void()> g_line_writer;

// Floats and negative numbers are not unsigned in nlohmann-json, so 1.0 and -1 fail; 4294967295
// passes and 4294967296 does not.
bool is_u32(const nlohmann::json& v) {
  return v.is_number_unsigned() && v.get<std::uint64_t>() <= 0xFFFFFFFFull;
}

// The C0 and C1 control ranges, after unescaping; the text is valid UTF-8 (the parser checked).
bool has_control_character(const std::string& s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c <= 0x1F || c == 0x7F) return true;
    // In UTF-8, U+0080 to U+009F are C2 followed by 80 to 9F. So C2 85 (U+0085) is a control
    // character, while C2 A0 (U+00A0) is not.
    if (c == 0xC2 && i + 1 < s.size()) {
      unsigned char d = static_cast<unsigned char>(s[i + 1]);
      if (d >= 0x80 && d <= 0x9F) return true;
    }
  }
  return false;
}

struct ErrorText {
  const char* code;
  const char* message;
  const char* hint;
};

ErrorText error_text(ProtocolError e) {
  // Without a default case, compilers can warn when a new enumerator has no text.
  switch (e) {
    case ProtocolError::unauthorized:
      return {"unauthorized", "Local channel authentication failed.",
              "Try: reconnect using the current private session file."};
    case ProtocolError::busy:
      return {"busy", "The app has four authenticated connections in use.",
              "Try: wait for an active request to finish; no tool request was accepted."};
    case ProtocolError::invalid_frame:
      return {"invalid-frame", "Incomplete or oversized local frame.",
              "Try: send one complete JSON frame smaller than 16 MiB."};
    case ProtocolError::malformed:
      return {"invalid-request", "Malformed request.",
              "Try: send version, id, tool and args as one JSON object."};
    case ProtocolError::invalid_fields:
      return {"invalid-request", "Unsupported version or invalid request fields.",
              "Try: use protocol version 1, bounded ids and object args."};
    case ProtocolError::duplicate_or_limit:
      return {"duplicate-or-limit", "Duplicate request id or connection request limit reached.",
              "Try: inspect history before retrying and use a fresh unique request id."};
    case ProtocolError::rate_limit:
      return {"rate-limit", "Too many local requests.",
              "Try: wait a second before sending more requests."};
    case ProtocolError::reply_too_large:
      return {"reply-too-large", "The result exceeds the message limit.",
              "Try: request less data and inspect history before retrying a write."};
  }
  return {"", "", ""};
}

}  // namespace

std::optional<AuthFrame> parse_auth_frame(std::string_view frame) {
  auto j = parse_strict_json(frame);
  // Exactly four members, together with the four lookups below, rules out unknown keys.
  if (!j || !j->is_object() || j->size() != 4) return std::nullopt;
  auto v = j->find("version"), id = j->find("id"), token = j->find("token"),
       name = j->find("clientName");
  if (v == j->end() || id == j->end() || token == j->end() || name == j->end()) return std::nullopt;
  if (!is_u32(*v) || !id->is_string() || !token->is_string() || !name->is_string())
    return std::nullopt;
  return AuthFrame{static_cast<std::uint32_t>(v->get<std::uint64_t>()), id->get<std::string>(),
                   token->get<std::string>(), name->get<std::string>()};
}

std::optional<ParsedRequest> parse_request(std::string_view frame) {
  auto j = parse_strict_json(frame);
  if (!j || !j->is_object()) return std::nullopt;
  // Unknown keys are refused by name here because, unlike in the authentication frame, two keys
  // are optional and a plain count would not do.
  for (auto it = j->begin(); it != j->end(); ++it) {
    const auto& k = it.key();
    if (k != "version" && k != "id" && k != "tool" && k != "args" && k != "project" &&
        k != "generation")
      return std::nullopt;
  }
  auto v = j->find("version"), id = j->find("id"), tool = j->find("tool"), args = j->find("args");
  if (v == j->end() || id == j->end() || tool == j->end() || args == j->end()) return std::nullopt;
  if (!is_u32(*v) || !id->is_string() || !tool->is_string()) return std::nullopt;
  ParsedRequest r;
  r.version = v->get<std::uint64_t>();
  r.id = id->get<std::string>();
  r.tool = tool->get<std::string>();
  // Any JSON type passes here. request_fields_valid asks for the object, so an array is answered
  // with invalid_fields and not with malformed.
  r.args = std::move(*args);
  // An explicit null counts as absent, for generation too.
  if (auto p = j->find("project"); p != j->end() && !p->is_null()) {
    if (!p->is_string()) return std::nullopt;
    r.project = p->get<std::string>();
  }
  if (auto g = j->find("generation"); g != j->end() && !g->is_null()) {
    if (!g->is_number_unsigned()) return std::nullopt;
    r.generation = g->get<std::uint64_t>();
  }
  return r;
}

bool request_fields_valid(const ParsedRequest& r) {
  return r.version == 1 && !r.id.empty() && r.id.size() <= 128 && !has_control_character(r.id) &&
         !r.tool.empty() && r.tool.size() <= 128 && r.args.is_object();
}

bool verify_session_token(const std::array<std::uint8_t, 32>& secret, std::string_view presented) {
  // Two digits for each of the 32 bytes. This check and the digit check below may return early,
  // since they depend only on the presented text and not on the secret.
  if (presented.size() != 64) return false;
  std::array<std::uint8_t, 32> bytes{};
  for (std::size_t i = 0; i < 64; ++i) {
    char c = presented[i];
    int nibble;
    if (c >= '0' && c <= '9')
      nibble = c - '0';
    else if (c >= 'a' && c <= 'f')
      nibble = c - 'a' + 10;
    else
      return false;
    // Even positions fill the high half of a byte and odd ones the low half: "ab" gives 0xa0, then
    // 0xab.
    bytes[i / 2] = static_cast<std::uint8_t>(bytes[i / 2] | (i % 2 == 0 ? nibble << 4 : nibble));
  }
  unsigned all = 1;
  for (std::size_t i = 0; i < 32; ++i) {
    unsigned diff = static_cast<unsigned>(bytes[i] ^ secret[i]);
    // Keep the compiler from turning the comparison into an early exit.
    asm volatile("" : "+r"(diff));
    // Gives 1 for equal bytes and 0 otherwise, without a branch. For diff 0 the top bit stays
    // clear, and 0 ^ 1 is 1; for diff 1, 0 - 1 wraps to 0xFFFFFFFF, the top bit is set, and 1 ^ 1
    // is 0.
    unsigned eq = ((diff | (0u - diff)) >> 31) ^ 1u;
    all &= eq;
  }
  return all == 1;
}

nlohmann::json error_frame(const std::string& id, const std::string& code,
                           const std::string& message, const std::string& hint) {
  return nlohmann::json{{"error", {{"code", code}, {"hint", hint}, {"message", message}}},
                        {"id", id},
                        {"version", 1}};
}

nlohmann::json reply_frame(const std::string& id, nlohmann::json result) {
  nlohmann::json j;
  j["id"] = id;
  j["result"] = std::move(result);
  j["version"] = 1;
  return j;
}

nlohmann::json protocol_error_frame(ProtocolError e, const std::string& id) {
  auto t = error_text(e);
  return error_frame(id, t.code, t.message, t.hint);
}

// An empty function brings back the output to standard error.
void set_refused_line_writer(std::function<void()> writer) {
  std::lock_guard lock(g_line_mutex);
  g_line_writer = std::move(writer);
}

void write_refused_line() {
  // The lock is held while the writer runs, so a writer must not call this function or
  // set_refused_line_writer.
  std::lock_guard lock(g_line_mutex);
  if (g_line_writer) {
    g_line_writer();
    return;
  }
  std::fputs(kRefusedLine, stderr);
  std::fflush(stderr);
}

asio::awaitable<void> agent_connection_session(ConnectionInput in) {
  // The input is a parameter by value and lives in the coroutine frame, so its shared pointer
  // keeps the socket alive for this reference.
  Socket& socket = *in.socket;
  FrameReader reader(socket);
  auto aborted = [&] { return in.aborted && in.aborted->load(); };
  auto line = [&] {
    if (!aborted()) write_refused_line();
  };
  auto send = [&](const nlohmann::json& frame) -> asio::awaitable<bool> {
    // False stands for a frame over the size limit as well as for a failed write.
    auto bytes = serialize_frame(frame);
    if (!bytes) co_return false;
    co_return co_await write_bytes(socket, *bytes);
  };

  // Authentication: the first frame, within the deadline.
  asio::steady_timer deadline(socket.get_executor(), in.timings.auth_deadline);
  // The first to finish cancels the other; index 0 means the read won. A timeout leaves auth empty
  // and so gets the same unauthorized answer as a wrong token.
  auto first = co_await (reader.read_frame(kFirstFrameLimit) ||
                         deadline.async_wait(asio::experimental::as_tuple(asio::use_awaitable)));
  std::optional<AuthFrame> auth;
  if (first.index() == 0 && std::get<0>(first).kind == FrameResult::Kind::frame)
    auth = parse_auth_frame(std::get<0>(first).bytes);
  bool ok = auth && auth->version == 1 && auth->id == "auth" && !auth->client_name.empty() &&
            auth->client_name.size() <= 128 && verify_session_token(*in.secret, auth->token);
  // Tested after the wait and before any output, since the abort may have come while the coroutine
  // was suspended.
  if (aborted()) co_return;
  if (!ok) {
    line();
    co_await send(protocol_error_frame(ProtocolError::unauthorized, "auth"));
    co_return;  // the guard drops with the input: cool-down for the process
  }
  // The permit is a local of the coroutine, so it is held until the session ends, whichever way it
  // returns.
  SemaphorePermit permit = take_connection_permit(std::move(in.guard));
  if (!permit) {
    co_await send(protocol_error_frame(ProtocolError::busy, "auth"));
    co_return;
  }
  nlohmann::json result{
      {"authenticated", true},
      {"project", in.project_at_admission ? nlohmann::json(*in.project_at_admission)
                                          : nlohmann::json(nullptr)},
      {"sessionId", in.session_id}};
  if (!co_await send(reply_frame("auth", std::move(result)))) co_return;

  std::set<std::string> seen;
  auto window_start = Clock::now();
  std::uint32_t window_count = 0;

  for (;;) {
    FrameResult f = co_await reader.read_frame(kFrameLimit, in.timings.frame_deadline);
    if (aborted()) co_return;
    if (f.kind == FrameResult::Kind::end_of_stream) co_return;
    if (f.kind == FrameResult::Kind::error) {
      line();
      // The id is empty because no request could be read from the frame.
      co_await send(protocol_error_frame(ProtocolError::invalid_frame, ""));
      co_return;
    }
    auto req = parse_request(f.bytes);
    if (!req) {
      // The frame itself was complete, so the reader stands at the next one and the connection can
      // go on.
      if (!co_await send(protocol_error_frame(ProtocolError::malformed, ""))) co_return;
      continue;
    }
    if (!request_fields_valid(*req)) {
      if (!co_await send(protocol_error_frame(ProtocolError::invalid_fields, ""))) co_return;
      continue;
    }
    // The size test comes first, so after 256 accepted ids each further request is refused, new id
    // or not. An id is used up here, even if the rate limit then refuses the request.
    if (seen.size() >= kMaxSeenIds || !seen.insert(req->id).second) {
      if (!co_await send(protocol_error_frame(ProtocolError::duplicate_or_limit, req->id)))
        co_return;
      continue;
    }
    auto now = Clock::now();
    // A fixed window: with the default timings 40 requests pass within one second and the 41st is
    // refused. Refused ones still count but do not lengthen the window. The first request after it
    // starts a new one at 1.
    if (now - window_start >= in.timings.rate_window) {
      window_start = now;
      window_count = 1;
    } else if (++window_count > kRequestsPerWindow) {
      if (!co_await send(protocol_error_frame(ProtocolError::rate_limit, req->id))) co_return;
      continue;
    }

    // The arguments are moved, but the id is copied because the reply below still needs it.
    AgentRequest relay{req->id,      req->tool,       std::move(req->args),
                       req->project, req->generation, auth->client_name,
                       in.peer};
    RelayOutcome out = co_await relay_request(in.hub, std::move(relay), reader);
    if (out.kind == RelayOutcome::Kind::closed) {
      line();
      co_return;
    }
    if (out.kind == RelayOutcome::Kind::broken) co_return;
    auto bytes = serialize_frame(reply_frame(req->id, std::move(out.value)));
    // The request has already been relayed at this point, so only its result is lost and the
    // client is told so under the same id.
    if (!bytes) {
      if (!co_await send(protocol_error_frame(ProtocolError::reply_too_large, req->id))) co_return;
      continue;
    }
    if (!co_await write_bytes(socket, *bytes)) co_return;
  }
}

}  // namespace pelmar::agent
