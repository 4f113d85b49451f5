/*
 * Checks the address rules on plain strings, and the request path against local servers. The tests
 * reach those servers through service_test_route, defined here, which hands perform the route held
 * in g_service_route. The ServiceRequest fixture sets that route up before a test and empties it
 * afterwards, so the tests share it and the request log and cannot run side by side in one
 * process. The proxy test also swaps the process's environment for a while through ScopedEnv.
 */
#include "service_request.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "testing/local_services.h"

namespace pelmar {

namespace testing {
ServiceTestRoute g_service_route;
}  // namespace testing

// Defining this weak function switches on the routing branch in perform. With no connect_to
// entries it returns null, and requests then go out as they would in the program.
const ServiceTestRoute* service_test_route() {
  return testing::g_service_route.connect_to.empty() ? nullptr : &testing::g_service_route;
}

namespace {

using testing::LocalServices;

TEST(ServiceBase, AcceptsAndRefusesBases) {
  struct Case {
    const char* text;
    const char* accepted;  // nullptr: refused
  };
  // The accepted rows show what gets normalised: outer white space, Unicode blanks included, the
  // default port, letter case and a missing path. The refused rows mostly change one thing in an
  // address that would otherwise pass.
  const Case cases[] = {
      {"https://kvw.pelmar.test/", "https://kvw.pelmar.test/"},
      {"  https://kvw.pelmar.test/ \n", "https://kvw.pelmar.test/"},
      {"\xC2\xA0https://kvw.pelmar.test/\xE3\x80\x80", "https://kvw.pelmar.test/"},
      {"https://kvw.pelmar.test:443/", "https://kvw.pelmar.test/"},
      {"HTTPS://KVW.Pelmar.Test", "https://kvw.pelmar.test/"},
      {"https://kvw.pelmar.test/functions/v1/", "https://kvw.pelmar.test/functions/v1/"},
      {"", nullptr},
      {"   ", nullptr},
      {"http://kvw.pelmar.test/", nullptr},
      {"https://kvw.pelmar.test:8443/", nullptr},
      {"https://user@kvw.pelmar.test/", nullptr},
      {"https://user:pw@kvw.pelmar.test/", nullptr},
      {"https://kvw.pelmar.test/?q=1", nullptr},
      {"https://kvw.pelmar.test/#top", nullptr},
      {"https://localhost/", nullptr},
      {"https://LocalHost/", nullptr},
      {"https://127.0.0.1/", nullptr},
      {"https://[::1]/", nullptr},
      {"https://intranet/", nullptr},
      {"https:kvw.pelmar.test/", nullptr},
      {"https://evil.test\\@kvw.pelmar.test/", nullptr},
      {"https://kvw.pelmar.test/a b", nullptr},
      {"https://kv\xC3\xA9.pelmar.test/", nullptr},
      {"https://%6bvw.pelmar.test/", nullptr},
      {"ftp://kvw.pelmar.test/", nullptr},
      {"not a url", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto base = parse_service_base(c.text);
    if (c.accepted == nullptr) {
      // The streamed text is evaluated only when the check fails, so an empty base is not
      // dereferenced here.
      EXPECT_FALSE(base.has_value()) << base->text();
    } else {
      ASSERT_TRUE(base.has_value());
      EXPECT_EQ(base->text(), c.accepted);
    }
  }
}

TEST(ServiceBase, JoinsAllowedPathsAndRefusesTheRest) {
  auto root = *parse_service_base("https://kvw.pelmar.test/");
  auto under = *parse_service_base("https://kvw.pelmar.test/functions/v1/");
  EXPECT_EQ(join_service_path(root, "/api/v1/courses/ingest")->text(),
            "https://kvw.pelmar.test/api/v1/courses/ingest");
  EXPECT_EQ(join_service_path(under, "/feedback")->text(),
            "https://kvw.pelmar.test/functions/v1/feedback");
  // The single dot passes the raw checks and disappears when the joined address is parsed.
  EXPECT_EQ(join_service_path(root, "/a/./b")->text(), "https://kvw.pelmar.test/a/b");
  // "/\xC2\x85" is the control U+0085 and "/a\xC2\xA0" ends in a no-break space, so both need the
  // check on code points; "/\xFF" fails earlier, as it is not UTF-8.
  for (const char* bad : {"", "x", "//x", "/a\\b", "/a/../b", "/..", "/%2E", "/a%2e", "/a?x",
                          "/a#x", "/a b", "/a\xC2\xA0", "/a\t", "/a\x7f", "/\xC2\x85", "/\xFF"}) {
    SCOPED_TRACE(bad);
    auto joined = join_service_path(root, bad);
    ASSERT_FALSE(joined.has_value());
    EXPECT_EQ(joined.error().code, "INVALID_INPUT");
    EXPECT_EQ(joined.error().message, "That service address is not allowed.");
  }
}

class ServiceRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so missing servers show up as
    // this one message.
    ASSERT_TRUE(LocalServices::get().running()) << "the local services did not start";
    LocalServices::get().route();
    LocalServices::get().forget_requests();
  }
  void TearDown() override { testing::g_service_route = {}; }
  // Builds the address directly, without parse_service_base or join_service_path, so these tests
  // exercise the transfer alone.
  static std::expected<ServiceReply, ServiceError> get(const std::string& host,
                                                       const std::string& path,
                                                       std::size_t cap = 16384, int seconds = 10) {
    ServiceAddress address{host, path};
    return service_request(ServiceMethod::get, address, {{"accept", "application/json"}},
                           std::nullopt, {std::chrono::seconds(seconds), {}}, cap);
  }
};

TEST_F(ServiceRequest, RepliesAndReplyFailures) {
  struct Case {
    const char* path;
    int status;        // 0: an error
    const char* code;  // for errors
    const char* message;
    std::size_t body_size;  // for replies
  };
  // The first two rows sit on either side of the default cap of 16384: a body must stay below the
  // cap, not just reach it. The 404, 500 and 302 rows show that an HTTP status alone never makes
  // the call fail.
  const Case cases[] = {
      {"/size/16383", 200, "", "", 16383},
      {"/size/16384", 0, "INVALID_RESPONSE", "The service sent a reply that is too large."},
      {"/size/40000", 0, "INVALID_RESPONSE", "The service sent a reply that is too large."},
      {"/size/0", 200, "", "", 0},
      {"/badutf8", 0, "INVALID_RESPONSE", "The service sent a reply that could not be read."},
      {"/cut", 0, "INVALID_RESPONSE", "The service sent a reply that could not be read."},
      {"/status/404", 404, "", "", 10},
      {"/status/500", 500, "", "", 10},
      {"/redirect", 302, "", "", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = get("help.pelmar.test", c.path);
    if (c.status == 0) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().code, c.code);
      EXPECT_EQ(r.error().message, c.message);
    } else {
      ASSERT_TRUE(r.has_value()) << r.error().message;
      EXPECT_EQ(r->status, c.status);
      EXPECT_EQ(r->body.size(), c.body_size);
    }
  }
  // The redirect was not followed: its target was never asked for.
  int asked_target = 0;
  for (const auto& req : LocalServices::get().requests()) asked_target += req["path"] == "/size/1";
  EXPECT_EQ(asked_target, 0);
}

