/*
 * Pins the fixed configuration: the length and key passages of both policies, the policy copy in
 * the desktop page, and the identity, window and grant in the built context. Identity and window
 * values are expected as literals, not through the header's constants, so changing a constant
 * means changing the test too. The page is read from the source tree, found through the path given
 * to the compiler.
 */
#include "window_config.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

namespace pelmar {
namespace {

// Cuts at the last "/src/", so /usr/src/app/src/window_config_test.cpp gives /usr/src/app. Without
// such a part rfind() returns npos and the whole path comes back.
std::string source_root() {
  std::string here = __FILE__;
  return here.substr(0, here.rfind("/src/"));
}

TEST(WindowConfig, PolicyTexts) {
  const std::string policy = kContentSecurityPolicy;
  EXPECT_EQ(policy.size(), 412u);
  EXPECT_EQ(std::string(kDevelopmentContentSecurityPolicy).size(), 432u);
  EXPECT_EQ(policy.rfind("default-src 'self'; connect-src 'self' ipc: http://ipc.localhost; ", 0),
            0u);
  EXPECT_NE(policy.find("; frame-src http://dm-preview.localhost dm-preview://localhost; "),
            std::string::npos);
  EXPECT_NE(policy.back(), ';');
  std::string dev = kDevelopmentContentSecurityPolicy;
  EXPECT_NE(dev.find("http://ipc.localhost ws://127.0.0.1:1420; script-src"), std::string::npos);
}

TEST(WindowConfig, PageCarriesTheSamePolicy) {
  std::ifstream in(source_root() + "/apps/desktop/index.html");
  ASSERT_TRUE(in) << "apps/desktop/index.html is missing";
  std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The match is exact, including attribute order, spacing and the closing " />", so reformatting
  // the tag in the page also fails the test.
  const std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
                           std::string(kContentSecurityPolicy) + "\" />";
  EXPECT_NE(page.find(meta), std::string::npos);
}

TEST(WindowConfig, IdentityWindowAndGrant) {
  shell::AppContext c = build_app_context();
  EXPECT_EQ(c.product_name, "Pelmar");
  EXPECT_EQ(c.version, "0.0.0");
  EXPECT_EQ(c.identifier, "com.hathelwick.pelmar");
  ASSERT_EQ(c.windows.size(), 1u);
  EXPECT_EQ(c.windows[0].label, "main");
  EXPECT_EQ(c.windows[0].width, 1280u);
  EXPECT_EQ(c.windows[0].height, 800u);
  EXPECT_EQ(c.windows[0].min_width.value_or(0), 780u);
  EXPECT_EQ(c.windows[0].min_height.value_or(0), 620u);
  EXPECT_EQ(c.windows[0].page, "index.html");
  ASSERT_EQ(c.grants.size(), 1u);
  EXPECT_EQ(c.grants[0].name, "default");
  EXPECT_EQ(c.grants[0].windows, std::vector<std::string>{"main"});
  const auto& ops = c.grants[0].operations;
  EXPECT_EQ(ops.size(), 105u);
  // A set drops repeats, so a size of 105 here too proves that no operation is listed twice.
  EXPECT_EQ(std::set<std::string>(ops.begin(), ops.end()).size(), 105u);
  for (const char* absent : {"fs.read_text_file", "fs.copy_file", "window.close", "window.hide",
                             "window.set_size", "opener.open_url"}) {
    EXPECT_EQ(std::count(ops.begin(), ops.end(), absent), 0) << absent;
  }
}

}  // namespace
}  // namespace pelmar
