#pragma once

#include <string>

namespace pelmar::shell {

// Whether `dri_dir` holds a GPU render node; without one, GL is Mesa's software rasteriser.
bool has_render_node(const std::string& dri_dir);

// Whether the page should be painted on the CPU: true when the machine has no GPU render node
// under `dri_dir` and the user has not chosen with WEBKIT_SKIA_ENABLE_CPU_RENDERING.
bool cpu_painting_wanted(const std::string& dri_dir, const char* user_choice);

// Whether WebKit's GL compositor should be left off: true when the machine has no GPU render node
// under `dri_dir` and the user has set neither WEBKIT_DISABLE_COMPOSITING_MODE nor
// WEBKIT_FORCE_COMPOSITING_MODE.
bool compositing_off_wanted(const std::string& dri_dir, const char* user_off, const char* user_on);

// Sets WEBKIT_SKIA_ENABLE_CPU_RENDERING=1 and WEBKIT_DISABLE_COMPOSITING_MODE=1 for this process
// and the web processes it starts when the functions above say so. Call before any thread or web
// view exists.
void choose_page_painting();

}  // namespace pelmar::shell
