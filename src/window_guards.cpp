/*
 * Fits the main window to its monitor, decides which addresses count as the app's or may be
 * opened, and trims the web view's context menu. The decisions are made by functions that take
 * plain values and touch no window. For the window size and the menu, wrappers read the real
 * state, pass it to those functions and carry out the answer through the shell or WebKitGTK.
 */
#include "window_guards.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace pelmar {

namespace {

// Converting a double outside the target range is undefined behaviour, so both ends are cut first.
// !(v > 0) also catches NaN, which v <= 0 would let through.
std::uint32_t clamp_u32(double v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(v);
}

std::uint32_t sub0(std::uint32_t a, std::uint32_t b) { return a > b ? a - b : 0; }

}  // namespace

// Example at scale 1: monitor 1366 by 768, inner size 1280 by 800, outer 1280 by 837, minimum 780
// by 620. The outer height doesn't fit, so the plan is to maximize. The frame takes 0 by 37, the
// caps become 1229 by 654, and so does the new inner size.
FitPlan plan_window_fit(const FitInput& in) {
  FitPlan plan;
  if (in.monitor_width == 0 || in.monitor_height == 0) return plan;
  if (in.outer_width <= in.monitor_width && in.outer_height <= in.monitor_height) return plan;
  plan.change = true;
  plan.maximize = true;
  if (!in.inner) return plan;
  // Minimums are multiplied by the scale before they are compared with the window's sizes: 780 at
  // 1.5 gives 1170.
  std::uint32_t min_w = clamp_u32(std::ceil(in.min_width * in.scale));
  std::uint32_t min_h = clamp_u32(std::ceil(in.min_height * in.scale));
  std::uint32_t fw = sub0(in.outer_width, in.inner->width);
  std::uint32_t fh = sub0(in.outer_height, in.inner->height);
  std::uint32_t cap_w = sub0(clamp_u32(std::floor(in.monitor_width * 0.9)), fw);
  std::uint32_t cap_h = sub0(clamp_u32(std::floor(in.monitor_height * 0.9)), fh);
  // The minimum is applied last and so wins over the cap: with a cap of 503 and a minimum of 620
  // the height becomes 620.
  std::uint32_t w = std::max(std::min(in.inner->width, cap_w), min_w);
  std::uint32_t h = std::max(std::min(in.inner->height, cap_h), min_h);
  if (w != in.inner->width || h != in.inner->height) plan.resize = shell::Size{w, h};
  return plan;
}

void fit_main_window_to_monitor(shell::Window& window, std::uint32_t min_width,
                                std::uint32_t min_height) {
  auto monitor = window.current_monitor();
  if (!monitor) return;
  auto outer = window.outer_size();
  if (!outer) return;
  FitInput in{monitor->work_width, monitor->work_height, monitor->scale, outer->width,
              outer->height,       window.inner_size(),  min_width,      min_height};
  FitPlan plan = plan_window_fit(in);
  if (!plan.change) return;
  // The resize and centring come before maximize(), so they act on the window in its normal state.
  // Results are ignored: a failed resize doesn't stop the steps after it.
  if (plan.resize) {
    (void)window.set_inner_size(*plan.resize);
    (void)window.center();
  }
  (void)window.maximize();
}

bool is_app_origin(std::string_view url, bool allow_dev_server) {
  auto prefix_ok = [&](std::string_view origin) {
    if (url.substr(0, origin.size()) != origin) return false;
    // The origin must end at the host: a path, query, fragment or the end may follow, a port
    // or a longer host may not.
    if (url.size() == origin.size()) return true;
    char next = url[origin.size()];
    return next == '/' || next == '?' || next == '#';
  };
  if (url.find('@') != std::string_view::npos) {
    // User information before the host is never the app.
    auto scheme_end = url.find("://");
    auto at = url.find('@');
    auto path = url.find('/', scheme_end == std::string_view::npos ? 0 : scheme_end + 3);
    if (scheme_end != std::string_view::npos && (path == std::string_view::npos || at < path))
      return false;
  }
  if (prefix_ok("pelmar://localhost") || prefix_ok("http://pelmar.localhost")) return true;
  return allow_dev_server &&
         (prefix_ok("http://127.0.0.1:1420") || prefix_ok("http://localhost:1420"));
}

