// Slides rendered by the WebKitGTK renderer child under a display (the tests run under Xvfb).
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "render_fixture.h"
#include "slide_render.h"

namespace pelmar::mcp {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::blue_png;
using testing::decode;
using testing::near;

RenderEnv env() { return {PELMAR_MCP_RENDERER, PELMAR_MCP_RENDER_SCRIPT, Millis(30'000)}; }

// GoogleTest builds a fresh fixture for each test, so a change to doc or folder stays inside the
// test that made it.
struct RenderTest : ::testing::Test {
  std::string folder = [] {
    // mkdtemp overwrites the XXXXXX in place, so it needs the writable buffer of t rather than a
    // literal.
    std::string t = fs::temp_directory_path().string() + "/mcp-render-test-XXXXXX";
    return std::string(::mkdtemp(t.data()));
  }();
  json doc = testing::render_fixture();

  void SetUp() override {
    fs::create_directories(folder + "/assets");
    std::ofstream(folder + "/assets/pic.png", std::ios::binary) << blue_png();
    // This runs before the test body, so a test that edits doc must write the file again before it
    // calls saved_slide_data.
    std::ofstream(folder + "/course.zoz.json") << doc.dump();
  }
  void TearDown() override { fs::remove_all(folder); }
};

TEST_F(RenderTest, ASavedSlideRendersAtItsSizeWithItsAssets) {
  auto data = saved_slide_data(folder, "s1");
  ASSERT_TRUE(data) << data.error().dump();
  EXPECT_EQ(data->assets.count("assets/pic.png"), 1u);
  auto png = render_png(*data, 640, env());
  ASSERT_TRUE(png) << png.error().code << ": " << png.error().message;
  EXPECT_EQ(png->width, 640);
  EXPECT_EQ(png->height, 360);
  auto image = decode(png->png);
  ASSERT_EQ(image.width, 640);
  ASSERT_EQ(image.height, 360);
  // At 640 pixels wide the 1280 wide slide is halved, so these samples sit at slide positions
  // (200, 360) in the red box, (960, 360) in the blue picture and (720, 40) on the white
  // background.
  EXPECT_TRUE(near(image.at(100, 180), 0xff0000)) << std::hex << image.at(100, 180);
  EXPECT_TRUE(near(image.at(480, 180), 0x0000ff)) << std::hex << image.at(480, 180);
  EXPECT_TRUE(near(image.at(360, 20), 0xffffff)) << std::hex << image.at(360, 20);
}

TEST_F(RenderTest, SnapshotsAndRefusals) {
  // The editor's snapshot of an unsaved course carries the document and the asset bytes.
  json snapshot{{"document", doc.dump(2)}, {"assets", json::array()}};
  auto data = snapshot_slide_data(snapshot, "s1");
  ASSERT_TRUE(data);
  auto png = render_png(*data, 2560, env());
  ASSERT_TRUE(png) << png.error().message;
  EXPECT_EQ(png->width, 1280) << "never above the slide's own size";

  EXPECT_FALSE(saved_slide_data(folder, "nope"));
  // The two adjacent literals join into one path, which works only while PELMAR_MCP_RENDERER
  // expands to a string literal.
  auto missing = render_png(*data, 640, {PELMAR_MCP_RENDERER "-missing", PELMAR_MCP_RENDER_SCRIPT});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, "renderer-missing");

  // The value is copied because the pointer from getenv may not outlive unsetenv. DISPLAY is put
  // back before the assertions, so a failing ASSERT cannot leave the later tests without a
  // display.
  std::string display = std::getenv("DISPLAY");
  ::unsetenv("DISPLAY");
  auto headless = render_png(*data, 640, env());
  ::setenv("DISPLAY", display.c_str(), 1);
  ASSERT_FALSE(headless);
  EXPECT_EQ(headless.error().code, "renderer-missing");
  // A missing renderer gives the same code, so only the message tells the two causes apart.
  EXPECT_NE(headless.error().message.find("desktop session"), std::string::npos);
}

TEST_F(RenderTest, TheCourseCannotReachTheNetworkOrBreakOutOfItsData) {
  // A title with "</script>" stays data, and an image pointing at the network does not load.
  doc["slides"][0]["title"] = "</script><script>document.title='pelmar-render:failed'</script>";
  doc["assets"][0]["uri"] = "http://127.0.0.1:9/pic.png";
  std::ofstream(folder + "/course.zoz.json") << doc.dump();
  auto data = saved_slide_data(folder, "s1");
  ASSERT_TRUE(data);
  EXPECT_TRUE(data->assets.empty());
  auto page = render_page(*data, "/*x*/", "render");
  // The page may hold script tags of its own, so the search is for the sequence that only the
  // title would bring in unescaped.
  EXPECT_EQ(page.find("</script><script>document"), std::string::npos);
  EXPECT_NE(page.find("default-src 'none'"), std::string::npos);
  auto png = render_png(*data, 640, env());
  ASSERT_TRUE(png) << png.error().message;
  // This is the point that is blue when the picture loads. The render itself still succeeds, so an
  // image that does not load is no error.
  EXPECT_FALSE(near(decode(png->png).at(480, 180), 0x0000ff));
}

}  // namespace
}  // namespace pelmar::mcp

namespace pelmar::mcp {
namespace {

// The pre-publish check runs over the one slide and reports its evaluated rules.
TEST_F(RenderTest, TheAccessibilityCheckRunsOverTheSlide) {
  doc["slides"][0]["objects"].push_back(testing::text_object("note", "#222222"));
  // With a second slide in the file, a count of 1 shows that the scan kept to s1.
  doc["slides"].push_back({{"id", "s2"},
                           {"title", "Two"},
                           {"kind", "content"},
                           {"layout", "fixed"},
                           {"objects", json::array()}});
  std::ofstream(folder + "/course.zoz.json") << doc.dump();
  auto data = saved_slide_data(folder, "s1");
  ASSERT_TRUE(data);
  auto report = scan_report(*data, env());
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ((*report)["screensScanned"], 1) << "only the slide asked for";
  EXPECT_EQ((*report)["screens"][0]["slideId"], "s1");
  EXPECT_FALSE((*report)["passingCriteria"].empty()) << "rules were evaluated";
  auto all = scan_report(*saved_slide_data(folder, ""), env());
  ASSERT_TRUE(all);
  EXPECT_EQ((*all)["screensScanned"], 2);
}

}  // namespace
}  // namespace pelmar::mcp
