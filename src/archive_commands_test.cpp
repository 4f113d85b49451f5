#include "archive_commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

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
    root = fs::canonical(::mkdtemp(t));
  }
  ~Files() { fs::remove_all(root); }
  std::string file(const std::string& name, const std::string& content = "zip") {
    fs::create_directories((root / name).parent_path());
    std::ofstream(root / name) << content;
    return (root / name).string();
  }
  // A file of that many bytes that takes no disk space.
  void sparse(const std::string& name, off_t size) {
    fs::create_directories((root / name).parent_path());
    int fd = ::open((root / name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
  }
  std::string path(const std::string& name) const { return (root / name).string(); }
};

std::unique_ptr<shell::App> headless_app(std::shared_ptr<PendingStartupArchive> pending = nullptr) {
  shell::AppBuilder builder;
  if (pending) builder.manage(pending);
  return std::move(*builder.build(shell::AppContext{}, true));
}

CommandTable archive_table() {
  CommandTable table;
  register_archive_commands(table);
  return table;
}

TEST(ArchiveFormat, TheBuiltInRecordNamesTheCurrentAndLegacyExtensions) {
  const auto& config = archive_format_config();
  EXPECT_EQ(config.extension, "pelmarzip");
  EXPECT_EQ(config.legacy_extensions, std::vector<std::string>{"coursezip"});
  EXPECT_EQ(config.format_version, 1);
  EXPECT_EQ(startup_archive_extensions(), (std::vector<std::string>{"pelmarzip", "coursezip"}));
  for (const char* bad : {"", "[]", R"({"extension":"pelmarzip","formatVersion":1})",
                          R"({"extension":"","legacyExtensions":[],"formatVersion":1})",
                          R"({"extension":"x","legacyExtensions":[3],"formatVersion":1})"}) {
    EXPECT_FALSE(parse_archive_format_config(bad)) << bad;
  }
}

TEST(PendingStartupArchive, TheFirstArchiveArgumentIsPending) {
  Files f;
  const std::string text = f.file("notes.txt");
  const std::string first = f.file("First.pelmarzip");
  const std::string second = f.file("second.pelmarzip");
  const std::string legacy = f.file("Old.CourseZip");
  fs::create_directory(f.root / "folder.pelmarzip");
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
      {{"pelmar", (f.root / "sub/../First.pelmarzip").string()}, std::nullopt},
      {{first}, std::nullopt},  // the program's own path is not an argument
  };
  for (const auto& c : cases)
    EXPECT_EQ(pending_startup_archive_from_args(c.args), c.pending) << c.args.back();
}

TEST(PendingStartupArchive, TakenOnceWithAccessGrantedAndRefilledByAHandOver) {
  Files f;
  auto pending = std::make_shared<PendingStartupArchive>();
  pending->path = f.file("course.pelmarzip");
  auto table = archive_table();
  auto app = headless_app(pending);
  EXPECT_EQ(
      dispatch_for_test(*app, table, "take_pending_startup_archive", Json::object(), "preview")
          .json,
      kArchiveCommandsWindowOnly);
  auto taken = dispatch_for_test(*app, table, "take_pending_startup_archive", Json::object());
  EXPECT_EQ(taken.json, (f.root / "course.pelmarzip").string());
  EXPECT_TRUE(app->fs_scope().is_allowed((f.root / "course.pelmarzip").string()));
  EXPECT_TRUE(dispatch_for_test(*app, table, "take_pending_startup_archive", Json::object())
                  .json.is_null());
  // A later launch hands an archive over: it is kept until the page takes it.
  EXPECT_FALSE(set_pending_startup_archive(*pending, f.file("notes.txt")));
  const std::string handed = f.file("handed.coursezip");
  EXPECT_TRUE(set_pending_startup_archive(*pending, handed));
  EXPECT_EQ(dispatch_for_test(*app, table, "take_pending_startup_archive", Json::object()).json,
            handed);
}

// A saved project folder as the editor leaves it.
void saved_project(Files& f, const std::string& name) {
  f.file(name + "/course.zoz.json", "{}");
  f.file(name + "/project.json", "{}");
  f.file(name + "/history/log.jsonl", "");
  f.file(name + "/history/save-state.json", "{}");
  f.file(name + "/assets/picture.png", "png");
  f.file(name + "/" + name + ".pelmar", "{}");
  f.file(name + "/preview.png", "png");
  f.file(name + "/accessibility-report.json", "{}");
  f.file(name + "/recovery/unsaved.json", "{}");
  f.file(name + "/.dunmarrow.lock", "{}");
  f.file(name + "/.dunmarrow.lock.guard", "");
  f.file(name + "/.dunmarrow.lock.4711.tmp", "");
  f.file(name + "/assets/cache.tmp-3", "partial");
}

