// Shared pieces of the renderer tests: PNG making and reading, and a one-slide course.
#pragma once

#include <cairo.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace pelmar::mcp::testing {

using nlohmann::json;

// A 64 x 64 blue PNG made with cairo.
inline std::string blue_png() {
  // RGB24 has no alpha channel, so the decoded picture is plain blue whatever it is drawn over.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 64, 64);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 0, 0, 1);
  cairo_paint(cr);
  cairo_destroy(cr);
  std::string out;
  cairo_surface_write_to_png_stream(
      s,
      [](void* c, const unsigned char* d, unsigned int n) {
        // Cairo delivers the PNG in pieces. A lambda passed as a C callback cannot capture, so the
        // string arrives through the closure pointer.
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
  // Pixels are stored row by row: in an image 1280 wide, (10, 2) is entry 2 * 1280 + 10 = 2570.
  // The mask drops the top byte, which holds alpha or nothing of use. x and y must lie inside the
  // image.
  std::uint32_t at(int x, int y) const { return pixels[y * width + x] & 0xffffff; }
};

inline Decoded decode(const std::string& png) {
  struct Reader {
    const std::string* bytes;
    std::size_t at = 0;
  } reader{&png};
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(
      [](void* c, unsigned char* d, unsigned int n) {
        auto* r = static_cast<Reader*>(c);
        // A PNG cut short fails here instead of reading past the string.
        if (r->at + n > r->bytes->size()) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(d, r->bytes->data() + r->at, n);
        r->at += n;
        return CAIRO_STATUS_SUCCESS;
      },
      &reader);
  Decoded out;
  // Bytes that do not decode give a Decoded of 0 x 0 with no pixels, so check the size before
  // calling at().
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return out;
  // Cairo requires a flush before its pixel memory is read directly.
  cairo_surface_flush(s);
  out.width = cairo_image_surface_get_width(s);
  out.height = cairo_image_surface_get_height(s);
  // Rows are stepped by stride, in bytes, because cairo may pad a row beyond width * 4.
  int stride = cairo_image_surface_get_stride(s);
  auto* data = cairo_image_surface_get_data(s);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      out.pixels.push_back(*reinterpret_cast<std::uint32_t*>(data + y * stride + x * 4));
  cairo_surface_destroy(s);
  return out;
}

inline bool near(std::uint32_t rgb, std::uint32_t want) {
  // Compares blue, green and red in turn, each allowed to differ by 40 to absorb smoothing and
  // scaling. Against 0x0000ff, 0x1020e0 passes with differences of 31, 32 and 16, while 0x0000d0
  // fails with 47.
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((rgb >> shift) & 0xff) -
                 static_cast<int>((want >> shift) & 0xff)) > 40)
      return false;
  return true;
}

// A red box on the left half and a blue picture on the right, on a 1280 x 720 slide.
inline json render_fixture() {
  // The box ends at x = 640 and the picture covers x 800 to 1120 and y 200 to 520, so a strip
  // between them stays empty. The image finds its file through the asset id "pic"; only the path
  // is given here, and no file is written.
  return {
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
}

// A line of text in one colour, for the contrast rule of the accessibility check.
inline json text_object(const std::string& id, const std::string& color) {
  // Placed to the right of the red box, which ends at x = 640, and below the picture, which ends
  // at y = 520, so on the render_fixture() slide it overlaps neither.
  return {{"id", id},
          {"name", "Note"},
          {"type", "text"},
          {"bounds", {{"x", 660}, {"y", 560}, {"width", 600}, {"height", 80}}},
          {"text",
           {{"paragraphs",
             {{{"runs",
                {{{"text", "Read this note"},
                  {"style", {{"color", color}, {"fontSizePt", 14}}}}}}}}}}}};
}

}  // namespace pelmar::mcp::testing
