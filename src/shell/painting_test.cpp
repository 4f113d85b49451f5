/*
 * Checks cpu_painting_wanted against a temporary folder in place of the real device folder. The
 * user's choice is passed as an argument, so the environment stays untouched.
 */
#include "shell/painting.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace pelmar::shell {
namespace {

struct Case {
  const char* name;
  std::vector<const char*> entries;
  // Null stands for an unset variable; "0" is a choice too.
  const char* user_choice;
  bool wanted;
};

TEST(PagePainting, CpuOnlyWithoutARenderNodeAndWithoutTheUsersChoice) {
  const Case cases[] = {
      {"no dri folder", {}, nullptr, true},
      {"card only", {"card0"}, nullptr, true},
      {"render node", {"card0", "renderD128"}, nullptr, false},
      {"user chose GPU painting", {}, "0", false},
      {"user chose CPU painting with a GPU", {"renderD128"}, "1", false},
  };
  for (const auto& c : cases) {
    // The process id keeps test runs at the same time apart.
    auto root =
        std::filesystem::temp_directory_path() / ("pelmar-dri-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    auto dri = root / "dri";
    // Without entries the folder is not created, which tests the iterator's error path.
    if (!c.entries.empty()) {
      std::filesystem::create_directories(dri);
      for (const char* e : c.entries) std::ofstream(dri / e).put('\n');
    }
    EXPECT_EQ(cpu_painting_wanted(dri.string(), c.user_choice), c.wanted) << c.name;
    std::filesystem::remove_all(root);
  }
}

}  // namespace
}  // namespace pelmar::shell
