// The one road to the maker's web services: a fixed error record, checks of a build-time base
// address and of the endpoint joined onto it, and one blocking HTTPS request on libcurl.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "commands.h"

namespace pelmar {

struct ServiceError {
  std::string code;
  std::string message;
};

struct ServiceReply {
  std::uint16_t status = 0;
  std::string body;
};
Json service_reply_json(const ServiceReply& reply);  // {"status", "body"} in this order

enum class ServiceMethod { get, post, patch, put };

using ServiceHeaders = std::vector<std::pair<std::string, std::string>>;

// An address accepted by parse_service_base, or built by join_service_path from one: https,
// a lower-case registered host, no user, port, query or fragment.
struct ServiceAddress {
  std::string host;
  std::string path;  // begins with "/"
  std::string text() const { return "https://" + host + path; }
  std::string origin() const { return "https://" + host; }
};

// The build-time bases; empty text means not configured.
struct ServiceBases {
  std::string review_origin;
  std::string help_site;
  std::string feedback_base;
};
ServiceBases build_service_bases();

inline constexpr const char* kCodeInvalidInput = "INVALID_INPUT";
inline constexpr const char* kCodeUnconfigured = "UNCONFIGURED";
inline constexpr const char* kCodeMissingKey = "MISSING_KEY";
inline constexpr const char* kCodeOffline = "OFFLINE";
inline constexpr const char* kCodeTimeout = "TIMEOUT";
inline constexpr const char* kCodeInvalidResponse = "INVALID_RESPONSE";

inline constexpr const char* kMainWindowOnly =
    "Service calls run only from the main editor window.";
inline constexpr const char* kAddressNotAllowed = "That service address is not allowed.";
inline constexpr const char* kNoConnection = "Could not connect to the service.";
inline constexpr const char* kNoAnswerInTime = "The service did not respond in time.";
inline constexpr const char* kReplyTooLarge = "The service sent a reply that is too large.";
inline constexpr const char* kReplyUnreadable = "The service sent a reply that could not be read.";

std::optional<ServiceAddress> parse_service_base(const std::string& address);
std::expected<ServiceAddress, ServiceError> join_service_path(const ServiceAddress& base,
                                                              const std::string& path);
// Text of an absolute https address read the way the page's URL parser reads it, or nothing:
// text that WHATWG and RFC 3986 parsers could read as different hosts is refused first.
struct ParsedUrl {
  std::string scheme;  // lower case
  std::string host;    // lower case
  bool has_user = false;
  bool has_password = false;
  std::optional<std::string> port;  // as written, the default already dropped
  std::string path;
  bool has_query = false;
  bool has_fragment = false;
  std::string text() const;  // normalised
};
std::optional<ParsedUrl> parse_web_address(const std::string& text);

struct ServiceTimeLimit {
  std::chrono::seconds seconds{0};
  std::chrono::nanoseconds nanoseconds{0};
};

// Blocking: run it on a worker thread only.
std::expected<ServiceReply, ServiceError> service_request(
    ServiceMethod method, const ServiceAddress& address, const ServiceHeaders& headers,
    std::optional<std::span<const std::uint8_t>> body, ServiceTimeLimit limit,
    std::size_t reply_cap);

// A body that goes out in pieces, so a large file or package is never copied whole. `read`
// fills at most `room` bytes and says how many; nullopt or 0 before `size` bytes fails the
// request, so a file that shrank or grew is never sent as if whole.
struct ServiceBodyReader {
  std::uint64_t size = 0;
  std::function<std::optional<std::size_t>(std::uint8_t* into, std::size_t room)> read;
};

// The same request with a body read through `body`; not for GET.
std::expected<ServiceReply, ServiceError> service_request(
    ServiceMethod method, const ServiceAddress& address, const ServiceHeaders& headers,
    ServiceBodyReader& body, ServiceTimeLimit limit, std::size_t reply_cap);

CommandFailure service_error_reply(const ServiceError& error);
inline std::unexpected<CommandFailure> service_fail(const ServiceError& error) {
  return std::unexpected(service_error_reply(error));
}

// How a test build sends the services' hosts to local servers. Only tests define it; the
// program leaves it undefined, so it reads as null there.
struct ServiceTestRoute {
  std::vector<std::string> connect_to;  // "host:443:127.0.0.1:port"
  std::string ca_file;
};
const ServiceTestRoute* service_test_route() __attribute__((weak));

}  // namespace pelmar
