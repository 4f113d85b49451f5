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
  const char* user_choice;
  bool wanted;
};

// A dri folder holding `entries` for the length of one case.
class DriFolder {
 public:
  explicit DriFolder(const std::vector<const char*>& entries)
      : root_(std::filesystem::temp_directory_path() /
              ("pelmar-dri-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(root_);
    if (entries.empty()) return;
    std::filesystem::create_directories(path());
    for (const char* e : entries) std::ofstream(path() / e).put('\n');
  }
  ~DriFolder() { std::filesystem::remove_all(root_); }
  std::filesystem::path path() const { return root_ / "dri"; }

 private:
  std::filesystem::path root_;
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
    DriFolder dri(c.entries);
    EXPECT_EQ(cpu_painting_wanted(dri.path().string(), c.user_choice), c.wanted) << c.name;
  }
}

TEST(PagePainting, CompositorOffOnlyWithoutARenderNodeAndWithoutTheUsersChoice) {
  struct Compositing {
    const char* name;
    std::vector<const char*> entries;
    const char* user_off;
    const char* user_on;
    bool wanted;
  };
  const Compositing cases[] = {
      {"no dri folder", {}, nullptr, nullptr, true},
      {"card only", {"card0"}, nullptr, nullptr, true},
      {"render node", {"card0", "renderD128"}, nullptr, nullptr, false},
      {"user turned it off already", {}, "1", nullptr, false},
      {"user forced the compositor", {}, nullptr, "1", false},
      {"user forced the compositor with a GPU", {"renderD128"}, nullptr, "1", false},
  };
  for (const auto& c : cases) {
    DriFolder dri(c.entries);
    EXPECT_EQ(compositing_off_wanted(dri.path().string(), c.user_off, c.user_on), c.wanted)
        << c.name;
  }
}

}  // namespace
}  // namespace pelmar::shell
