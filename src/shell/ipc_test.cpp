/*
 * Drives decode_ipc_request with hand-built requests, without a web view. good() makes a request
 * that is accepted, and the tests change one thing in it, so a refusal can be traced to that
 * change. The first test goes through the refusals with their status and sentence, the second
 * through accepted bodies and the near misses of an empty object.
 */
#include "shell/ipc.h"

#include <gtest/gtest.h>

namespace pelmar::shell {
namespace {

HttpRequest good(std::string body = "{}", std::string type = "application/json") {
  HttpRequest r;
  r.method = "POST";
  r.path = "/create_course_folder";
  r.headers = {{"origin", "pelmar://localhost"}, {"x-pelmar-token", "t0k"}, {"content-type", type}};
  r.body = std::move(body);
  return r;
}

// Status and sentence are both compared, since several refusals share 403 or 400 and only the
// sentence tells which gate answered.
TEST(IpcTransport, Refusals) {
  struct Case {
    const char* what;
    HttpRequest request;
    int status;
    const char* sentence;
  };
  // Each call starts from a fresh good(), so a change made for one case does not leak into the
  // next.
  auto with = [](auto change) {
    HttpRequest r = good();
    change(r);
    return r;
  };
  // The wrong token has the right length, so it reaches the byte comparison. "/a%20b" is refused
  // because it decodes to a name with a space. The "too large" case keeps the small body "{}" and
  // sets only the flag; its sentence holds 64 * 1,048,576 = 67,108,864 bytes.
  const std::vector<Case> cases = {
      {"no origin", with([](HttpRequest& r) { r.headers.erase("origin"); }), 403,
       "Commands are accepted only from the application's own page."},
      {"foreign origin",
       with([](HttpRequest& r) { r.headers["origin"] = "dm-preview://localhost"; }), 403,
       "Commands are accepted only from the application's own page."},
      {"opaque frame", with([](HttpRequest& r) { r.headers["origin"] = "null"; }), 403,
       "Commands are accepted only from the application's own page."},
      {"no token", with([](HttpRequest& r) { r.headers.erase("x-pelmar-token"); }), 403,
       "This page may not call commands."},
      {"wrong token", with([](HttpRequest& r) { r.headers["x-pelmar-token"] = "t0j"; }), 403,
       "This page may not call commands."},
      {"GET", with([](HttpRequest& r) { r.method = "GET"; }), 405,
       "Commands are called with POST."},
      {"bad name", with([](HttpRequest& r) { r.path = "/a%20b"; }), 400,
       "The command name is not valid."},
      {"empty name", with([](HttpRequest& r) { r.path = "/"; }), 400,
       "The command name is not valid."},
      {"not JSON", good("{\"a\":"), 400,
       "The arguments of create_course_folder are not valid JSON."},
      {"not an object", good("[1]"), 400,
       "The arguments of create_course_folder must be a JSON object."},
      {"nested 100,000 deep",
       good("{\"a\":" + std::string(100'000, '[') + std::string(100'000, ']') + "}"), 400,
       "The arguments of create_course_folder nest deeper than 512 levels."},
      {"deep and cut off", good("{\"a\":" + std::string(100'000, '[')), 400,
       "The arguments of create_course_folder nest deeper than 512 levels."},
      {"form body", good("a=b", "application/x-www-form-urlencoded"), 415,
       "Commands take application/json arguments or an application/octet-stream body, not "
       "application/x-www-form-urlencoded."},
      {"too large", with([](HttpRequest& r) { r.body_too_large = true; }), 413,
       "The arguments of create_course_folder are larger than the limit of 67108864 bytes."},
  };
  for (const auto& c : cases) {
    auto out = decode_ipc_request(c.request, "t0k", "pelmar://localhost");
    // This has to be an ASSERT: calling error() on a result that holds a value is undefined.
    ASSERT_FALSE(out) << c.what;
    EXPECT_EQ(out.error().status, c.status) << c.what;
    // Comparing parsed JSON checks that the body is a JSON string and leaves its escaping out of
    // the comparison.
    EXPECT_EQ(Json::parse(out.error().body), Json(c.sentence)) << c.what;
  }
  // A window without a token (not the app page) can never call.
  EXPECT_FALSE(decode_ipc_request(good(), "", "pelmar://localhost"));
}

// The charset parameter in the first request shows that only the media type before the semicolon
// counts.
TEST(IpcTransport, DecodesJsonAndRawBodies) {
  auto json =
      decode_ipc_request(good(R"({"chosenPath":"/x/y.pelmar"})", "application/json; charset=utf-8"),
                         "t0k", "pelmar://localhost");
  ASSERT_TRUE(json);
  EXPECT_EQ(json->command, "create_course_folder");
  EXPECT_EQ(json->args["chosenPath"], "/x/y.pelmar");
  EXPECT_FALSE(json->raw);

  // Bodies that are or look like the empty object a call without arguments sends.
  struct Body {
    std::string text;
    bool empty_object;
  };
  // "" and "{}" return before the parser, while " { } " has to go through it and give the same
  // empty object. "{}x" and "{}}" show that bytes after a complete object are an error.
  for (const Body& b : std::vector<Body>{{"", true},
                                         {"{}", true},
                                         {" { } ", true},
                                         {"{}x", false},
                                         {"{}}", false},
                                         {"{", false}}) {
    auto out = decode_ipc_request(good(b.text), "t0k", "pelmar://localhost");
    // Stops the test on a mismatch, since the branches below use the value or the error without
    // asking again.
    ASSERT_EQ(static_cast<bool>(out), b.empty_object) << b.text;
    if (b.empty_object) {
      EXPECT_TRUE(out->args.is_object() && out->args.empty()) << b.text;
    } else {
      EXPECT_EQ(Json::parse(out.error().body),
                Json("The arguments of create_course_folder are not valid JSON."))
          << b.text;
    }
  }
  // The checks before the arguments hold for an empty object too.
  HttpRequest huge = good("{}");
  // The size gate comes before the shortcut for "{}", so the flag still gives 413.
  huge.body_too_large = true;
  EXPECT_EQ(decode_ipc_request(huge, "t0k", "pelmar://localhost").error().status, 413);
  EXPECT_EQ(decode_ipc_request(good("{}"), "t0j", "pelmar://localhost").error().status, 403);

  // The length 3 is needed: the literal starts with a zero byte and would otherwise become an
  // empty string.
  HttpRequest raw = good(std::string("\x00\x01\xFF", 3), "application/octet-stream");
  raw.path = "/preview_browser_write";
  raw.headers["x-preview-path"] = "a%2Fb.html";
  auto r = decode_ipc_request(raw, "t0k", "pelmar://localhost");
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->raw);
  EXPECT_EQ(r->raw->bytes, (std::vector<std::uint8_t>{0, 1, 255}));
  // Only the command name is percent-decoded; header values reach the command as they were sent.
  EXPECT_EQ(r->raw->headers.at("x-preview-path"), "a%2Fb.html");
  EXPECT_EQ(r->raw->headers.count("x-pelmar-token"), 0u);  // the token never reaches commands
}

}  // namespace
}  // namespace pelmar::shell
