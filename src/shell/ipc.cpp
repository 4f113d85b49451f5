/*
 * Decodes one request from the page into a command call, or into a refusal that can be sent back
 * as it is, and builds the replies and their CORS headers. decode_ipc_request is a row of gates in
 * a fixed order: origin, token, method, command name, then the body by its content type. The first
 * gate that fails decides the answer, so a foreign page learns nothing about names or bodies.
 * Refusals go through shell_error and json_shell_reply. Nothing is kept between calls.
 */
#include "shell/ipc.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cctype>

#include "json_depth.h"

namespace pelmar::shell {

namespace {

// Drops the parameters after the semicolon, all white space and the letter case:
// "Application/JSON; charset=utf-8" gives "application/json". Without a semicolon, find returns
// npos and substr keeps the whole text.
std::string media_type(std::string_view content_type) {
  auto semi = content_type.find(';');
  std::string type(content_type.substr(0, semi));
  type.erase(
      std::remove_if(type.begin(), type.end(), [](unsigned char c) { return std::isspace(c); }),
      type.end());
  std::transform(type.begin(), type.end(), type.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return type;
}

// Runs on the decoded name, so a space or slash sent as %20 or %2F is refused here. A name of 64
// bytes passes, one of 65 does not.
bool valid_command_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxCommandNameBytes) return false;
  return std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '_' || c == '.' || c == '-';
  });
}

// The lookup is exact, so the name must be given in lower case. The pointer aims into the request
// and lives only as long as it does.
const std::string* header(const HttpRequest& r, const char* name) {
  auto it = r.headers.find(name);
  return it == r.headers.end() ? nullptr : &it->second;
}

}  // namespace

ShellReply json_shell_reply(int status, const Json& value) {
  ShellReply r;
  r.status = status;
  r.content_type = "application/json";
  // Bytes that are not valid UTF-8 become the replacement character; with the default handler dump
  // would throw on them.
  r.body = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  return r;
}

// Malformed escapes are no error: "%zz" and a cut-off "%2" come out as they went in. A plus sign
// stays a plus sign.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: for "a%2" the percent sign is at 1, and 1 + 2 is not
    // below 3, so it is copied literally.
    if (text[i] == '%' && i + 2 < text.size()) {
      int h = hex(text[i + 1]);
      int l = hex(text[i + 2]);
      if (h >= 0 && l >= 0) {
        // "%2F" gives 2 * 16 + 15 = 47, a slash. The loop's own step passes the percent sign, the
        // extra 2 pass the digits.
        out += static_cast<char>(h * 16 + l);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

ShellReply shell_error(int status, const std::string& sentence) {
  return json_shell_reply(status, Json(sentence));
}

// Page script can read X-Pelmar-Progress only because it is exposed here. The headers are
// appended, so a second call on the same reply would double them.
void add_cors_headers(ShellReply& reply, std::string_view app_origin) {
  reply.headers.emplace_back("Access-Control-Allow-Origin", std::string(app_origin));
  reply.headers.emplace_back("Access-Control-Expose-Headers", "X-Pelmar-Progress");
  reply.headers.emplace_back("Vary", "Origin");
  reply.headers.emplace_back("Cache-Control", "no-store");
}

ShellReply preflight_reply(std::string_view app_origin) {
  ShellReply reply;
  reply.status = 204;
  reply.content_type = "text/plain";
  add_cors_headers(reply, app_origin);
  reply.headers.emplace_back("Access-Control-Allow-Methods", "POST");
  reply.headers.emplace_back("Access-Control-Allow-Headers", "*");
  reply.headers.emplace_back("Access-Control-Max-Age", "600");
  return reply;
}

std::expected<DecodedCall, ShellReply> decode_ipc_request(const HttpRequest& request,
                                                          std::string_view token,
                                                          std::string_view app_origin) {
  const std::string* origin = header(request, "origin");
  if (origin == nullptr || *origin != app_origin) {
    return std::unexpected(
        shell_error(403, "Commands are accepted only from the application's own page."));
  }
  const std::string* sent = header(request, kTokenHeader);
  // The order matters: equal sizes are established first, so the comparison reads inside both
  // strings. CRYPTO_memcmp takes the same time wherever the bytes differ. An empty token refuses
  // everybody.
  if (token.empty() || sent == nullptr || sent->size() != token.size() ||
      CRYPTO_memcmp(sent->data(), token.data(), token.size()) != 0) {
    return std::unexpected(shell_error(403, "This page may not call commands."));
  }
  if (request.method != "POST") {
    return std::unexpected(shell_error(405, "Commands are called with POST."));
  }
  std::string_view path = request.path;
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  // The query is cut before decoding, so an escaped %3F stays part of the name and then fails the
  // name check.
  auto query = path.find_first_of("?#");
  if (query != std::string_view::npos) path = path.substr(0, query);
  DecodedCall call;
  call.command = percent_decode(path);
  if (!valid_command_name(call.command)) {
    return std::unexpected(shell_error(400, "The command name is not valid."));
  }
  const std::string* ct = header(request, "content-type");
  std::string type = ct ? media_type(*ct) : std::string();
  // A body without a type passes only when it is empty; untyped bytes fall through to the 415 at
  // the end.
  if (type == "application/json" || (type.empty() && request.body.empty())) {
    // The flag counts on its own, because a reader that stopped at the limit may have left a short
    // body.
    if (request.body_too_large || request.body.size() > kMaxJsonBodyBytes) {
      return std::unexpected(shell_error(413, "The arguments of " + call.command +
                                                  " are larger than the limit of " +
                                                  std::to_string(kMaxJsonBodyBytes) + " bytes."));
    }
    // A command without arguments is sent an empty object: it needs no parse.
    if (request.body.empty() || request.body == "{}") return call;
    auto read = read_ordered_json(request.body);
    if (!read && read.error() == JsonReadError::too_deep) {
      return std::unexpected(shell_error(
          400, "The arguments of " + call.command + " nest " + json_depth_phrase() + "."));
    }
    if (!read) {
      return std::unexpected(
          shell_error(400, "The arguments of " + call.command + " are not valid JSON."));
    }
    Json args = std::move(*read);
    if (!args.is_object()) {
      return std::unexpected(
          shell_error(400, "The arguments of " + call.command + " must be a JSON object."));
    }
    call.args = std::move(args);
    return call;
  }
  if (type == "application/octet-stream") {
    if (request.body_too_large || request.body.size() > kMaxRawBodyBytes) {
      return std::unexpected(shell_error(413, "The body sent to " + call.command +
                                                  " is larger than the limit of " +
                                                  std::to_string(kMaxRawBodyBytes) + " bytes."));
    }
    RawBody raw;
    raw.bytes.assign(request.body.begin(), request.body.end());
    raw.headers = request.headers;
    // Only the copy handed to the command loses the token; the request itself is const.
    raw.headers.erase(kTokenHeader);
    call.raw = std::move(raw);
    return call;
  }
  return std::unexpected(shell_error(
      415, "Commands take application/json arguments or an application/octet-stream body, not " +
               (type.empty() ? std::string("an untyped body") : type) + "."));
}

}  // namespace pelmar::shell
