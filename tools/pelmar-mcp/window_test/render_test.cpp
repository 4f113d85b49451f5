// Slides rendered by the WebKitGTK renderer child under a display (the tests run under Xvfb).
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "slide_render.h"

namespace pelmar::mcp {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

RenderEnv env() { return {PELMAR_MCP_RENDERER, PELMAR_MCP_RENDER_SCRIPT, Millis(30'000)}; }

// A 64 x 64 blue PNG made with cairo.
std::string blue_png() {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 64, 64);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 0, 0, 1);
  cairo_paint(cr);
  cairo_destroy(cr);
  std::string out;
  cairo_surface_write_to_png_stream(
      s,
      [](void* c, const unsigned char* d, unsigned int n) {
        static_cast<std::string*>(c)->append(reinterpret_cast<const char*>(d), n);
        return CAIRO_STATUS_SUCCESS;
      },
      &out);
  cairo_surface_destroy(s);
  return out;
}

struct Decoded {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t at(int x, int y) const { return pixels[y * width + x] & 0xffffff; }
};

Decoded decode(const std::string& png) {
  struct Reader {
    const std::string* bytes;
    std::size_t at = 0;
  } reader{&png};
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(
      [](void* c, unsigned char* d, unsigned int n) {
        auto* r = static_cast<Reader*>(c);
        if (r->at + n > r->bytes->size()) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(d, r->bytes->data() + r->at, n);
        r->at += n;
        return CAIRO_STATUS_SUCCESS;
      },
      &reader);
  Decoded out;
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return out;
  cairo_surface_flush(s);
  out.width = cairo_image_surface_get_width(s);
  out.height = cairo_image_surface_get_height(s);
  int stride = cairo_image_surface_get_stride(s);
  auto* data = cairo_image_surface_get_data(s);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      out.pixels.push_back(*reinterpret_cast<std::uint32_t*>(data + y * stride + x * 4));
  cairo_surface_destroy(s);
  return out;
}

bool near(std::uint32_t rgb, std::uint32_t want) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((rgb >> shift) & 0xff) -
                 static_cast<int>((want >> shift) & 0xff)) > 40)
      return false;
  return true;
}

struct RenderTest : ::testing::Test {
  std::string folder = [] {
    std::string t = fs::temp_directory_path().string() + "/mcp-render-test-XXXXXX";
    return std::string(::mkdtemp(t.data()));
  }();
  json doc = {
      {"version", "1.0"},
      {"title", "Render fixture"},
      {"canvas", {{"layout", "fixed"}, {"width", 1280}, {"height", 720}}},
      {"assets",
       {{{"id", "pic"}, {"type", "image"}, {"uri", "assets/pic.png"}, {"mimeType", "image/png"}}}},
      {"slides",
       {{{"id", "s1"},
         {"title", "One"},
         {"kind", "content"},
         {"layout", "fixed"},
         {"objects",
          {{{"id", "box"},
            {"name", "Red box"},
            {"type", "shape"},
            {"bounds", {{"x", 0}, {"y", 0}, {"width", 640}, {"height", 720}}},
            {"shape", {{"fill", {{"type", "solid"}, {"color", "#ff0000"}}}}}},
           {{"id", "img"},
            {"name", "Picture"},
            {"type", "image"},
            {"bounds", {{"x", 800}, {"y", 200}, {"width", 320}, {"height", 320}}},
            {"image", {{"assetId", "pic"}}},
            {"altText", "A blue square"}}}}}}}};

  void SetUp() override {
    fs::create_directories(folder + "/assets");
    std::ofstream(folder + "/assets/pic.png", std::ios::binary) << blue_png();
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
  auto missing = render_png(*data, 640, {PELMAR_MCP_RENDERER "-missing", PELMAR_MCP_RENDER_SCRIPT});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, "renderer-missing");

  std::string display = std::getenv("DISPLAY");
  ::unsetenv("DISPLAY");
  auto headless = render_png(*data, 640, env());
  ::setenv("DISPLAY", display.c_str(), 1);
  ASSERT_FALSE(headless);
  EXPECT_EQ(headless.error().code, "renderer-missing");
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
  auto page = render_page(*data, "/*x*/");
  EXPECT_EQ(page.find("</script><script>document"), std::string::npos);
  EXPECT_NE(page.find("default-src 'none'"), std::string::npos);
  auto png = render_png(*data, 640, env());
  ASSERT_TRUE(png) << png.error().message;
  EXPECT_FALSE(near(decode(png->png).at(480, 180), 0x0000ff));
}

}  // namespace
}  // namespace pelmar::mcp