TEST(ProjectArchivePreflight, FoldersAsSavedPassAndEveryRefusalHasItsSentence) {
  Files f;
  saved_project(f, "Course");
  EXPECT_TRUE(preflight_project_folder(f.path("Course")));

  struct Case {
    std::string name;
    std::function<void(Files&)> arrange;
    std::string folder;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a link inside assets",
       [](Files& g) {
         saved_project(g, "P");
         fs::create_symlink(g.path("P/assets/picture.png"), g.root / "P/assets/alias.png");
       },
       "P",
       "Project folder contains a symbolic link or junction (alias.png); links cannot be "
       "archived."},
      {"a linked recovery folder",
       [](Files& g) {
         g.file("P/course.zoz.json", "{}");
         fs::create_directory(g.root / "elsewhere");
         fs::create_directory_symlink(g.root / "elsewhere", g.root / "P/recovery");
       },
       "P",
       "Project folder contains a symbolic link or junction (recovery); links cannot be archived."},
      {"another root folder",
       [](Files& g) {
         saved_project(g, "P");
         fs::create_directory(g.root / "P/exports");
       },
       "P", "Project folder contains an unexpected directory (exports)."},
      {"a linked project folder",
       [](Files& g) {
         saved_project(g, "P");
         fs::create_directory_symlink(g.root / "P", g.root / "L");
       },
       "L",
       "Choose a regular local project folder; linked or redirected folders cannot be archived."},
      {"a file instead of a folder", [](Files& g) { g.file("P", "x"); }, "P",
       "Choose a regular local project folder; linked or redirected folders cannot be archived."},
      {"a missing folder", [](Files&) {}, "P",
       "Cannot inspect project folder: No such file or directory (os error 2)"},
      {"a name that is not UTF-8",
       [](Files& g) {
         g.file("P/course.zoz.json", "{}");
         g.file("P/assets/\xff.png", "x");
       },
       "P", "Project folder contains a file name that is not valid UTF-8."},
      {"a file over 256 MiB", [](Files& g) { g.sparse("P/assets/big.bin", 268'435'457); }, "P",
       "Project snapshot byte limit exceeded"},
      {"a total over 512 MiB",
       [](Files& g) {
         g.sparse("P/assets/a.bin", 268'435'456);
         g.sparse("P/history/b.bin", 268'435'456);
         g.sparse("P/c.bin", 1);
       },
       "P", "Project snapshot byte limit exceeded"},
  };
  for (const auto& c : cases) {
    Files g;
    c.arrange(g);
    auto r = preflight_project_folder(g.path(c.folder));
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.message) << c.name;
  }
  EXPECT_EQ(preflight_project_folder("relative/P").error(),
            "Project folder path must be an absolute path without parent segments.");
  EXPECT_EQ(preflight_project_folder(f.path("Course/../Course")).error(),
            "Project folder path must be an absolute path without parent segments.");
}

