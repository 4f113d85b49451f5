/*
 * Checks the text filters against a table of inputs, limits and expected results, and hex_string()
 * on its own. Each row names its routine by a short word that run() turns into a call, so a new
 * case is a new row. A failure message shows the routine, input and limit.
 */
#include "text_filters.h"

#include <gtest/gtest.h>

#include <vector>

namespace pelmar {
namespace {

struct FilterCase {
  const char* routine;
  std::string input;
  std::size_t limit;
  std::string expected;
};

// A name outside the four compared here goes to take_chars(), so a further routine needs its own
// branch. The "control" rows carry a limit only to fill the field.
std::string run(const FilterCase& c) {
  std::string r = c.routine;
  if (r == "control") return control_chars_to_spaces(c.input);
  if (r == "identifier") return sanitize_identifier_chars(c.input, c.limit);
  if (r == "file") return sanitize_file_name(c.input, c.limit);
  if (r == "token") return filter_token_chars(c.input, c.limit);
  return take_chars(c.input, c.limit);
}

TEST(TextFilters, Table) {
  const std::vector<FilterCase> cases = {
      {"identifier", "com.hathelwick.pelmar", 80, "com.hathelwick.pelmar"},
      {"identifier", "a b/\xC3\xA9", 80, "a_b__"},  // one "_" per character, not per byte
      {"identifier", "abcdef", 3, "abc"},
      {"identifier", "abc", 0, ""},
      {"file", "Report (1).zip", 160, "Report (1).zip"},
      {"file", "a:b", 160, "a_b"},
      {"file", "\xF0\x9F\x98\x80x", 160, "_x"},
      {"token", "my course_v2!.zip", 120, "mycourse_v2.zip"},
      {"token", "!!ab!!cd", 3, "abc"},  // the limit counts kept characters
      {"token", "abc", 0, ""},
      {"take", "\xF0\x9F\x98\x80\xF0\x9F\x98\x81\xF0\x9F\x98\x82", 2,
       "\xF0\x9F\x98\x80\xF0\x9F\x98\x81"},
      {"take", "short", 99, "short"},
      {"control",
       "a\tb\nc\xC2\x85"
       "d\xC2\xA0"
       "e\x7F",
       0,
       "a b c d\xC2\xA0"
       "e "},
      {"control", std::string("x\0y", 3), 0, "x y"},
      {"file",
       "\xFF"
       "a",
       160, "_a"},  // a malformed byte counts as one character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c), c.expected) << c.routine << " of \"" << c.input << "\" limit " << c.limit;
  }
}

TEST(TextFilters, HexString) {
  // 0x00 shows that leading zeros are kept, 0xAB that letters come out in lower case.
  const std::uint8_t bytes[] = {0x00, 0xAB, 0xFF};
  EXPECT_EQ(hex_string(bytes), "00abff");
  EXPECT_EQ(hex_string({}), "");
}

}  // namespace
}  // namespace pelmar
