// The command transport: the page POSTs to ipc://localhost/<command> with a JSON object of
// arguments (Content-Type application/json) or a raw byte body (application/octet-stream) and
// the request headers. These functions decode and answer requests without touching WebKit, so
// tests and the fuzzer drive them directly.
#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "shell/transport.h"

namespace pelmar::shell {

constexpr std::size_t kMaxJsonBodyBytes = 64u << 20;
constexpr std::size_t kMaxRawBodyBytes = 512u << 20;
constexpr std::size_t kMaxCommandNameBytes = 64;
constexpr const char* kTokenHeader = "x-pelmar-token";
constexpr const char* kProgressHeader = "x-pelmar-progress";

struct HttpRequest {
  std::string method;
  std::string path;                            // "/<command>", percent-encoded as sent
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  bool body_too_large = false;  // the reader stopped at the limit
};

struct DecodedCall {
  std::string command;
  Json args = Json::object();
  std::optional<RawBody> raw;
};

// Refusals are ready replies: 403 for a missing or wrong token or a foreign origin, 400 for a
// malformed body or name, 413 for an oversized body, 415 for another content type, 405 for
// another method.
std::expected<DecodedCall, ShellReply> decode_ipc_request(const HttpRequest& request,
                                                          std::string_view token,
                                                          std::string_view app_origin);

// The answer to a CORS pre-flight request from the app page.
ShellReply preflight_reply(std::string_view app_origin);
void add_cors_headers(ShellReply& reply, std::string_view app_origin);
// The shell's own error: a JSON string with the sentence.
ShellReply shell_error(int status, const std::string& sentence);
std::string percent_decode(std::string_view text);

}  // namespace pelmar::shell
