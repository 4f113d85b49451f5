/*
 * The first test picks an archive out of argument lists; the second takes it through the
 * registered command and checks window, file access and refill. Real files are created because the
 * choice depends on what a path is on disk, not just on its name.
 */
#include "archive_commands.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "commands.h"
#include "shell/app.h"

namespace fs = std::filesystem;

namespace pelmar {
namespace {

struct Files {
  fs::path root;
  Files() {
    char t[] = "/tmp/pelmar-archive-XXXXXX";
    // canonical resolves links in the temporary path, so the paths built under root are in their
    // final form even where /tmp is itself a link.
    root = fs::canonical(::mkdtemp(t));
  }
  ~Files() { fs::remove_all(root); }
  std::string file(const std::string& name) {
    std::ofstream(root / name) << "zip";
    return (root / name).string();
  }
};

TEST(PendingStartupArchive, TheFirstArchiveArgumentIsPending) {
  Files f;
  const std::string text = f.file("notes.txt");
  const std::string first = f.file("First.pelmarzip");
  const std::string second = f.file("second.pelmarzip");
  // The mixed case shows that the extension is matched without regard to case.
  const std::string legacy = f.file("Old.CourseZip");
  fs::create_directory(f.root / "folder.pelmarzip");
  // The link leads to a good archive, yet its row expects the search to pass over it and go on to
  // second.
  fs::create_symlink(first, f.root / "link.pelmarzip");
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> pending;
  };
  const std::vector<Case> cases = {
      {{"pelmar", text, first, second}, first},
      {{"pelmar", legacy}, legacy},
      {{"pelmar", (f.root / "folder.pelmarzip").string()}, std::nullopt},
      {{"pelmar", (f.root / "link.pelmarzip").string(), second}, second},
      {{"pelmar", "relative.pelmarzip"}, std::nullopt},
      {{first}, std::nullopt},  // the program's own path is not an argument
  };
  for (const auto& c : cases)
    EXPECT_EQ(pending_startup_archive_from_args(c.args), c.pending) << c.args.back();
}

TEST(PendingStartupArchive, TakenOnceWithAccessGrantedAndRefilledByAHandOver) {
  Files f;
  auto pending = std::make_shared<PendingStartupArchive>();
  pending->path = f.file("course.pelmarzip");
  CommandTable table;
  register_archive_commands(table);
  auto app = std::move(*shell::AppBuilder().manage(pending).build(shell::AppContext{}, true));
  // The refused call from the preview window must not use the archive up: the next call still gets
  // it.
  EXPECT_EQ(
      dispatch_for_test(*app, table, "take_pending_startup_archive", Json::object(), "preview")
          .json,
      kArchiveCommandsWindowOnly);
  auto taken = dispatch_for_test(*app, table, "take_pending_startup_archive", Json::object());
  EXPECT_EQ(taken.json, (f.root / "course.pelmarzip").string());
  EXPECT_TRUE(app->fs_scope().is_allowed((f.root / "course.pelmarzip").string()));
  // The first take emptied the slot, so the same call now gives null.
  EXPECT_TRUE(dispatch_for_test(*app, table, "take_pending_startup_archive", Json::object())
                  .json.is_null());
  // A later launch hands an archive over: it is kept until the page takes it.
  EXPECT_FALSE(set_pending_startup_archive(*pending, f.file("notes.txt")));
  const std::string handed = f.file("handed.coursezip");
  EXPECT_TRUE(set_pending_startup_archive(*pending, handed));
  EXPECT_EQ(dispatch_for_test(*app, table, "take_pending_startup_archive", Json::object()).json,
            handed);
}

}  // namespace
}  // namespace pelmar
