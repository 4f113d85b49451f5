/*
 * Exercises course folder planning, course path resolution, the recent-folders list and
 * dropped-file commands against real files. The tests that touch the disk build their own
 * temporary tree, so they share no state. The drop test goes through the command table and a
 * managed state object with a clock that the test moves by hand. Many expectations compare whole
 * messages or exact file text, so a change of wording or layout shows up here.
 */
#include "course_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "course_file_recent.h"
#include "drop_import.h"

namespace fs = std::filesystem;

namespace pelmar {
namespace {

// Owns a fresh temporary directory and deletes it on destruction, which also happens when a failed
// ASSERT returns from the test early.
struct Tree {
  fs::path root;
  Tree() {
    char tmpl[] = "/tmp/pelmar-course-XXXXXX";
    root = ::mkdtemp(tmpl);
  }
  ~Tree() { fs::remove_all(root); }
  std::string p(const std::string& rel) const { return (root / rel).string(); }
  // Makes a minimal course: the marker file plus a course file named after the folder, so
  // "C/Safety" gets "Safety.pelmar".
  void course(const std::string& rel) {
    fs::create_directories(root / rel);
    std::ofstream(root / rel / "course.zoz.json") << "{}";
    std::ofstream(root / rel / (fs::path(rel).filename().string() + ".pelmar")) << "{}";
  }
};

TEST(CourseFolders, NumberedNamesAndTheirEnd) {
  Tree t;
  fs::create_directories(t.root / "Work/Safety");
  // The ".pelmar" suffix is dropped to form the folder name; "Safety" exists, so the plan moves on
  // to number 2.
  auto plan = plan_course_folder(t.p("Work/Safety.pelmar"));
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ(plan->name, "Safety (2)");
  EXPECT_EQ(plan->renamed_from.value_or(""), "Safety");
  auto made = create_planned_course_folder(*plan);
  ASSERT_TRUE(made);
  EXPECT_TRUE(fs::is_directory(t.root / "Work/Safety (2)"));
  // Number 2 was created above, so starting at 3 leaves no name free up to 99.
  for (int n = 3; n <= 99; ++n)
    fs::create_directory(t.root / ("Work/Safety (" + std::to_string(n) + ")"));
  auto full = plan_course_folder(t.p("Work/Safety.pelmar"));
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(),
            "\"Safety\" and \"Safety (2)\" to \"Safety (99)\" are all taken here. Choose another "
            "name; nothing was replaced.");
}

TEST(CourseFolders, NeverInsideAnotherCourse) {
  Tree t;
  t.course("Courses/A");
  fs::create_directories(t.root / "Courses/A/media");
  // The requested place is inside course A, in its media folder, so the plan is expected to move
  // up to the folder that holds A.
  auto plan = plan_course_folder(t.p("Courses/A/media/New.pelmar"));
  ASSERT_TRUE(plan) << plan.error();
  // Expected paths are made canonical because the temporary directory may itself be reached
  // through a link.
  EXPECT_EQ(plan->parent_dir, fs::canonical(t.root / "Courses").string());
  EXPECT_EQ(plan->moved_out_of.value_or(""), fs::canonical(t.root / "Courses/A").string());
  auto json = course_folder_plan_json(*plan);
  ASSERT_TRUE(json);
  // Checks key order as well as content: parentDir has to come first in the plan's JSON.
  EXPECT_EQ(json->begin().key(), "parentDir");
  struct Case {
    std::string path;
    std::string error;
  };
  // The rows cover a relative path, a ".." step, a reserved name, a forbidden character without
  // any suffix, a name that is empty once the suffix is gone, and a parent folder that does not
  // exist.
  const std::vector<Case> refusals = {
      {"relative/x.pelmar", "Choose an absolute local path."},
      {t.p("Courses/../x.pelmar"), "Choose an absolute local path."},
      {t.p("Courses/CON.pelmar"), kProjectNameMessage},
      {t.p("Courses/Sa:fety"), kProjectNameMessage},
      {t.p("Courses/.pelmar"), kProjectNameMessage},
      {t.p("Missing/x.pelmar"), "Cannot use that folder: No such file or directory (os error 2)"},
  };
  for (const auto& r : refusals) {
    auto out = plan_course_folder(r.path);
    ASSERT_FALSE(out) << r.path;
    EXPECT_EQ(out.error(), r.error) << r.path;
  }
}

TEST(CourseFolders, ResolveAndLinks) {
  Tree t;
  t.course("C/Safety");
  // The link points to a genuine course file, so the refusal below is due to the link and not to
  // its target.
  fs::create_symlink(t.root / "C/Safety/Safety.pelmar", t.root / "C/link.pelmar");
  EXPECT_EQ(resolve_course_path(t.p("C/Safety/Safety.pelmar")).value_or(""), t.p("C/Safety"));
  EXPECT_EQ(resolve_course_path(t.p("C/Safety")).value_or(""), t.p("C/Safety"));
  EXPECT_EQ(resolve_course_path(t.p("C/link.pelmar")).error(),
            "Linked course files are not opened. Open the course folder's own file.");
  EXPECT_EQ(resolve_course_path(t.p("C/nope")).error(),
            "That course could not be found. It may have moved.");
  // This folder exists but lacks the marker file, which gives a different message from the missing
  // path above.
  EXPECT_EQ(resolve_course_path(t.p("C")).error(),
            "This folder has no course.zoz.json, so it is not a Pelmar course.");
  EXPECT_TRUE(startup_course_from_arg(t.p("C/Safety/Safety.pelmar")));
  EXPECT_FALSE(startup_course_from_arg(t.p("C/link.pelmar")));
}

TEST(RecentCourseFolders, FileBytesAndReading) {
  // Pins the exact bytes: version first, two-space indent and no newline at the end.
  EXPECT_EQ(serialize_recent_course_folders({"/home/u/Safety"}),
            "{\n  \"version\": 1,\n  \"folders\": [\n    \"/home/u/Safety\"\n  ]\n}");
  EXPECT_EQ(serialize_recent_course_folders({}), "{\n  \"version\": 1,\n  \"folders\": []\n}");
  // The keys come in the other order on purpose. "/a/" repeats "/a", "rel" is not absolute and
  // "//srv/x" starts with two slashes, so two entries remain.
  EXPECT_EQ(
      parse_recent_course_folders(R"({"folders":["/a","/a/","/b","rel","//srv/x"],"version":1})"),
      (std::vector<std::string>{"/a", "/b"}));
  EXPECT_EQ(parse_recent_course_folders(R"([1,["/a"]])"), std::vector<std::string>{"/a"});
  // In turn: a repeated key, another version, trailing text, a missing key and an entry that is
  // not a string.
  for (const char* bad :
       {R"({"version":1,"folders":["/a"],"folders":["/b"]})", R"({"version":2,"folders":["/a"]})",
        R"({"version":1,"folders":["/a"]} x)", R"({"version":1})",
        R"({"version":1,"folders":[1]})"}) {
    EXPECT_TRUE(parse_recent_course_folders(bad).empty()) << bad;
  }
  // Keys are case-sensitive on Linux: Safety and safety are two folders.
  EXPECT_NE(recent_folder_key("/home/u/Safety"), recent_folder_key("/home/u/safety"));
}

TEST(RecentCourseFolders, ForgettingAPathForgetsItsParentToo) {
  Tree t;
  t.course("C/Safety");
  t.course("D/Fire");
  // The data folder does not exist yet; the first write has to create it.
  RecentCourseFolders store(t.p("data/recent-course-folders.json"));
  struct Case {
    std::vector<std::string> remembered;  // oldest first
    std::string forgotten;
    std::vector<std::string> left;
  };
  // In the first row forgetting C/Safety also removes C, its parent. The next two name files
  // inside the course, the fourth adds a trailing slash, and the last names a path that was not
  // remembered, so the list stays as it was.
  const std::vector<Case> cases = {
      {{t.p("C"), t.p("C/Safety"), t.p("D/Fire")}, t.p("C/Safety"), {t.p("D/Fire")}},
      {{t.p("C/Safety"), t.p("D/Fire")}, t.p("C/Safety/Safety.pelmar"), {t.p("D/Fire")}},
      {{t.p("C/Safety"), t.p("D/Fire")}, t.p("C/Safety/course.zoz.json"), {t.p("D/Fire")}},
      {{t.p("C/Safety"), t.p("D/Fire")}, t.p("D/Fire/"), {t.p("C/Safety")}},
      {{t.p("C/Safety")}, t.p("E/Other"), {t.p("C/Safety")}},
  };
  for (const auto& c : cases) {
    // Each row starts without a file, so entries from the row before cannot leak in. Removing a
    // file that is absent is not an error.
    fs::remove(t.p("data/recent-course-folders.json"));
    for (const auto& f : c.remembered) remember_recent_course_folder(store, f);
    forget_recent_course_folder(store, c.forgotten);
    EXPECT_EQ(list_recent_course_folders(store), c.left) << c.forgotten;
  }
  // The last row left C/Safety remembered. It is forgotten through its course file, which still
  // exists on disk, so the lookup has to answer not_remembered and not missing.
  forget_recent_course_folder(store, t.p("C/Safety/Safety.pelmar"));
  auto miss =
      find_recent_course_folder(list_recent_course_folders(store), t.p("C/Safety/Safety.pelmar"));
  ASSERT_FALSE(miss);
  EXPECT_EQ(miss.error(), RecentMiss::not_remembered);
}

TEST(RecentCourseFolders, APlantedTemporaryLinkIsNotWrittenThrough) {
  Tree t;
  t.course("C/Safety");
  fs::create_directories(t.root / "data");
  std::ofstream(t.root / "victim.txt") << "keep me";
  const std::string file = t.p("data/recent-course-folders.json");
  // The writer puts its process id in the temporary's name. The test runs in the same process, so
  // this link sits exactly where the temporary will go.
  fs::create_symlink(t.root / "victim.txt", file + "." + std::to_string(::getpid()) + ".tmp");
  RecentCourseFolders store(file);
  remember_recent_course_folder(store, t.p("C/Safety"));
  std::ifstream victim(t.root / "victim.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "keep me");
  EXPECT_EQ(list_recent_course_folders(store), std::vector<std::string>{t.p("C/Safety")});
  EXPECT_FALSE(fs::is_symlink(file));
  // The temporary is created with mode 0600 and the rename keeps that mode, so other users have no
  // permissions on the list.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::others_all, fs::perms::none);
}

TEST(DroppedFiles, AcceptedOnceWhileFresh) {
  Tree t;
  t.course("C/Safety");
  CommandTable table;
  register_drop_import_commands(table);
  auto clock =
      std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
  auto drops = std::make_shared<DroppedPaths>();
  // The state reads time through this shared value, so the test can age a drop without waiting.
  drops->now = [clock] { return *clock; };
  auto app = shell::AppBuilder().manage(drops).build(shell::AppContext{}, true);
  ASSERT_TRUE(app);
  const std::string file = t.p("C/Safety/Safety.pelmar");
  record_dropped_paths(*drops, {file});
  auto ok = dispatch_for_test(**app, table, "authorize_dropped_course", {{"path", file}});
  ASSERT_EQ(ok.status, 200) << ok.json.dump();
  // The folder comes back in canonical form, while the course file keeps the spelling that was
  // dropped.
  EXPECT_EQ(ok.json["projectDir"], fs::canonical(t.root / "C/Safety").string());
  EXPECT_EQ(ok.json["courseFile"], file);
  EXPECT_TRUE((*app)->fs_scope().is_allowed(t.p("C/Safety/course.zoz.json")));
  // The first call used up the record, so the same path is refused although no time has passed.
  auto again = dispatch_for_test(**app, table, "authorize_dropped_course", {{"path", file}});
  EXPECT_EQ(again.json, "Drop the course file on the window again.");
  record_dropped_paths(*drops, {file});
  *clock += std::chrono::seconds(31);
  EXPECT_EQ(dispatch_for_test(**app, table, "authorize_dropped_course", {{"path", file}}).json,
            "Drop the course file on the window again.");
  // Two files in one drop are refused even though one of them is the requested path.
  record_dropped_paths(*drops, {file, t.p("C/x")});
  EXPECT_EQ(dispatch_for_test(**app, table, "grant_dropped_import_file", {{"path", file}}).json,
            "Drop one course file at a time.");
  // The drop above was already used up, so the handler itself would ask for a new drop; this
  // message shows that the window check answered first.
  EXPECT_EQ(
      dispatch_for_test(**app, table, "grant_dropped_import_file", {{"path", file}}, "second").json,
      "Dropped files are accepted only by the main editor window.");
}

}  // namespace
}  // namespace pelmar