TEST_F(ServiceRequest, SendsTheHeadersMethodAndBodyItIsGiven) {
  std::string body = R"({"status":"Complete"})";
  auto r = service_request(
      ServiceMethod::patch, {"kvw.pelmar.test", "/echo"},
      {{"accept", "application/json"}, {"x-api-key", "k1"}, {"content-type", "application/json"}},
      std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()),
      {std::chrono::seconds(10), {}}, 1 << 20);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  auto echoed = nlohmann::json::parse(r->body);
  EXPECT_EQ(echoed["method"], "PATCH");
  EXPECT_EQ(echoed["host"], "kvw.pelmar.test");
  EXPECT_EQ(echoed["body"], body);
  // Looking up a missing name with [] adds an empty string, so an absent header fails its
  // comparison instead of throwing.
  std::map<std::string, std::string> headers;
  for (const auto& h : echoed["headers"]) headers[h[0]] = h[1];
  EXPECT_EQ(headers["user-agent"], "Pelmar");
  EXPECT_EQ(headers["accept"], "application/json");
  EXPECT_EQ(headers["x-api-key"], "k1");
  EXPECT_EQ(headers["content-type"], "application/json");
  // libcurl can add this header by itself to larger uploads; the bare "Expect:" entry in perform
  // removes it.
  EXPECT_FALSE(headers.contains("expect"));
  // POST without a body sends an empty one.
  auto post = service_request(ServiceMethod::post, {"kvw.pelmar.test", "/echo"}, {}, std::nullopt,
                              {std::chrono::seconds(10), {}}, 1 << 20);
  ASSERT_TRUE(post.has_value());
  EXPECT_EQ(nlohmann::json::parse(post->body)["size"], 0);
  EXPECT_EQ(nlohmann::json::parse(post->body)["method"], "POST");
}

