/*
 * Checks the clean-up rules and the size cap on made-up names, then runs the command itself
 * against the fonts installed on the machine.
 */
#include "system_fonts.h"

#include <gtest/gtest.h>

namespace pelmar {
namespace {

TEST(SystemFonts, CleansDeduplicatesAndSorts) {
  // The 121-character name is dropped and the 120-character one kept. "Élan" sorts last because
  // its key starts with byte C3, above any ASCII letter.
  const std::vector<std::string> in = {
      "calibri",   "Arial", "ARIAL ",      "Bahnschrift", ".Hidden Font", std::string(121, 'x'),
      "Tab\tName", "  ",    "\xC3\x89lan", "\xC3\xA9LAN", "Zed\xC2\x85",  std::string(120, 'y'),
  };
  const std::vector<std::string> want = {"Arial", "Bahnschrift", "calibri", std::string(120, 'y'),
                                         "Zed",   "\xC3\x89lan"};
  EXPECT_EQ(dedup_sort_font_names(in), want);
}

TEST(SystemFonts, KeepsTheFirst4000) {
  std::vector<std::string> in;
  // Added in descending order, so the result shows the cap follows the sort. Five-digit numbers
  // make byte order match numeric order.
  for (int i = 4999; i >= 0; --i) in.push_back("Font " + std::to_string(10000 + i));
  auto out = dedup_sort_font_names(in);
  ASSERT_EQ(out.size(), 4000u);
  EXPECT_EQ(out.front(), "Font 10000");
  EXPECT_EQ(out.back(), "Font 13999");
}

TEST(SystemFonts, AnyWindowMayAsk) {
  CommandTable table;
  register_system_font_commands(table);
  auto app = shell::AppBuilder().build(shell::AppContext{}, true);
  ASSERT_TRUE(app);
  auto answer = dispatch_for_test(**app, table, "list_system_fonts", Json::object(), "second");
  EXPECT_EQ(answer.status, 200);
  ASSERT_TRUE(answer.json.is_array());
  // The machine has at least the DejaVu fonts that scripts/setup installs.
  EXPECT_FALSE(answer.json.empty());
}

}  // namespace
}  // namespace pelmar
