#pragma once

#include <string>

namespace pelmar::shell {

// Whether the page should be painted on the CPU: true when the machine has no GPU render node
// under `dri_dir` and the user has not chosen with WEBKIT_SKIA_ENABLE_CPU_RENDERING.
bool cpu_painting_wanted(const std::string& dri_dir, const char* user_choice);

// Sets WEBKIT_SKIA_ENABLE_CPU_RENDERING=1 for this process and the web processes it starts when
// cpu_painting_wanted says so. Call before any thread or web view exists.
void choose_page_painting();

}  // namespace pelmar::shell