TEST_F(ServiceRequest, ReadsABodyInPiecesAndFailsWhenTheReaderStopsShort) {
  std::string text(60'000, 'x');
  // The letters repeat every 26 bytes and 4096 is not a multiple of 26, so a lost piece shifts the
  // pattern: the second piece starts at 'o', 14 letters in.
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  auto reader_of = [&text](std::size_t stop_at) {
    // std::function may copy the lambda, so the position is shared between copies. The text is
    // held by reference and must outlive the reader.
    auto at = std::make_shared<std::size_t>(0);
    return ServiceBodyReader{
        text.size(), [&text, at, stop_at](std::uint8_t* into, std::size_t room) {
          std::size_t n = std::min({room, text.size() - *at, std::size_t{4096}});
          // With room for full pieces, a stop at 30000 takes effect after eight of them, at 32768,
          // and the ninth call gives nullopt. The whole text takes fourteen full pieces and one of
          // 2656 bytes; read_body then ends the body without asking again.
          if (*at >= stop_at) return std::optional<std::size_t>();
          std::memcpy(into, text.data() + *at, n);
          *at += n;
          return std::optional<std::size_t>(n);
        }};
  };
  ServiceBodyReader whole = reader_of(text.size());
  auto r = service_request(ServiceMethod::put, {"kvw.pelmar.test", "/echo"}, {}, whole,
                           {std::chrono::seconds(10), {}}, 1 << 20);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  auto echoed = nlohmann::json::parse(r->body);
  EXPECT_EQ(echoed["method"], "PUT");
  EXPECT_EQ(echoed["size"], text.size());
  EXPECT_TRUE(echoed["body"] == text);
  // A reader that fails half-way sends no whole request, and the call says it failed.
  LocalServices::get().forget_requests();
  ServiceBodyReader cut = reader_of(30'000);
  auto failed = service_request(ServiceMethod::put, {"kvw.pelmar.test", "/echo"}, {}, cut,
                                {std::chrono::seconds(10), {}}, 1 << 20);
  EXPECT_FALSE(failed.has_value());
  // Holds as well when no request was logged at all.
  for (const auto& req : LocalServices::get().requests()) EXPECT_LT(req["size"], text.size());
}

TEST_F(ServiceRequest, ConnectionFailuresAndTimeOuts) {
  auto& s = LocalServices::get();
  // None of the three gets as far as an HTTP status, so perform reports them alike as offline.
  s.route({{"kvw.pelmar.test", "closed"},
           {"help.pelmar.test", "unknown_ca"},
           {"www.pelmar.test", "wrong_host"}});
  for (const char* host : {"kvw.pelmar.test", "help.pelmar.test", "www.pelmar.test"}) {
    SCOPED_TRACE(host);
    auto r = get(host, "/size/1");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, "OFFLINE");
    EXPECT_EQ(r.error().message, "Could not connect to the service.");
  }
  s.route({{"kvw.pelmar.test", "silent"}});
  auto silent = get("kvw.pelmar.test", "/size/1", 16384, 1);
  ASSERT_FALSE(silent.has_value());
  EXPECT_EQ(silent.error().code, "TIMEOUT");
  EXPECT_EQ(silent.error().message, "The service did not respond in time.");
  s.route();
  // perform looks at the time-out before the status, so the code is the same whether or not a
  // response had begun.
  auto hang = get("kvw.pelmar.test", "/hang", 16384, 1);
  ASSERT_FALSE(hang.has_value());
  EXPECT_EQ(hang.error().code, "TIMEOUT");
  // Without the route, the name does not resolve.
  testing::g_service_route = {};
  // The .test domain is reserved and has no public hosts.
  auto nowhere = get("kvw.pelmar.test", "/size/1");
  ASSERT_FALSE(nowhere.has_value());
  EXPECT_EQ(nowhere.error().code, "OFFLINE");
}

// Clears the eight proxy variables, then sets the given ones, so the machine's own settings cannot
// affect a test. Names passed in must be among those eight, or the destructor will not remove
// them. Values are saved as strings because unsetenv may invalidate what getenv returned.
class ScopedEnv {
 public:
  ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> vars) {
    for (const char* name : {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY",
                             "http_proxy", "NO_PROXY", "no_proxy"}) {
      if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
      unsetenv(name);
    }
    for (const auto& [k, v] : vars) setenv(k, v, 1);
  }
  ~ScopedEnv() {
    for (const char* name : {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY",
                             "http_proxy", "NO_PROXY", "no_proxy"}) {
      // Unsetting first means a variable that was absent before the test is absent again
      // afterwards.
      unsetenv(name);
    }
    for (const auto& [k, v] : saved_) setenv(k.c_str(), v.c_str(), 1);
  }

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(ServiceRequest, TakesTheProxyFromTheEnvironmentInOrder) {
  auto& s = LocalServices::get();
  std::string proxy = "http://127.0.0.1:" + std::to_string(s.port("proxy"));
  std::string dead = "http://127.0.0.1:" + std::to_string(s.port("closed"));
  {
    // The first set variable wins, whatever the later ones say.
    ScopedEnv env({{"HTTPS_PROXY", proxy.c_str()},
                   {"https_proxy", dead.c_str()},
                   {"http_proxy", dead.c_str()}});
    auto r = get("kvw.pelmar.test", "/size/3");
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_NE(s.proxy_log().find("CONNECT "), std::string::npos);
  }
  // The first block left a CONNECT line in the proxy log, and the check for an empty log further
  // down relies on this call to clear it.
  s.forget_requests();
  {
    // all_proxy comes before HTTPS_PROXY in the search, so the dead proxy is chosen and the
    // working one is not tried as a fallback.
    ScopedEnv env({{"all_proxy", dead.c_str()}, {"HTTPS_PROXY", proxy.c_str()}});
    auto r = get("kvw.pelmar.test", "/size/3");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, "OFFLINE");
  }
  {
    ScopedEnv env({{"ALL_PROXY", proxy.c_str()}, {"NO_PROXY", "kvw.pelmar.test"}});
    auto r = get("kvw.pelmar.test", "/size/3");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(s.proxy_log(), "");  // bypassed
  }
  {
    // http_proxy is the last name searched, yet it serves an https address too. The no_proxy entry
    // names another host, so nothing is bypassed.
    ScopedEnv env({{"http_proxy", proxy.c_str()}, {"no_proxy", "other.example.com"}});
    auto r = get("kvw.pelmar.test", "/size/3");
    ASSERT_TRUE(r.has_value());
    EXPECT_NE(s.proxy_log().find("CONNECT "), std::string::npos);
  }
}

TEST(ServiceErrorReply, IsTheCodeAndMessageRecord) {
  auto failure = service_error_reply({"OFFLINE", "Could not connect to the service."});
  auto encoded = encode_result(std::unexpected(failure));
  EXPECT_EQ(encoded.status, 400);
  EXPECT_EQ(encoded.body, R"({"code":"OFFLINE","message":"Could not connect to the service."})");
  // Pins the key order as well: sorted keys would put "body" first.
  EXPECT_EQ(service_reply_json({404, "gone"}).dump(), R"({"status":404,"body":"gone"})");
}

}  // namespace
}  // namespace pelmar
