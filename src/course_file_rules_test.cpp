/*
 * Checks the project-name rule against accepted and refused names, then the numbered-name search
 * and the choice between an older and a newer folder on a real temporary directory. The second
 * test builds its directory up step by step, so its expectations depend on the order of the
 * statements.
 */
#include "course_file_rules.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace pelmar;

TEST(CourseFileRules, ProjectNameRule) {
  // Several of these sit just outside the reserved names: COM0 is not in COM1 to COM9, and
  // "console" merely begins with CON.
  for (const char* ok : {"Safety", "COM0", "CON (2)", "console", "a.b", "\xF0\x9F\x98\x80"})
    EXPECT_TRUE(check_project_name(ok)) << ok;
  std::string long_ok(120, 'a');
  EXPECT_TRUE(check_project_name(long_ok));
  std::string astral;
  for (int i = 0; i < 61; ++i) astral += "\xF0\x9F\x98\x80";  // 122 UTF-16 units
  for (std::string bad :
       {std::string(""), std::string(" a"), std::string("a "), std::string("a."), std::string("."),
        std::string(".."), std::string("a/b"), std::string("a\\b"), std::string("a:b"),
        std::string("a\tb"), std::string("con.txt"), std::string("Aux"), std::string("lpt9"),
        std::string("\xC2\xA0x"), std::string(121, 'a'), astral, std::string("bad\xff")}) {
    auto r = check_project_name(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), kProjectNameMessage);
  }
}

TEST(CourseFileRules, FreeNamesAndPreferredFolder) {
  char t[] = "/tmp/pelmar-cfr-XXXXXX";
  std::string dir = ::mkdtemp(t);
  EXPECT_EQ(*first_free_project_name(dir, "Safety"), "Safety");
  fs::create_directory(dir + "/Safety");
  fs::create_directory(dir + "/Safety (2)");
  EXPECT_EQ(*first_free_project_name(dir, "Safety"), "Safety (3)");
  fs::create_directory(dir + "/x");
  // With "x" already made, this fills the numbers 2 to 99, so no candidate is left.
  for (int n = 2; n <= 99; ++n) fs::create_directory(dir + "/x (" + std::to_string(n) + ")");
  EXPECT_EQ(first_free_project_name(dir, "x").error(),
            "\"x\" and \"x (2)\" to \"x (99)\" are all taken here. Choose another name; nothing "
            "was replaced.");
  // 118 letters are valid but taken here, and the next candidate has 122, so the rule's message is
  // expected instead of the "all taken" one.
  std::string near_limit(118, 'n');
  fs::create_directory(dir + "/" + near_limit);
  EXPECT_EQ(first_free_project_name(dir, near_limit).error(), kProjectNameMessage);

  EXPECT_EQ(prefer_existing_folder(dir, "Dunmarrow", "Pelmar"), dir + "/Pelmar");
  // The link leads to a real folder, yet the newer name is still expected. It has to be removed
  // before a plain folder can take its name.
  fs::create_directory_symlink(dir + "/x", dir + "/Dunmarrow");
  EXPECT_EQ(prefer_existing_folder(dir, "Dunmarrow", "Pelmar"), dir + "/Pelmar");
  fs::remove(dir + "/Dunmarrow");
  fs::create_directory(dir + "/Dunmarrow");
  EXPECT_EQ(prefer_existing_folder(dir, "Dunmarrow", "Pelmar"), dir + "/Dunmarrow");
  fs::remove_all(dir);
}