TEST(ProjectArchivePreflight, LimitsCountOnlyWhatAnArchiveWouldCarry) {
  Files f;
  saved_project(f, "P");  // 8 counted files of 16 bytes: the rest are skipped
  // The recovery folder and temporary names never count, however large.
  f.sparse("P/recovery/huge.json", 600'000'000);
  f.sparse("P/assets/upload.bin.tmp-12", 600'000'000);
  f.sparse("P/assets/exact.bin", 268'435'456);
  f.sparse("P/history/rest.bin", 268'435'456 - 16);
  EXPECT_TRUE(preflight_project_folder(f.path("P")));
  f.file("P/assets/one-more.bin", "x");
  EXPECT_EQ(preflight_project_folder(f.path("P")).error(), "Project snapshot byte limit exceeded");

  Files many;
  many.file("P/course.zoz.json", "{}");
  for (int i = 0; i < 9'999; ++i) many.file("P/assets/" + std::to_string(i), "");
  EXPECT_TRUE(preflight_project_folder(many.path("P")));
  many.file("P/assets/last", "");
  EXPECT_EQ(preflight_project_folder(many.path("P")).error(),
            "Project snapshot entry limit exceeded");
}

TEST(ProjectArchivePreflight, TheCommandNeedsTheFolderInTheScope) {
  Files f;
  saved_project(f, "P");
  auto table = archive_table();
  auto app = headless_app();
  const Json args = {{"projectDir", f.path("P")}};
  EXPECT_EQ(
      dispatch_for_test(*app, table, "preflight_project_archive_source", args, "preview").json,
      kArchiveCommandsWindowOnly);
  EXPECT_EQ(dispatch_for_test(*app, table, "preflight_project_archive_source", args).json,
            "The project folder is not authorized in this session.");
  ASSERT_TRUE(app->fs_scope().allow_directory(f.path("P")));
  auto ok = dispatch_for_test(*app, table, "preflight_project_archive_source", args);
  EXPECT_EQ(ok.status, 200);
  EXPECT_TRUE(ok.json.is_null());
  EXPECT_EQ(dispatch_for_test(*app, table, "preflight_project_archive_source",
                              {{"projectDir", f.path("gone")}})
                .json,
            "No such file or directory (os error 2)");
  fs::create_directory(f.root / "P/exports");
  EXPECT_EQ(dispatch_for_test(*app, table, "preflight_project_archive_source", args).json,
            "Project folder contains an unexpected directory (exports).");
}

TEST(ArchiveSavePath, RefusalsAndTheCanonicalPathToWrite) {
  Files f;
  saved_project(f, "Open");
  fs::create_directories(f.root / "Out/real");
  fs::create_directory_symlink(f.root / "Out/real", f.root / "Out/linked");
  fs::create_directory(f.root / "Out/x.pelmarzip");
  fs::create_symlink(f.root / "Out/elsewhere.pelmarzip", f.root / "Out/link.pelmarzip");
  f.file("Out/existing.pelmarzip", "old");
  f.file("History only/history/log.jsonl", "");
  f.file("History only/deep/inner/.keep", "");
  fs::create_directories(f.root / "Marker folder/course.zoz.json");
  struct Case {
    std::string target;
    std::optional<std::string> active;
    std::string expected;  // the path to write, or the sentence
  };
  const std::string out = f.path("Out");
  const std::vector<Case> cases = {
      {"Out/a.pelmarzip", std::nullopt,
       "Choose an absolute local file path for the course archive."},
      {out + "/../Out/a.pelmarzip", std::nullopt,
       "Choose an absolute local file path for the course archive."},
      {out + "/a.coursezip", std::nullopt,
       "Course archives must use the .pelmarzip file extension."},
      {out + "/a.zip", std::nullopt, "Course archives must use the .pelmarzip file extension."},
      {out + "/pelmarzip", std::nullopt, "Course archives must use the .pelmarzip file extension."},
      {out + "/a.\xff", std::nullopt, "Course archives must use the .pelmarzip file extension."},
      {out + "/missing/a.pelmarzip", std::nullopt,
       "Cannot inspect archive destination folder: No such file or directory (os error 2)"},
      {out + "/existing.pelmarzip/a.pelmarzip", std::nullopt,
       "Choose a regular local destination folder; linked or redirected folders are not accepted."},
      {out + "/linked/a.pelmarzip", std::nullopt,
       "Choose a regular local destination folder; linked or redirected folders are not accepted."},
      {out + "/x.pelmarzip", std::nullopt,
       "The destination path is a folder or link and cannot be overwritten as an archive."},
      {out + "/link.pelmarzip", std::nullopt,
       "The destination path is a folder or link and cannot be overwritten as an archive."},
      {f.path("Open/assets/a.pelmarzip"), f.path("Open"),
       "Save the course archive outside the open Pelmar project folder."},
      {f.path("Open/a.pelmarzip"), f.path("Open"),
       "Save the course archive outside the open Pelmar project folder."},
      {f.path("Open/a.pelmarzip"), std::nullopt,
       "Save the course archive outside any Pelmar project folder (found project at " +
           f.path("Open") + ")."},
      {f.path("History only/deep/inner/a.pelmarzip"), std::nullopt,
       "Save the course archive outside any Pelmar project folder (found project at " +
           f.path("History only") + ")."},
      {f.path("Marker folder/a.pelmarzip"), std::nullopt, f.path("Marker folder/a.pelmarzip")},
      {out + "/A.PelmarZip", f.path("gone"), out + "/A.PelmarZip"},
      {out + "//existing.pelmarzip", f.path("Open"), out + "/existing.pelmarzip"},
      {out + "/real/./b.pelmarzip", std::nullopt, out + "/real/b.pelmarzip"},
  };
  for (const auto& c : cases) {
    auto r = check_archive_save_path(c.target, c.active);
    EXPECT_EQ(r ? *r : r.error(), c.expected) << c.target;
  }
}

TEST(ArchiveSavePath, TheCommandNeedsTheDialogsGrantAndGrantsWhatItAnswers) {
  Files f;
  fs::create_directories(f.root / "Out");
  auto table = archive_table();
  auto app = headless_app();
  const std::string target = f.path("Out//course.pelmarzip");
  const Json args = {{"targetPath", target}};
  EXPECT_EQ(
      dispatch_for_test(*app, table, "validate_course_archive_save_path", args, "assistant").json,
      kArchiveCommandsWindowOnly);
  EXPECT_EQ(dispatch_for_test(*app, table, "validate_course_archive_save_path", args).json,
            "Choose the destination file with the Save dialog before writing.");
  ASSERT_TRUE(app->fs_scope().allow_file(target));
  auto ok = dispatch_for_test(*app, table, "validate_course_archive_save_path", args);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.json, f.path("Out/course.pelmarzip"));
  EXPECT_TRUE(app->fs_scope().is_allowed(f.path("Out/course.pelmarzip")));
  EXPECT_FALSE(fs::exists(f.root / "Out/course.pelmarzip"));  // nothing is written by the check
  ASSERT_TRUE(app->fs_scope().allow_file(f.path("Out/old.coursezip")));
  EXPECT_EQ(dispatch_for_test(
                *app, table, "validate_course_archive_save_path",
                {{"targetPath", f.path("Out/old.coursezip")}, {"activeProjectDir", f.path("Out")}})
                .json,
            "Course archives must use the .pelmarzip file extension.");
}

}  // namespace
}  // namespace pelmar
