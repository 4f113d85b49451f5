/*
 * The tests climb through three levels. The address checks are called directly, then the commands
 * are dispatched in process against the local services, and finally a child process opens links
 * through a desktop handler set up for the test. The middle level shares one global service
 * instance and route, so its fixture resets them around each test.
 */
#include "beta_notice.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <thread>

#include "testing/local_services.h"

namespace pelmar {
namespace {

using testing::LocalServices;

TEST(BetaNotice, SiteDownloadAndHelpAddressChecks) {
  // The padding is accepted and the help path dropped. The strict help check further down refuses
  // a leading space.
  EXPECT_EQ(beta_site({"", " https://www.pelmar.test/help/guide/ ", ""})->text(),
            "https://www.pelmar.test/");
  EXPECT_FALSE(beta_site({"", "https://www.pelmar.test:8443/help/", ""}));
  ServiceAddress site{"www.pelmar.test", "/"};
  EXPECT_EQ(*check_download_url("https://www.pelmar.test/beta/1.4.0", site),
            "https://www.pelmar.test/beta/1.4.0");
  // Normalising lowers the host's case and drops 443, the https default, so the port rule does not
  // refuse it. The explicit 8443 in the list below is refused.
  EXPECT_EQ(*check_download_url("https://WWW.pelmar.test:443/beta/", site),
            "https://www.pelmar.test/beta/");
  // The prefix is 24 bytes long, so 277 letters bring the total to 301, one above the limit.
  std::string long_url = "https://www.pelmar.test/" + std::string(300 - 24 + 1, 'a');
  ASSERT_EQ(long_url.size(), 301u);
  // The bytes C2 A0 are U+00A0 in UTF-8, which gets past the control ranges and is caught by the
  // white space test.
  for (const std::string& bad :
       {std::string(""), long_url, std::string("https://www.pelmar.test/a\tb"),
        std::string("https://www.pelmar.test/a\xC2\xA0"), std::string("http://www.pelmar.test/b"),
        std::string("https://other.pelmar.test/b"), std::string("https://www.pelmar.test:8443/b"),
        std::string("https://u@www.pelmar.test/b"), std::string("https://www.pelmar.test/b?x=1"),
        std::string("https://www.pelmar.test/b#x"), std::string("https:www.pelmar.test/b"),
        std::string("https://www.pelmar.test\\@evil.test/")}) {
    // The address is cut to 60 bytes to keep the failure message short for the overlong case.
    EXPECT_FALSE(check_download_url(bad, site)) << bad.substr(0, 60);
  }
  EXPECT_EQ(*check_help_site_url("https://www.pelmar.test/help/"), "https://www.pelmar.test/help/");
  for (const char* bad :
       {"https://www.pelmar.test/help/?q", "https://www.pelmar.test/help/#a",
        "https://www.pelmar.test:8443/", "https://me@www.pelmar.test/", "http://www.pelmar.test/",
        "https://helpdesk/", " https://www.pelmar.test/", ""}) {
    EXPECT_FALSE(check_help_site_url(bad)) << bad;
  }
}

// Gives each test a fresh app and a command table whose help address has a path, so a fetch that
// failed to go back to the site root would show up.
class BetaFeed : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LocalServices::get().running());
    LocalServices::get().route();
    // Clears what earlier tests recorded, since the first fetch is expected to be the only request
    // in the list.
    LocalServices::get().forget_requests();
    shell::AppContext context;
    context.identifier = "com.example.beta";
    app_ = std::move(*shell::AppBuilder().build(context, true));
    register_beta_notice_commands(table_, {"", "https://www.pelmar.test/help/", ""});
  }
  // The steered answer and the route are global and would otherwise carry over into later tests.
  void TearDown() override {
    LocalServices::get().unsteer("/beta/latest.json");
    testing::g_service_route = {};
  }
  // The table is a parameter so that a test can also fetch through one registered with other
  // bases.
  TestAnswer fetch(const CommandTable& t) {
    return dispatch_for_test(*app_, t, "beta_feed_fetch", Json::object());
  }
  std::unique_ptr<shell::App> app_;
  CommandTable table_;
};

