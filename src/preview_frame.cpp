/*
 * Answers requests for the preview's own URL scheme with a small fixed set of pages and scripts,
 * each under strict security headers. A URI is split into a PreviewRequest, preview_frame_protocol
 * picks the route, and enforce_connection_allowlist then adds a second policy derived from the
 * response's own headers. Scripts come from an asset lookup and are checked before they are
 * served. Anything that does not fit gets one uniform 404, so the caller can't tell which check
 * failed.
 */
#include "preview_frame.h"

#include <array>
#include <cstdlib>
#include <sstream>

#include "shell/app.h"
#include "shell/assets.h"
#include "shell/fs_scope.h"

namespace pelmar {

// The name runtime.js appears here, in the frame policy, in the frame list and in the route, so a
// rename must touch all four.
const std::string_view kPreviewFramePage =
    "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"UTF-8\"><meta name=\"viewport\" "
    "content=\"width=device-width, initial-scale=1\"><title>Course Preview</title></head><body "
    "style=\"margin:0\"><main id=\"preview-player\" style=\"width:100vw;height:100vh\" "
    "aria-label=\"Course Preview\"></main><script src=\"./runtime.js\" defer></script></body>"
    "</html>\n";
const std::string_view kPreviewPolicyPage =
    "<!doctype html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\"><title>Preview policy "
    "check</title></head><body><script src=\"./policy-probe.js\" defer></script></body></html>\n";
const std::string_view kPreviewCanary = "dunmarrow-preview-policy-canary-v1";

// The sandbox lacks allow-same-origin, so the page runs in an opaque origin. Images, media and
// fonts can come only from blob: and data: URLs, since connect-src and the default are closed.
const std::string_view kPreviewFramePolicy =
    "sandbox allow-scripts; default-src 'none'; script-src dm-preview://localhost/runtime.js "
    "http://dm-preview.localhost/runtime.js 'unsafe-eval' 'unsafe-inline'; style-src "
    "'unsafe-inline'; img-src blob: data:; media-src blob: data:; font-src blob: data:; "
    "connect-src 'none'; worker-src 'none'; frame-src 'none'; object-src 'none'; base-uri "
    "'none'; form-action 'none'; webrtc 'block'";
// Allows the connection to policy-canary on both probe pages. What separates those pages is
// therefore the allowlist and not this policy.
const std::string_view kPreviewProbePolicy =
    "sandbox allow-scripts; default-src 'none'; script-src "
    "dm-preview://localhost/policy-probe.js http://dm-preview.localhost/policy-probe.js; "
    "connect-src dm-preview://localhost/policy-canary http://dm-preview.localhost/policy-canary; "
    "frame-src 'none'; worker-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'";
const std::string_view kPreviewClosedPolicy = "sandbox; default-src 'none'";

const std::string_view kPreviewFrameList =
    "(\"dm-preview://localhost/runtime.js\" \"http://dm-preview.localhost/runtime.js\")";
// Differs from kPreviewProbeList only by the two canary URLs, which the protected page must not
// reach.
const std::string_view kPreviewOpenList =
    "(\"dm-preview://localhost/policy-probe.js\" \"http://dm-preview.localhost/policy-probe.js\" "
    "\"dm-preview://localhost/policy-canary\" \"http://dm-preview.localhost/policy-canary\")";
const std::string_view kPreviewProbeList =
    "(\"dm-preview://localhost/policy-probe.js\" \"http://dm-preview.localhost/policy-probe.js\")";
const std::string_view kPreviewPermissionsPolicy =
    "camera=(), microphone=(), geolocation=(), display-capture=(), payment=(), usb=(), "
    "serial=(), hid=(), midi=()";

namespace {

constexpr std::string_view kHtml = "text/html; charset=utf-8";
constexpr std::string_view kScript = "application/javascript; charset=utf-8";
constexpr std::string_view kText = "text/plain; charset=utf-8";
constexpr std::string_view kUnavailable = "Preview frame unavailable.";

struct ScriptRoute {
  std::string_view key;
  // Inclusive: for the probe, 8,192 bytes pass and 8,193 are refused.
  std::size_t max_bytes;
  // Text that must occur somewhere in the script, so a wrong file stored under the key is refused.
  std::string_view marker;
};
constexpr ScriptRoute kRuntimeRoute{"preview-frame/runtime.js", 8'000'000, "dunmarrow-preview"};
constexpr ScriptRoute kProbeRoute{"preview-frame/policy-probe.js", 8'192,
                                  "dunmarrow-preview-policy"};

PreviewResponse build(int status, std::string_view type, std::string_view policy,
                      std::string_view list, std::string body, bool cors) {
  PreviewResponse r;
  r.status = status;
  // Content-Type must stay first, because register_preview_scheme reads it with headers.front().
  r.headers = {{"Content-Type", std::string(type)},
               {"Content-Security-Policy", std::string(policy)},
               {"Connection-Allowlist", std::string(list)},
               {"Permissions-Policy", std::string(kPreviewPermissionsPolicy)},
               {"cache-control", "no-store"},
               {"X-Content-Type-Options", "nosniff"}};
  if (cors) r.headers.emplace_back("Access-Control-Allow-Origin", "*");
  r.body = std::move(body);
  return r;
}

PreviewResponse refusal() {
  return build(404, kText, kPreviewClosedPolicy, "()", std::string(kUnavailable), false);
}

// Yields the script's bytes only if the asset passes the type, size, UTF-8 and marker checks; a
// missing lookup or asset is treated like a failed check.
std::optional<std::string> checked_script(const ScriptRoute& route,
                                          const PreviewAssetLookup& assets) {
  if (!assets) return std::nullopt;
  auto asset = assets(route.key);
  if (!asset) return std::nullopt;
  std::string_view mime = asset->mime;
  // Drops parameters, so "text/javascript; charset=utf-8" compares as "text/javascript". Without a
  // semicolon the whole string is kept.
  mime = mime.substr(0, mime.find(';'));
  if (mime != "application/javascript" && mime != "text/javascript") return std::nullopt;
  if (asset->bytes.empty() || asset->bytes.size() > route.max_bytes) return std::nullopt;
  if (!shell::is_valid_utf8(asset->bytes)) return std::nullopt;
  if (asset->bytes.find(route.marker) == std::string::npos) return std::nullopt;
  // The explicit move avoids copying up to 8 MB, as a member of a local is not moved implicitly.
  return std::move(asset->bytes);
}

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> out;
  std::istringstream in{std::string(text)};
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The sources of one directive of a policy, falling back to default-src.
std::vector<std::string> directive_sources(std::string_view policy, std::string_view name) {
  std::optional<std::vector<std::string>> fallback;
  std::size_t start = 0;
  while (start <= policy.size()) {
    std::size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    auto words = split_words(policy.substr(start, end - start));
    // A trailing semicolon leaves a blank piece, which has no words and is skipped.
    if (!words.empty()) {
      // The first directive of that name wins, as in a browser. The default is only remembered,
      // because the named one may still follow.
      if (words[0] == name) return {words.begin() + 1, words.end()};
      if (words[0] == "default-src")
        fallback = std::vector<std::string>(words.begin() + 1, words.end());
    }
    start = end + 1;
  }
  return fallback.value_or(std::vector<std::string>{});
}

}  // namespace

PreviewResponse preview_frame_protocol(const PreviewRequest& request,
                                       const PreviewAssetLookup& assets) {
  // The query is refused by its presence, so even a bare "?" at the end of the URI leads to the
  // 404.
  if (request.method != "GET" || !request.body.empty() || request.scheme != kPreviewScheme ||
      request.authority != "localhost" || request.query.has_value()) {
    return refusal();
  }
  const std::string& path = request.path;
  if (path == "/frame.html") {
    return build(200, kHtml, kPreviewFramePolicy, kPreviewFrameList, std::string(kPreviewFramePage),
                 false);
  }
  if (path == "/runtime.js") {
    auto bytes = checked_script(kRuntimeRoute, assets);
    if (!bytes) return refusal();
    return build(200, kScript, kPreviewFramePolicy, kPreviewFrameList, std::move(*bytes), false);
  }
  if (path == "/policy-open.html") {
    return build(200, kHtml, kPreviewProbePolicy, kPreviewOpenList, std::string(kPreviewPolicyPage),
                 false);
  }
  // Same page and policy as policy-open.html, with the shorter list. Comparing the two shows
  // whether the allowlist is in force.
  if (path == "/policy-protected.html") {
    return build(200, kHtml, kPreviewProbePolicy, kPreviewProbeList,
                 std::string(kPreviewPolicyPage), false);
  }
  if (path == "/policy-probe.js") {
    auto bytes = checked_script(kProbeRoute, assets);
    if (!bytes) return refusal();
    return build(200, kScript, kPreviewProbePolicy, kPreviewProbeList, std::move(*bytes), false);
  }
  // The one route with the CORS header: the probe page has an opaque origin and could not read the
  // text without it.
  if (path == "/policy-canary") {
    return build(200, kText, kPreviewClosedPolicy, "()", std::string(kPreviewCanary), true);
  }
  return refusal();
}

PreviewRequest preview_request_from_uri(std::string_view method, std::string_view uri,
                                        std::string body) {
  PreviewRequest r;
  r.method = std::string(method);
  r.body = std::move(body);
  // Cut first, because a fragment may itself contain "?" or "://".
  if (auto hash = uri.find('#'); hash != std::string_view::npos) uri = uri.substr(0, hash);
  auto sep = uri.find("://");
  if (sep == std::string_view::npos) {
    // Without "://" the scheme stays empty, which preview_frame_protocol then refuses.
    r.path = std::string(uri);
    return r;
  }
  r.scheme = std::string(uri.substr(0, sep));
  std::string_view rest = uri.substr(sep + 3);
  auto path_start = rest.find_first_of("/?");
  r.authority = std::string(rest.substr(0, path_start));
  if (path_start == std::string_view::npos) return r;
  rest = rest.substr(path_start);
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    r.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  r.path = std::string(rest);
  return r;
}

// Builds a policy whose URLs come from the allowlist alone; the route policy contributes just four
// keywords. With the frame list, img-src becomes the two runtime.js URLs followed by blob: and
// data:.
std::string allowlist_policy(std::string_view allowlist, std::string_view route_policy) {
  std::vector<std::string> urls;
  std::string_view inner = allowlist;
  if (inner.size() >= 2 && inner.front() == '(' && inner.back() == ')') {
    inner = inner.substr(1, inner.size() - 2);
  } else {
    inner = {};  // malformed: allow nothing
  }
  for (auto& word : split_words(inner)) {
    if (word.size() >= 2 && word.front() == '"' && word.back() == '"') {
      urls.push_back(word.substr(1, word.size() - 2));
    }
  }
  static constexpr std::array<std::string_view, 8> kFetchDirectives = {
      "connect-src", "script-src", "img-src",    "media-src",
      "font-src",    "frame-src",  "worker-src", "manifest-src"};
  std::string out;
  for (auto name : kFetchDirectives) {
    std::vector<std::string> sources = urls;
    for (auto& s : directive_sources(route_policy, name)) {
      // Leaves out 'none' as well, which would be meaningless beside other sources. It is put back
      // below when the list of sources ends up empty.
      if (s == "blob:" || s == "data:" || s == "'unsafe-eval'" || s == "'unsafe-inline'") {
        sources.push_back(s);
      }
    }
    if (!out.empty()) out += "; ";
    out += name;
    if (sources.empty()) {
      out += " 'none'";
    } else {
      for (auto& s : sources) out += " " + s;
    }
  }
  return out;
}

void enforce_connection_allowlist(PreviewResponse& response) {
  // The starting value means a response without an allowlist header gets no URLs at all.
  std::string list = "()";
  std::string policy;
  for (const auto& [name, value] : response.headers) {
    if (name == "Connection-Allowlist") list = value;
    if (name == "Content-Security-Policy" && policy.empty()) policy = value;
  }
  // Appended after the loop, since growing the vector during it would invalidate the iteration.
  // Appending also keeps Content-Type in front.
  response.headers.emplace_back(kPreviewEnforcedPolicyHeader, allowlist_policy(list, policy));
}

// The lookup keeps the raw pointer, so the table must outlive it. A null table gives a lookup that
// finds nothing: scripts answer 404 while the fixed pages still work.
PreviewAssetLookup embedded_preview_assets(const shell::AssetTable* table) {
  return [table](std::string_view key) -> std::optional<PreviewAsset> {
    if (table == nullptr) return std::nullopt;
    const shell::EmbeddedAsset* asset = shell::find_asset(*table, key);
    if (asset == nullptr) return std::nullopt;
    auto bytes = shell::asset_bytes(*asset);
    if (!bytes) return std::nullopt;
    // A null type becomes an empty string, which checked_script refuses.
    return PreviewAsset{std::move(*bytes), asset->mime ? asset->mime : ""};
  };
}

void register_preview_scheme(shell::AppBuilder& builder) {
  builder.register_scheme(kPreviewScheme, [](shell::App& app, shell::SchemeRequest&& request,
                                             shell::Responder respond) {
    // The shell delivers no request body for this scheme; GET requests carry none.
    auto req = preview_request_from_uri(request.method, request.uri, std::string());
    auto response = preview_frame_protocol(req, embedded_preview_assets(app.context().assets));
    // Has to run before the headers are moved into the reply, as it reads two of them and adds a
    // third.
    enforce_connection_allowlist(response);
    shell::ShellReply reply;
    reply.status = response.status;
    // Copied while the headers are still in place; the next line moves them away.
    reply.content_type = response.headers.front().second;
    reply.headers = std::move(response.headers);
    reply.body = std::move(response.body);
    respond(std::move(reply));
  });
}

}  // namespace pelmar
