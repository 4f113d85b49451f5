#include "painting.h"

#include <cstdlib>
#include <filesystem>

namespace pelmar::shell {

namespace {
constexpr const char* kCpuRendering = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
constexpr const char* kCompositingOff = "WEBKIT_DISABLE_COMPOSITING_MODE";
constexpr const char* kCompositingOn = "WEBKIT_FORCE_COMPOSITING_MODE";
}  // namespace

bool has_render_node(const std::string& dri_dir) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dri_dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

// Without a render node, GL is Mesa's software rasteriser: painting through it is slower than
// WebKit's own CPU painting, and its GPU worker has been seen to crash under load.
bool cpu_painting_wanted(const std::string& dri_dir, const char* user_choice) {
  return user_choice == nullptr && !has_render_node(dri_dir);
}

// Compositing through the software rasteriser costs its GL start-up (shader compiles) at launch
// and a rasteriser thread per core on every frame; drawing without the compositor costs neither.
bool compositing_off_wanted(const std::string& dri_dir, const char* user_off, const char* user_on) {
  return user_off == nullptr && user_on == nullptr && !has_render_node(dri_dir);
}

void choose_page_painting() {
  if (cpu_painting_wanted("/dev/dri", std::getenv(kCpuRendering))) ::setenv(kCpuRendering, "1", 0);
  if (compositing_off_wanted("/dev/dri", std::getenv(kCompositingOff),
                             std::getenv(kCompositingOn))) {
    ::setenv(kCompositingOff, "1", 0);
  }
}

}  // namespace pelmar::shell