// The preview prefix includes the slash after localhost, so a longer host can't match; the two
// about: addresses must match exactly.
bool allow_main_navigation(const std::string& url) {
  if (is_app_origin(url, false)) return true;
  return url.rfind("dm-preview://localhost/", 0) == 0 || url == "about:blank" ||
         url == "about:srcdoc";
}

bool allow_top_navigation(const std::string& url) { return is_app_origin(url, false); }

std::vector<std::size_t> filter_context_menu_items(const std::vector<MenuEntry>& entries) {
  std::vector<bool> remove(entries.size(), false);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].separator) continue;
    bool kept = std::any_of(std::begin(kKeptMenuItems), std::end(kKeptMenuItems),
                            [&](const char* k) { return entries[i].name == k; });
    if (!kept) remove[i] = true;
  }
  // Starting as true drops separators at the top. Removed entries are skipped without touching the
  // flag, so separators left side by side collapse into one.
  bool after_separator = true;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (remove[i]) continue;
    if (entries[i].separator) {
      if (after_separator) remove[i] = true;
      after_separator = true;
    } else {
      after_separator = false;
    }
  }
  for (std::size_t i = entries.size(); i-- > 0;) {
    if (remove[i]) continue;
    if (!entries[i].separator) break;
    remove[i] = true;
  }
  // Positions come out highest first, so removing one doesn't shift those still to go. With K kept
  // and X not, the entries X, separator, K, separator, X, separator give 5, 4, 3, 1, 0.
  std::vector<std::size_t> out;
  for (std::size_t i = entries.size(); i-- > 0;) {
    if (remove[i]) out.push_back(i);
  }
  return out;
}

namespace {

std::string action_name(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
      return "cut";
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      return "copy";
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
      return "paste";
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      return "selectAll";
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
      return "emoji";
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
      return "pasteAndMatchStyle";
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
      return "delete";
    default:
      return "other-" + std::to_string(static_cast<int>(action));
  }
}

// For this WebKitGTK signal, TRUE suppresses the menu and FALSE shows it as it now stands.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult* hit, gpointer) {
  if (hit == nullptr) return FALSE;
  if (!webkit_hit_test_result_context_is_editable(hit)) return TRUE;  // no menu
  std::vector<MenuEntry> entries;
  guint n = webkit_context_menu_get_n_items(menu);
  for (guint i = 0; i < n; ++i) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
    // Nothing has been removed at this point, so the menu appears unchanged.
    if (item == nullptr) return FALSE;
    if (webkit_context_menu_item_is_separator(item)) {
      entries.push_back({true, ""});
    } else {
      entries.push_back({false, action_name(webkit_context_menu_item_get_stock_action(item))});
    }
  }
  auto positions = filter_context_menu_items(entries);
  for (std::size_t pos : positions) {
    WebKitContextMenuItem* item =
        webkit_context_menu_get_item_at_position(menu, static_cast<guint>(pos));
    if (item) webkit_context_menu_remove(menu, item);
  }
  // When no entry is left, TRUE prevents an empty popup.
  return positions.size() == entries.size() ? TRUE : FALSE;
}

}  // namespace

// The handler gets no user data, so nothing has to be kept alive for it. Without a web view only a
// message is written and the program carries on.
void install_browser_menu_guard(shell::Window& window) {
  WebKitWebView* view = window.webview();
  if (view == nullptr) {
    std::fprintf(stderr, "Browser menu guard could not start: the window has no web view\n");
    return;
  }
  // WebKitGTK has no browser accelerators of its own beyond the inspector (kept off). A print the
  // page asks for (the player printing its current slide) runs WebKit's own print operation, so
  // the "print" signal is left to its default handler.
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace pelmar
