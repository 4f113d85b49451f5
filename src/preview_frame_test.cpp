/*
 * Pins what the preview scheme answers: whole responses for the routes, one shared shape for
 * refusals, and lengths for the long fixed texts. The tests build requests with get(), feed
 * scripts through an in-memory FakeAssets table, and walk a list of cases whose names or paths go
 * into SCOPED_TRACE, so a failure tells which case broke. The last two tests check the URI
 * splitter and the added policy header separately, then combine each with a real protocol call to
 * show that the parts fit together.
 */
#include "preview_frame.h"

#include <gtest/gtest.h>

#include <map>

namespace pelmar {
namespace {

// An in-memory asset table. lookup() captures this, so the object must outlive the function it
// returns; the tests keep it in a named local for that reason. The std::less<> comparator lets
// find() take a string_view without building a string first.
struct FakeAssets {
  std::map<std::string, PreviewAsset, std::less<>> table;
  PreviewAssetLookup lookup() const {
    return [this](std::string_view key) -> std::optional<PreviewAsset> {
      auto it = table.find(key);
      if (it == table.end()) return std::nullopt;
      return it->second;
    };
  }
};

// Both scripts carry the marker their route looks for, and they differ in MIME type on purpose:
// application/javascript for one and text/javascript for the other. The route test expects the
// same outgoing Content-Type for both.
FakeAssets good_assets() {
  FakeAssets a;
  a.table["preview-frame/runtime.js"] = {"/* dunmarrow-preview */ boot();",
                                         "application/javascript"};
  a.table["preview-frame/policy-probe.js"] = {"/* dunmarrow-preview-policy */", "text/javascript"};
  return a;
}

// A request that passes every gate check except, possibly, the one on the path: no query at all
// (nullopt, which is not the same as an empty one) and an empty body.
PreviewRequest get(std::string path) {
  return {"GET", "dm-preview", "localhost", std::move(path), std::nullopt, ""};
}

// Returns the first match, which matters once a response holds two Content-Security-Policy
// headers: the page-visible one comes first. Names are compared with exact letter case. The
// "<absent>" result cannot be mistaken for a header that is present but empty.
std::string header(const PreviewResponse& r, std::string_view name) {
  for (const auto& [k, v] : r.headers)
    if (k == name) return v;
  return "<absent>";
}

// The count of six headers also shows that a refusal carries no Access-Control-Allow-Origin, which
// would be the seventh, as it is on the canary route. An ASSERT in a helper leaves the helper
// alone, so the calling test goes on to its next case.
void expect_refusal(const PreviewResponse& r) {
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, "Preview frame unavailable.");
  EXPECT_EQ(r.body.size(), 26u);
  ASSERT_EQ(r.headers.size(), 6u);
  EXPECT_EQ(header(r, "Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(header(r, "Content-Security-Policy"), "sandbox; default-src 'none'");
  EXPECT_EQ(header(r, "Connection-Allowlist"), "()");
}

// A length check notices an added or lost byte without repeating the whole text here. A deliberate
// edit to one of these texts therefore needs its number changed too. The script tags are checked
// by content because their relative names must resolve to the routes that serve them.
TEST(PreviewScheme, FixedTextsHaveTheirLengths) {
  EXPECT_EQ(kPreviewFramePage.size(), 338u);
  EXPECT_EQ(kPreviewPolicyPage.size(), 171u);
  EXPECT_EQ(kPreviewFramePolicy.size(), 378u);
  EXPECT_EQ(kPreviewProbePolicy.size(), 321u);
  EXPECT_EQ(kPreviewClosedPolicy.size(), 27u);
  EXPECT_EQ(kPreviewFrameList.size(), 78u);
  EXPECT_EQ(kPreviewOpenList.size(), 171u);
  EXPECT_EQ(kPreviewProbeList.size(), 88u);
  EXPECT_TRUE(kPreviewFramePage.starts_with("<!doctype html>\n<html lang=\"en\">"));
  EXPECT_NE(kPreviewFramePage.find("<script src=\"./runtime.js\" defer></script>"),
            std::string::npos);
  EXPECT_TRUE(kPreviewFramePage.ends_with("</html>\n"));
  EXPECT_NE(kPreviewPolicyPage.find("<script src=\"./policy-probe.js\" defer></script>"),
            std::string::npos);
}

TEST(PreviewScheme, RoutesAnswerWithTheirHeadersInOrder) {
  auto assets = good_assets();
  struct Case {
    std::string path;
    std::string type;
    std::string_view policy;
    std::string_view list;
    std::string body;
    bool cors;
  };
  // The two policy pages share one body and one policy and differ in their allowlist alone, so a
  // difference in what they can load comes from that list. The canary is the one route with the
  // CORS header.
  const std::vector<Case> cases = {
      {"/frame.html", "text/html; charset=utf-8", kPreviewFramePolicy, kPreviewFrameList,
       std::string(kPreviewFramePage), false},
      {"/runtime.js", "application/javascript; charset=utf-8", kPreviewFramePolicy,
       kPreviewFrameList, "/* dunmarrow-preview */ boot();", false},
      {"/policy-open.html", "text/html; charset=utf-8", kPreviewProbePolicy, kPreviewOpenList,
       std::string(kPreviewPolicyPage), false},
      {"/policy-protected.html", "text/html; charset=utf-8", kPreviewProbePolicy, kPreviewProbeList,
       std::string(kPreviewPolicyPage), false},
      {"/policy-probe.js", "application/javascript; charset=utf-8", kPreviewProbePolicy,
       kPreviewProbeList, "/* dunmarrow-preview-policy */", false},
      {"/policy-canary", "text/plain; charset=utf-8", kPreviewClosedPolicy, "()",
       "dunmarrow-preview-policy-canary-v1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = preview_frame_protocol(get(c.path), assets.lookup());
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, c.body);
    // Comparing the whole vector checks order, letter case of the names and the absence of extra
    // headers in one step. Looking headers up by name would miss all three.
    std::vector<std::pair<std::string, std::string>> want = {
        {"Content-Type", c.type},
        {"Content-Security-Policy", std::string(c.policy)},
        {"Connection-Allowlist", std::string(c.list)},
        {"Permissions-Policy", std::string(kPreviewPermissionsPolicy)},
        {"cache-control", "no-store"},
        {"X-Content-Type-Options", "nosniff"}};
    // Goes last, after the six shared headers, because the comparison below depends on position.
    if (c.cors) want.emplace_back("Access-Control-Allow-Origin", "*");
    EXPECT_EQ(r.headers, want);
  }
}

TEST(PreviewScheme, GateRefusesEverythingElseAlike) {
  auto assets = good_assets();
  // Starts from a request that would be served and changes one field, so a refusal can be put down
  // to that field. A case that broke two things at once would still pass if one of the checks were
  // lost.
  auto with = [](auto change) {
    PreviewRequest r = get("/frame.html");
    change(r);
    return r;
  };
  // Matching is exact: "localhost:80" and "LocalHost" are refused although a URL parser might
  // treat them as the same host. The empty query stands for a URI ending in a bare "?". The last
  // case shows that a key of the asset table is not itself a route.
  const std::vector<std::pair<std::string, PreviewRequest>> cases = {
      {"POST", with([](auto& r) { r.method = "POST"; })},
      {"body", with([](auto& r) { r.body = "x"; })},
      {"scheme", with([](auto& r) { r.scheme = "pelmar"; })},
      {"port", with([](auto& r) { r.authority = "localhost:80"; })},
      {"letter case", with([](auto& r) { r.authority = "LocalHost"; })},
      {"user info", with([](auto& r) { r.authority = "a@localhost"; })},
      {"empty query", with([](auto& r) { r.query = ""; })},
      {"query", with([](auto& r) { r.query = "a=1"; })},
      {"case of path", get("/Frame.html")},
      {"trailing slash", get("/frame.html/")},
      {"root", get("/")},
      {"asset key", get("/preview-frame/runtime.js")},
  };
  for (const auto& [name, req] : cases) {
    SCOPED_TRACE(name);
    expect_refusal(preview_frame_protocol(req, assets.lookup()));
  }
}

// A script is served when its MIME type, size, encoding and marker all pass; otherwise the answer
// is the ordinary refusal, with nothing to tell which check failed.
TEST(PreviewScheme, ScriptAssetChecks) {
  struct Case {
    std::string name;
    std::string path;
    std::string key;
    PreviewAsset asset;
    bool served;
  };
  // The marker is 17 bytes long, so the padding brings the total to exactly 8,000,000, the largest
  // runtime served; one more space is refused. The probe's marker has 24 bytes and its limit is
  // 8,192, hence 8'192 - 24 and 8'193 - 24 below.
  const std::string big_ok = "dunmarrow-preview" + std::string(8'000'000 - 17, ' ');
  const std::vector<Case> cases = {
      {"charset type",
       "/runtime.js",
       "preview-frame/runtime.js",
       {"dunmarrow-preview", "text/javascript; charset=utf-8"},
       true},
      {"json type",
       "/runtime.js",
       "preview-frame/runtime.js",
       {"dunmarrow-preview", "application/json"},
       false},
      {"largest runtime",
       "/runtime.js",
       "preview-frame/runtime.js",
       {big_ok, "application/javascript"},
       true},
      {"runtime one byte over",
       "/runtime.js",
       "preview-frame/runtime.js",
       {big_ok + " ", "application/javascript"},
       false},
      {"empty", "/runtime.js", "preview-frame/runtime.js", {"", "application/javascript"}, false},
      {"bad utf-8",
       "/runtime.js",
       "preview-frame/runtime.js",
       {"dunmarrow-preview \xff", "application/javascript"},
       false},
      {"no marker",
       "/runtime.js",
       "preview-frame/runtime.js",
       {"boot();", "application/javascript"},
       false},
      {"probe too big",
       "/policy-probe.js",
       "preview-frame/policy-probe.js",
       {"dunmarrow-preview-policy" + std::string(8'193 - 24, ' '), "application/javascript"},
       false},
      {"largest probe",
       "/policy-probe.js",
       "preview-frame/policy-probe.js",
       {"dunmarrow-preview-policy" + std::string(8'192 - 24, ' '), "application/javascript"},
       true},
      {"probe with the frame marker only",
       "/policy-probe.js",
       "preview-frame/policy-probe.js",
       {"dunmarrow-preview", "application/javascript"},
       false},
  };
  // Each case starts from a fresh good table and replaces one entry, so an earlier case's bad
  // asset cannot affect a later one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAssets assets = good_assets();
    assets.table[c.key] = c.asset;
    auto r = preview_frame_protocol(get(c.path), assets.lookup());
    if (c.served) {
      EXPECT_EQ(r.status, 200);
      EXPECT_EQ(r.body, c.asset.bytes);
      EXPECT_EQ(header(r, "Content-Type"), "application/javascript; charset=utf-8");
    } else {
      expect_refusal(r);
    }
  }
  // An empty table makes the lookup return nullopt, which has to end in the same refusal as a bad
  // asset.
  FakeAssets missing;
  expect_refusal(preview_frame_protocol(get("/runtime.js"), missing.lookup()));
}

// The splitter keeps the port in the authority and keeps an empty query as present. It must not
// tidy either away, since the gate relies on seeing them to refuse the request.
TEST(PreviewScheme, UrisSplitIntoTheirParts) {
  auto r = preview_request_from_uri("GET", "dm-preview://localhost/frame.html#0123", "");
  EXPECT_EQ(r.scheme, "dm-preview");
  EXPECT_EQ(r.authority, "localhost");
  EXPECT_EQ(r.path, "/frame.html");
  EXPECT_FALSE(r.query.has_value());
  r = preview_request_from_uri("GET", "dm-preview://localhost:80/frame.html?", "");
  EXPECT_EQ(r.authority, "localhost:80");
  ASSERT_TRUE(r.query.has_value());
  EXPECT_EQ(*r.query, "");
  auto good = good_assets();
  // Without the "?" this URI would be served, so the refusal shows that the empty query survives
  // the trip from splitter to gate.
  expect_refusal(preview_frame_protocol(
      preview_request_from_uri("GET", "dm-preview://localhost/frame.html?", ""), good.lookup()));
}

TEST(PreviewScheme, StandInPolicyLimitsFetchesToTheAllowList) {
  EXPECT_EQ(allowlist_policy(kPreviewProbeList, kPreviewProbePolicy),
            "connect-src dm-preview://localhost/policy-probe.js "
            "http://dm-preview.localhost/policy-probe.js; script-src "
            "dm-preview://localhost/policy-probe.js http://dm-preview.localhost/policy-probe.js; "
            "img-src dm-preview://localhost/policy-probe.js "
            "http://dm-preview.localhost/policy-probe.js; media-src "
            "dm-preview://localhost/policy-probe.js http://dm-preview.localhost/policy-probe.js; "
            "font-src dm-preview://localhost/policy-probe.js "
            "http://dm-preview.localhost/policy-probe.js; frame-src "
            "dm-preview://localhost/policy-probe.js http://dm-preview.localhost/policy-probe.js; "
            "worker-src dm-preview://localhost/policy-probe.js "
            "http://dm-preview.localhost/policy-probe.js; manifest-src "
            "dm-preview://localhost/policy-probe.js http://dm-preview.localhost/policy-probe.js");
  // The frame keeps its own blob:, data: and script keywords; nothing network is added.
  auto frame = allowlist_policy(kPreviewFrameList, kPreviewFramePolicy);
  // The semicolon at the end of the searched text marks the end of the directive, so an extra
  // source after 'unsafe-inline' would make the search fail.
  EXPECT_NE(frame.find("script-src dm-preview://localhost/runtime.js "
                       "http://dm-preview.localhost/runtime.js 'unsafe-eval' 'unsafe-inline';"),
            std::string::npos);
  EXPECT_NE(frame.find("img-src dm-preview://localhost/runtime.js "
                       "http://dm-preview.localhost/runtime.js blob: data:;"),
            std::string::npos);
  EXPECT_EQ(allowlist_policy("()", kPreviewClosedPolicy),
            "connect-src 'none'; script-src 'none'; img-src 'none'; media-src 'none'; font-src "
            "'none'; frame-src 'none'; worker-src 'none'; manifest-src 'none'");
  // A list that cannot be read must close the policy, not open it: no localhost source may appear
  // in the result.
  EXPECT_EQ(allowlist_policy("garbage", kPreviewProbePolicy).find("localhost"), std::string::npos);

  auto good = good_assets();
  auto r = preview_frame_protocol(get("/policy-protected.html"), good.lookup());
  enforce_connection_allowlist(r);
  // Six route headers plus the added one. This is an ASSERT because the lines below index up to 6.
  // A browser applies both policies together, so the second can narrow what the first permits but
  // not widen it.
  ASSERT_EQ(r.headers.size(), 7u);
  EXPECT_EQ(r.headers[1].second, kPreviewProbePolicy);  // the page-visible header is unchanged
  EXPECT_EQ(r.headers[6].first, "Content-Security-Policy");
  EXPECT_EQ(r.headers[6].second.find("policy-canary"), std::string::npos);
}

}  // namespace
}  // namespace pelmar
