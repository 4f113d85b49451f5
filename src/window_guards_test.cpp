#include "window_guards.h"

#include <gtest/gtest.h>

namespace pelmar {
namespace {

TEST(WindowFit, Arithmetic) {
  // Fits: nothing changes.
  FitPlan fits = plan_window_fit({1920, 1040, 1.0, 1280, 800, shell::Size{1280, 800}, 780, 620});
  EXPECT_FALSE(fits.change);
  // The worked example: 1366 × 768 at scale 1.5, outer 1950 × 1230, inner 1920 × 1200.
  FitPlan small = plan_window_fit({1366, 768, 1.5, 1950, 1230, shell::Size{1920, 1200}, 780, 620});
  EXPECT_TRUE(small.maximize);
  ASSERT_TRUE(small.resize);
  EXPECT_EQ(small.resize->width, 1199u);
  EXPECT_EQ(small.resize->height, 930u);  // the minimum 620 × 1.5 wins over 661
  // Larger than the monitor, but already at the computed size: only maximised.
  FitPlan same = plan_window_fit({1366, 768, 1.5, 1229, 960, shell::Size{1199, 930}, 780, 620});
  EXPECT_TRUE(same.maximize);
  EXPECT_FALSE(same.resize);
  // The inner size query failed: only maximised.
  FitPlan no_inner = plan_window_fit({800, 600, 1.0, 1280, 800, std::nullopt, 780, 620});
  EXPECT_TRUE(no_inner.maximize);
  EXPECT_FALSE(no_inner.resize);
  EXPECT_FALSE(plan_window_fit({0, 600, 1.0, 1280, 800, shell::Size{1280, 800}, 0, 0}).change);
}

TEST(WindowGuards, AppOrigin) {
  struct Case {
    const char* url;
    bool app;
  };
  const Case cases[] = {
      {"pelmar://localhost/index.html", true}, {"pelmar://localhost", true},
      {"http://pelmar.localhost/x", true},     {"https://pelmar.localhost/", false},
      {"pelmar://localhost:8080/", false},     {"pelmar://localhost.evil.com/", false},
      {"pelmar://user@localhost/", false},     {"http://user:pw@pelmar.localhost/", false},
      {"http://127.0.0.1:1420/", false},       {"https://example.com/", false},
      {"file:///etc/passwd", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_app_origin(c.url, false), c.app) << c.url;
  EXPECT_TRUE(is_app_origin("http://127.0.0.1:1420/", true));
  EXPECT_TRUE(allow_main_navigation("dm-preview://localhost/frame.html"));
  EXPECT_FALSE(allow_main_navigation("https://example.com/"));
  // Frames may load the preview scheme and blank documents; the top frame only the app itself.
  for (const char* url : {"dm-preview://localhost/frame.html", "about:blank", "about:srcdoc",
                          "https://example.com/"}) {
    EXPECT_FALSE(allow_top_navigation(url)) << url;
  }
  EXPECT_TRUE(allow_top_navigation("pelmar://localhost/index.html"));
}

TEST(WindowGuards, ContextMenuFilter) {
  auto e = [](const char* n) { return MenuEntry{false, n}; };
  MenuEntry sep{true, ""};
  struct Case {
    std::vector<MenuEntry> entries;
    std::vector<std::size_t> removed;
  };
  const std::vector<Case> cases = {
      {{e("cut"), e("copy"), e("paste")}, {}},
      {{sep, e("cut"), sep, sep, e("inspect"), e("copy"), sep}, {6, 4, 3, 0}},
      {{e("spelling"), sep, e("inspect")}, {2, 1, 0}},                 // everything goes: no menu
      {{e("undo"), e("redo"), sep, e("selectAll"), e("Paste")}, {4}},  // names are exact
      {{e("emoji"), sep, e("other"), sep, e("pasteAndMatchStyle")}, {3, 2}},
  };
  for (const auto& c : cases) EXPECT_EQ(filter_context_menu_items(c.entries), c.removed);
}

}  // namespace
}  // namespace pelmar
