// The assistant socket protocol on one connection: authentication, request checks, reply and
// error frames, and which failures close the connection.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "agent_channel/frame.h"
#include "agent_channel/hub.h"

namespace pelmar::agent {

class AdmissionGuard;

constexpr const char* kRefusedLine = "Local assistant connection refused or cancelled\n";
constexpr std::size_t kMaxSeenIds = 256;
constexpr std::uint32_t kRequestsPerWindow = 40;

struct AuthFrame {
  std::uint32_t version = 0;
  std::string id;
  std::string token;
  std::string client_name;
};

// Reads the first frame: all four keys, right types, nothing else. Rules beyond the types
// (version 1, id "auth", name length) are checked by the caller in order.
std::optional<AuthFrame> parse_auth_frame(std::string_view frame);

struct ParsedRequest {
  std::uint64_t version = 0;
  std::string id;
  std::string tool;
  nlohmann::json args;
  std::optional<std::string> project;
  std::optional<std::uint64_t> generation;
};
std::optional<ParsedRequest> parse_request(std::string_view frame);
// version 1, id of 1 to 128 bytes without C0/C1 controls, tool of 1 to 128 bytes, object args.
bool request_fields_valid(const ParsedRequest& request);

// 64 lower-case hex digits compared in constant time with the 32-byte secret.
bool verify_session_token(const std::array<std::uint8_t, 32>& secret, std::string_view presented);

nlohmann::json error_frame(const std::string& id, const std::string& code,
                           const std::string& message, const std::string& hint);
nlohmann::json reply_frame(const std::string& id, nlohmann::json result);

// Named error frames of the protocol.
enum class ProtocolError {
  unauthorized,
  busy,
  invalid_frame,
  malformed,
  invalid_fields,
  duplicate_or_limit,
  rate_limit,
  reply_too_large,
};
nlohmann::json protocol_error_frame(ProtocolError e, const std::string& id);

// Where the standard-error line goes; tests swap it to count lines.
void set_refused_line_writer(std::function<void()> writer);
void write_refused_line();

// The monotonic clock of the rate window and the authentication deadline, injectable for tests.
struct ProtocolTimings {
  std::chrono::milliseconds auth_deadline{500};
  std::chrono::milliseconds rate_window{1000};
  // After authentication a client may stay idle for any time between frames, but a frame it has
  // begun must be complete within this time.
  std::chrono::milliseconds frame_deadline{10'000};
};

struct ConnectionInput {
  std::shared_ptr<Socket> socket;
  std::shared_ptr<const std::array<std::uint8_t, 32>> secret;
  std::string session_id;
  std::optional<std::string> project_at_admission;
  PeerInfo peer;
  std::unique_ptr<AdmissionGuard> guard;
  HubRef hub;
  ProtocolTimings timings;
  // Set when the accept loop aborts the connection: no frame and no line then.
  std::shared_ptr<std::atomic<bool>> aborted;
};

asio::awaitable<void> agent_connection_session(ConnectionInput input);

}  // namespace pelmar::agent