TEST_F(BetaFeed, FetchesTheFeedFromTheSiteRoot) {
  auto& s = LocalServices::get();
  s.steer("/beta/latest.json", 200, R"({"version":"1.4.0"})");
  auto ok = fetch(table_);
  ASSERT_EQ(ok.status, 200) << ok.json.dump();
  EXPECT_EQ(ok.json.dump(),
            R"({"body":"{\"version\":\"1.4.0\"}","site":"https://www.pelmar.test/"})");
  // Read before the case loop, which sends further requests.
  auto requests = s.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"], "GET");
  EXPECT_EQ(requests[0]["host"], "www.pelmar.test");
  EXPECT_EQ(requests[0]["size"], 0);
  struct Case {
    int status;
    std::string body;
    const char* reply;
  };
  // A null reply means the fetch must succeed. The first two rows show that the cap of 16384 is
  // exclusive: 16383 bytes pass and 16384 are refused. The last row is a byte that is never valid
  // in UTF-8.
  const Case cases[] = {
      {200, std::string(16383, ' '), nullptr},
      {200, std::string(16384, ' '),
       R"({"code":"INVALID_RESPONSE","message":"The service sent a reply that is too large."})"},
      {404, "{}",
       R"({"code":"INVALID_RESPONSE","message":"The beta information could not be read."})"},
      {204, "",
       R"({"code":"INVALID_RESPONSE","message":"The beta information could not be read."})"},
      {200, "\xFF",
       R"({"code":"INVALID_RESPONSE","message":"The service sent a reply that could not be read."})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    s.steer("/beta/latest.json", c.status, c.body);
    auto answer = fetch(table_);
    if (c.reply == nullptr) {
      EXPECT_EQ(answer.status, 200);
      // Only the length is compared, which is enough to show that the body was not cut short.
      EXPECT_EQ(answer.json["body"].get<std::string>().size(), c.body.size());
    } else {
      EXPECT_EQ(answer.status, 400);
      EXPECT_EQ(answer.json.dump(), c.reply);
    }
  }
  CommandTable unconfigured;
  // This host yields no site, so the command answers before sending any request.
  register_beta_notice_commands(unconfigured, {"", "https://localhost/", ""});
  EXPECT_EQ(
      fetch(unconfigured).json.dump(),
      R"({"code":"UNCONFIGURED","message":"Checking for a new beta is not available in this build."})");
  // Comes last because it replaces the route that the earlier fetches relied on.
  s.route({{"www.pelmar.test", "closed"}});
  EXPECT_EQ(fetch(table_).json["code"], "OFFLINE");
}

// Failures of the link commands are bare JSON strings, unlike the code and message objects of the
// feed. Every call here is refused before the opener is reached, so no browser starts.
TEST_F(BetaFeed, LinkCommandRefusalsAreSentences) {
  auto call = [&](const CommandTable& t, const std::string& name, Json args) {
    return dispatch_for_test(*app_, t, name, std::move(args));
  };
  EXPECT_EQ(call(table_, "beta_open_download", {{"url", "https://other.pelmar.test/beta/"}}).json,
            "That download page is not on the Pelmar website.");
  EXPECT_EQ(call(table_, "beta_open_download", {{"url", "https://www.pelmar.test/a\tb"}}).json,
            "That download page is not on the Pelmar website.");
  CommandTable bad;
  // One query in the help address disables both commands: it yields no site for downloads, and the
  // help check refuses it as well.
  register_beta_notice_commands(bad, {"", "https://www.pelmar.test/help/?x=1", ""});
  EXPECT_EQ(call(bad, "beta_open_download", {{"url", "https://www.pelmar.test/beta/"}}).json,
            "The download page is not available in this build.");
  EXPECT_EQ(call(bad, "open_help_site", Json::object()).json,
            "The help website address is not configured.");
  CommandTable single;
  // Here the scheme is fine and the missing dot in the host is what counts.
  register_beta_notice_commands(single, {"", "https://helpdesk/", ""});
  EXPECT_EQ(call(single, "open_help_site", Json::object()).json,
            "The help website address is not configured.");
}

// The link commands open their address with the desktop's default https handler: a stand-in
// handler in a private XDG data folder writes what it was given to a file.
TEST(LinkCommands, OpenThroughTheDefaultHandler) {
  // mkdtemp writes the final name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char tmpl[] = "/tmp/pelmar-opener-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  std::filesystem::create_directories(dir + "/data/applications");
  std::filesystem::create_directories(dir + "/config");
  // The stream is a temporary, closed at the end of the statement, so the file is complete before
  // the child starts. In the Exec line the second "sh" becomes $0 and the address becomes $1;
  // appending keeps earlier addresses in the file.
  std::ofstream(dir + "/data/applications/stand-in-browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Stand-in browser\nExec=sh -c 'echo \"$1\" >> "
      << dir << "/opened' sh %u\nMimeType=x-scheme-handler/https;\n";
  std::ofstream(dir + "/config/mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/https=stand-in-browser.desktop\n";
  // The data search path names a folder that is never created, which keeps installed applications
  // out of the lookup. Discarding stderr leaves only the replies to compare.
  std::string cmd = "env XDG_DATA_HOME=" + dir + "/data XDG_CONFIG_HOME=" + dir +
                    "/config XDG_DATA_DIRS=" + dir +
                    "/none '" PELMAR_KVW_KEY_CHILD
                    "' --help-site=https://www.pelmar.test/help/ help "
                    "download=https://www.pelmar.test/beta/1.4.0 "
                    "download=https://www.pelmar.test/beta/?x 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  std::array<char, 4096> buf;
  while (std::size_t n = fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
  pclose(p);
  // One reply line per argument, in order: help and the plain download succeed, and the download
  // with a query is refused.
  EXPECT_EQ(out,
            "{\"status\":200,\"json\":null}\n{\"status\":200,\"json\":null}\n"
            "{\"status\":400,\"json\":\"That download page is not on the Pelmar website.\"}\n");
  std::string opened;
  // The handler may write after the child has answered, so the file is polled up to 50 times, 100
  // ms apart, for about five seconds at most.
  for (int i = 0; i < 50; ++i) {
    std::ifstream in(dir + "/opened");
    opened.assign(std::istreambuf_iterator<char>(in), {});
    if (opened.find("beta") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The newline in the search text proves that the address ends there, with nothing appended.
  EXPECT_NE(opened.find("https://www.pelmar.test/help/\n"), std::string::npos) << opened;
  EXPECT_NE(opened.find("https://www.pelmar.test/beta/1.4.0\n"), std::string::npos) << opened;
  EXPECT_EQ(opened.find("?x"), std::string::npos);
  std::error_code ec;
  // The overload with an error code does not throw on a file system error, so a failed cleanup
  // cannot fail the test.
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
}  // namespace pelmar
