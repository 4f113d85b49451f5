#include "painting.h"

#include <cstdlib>
#include <filesystem>

namespace pelmar::shell {

namespace {
constexpr const char* kCpuRendering = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
}

// Without a render node, GL is Mesa's software rasteriser: painting through it is slower than
// WebKit's own CPU painting, and its GPU worker has been seen to crash under load.
bool cpu_painting_wanted(const std::string& dri_dir, const char* user_choice) {
  if (user_choice != nullptr) return false;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dri_dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->path().filename().string().starts_with("renderD")) return false;
  }
  return true;
}

void choose_page_painting() {
  if (cpu_painting_wanted("/dev/dri", std::getenv(kCpuRendering))) ::setenv(kCpuRendering, "1", 0);
}

}  // namespace pelmar::shell
