// The main window's fit to small monitors and its browser guards: navigation only inside the
// app origin, no new browser windows, a context menu only in editable fields (editing items
// only), and no browser printing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"

namespace pelmar {

struct FitInput {
  std::uint32_t monitor_width = 0;  // work area, physical pixels
  std::uint32_t monitor_height = 0;
  double scale = 1.0;
  std::uint32_t outer_width = 0;
  std::uint32_t outer_height = 0;
  std::optional<shell::Size> inner;  // empty when the inner size query failed
  std::uint32_t min_width = 0;       // logical
  std::uint32_t min_height = 0;
};

struct FitPlan {
  bool change = false;                // anything at all (false: the window fits)
  std::optional<shell::Size> resize;  // new inner size, then centre
  bool maximize = false;
};

// The arithmetic of the fit, without a window.
FitPlan plan_window_fit(const FitInput& in);
void fit_main_window_to_monitor(shell::Window& window, std::uint32_t min_width,
                                std::uint32_t min_height);

// The application's own origin: "pelmar://localhost" or "http://pelmar.localhost", no port and
// no user information; the development server only when asked for.
bool is_app_origin(std::string_view url, bool allow_dev_server);
// The navigation guard of the main window's page. Frames of the preview scheme also pass: the
// page's policy already limits frames to it.
bool allow_main_navigation(const std::string& url);
// The top frame itself stays on the application's origin.
bool allow_top_navigation(const std::string& url);

struct MenuEntry {
  bool separator = false;
  std::string name;
};
inline constexpr const char* kKeptMenuItems[] = {
    "cut", "copy", "paste", "undo", "redo", "emoji", "selectAll", "pasteAndMatchStyle"};
// Positions to remove, highest first.
std::vector<std::size_t> filter_context_menu_items(const std::vector<MenuEntry>& entries);

// Connects the context-menu and print handlers to the window's web view. Writes
// "Browser menu guard could not start: …" on failure.
void install_browser_menu_guard(shell::Window& window);

}  // namespace pelmar
