/*
 * Exercises the life of an import reservation: begin hands out a token and a hidden staging folder
 * beside the final name, files are written, renamed or copied into it, and commit moves it into
 * place or discard removes it. The first tests call the functions directly against a host faked by
 * in-memory scopes, later ones go through the command dispatcher, and the last groups mostly use
 * the full command table with a real app scope. The token links the steps: a refused commit or
 * discard leaves it usable, while a successful one retires it. Fixtures build their folders under
 * a fresh temporary root and delete it when they are destroyed.
 */
#include "import_destination.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace fs = std::filesystem;
using namespace pelmar;

namespace {

// Compares whole path segments, not just prefixes: with root "/a/b", both "/a/b" and "/a/b/c"
// match, but "/a/bc" does not, because the character after the prefix must be a slash.
bool under(const std::string& path, const std::string& root) {
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

// A recursive allow/forbid scope like the shell's: a forbidden folder wins.
struct FakeScope {
  // The order in which folders are added does not matter, since a match in the second list always
  // overrides the first.
  std::vector<std::string> allowed, forbidden;
  bool allows(const std::string& p) const {
    for (auto& f : forbidden)
      if (under(p, f)) return false;
    for (auto& a : allowed)
      if (under(p, a)) return true;
    // A path that matches neither list is refused, so a new scope allows nothing.
    return false;
  }
};

// The host callbacks capture this fixture's address, so a host must not outlive the fixture, and
// the fixture must not be copied or moved while one is in use. File and media access are tracked
// separately so that a grant to one cannot hide a missing grant to the other.
struct Fixture {
  std::string root, docs, parent;
  FakeScope files, media;
  std::set<std::string> planned;
  std::vector<std::string> recent;
  ImportDestinations state;

  Fixture() {
    // mkdtemp overwrites the X characters in place, so the template has to be a writable array
    // rather than a pointer to a literal.
    char t[] = "/tmp/pelmar-imp-XXXXXX";
    root = ::mkdtemp(t);
    docs = root + "/Documents";
    // This folder exists but is neither allowed nor planned, so a test has to authorize it before
    // it can begin an import there.
    parent = root + "/chosen";
    fs::create_directories(docs);
    fs::create_directories(parent);
  }
  ~Fixture() {
    // The error_code overload reports failure without a filesystem exception, which would end the
    // process if it left a destructor.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // Each call returns a new host, but they all act on the same fixture state, so a grant made
  // through one is seen by the next.
  ImportDestinationHost host() {
    ImportDestinationHost h;
    h.documents_folder = [this]() -> std::expected<std::string, std::string> { return docs; };
    h.scope_allows_path = [this](const std::string& p) { return files.allows(p); };
    h.scope_allow_folder = [this](const std::string& p) -> std::expected<void, std::string> {
      files.allowed.push_back(p);
      // Without this, an earlier forbid of the same folder would still win over the new grant.
      // Only an exactly equal entry is dropped; a forbid on an enclosing folder stays in force.
      std::erase(files.forbidden, p);
      return {};
    };
    h.scope_forbid_folder = [this](const std::string& p) -> std::expected<void, std::string> {
      // The allowed entry may stay where it is, because allows() looks at the forbidden list
      // first.
      files.forbidden.push_back(p);
      return {};
    };
    h.media_allows_path = [this](const std::string& p) { return media.allows(p); };
    h.media_allow_folder = [this](const std::string& p) -> std::expected<void, std::string> {
      media.allowed.push_back(p);
      return {};
    };
    // Planned parents match by exact string, so planning a folder says nothing about its
    // subfolders.
    h.is_planned_parent = [this](const std::string& p) { return planned.count(p) > 0; };
    // Appending keeps duplicates, so comparing with a one-element list also proves that the
    // callback ran only once.
    h.remember_recent_course_folder = [this](const std::string& p) { recent.push_back(p); };
    return h;
  }
  // Passing nullopt for dir selects the default location under docs, and archive relaxes which
  // files commit requires. The window is fixed to "main", so tests of other windows call the
  // function directly.
  std::expected<ImportDestination, std::string> begin(const std::string& name,
                                                      std::optional<std::string> dir,
                                                      bool archive = false) {
    return begin_import_destination(state, host(), "main", name, dir, archive);
  }
};

void write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  // The temporary stream is destroyed at the end of this statement, so the text is flushed and the
  // file closed before the caller goes on.
  std::ofstream(path) << text;
}

// Writes the set of files that lets a non-archive commit succeed. The contents are placeholders,
// so a commit that passes with them does not depend on valid JSON.
void write_project(const std::string& staging) {
  for (const char* f : {"course.zoz.json", "history/log.jsonl", "project.json",
                        "fidelity-report.md", "fidelity-report.json"})
    write(staging + "/" + f, "x");
}

}  // namespace

TEST(ImportDestinations, ReserveWriteRenameCommit) {
  Fixture fx;
  // Stands in for the user picking the folder; without it begin would refuse the parent.
  fx.files.allowed.push_back(fx.parent);
  auto d = fx.begin("Safety", fx.parent);
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->token.size(), 64u);
  // Staging is a sibling of the destination, under the same parent, and the token in its name ties
  // the folder to its reservation.
  EXPECT_EQ(d->staging_dir, fx.parent + "/.dunmarrow-import-" + d->token);
  EXPECT_EQ(d->destination_dir, fx.parent + "/Safety");
  EXPECT_EQ(d->project_name, "Safety");
  // Pins the order of the keys as well as their names: sorted alphabetically, "projectName" would
  // come before "token".
  EXPECT_EQ(import_destination_json(*d).begin().key(), "token");
  struct stat st {};
  ASSERT_EQ(::stat(d->staging_dir.c_str(), &st), 0);
  // The mask keeps the setuid, setgid and sticky bits along with the permissions, so this demands
  // exactly owner-only access with no special bits.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // The grant on the parent already covers this path, so the check fails only if a forbid covers
  // the staging folder while the import is in progress.
  EXPECT_TRUE(fx.files.allows(d->staging_dir + "/course.zoz.json"));

  write_project(d->staging_dir);
  // Mimics a writer that first fills a temporary sibling and then renames it to the final name.
  write(d->staging_dir + "/assets/a.png.tmp-12", "png");
  auto h = fx.host();
  ASSERT_TRUE(rename_import_staging_file(fx.state, h, "main", d->token, "assets/a.png.tmp-12",
                                         "assets/a.png"));
  EXPECT_TRUE(fs::exists(d->staging_dir + "/assets/a.png"));

  auto c = commit_import_destination(fx.state, h, "main", d->token);
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->destination_dir, fx.parent + "/Safety");
  EXPECT_FALSE(c->cleanup_warning);
  EXPECT_TRUE(fs::exists(fx.parent + "/Safety/assets/a.png"));
  EXPECT_FALSE(fs::exists(d->staging_dir));
  EXPECT_TRUE(fx.files.allows(fx.parent + "/Safety/course.zoz.json"));
  // Unlike the file scope, the media scope started empty, so this can hold only if the import
  // itself asked for the grant.
  EXPECT_TRUE(fx.media.allows(fx.parent + "/Safety/assets/a.png"));
  EXPECT_EQ(fx.recent, std::vector<std::string>{fx.parent + "/Safety"});
  // A successful commit retires the token, so a second commit is an error, whereas a discard with
  // the same token is accepted and does nothing.
  EXPECT_EQ(commit_import_destination(fx.state, h, "main", d->token).error(),
            "This import destination is no longer active.");
  EXPECT_TRUE(
      discard_import_destination(fx.state, h, "main", d->token));  // unknown token: no effect
}

TEST(ImportDestinations, ParentMustBeChosenLocalAndUnlinked) {
  Fixture fx;
  EXPECT_EQ(fx.begin("A", fx.parent).error(),
            "Choose the project parent folder with the folder picker before importing.");
  // A planned parent is enough on its own; the file scope still has no entry for this folder.
  fx.planned.insert(fx.parent);
  EXPECT_TRUE(fx.begin("A", fx.parent));

  fs::create_directories(fx.root + "/real/inner");
  fs::create_directory_symlink(fx.root + "/real", fx.root + "/alias");
  // Both the alias and its target are allowed, so the refusal below comes from the link in the
  // path and not from a missing grant.
  fx.files.allowed.push_back(fx.root + "/alias");
  fx.files.allowed.push_back(fx.root + "/real");
  EXPECT_EQ(
      fx.begin("B", fx.root + "/alias/inner").error(),
      "Choose a regular local folder; linked or redirected folders are not accepted for import.");
  EXPECT_EQ(
      fx.begin("B", std::string("relative/dir")).error(),
      "Choose an absolute local folder: Use an absolute local disk path for private channel data");
  // This path starts with a slash but names a network share, so a leading slash alone does not
  // make a path local.
  EXPECT_EQ(
      fx.begin("B", std::string("//server/share")).error(),
      "Choose an absolute local folder: Use an absolute local disk path for private channel data");
  // By its text this path lies under the allowed "/real" folder, so the scope would let it
  // through; the "." segment is what gets it refused.
  EXPECT_EQ(fx.begin("B", fx.root + "/real/./inner").error(),
            "Relative path segments are not accepted for import.");
  write(fx.root + "/file", "x");
  // The file itself is allowed so that the directory check, not the scope check, decides the
  // result.
  fx.files.allowed.push_back(fx.root + "/file");
  EXPECT_EQ(fx.begin("B", fx.root + "/file").error(), "The import parent must be a directory.");
  // "con" is a reserved device name on Windows and is refused here on a POSIX system too, in lower
  // case.
  EXPECT_EQ(
      fx.begin("con", fx.parent).error(),
      "Choose a project name of 1\u2013120 characters without path separators, reserved names or "
      "leading/trailing spaces or a trailing dot.");
  EXPECT_EQ(begin_import_destination(fx.state, fx.host(), "preview", "A", fx.parent, false).error(),
            "Import destinations are available only in the main editor window.");
}

TEST(ImportDestinations, ExistingNamesAreNeverReplaced) {
  Fixture fx;
  fx.files.allowed.push_back(fx.parent);
  const std::string taken =
      "A file or folder already uses this project name. Choose a different name; nothing will be "
      "replaced.";
  fs::create_directory(fx.parent + "/Dir");
  write(fx.parent + "/File", "x");
  // The link's target does not exist, so a check that follows links would report the name as free.
  // The name counts as taken because the entry itself is there.
  fs::create_symlink(fx.root + "/nowhere", fx.parent + "/Link");
  for (const char* n : {"Dir", "File", "Link"})
    EXPECT_EQ(fx.begin(n, fx.parent).error(), taken) << n;

  // The name is free when it is reserved and is taken afterwards, so commit has to check it again
  // instead of relying on the check made by begin.
  auto d = fx.begin("Later", fx.parent);
  ASSERT_TRUE(d);
  write_project(d->staging_dir);
  fs::create_directory(fx.parent + "/Later");
  write(fx.parent + "/Later/mine.txt", "keep");
  auto h = fx.host();
  EXPECT_EQ(commit_import_destination(fx.state, h, "main", d->token).error(), taken);
  // Reading 'k', the first letter of "keep", shows that the file was neither truncated nor
  // replaced.
  EXPECT_EQ(std::ifstream(fx.parent + "/Later/mine.txt").get(), 'k');
  EXPECT_TRUE(fs::exists(d->staging_dir));  // the entry stays for a discard
  // The refused commit left the token valid. Discard removes only the staging folder, never the
  // folder that took the name in the meantime.
  EXPECT_TRUE(discard_import_destination(fx.state, h, "main", d->token));
  EXPECT_FALSE(fs::exists(d->staging_dir));
  EXPECT_TRUE(fs::exists(fx.parent + "/Later/mine.txt"));
}

TEST(ImportDestinations, DefaultLocationNumbersTakenNames) {
  Fixture fx;
  EXPECT_EQ(*import_default_location(fx.host(), "main"), fx.docs + "/Pelmar");
  EXPECT_FALSE(fs::exists(fx.docs + "/Pelmar"));  // nothing is created by the proposal
  // With no parent given, a taken name is numbered instead of refused, which is the opposite of
  // what happens in a folder the user chose.
  auto d = fx.begin("Course", std::nullopt);
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->destination_dir, fx.docs + "/Pelmar/Course");
  // Takes the name on disk while the first reservation is still open, so the next request for
  // "Course" becomes "Course (2)".
  fs::create_directory(fx.docs + "/Pelmar/Course");
  auto e = fx.begin("Course", std::nullopt);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->project_name, "Course (2)");
  // Both folders exist from here on, and the proposal switches to this one, so "Pelmar" is only
  // the choice when "Dunmarrow" is absent.
  fs::create_directory(fx.docs + "/Dunmarrow");
  EXPECT_EQ(*import_default_location(fx.host(), "main"), fx.docs + "/Dunmarrow");
}

TEST(ImportDestinations, CommitNeedsTheProjectFiles) {
  Fixture fx;
  fx.files.allowed.push_back(fx.parent);
  auto h = fx.host();
  auto d = fx.begin("P", fx.parent);
  ASSERT_TRUE(d);
  write_project(d->staging_dir);
  // Removes one of the five files to show that four are not enough. The failed commit keeps the
  // reservation, so the same token serves the next two calls.
  fs::remove(d->staging_dir + "/fidelity-report.json");
  EXPECT_EQ(commit_import_destination(fx.state, h, "main", d->token).error(),
            "Cannot hold the import folder safely: No such file or directory (os error 2)");
  // An entry with the right name is not sufficient: a directory in place of the report gives the
  // "not finished" error instead of "no such file".
  fs::create_directory(d->staging_dir + "/fidelity-report.json");
  EXPECT_EQ(commit_import_destination(fx.state, h, "main", d->token).error(),
            "The import has not finished writing its project files.");
  EXPECT_TRUE(discard_import_destination(fx.state, h, "main", d->token));

  // With the archive flag set, the course file alone satisfies commit; the history, project and
  // report files are not demanded.
  auto a = fx.begin("Restored", fx.parent, true);
  ASSERT_TRUE(a);
  write(a->staging_dir + "/course.zoz.json", "{}");
  ASSERT_TRUE(commit_import_destination(fx.state, h, "main", a->token));
  EXPECT_TRUE(fs::exists(fx.parent + "/Restored/course.zoz.json"));
}

TEST(ImportDestinations, StagingRenameRule) {
  Fixture fx;
  fx.files.allowed.push_back(fx.parent);
  auto h = fx.host();
  auto d = fx.begin("R", fx.parent);
  ASSERT_TRUE(d);
  // These entries really exist, so the refusals below come from the naming and file-type rules
  // rather than from a missing source.
  write(d->staging_dir + "/assets/a.png.tmp-1", "x");
  write(d->staging_dir + "/b/a.png.tmp-1", "x");
  fs::create_directory(d->staging_dir + "/assets/dir.tmp-3");
  fs::create_directory(d->staging_dir + "/assets/target");
  write(d->staging_dir + "/assets/target.tmp-4", "x");
  const std::string inside = "Import file paths must stay inside the owned staging folder.";
  const std::string only = "Only an Daz temporary file may replace its corresponding import file.";
  // The rule is that the source must equal the target plus ".tmp-" and digits, in the same folder:
  // "assets/a.png.tmp-1" may only become "assets/a.png". An empty number, a trailing letter,
  // another folder or another name breaks it. Paths that leave staging or are not portable get the
  // "inside" message instead, even when their suffix is correct.
  struct Case {
    std::string from, to, error;
  } cases[] = {
      {"assets/a.png.tmp-", "assets/a.png", only},
      {"assets/a.png.tmp-1x", "assets/a.png", only},
      {"b/a.png.tmp-1", "assets/a.png", only},
      {"assets/a.png.tmp-1", "assets/b.png", only},
      {"../a.png.tmp-1", "../a.png", inside},
      {"con.txt.tmp-1", "con.txt", inside},
      {"assets\\a.png.tmp-1", "assets\\a.png", inside},
      {"assets/a:b.tmp-1", "assets/a:b", inside},
      {"assets/dir.tmp-3", "assets/dir", "An import temporary file must be a regular file."},
      {"assets/target.tmp-4", "assets/target", "An import file destination is not a regular file."},
      {"assets/missing.tmp-9", "assets/missing",
       "Cannot hold the import folder safely: No such file or directory (os error 2)"},
  };
  // The rows share one reservation, so a refused rename must neither retire the token nor move a
  // file that a later row uses.
  for (const auto& c : cases) {
    auto r = rename_import_staging_file(fx.state, h, "main", d->token, c.from, c.to);
    ASSERT_FALSE(r) << c.from;
    EXPECT_EQ(r.error(), c.error) << c.from;
  }
  EXPECT_EQ(rename_import_staging_file(fx.state, h, "main", "nope", "a.tmp-1", "a").error(),
            "This import destination is no longer active.");
  // The link leads to a folder without "x.tmp-1", yet the error is about the link and not a
  // missing file, so the link is refused before the lookup goes through it.
  fs::create_directory_symlink(fx.root, d->staging_dir + "/linked");
  EXPECT_EQ(
      rename_import_staging_file(fx.state, h, "main", d->token, "linked/x.tmp-1", "linked/x")
          .error(),
      "Choose a regular local folder; linked or redirected folders are not accepted for import.");
  // This source and target form a valid pair that was never moved, so only the withdrawn
  // authorization can cause the refusal. The forbid wins although the parent is still allowed.
  fx.files.forbidden.push_back(d->staging_dir);
  EXPECT_EQ(rename_import_staging_file(fx.state, h, "main", d->token, "assets/a.png.tmp-1",
                                       "assets/a.png")
                .error(),
            "The import staging folder is not authorized.");
}

TEST(ImportDestinations, DiscardStopsAtALinkAndTouchesNeitherSide) {
  Fixture fx;
  fx.files.allowed.push_back(fx.parent);
  auto h = fx.host();
  auto d = fx.begin("L", fx.parent);
  ASSERT_TRUE(d);
  fs::create_directory(fx.root + "/precious");
  write(fx.root + "/precious/data.txt", "keep");
  fs::create_directories(d->staging_dir + "/assets");
  // The link sits one level down, so discard has to check entries while it walks the tree, not
  // just the staging folder itself.
  fs::create_directory_symlink(fx.root + "/precious", d->staging_dir + "/assets/link");
  EXPECT_EQ(
      discard_import_destination(fx.state, h, "main", d->token).error(),
      "Choose a regular local folder; linked or redirected folders are not accepted for import.");
  EXPECT_TRUE(fs::is_symlink(d->staging_dir + "/assets/link"));
  EXPECT_TRUE(fs::exists(fx.root + "/precious/data.txt"));
  // Removing a symlink deletes the link and not its target. Discard then succeeds with the same
  // token, so its earlier refusal kept the reservation alive.
  fs::remove(d->staging_dir + "/assets/link");
  EXPECT_TRUE(discard_import_destination(fx.state, h, "main", d->token));
  EXPECT_FALSE(fs::exists(d->staging_dir));
}

TEST(ImportDestinations, SwappedStagingFolderIsRefused) {
  Fixture fx;
  fx.files.allowed.push_back(fx.parent);
  auto h = fx.host();
  auto d = fx.begin("S", fx.parent);
  ASSERT_TRUE(d);
  write_project(d->staging_dir);
  std::string moved = fx.root + "/moved-away";
  // The reserved folder lives on under another name, while its old path is about to be filled by a
  // different folder. The reservation has to recognize the folder itself, since a matching path
  // proves nothing.
  fs::rename(d->staging_dir, moved);

  // Replaced by another folder of the same name.
  fs::create_directory(d->staging_dir);
  write(d->staging_dir + "/victim.txt", "keep");
  // Gives the rename a valid source and target, so the swapped folder is the only reason left to
  // refuse it.
  write(d->staging_dir + "/a.tmp-1", "x");
  const std::string changed = "The import staging folder changed; cleanup was refused.";
  EXPECT_EQ(rename_import_staging_file(fx.state, h, "main", d->token, "a.tmp-1", "a").error(),
            changed);
  EXPECT_EQ(commit_import_destination(fx.state, h, "main", d->token).error(), changed);
  EXPECT_EQ(discard_import_destination(fx.state, h, "main", d->token).error(), changed);
  EXPECT_TRUE(fs::exists(d->staging_dir + "/victim.txt"));
  EXPECT_FALSE(fs::exists(fx.parent + "/S"));

  // Replaced by a link to the real folder.
  fs::remove_all(d->staging_dir);
  // The link leads to the very folder that was reserved, so its contents would be right, but a
  // link at the staging path is still refused, with its own message.
  fs::create_directory_symlink(moved, d->staging_dir);
  EXPECT_EQ(discard_import_destination(fx.state, h, "main", d->token).error(),
            "The owned import folder was replaced by a link.");
  EXPECT_EQ(commit_import_destination(fx.state, h, "main", d->token).error(),
            "The owned import folder was replaced by a link.");
  EXPECT_TRUE(fs::exists(moved + "/course.zoz.json"));
  EXPECT_FALSE(fs::exists(fx.parent + "/S"));
}

TEST(ImportDestinations, PortablePaths) {
  // The last two are near misses: COM0 is not among the reserved names COM1 to COM9, and "console"
  // only begins with "con".
  for (const char* ok :
       {"a", "assets/a.png", "history/log.jsonl", "assets/COM0.png", "assets/console"})
    EXPECT_TRUE(portable_staging_path(ok)) << ok;
  // Covers empty, absolute and trailing-slash paths, empty and dot segments, a trailing dot or
  // space, device names with or without an extension, a reserved character and control characters.
  // The bytes C2 85 are the UTF-8 form of U+0085, a control character beyond ASCII.
  for (const char* bad : {"", "/a", "a/", "a//b", "./a", "a/..", "a.", "a ", "aux", "LPT1.txt",
                          "a|b", "a\x01", "a\xC2\x85"})
    EXPECT_FALSE(portable_staging_path(bad)) << bad;
}

// ---- through the command dispatcher ----

#include "commands.h"
#include "shell/app.h"

// Only the folders of the fixture are used here; its fake scopes and its own state play no part,
// since the app brings a real scope and a separate state object.
TEST(ImportDestinationsDispatch, BeginCommitAndRefusals) {
  Fixture fx;
  shell::AppBuilder builder;
  auto state = std::make_shared<ImportDestinations>();
  builder.manage(state);
  auto app = std::move(*builder.build(shell::AppContext{}, true));
  CommandTable table;
  register_import_destination_commands(table);
  ASSERT_TRUE(app->fs_scope().allow_directory(fx.parent));

  auto begun = dispatch_for_test(*app, table, "begin_import_destination",
                                 {{"projectName", "Course"}, {"parentDir", fx.parent}});
  // The status is asserted first because an error answer is a bare string, and the key lookups
  // below need an object.
  ASSERT_EQ(begun.status, 200) << begun.json.dump();
  std::string token = begun.json["token"];
  std::string staging = begun.json["stagingDir"];
  write_project(staging);
  fs::create_directory(fx.parent + "/Course");  // someone else takes the name meanwhile
  auto refused = dispatch_for_test(*app, table, "commit_import_destination", {{"token", token}});
  EXPECT_EQ(refused.json,
            "A file or folder already uses this project name. Choose a different name; nothing "
            "will be replaced.");
  EXPECT_TRUE(fs::is_empty(fx.parent + "/Course"));
  fs::remove(fx.parent + "/Course");
  // The same token works once the name is free again, so a refused commit can be retried without
  // repeating the import.
  auto done = dispatch_for_test(*app, table, "commit_import_destination", {{"token", token}});
  ASSERT_EQ(done.status, 200) << done.json.dump();
  // Comparing the whole text also proves that no warning key is present when there is nothing to
  // report.
  EXPECT_EQ(done.json.dump(), "{\"destinationDir\":\"" + fx.parent + "/Course\"}");
  EXPECT_TRUE(fs::exists(fx.parent + "/Course/project.json"));

  auto other = dispatch_for_test(*app, table, "import_default_location", Json::object(), "preview");
  EXPECT_EQ(other.json, "Import destinations are available only in the main editor window.");
  // The token was used up by the commit, yet discard still answers 200, so a caller may clean up
  // without knowing whether the commit went through.
  auto gone = dispatch_for_test(*app, table, "discard_import_destination", {{"token", token}});
  EXPECT_EQ(gone.status, 200);
}

// ---- through the real command table and the live host ----

#include <cstdlib>

#include "commands.h"
#include "course_file.h"
#include "course_file_recent.h"
#include "lib.h"
#include "shell/app.h"

namespace {

using pelmar::Json;

// Runs commands against an app with a real scope, with the documents folder redirected into the
// temporary root so that the user's own folders are not involved.
struct LiveFixture {
  std::string root;
  std::unique_ptr<pelmar::shell::App> app;
  std::shared_ptr<RecentCourseFolders> recent;
  CommandTable table;

  LiveFixture() {
    char t[] = "/tmp/pelmar-live-XXXXXX";
    root = ::mkdtemp(t);
    fs::create_directories(root + "/Documents");
    fs::create_directories(root + "/Courses");
    ::setenv("XDG_DOCUMENTS_DIR", (root + "/Documents").c_str(), 1);
    // The fixture keeps a shared handle to the list it gives to the app, so a test can read what
    // the commands recorded.
    recent = std::make_shared<RecentCourseFolders>(root + "/data/" + kRecentFileName);
    pelmar::shell::AppBuilder builder;
    builder.manage(std::make_shared<ImportDestinations>());
    builder.manage(std::make_shared<CourseFileState>());
    builder.manage(recent);
    app = std::move(*builder.build(pelmar::shell::AppContext{}, true));
    register_all_commands(table);
  }
  ~LiveFixture() {
    // The app is released before its folders are deleted. The environment variable belongs to the
    // whole process, so it is unset too, or later tests would inherit a path that no longer
    // exists.
    app.reset();
    ::unsetenv("XDG_DOCUMENTS_DIR");
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  TestAnswer call(const std::string& command, Json args) {
    return dispatch_for_test(*app, table, command, std::move(args));
  }
  void write(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
  }
};

}  // namespace

TEST(ImportDestinationsLive, APlannedParentTakesTheImportAndTheCourseEntersRecent) {
  LiveFixture fx;
  // Resolves links in the temporary path first: linked parents are refused for import, and the
  // exact comparison with the destination below needs the same spelling.
  const std::string parent = fs::canonical(fx.root + "/Courses").string();
  // Without a plan, a parent the author never chose is refused.
  auto unplanned =
      fx.call("begin_import_destination", {{"projectName", "Fire drill"}, {"parentDir", parent}});
  EXPECT_EQ(unplanned.json,
            "Choose the project parent folder with the folder picker before importing.");
  // The save dialog grants the chosen file path only; planning makes its folder a parent.
  const std::string chosen = parent + "/Fire drill.pelmar";
  ASSERT_TRUE(fx.app->fs_scope().allow_file(chosen));
  auto plan = fx.call("plan_course_import_location", {{"chosenPath", chosen}});
  ASSERT_EQ(plan.status, 200) << plan.json.dump();
  // Planning records the folder as a parent without widening the file scope, so the begin call
  // below can succeed only because of the plan.
  EXPECT_FALSE(fx.app->fs_scope().is_allowed(plan.json["parentDir"].get<std::string>()));
  auto begun = fx.call("begin_import_destination",
                       {{"projectName", plan.json["name"]}, {"parentDir", plan.json["parentDir"]}});
  ASSERT_EQ(begun.status, 200) << begun.json.dump();
  const std::string staging = begun.json["stagingDir"];
  for (const char* file : {"course.zoz.json", "history/log.jsonl", "project.json",
                           "fidelity-report.md", "fidelity-report.json"}) {
    fx.write(staging + "/" + file, "{}");
    // The parent had no grant of its own, so access to these files has to come from the
    // reservation of the staging folder.
    EXPECT_TRUE(fx.app->fs_scope().is_allowed(staging + "/" + file)) << file;
  }
  auto committed = fx.call("commit_import_destination", {{"token", begun.json["token"]}});
  ASSERT_EQ(committed.status, 200) << committed.json.dump();
  const std::string destination = committed.json["destinationDir"];
  EXPECT_EQ(destination, parent + "/Fire drill");
  EXPECT_FALSE(committed.json.contains("cleanupWarning"));
  EXPECT_TRUE(fs::is_regular_file(destination + "/course.zoz.json"));
  EXPECT_EQ(list_recent_course_folders(*fx.recent), std::vector<std::string>{destination});
  // And Recent reopens it with one click.
  auto reopened = fx.call("reopen_recent_course", {{"path", destination}});
  EXPECT_EQ(reopened.json["kind"], "opened");
}

// ---- copying an extracted file into the staging folder, through the real table ----

#include <fcntl.h>

#include <algorithm>
#include <tuple>

#include "extract_commands.h"
#include "extract_test_zip.h"

namespace {

// Adds the extraction side to the live setup. A copy needs both a reservation token and an
// extraction folder owned by this session, so the states for both are registered with the app.
struct CopyFixture {
  std::string root, temp, extraction, staging, token;
  std::unique_ptr<pelmar::shell::App> app;
  CommandTable table;

  CopyFixture() {
    char t[] = "/tmp/pelmar-copy-XXXXXX";
    root = ::mkdtemp(t);
    // Lies inside the cache folder that the constructor redirects through the environment;
    // extraction into a folder outside the app's temporary prefix is refused.
    temp = root + "/cache/pelmar/tmp";
    fs::create_directories(root + "/Documents");
    ::setenv("XDG_DOCUMENTS_DIR", (root + "/Documents").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
    pelmar::shell::AppBuilder builder;
    builder.manage(std::make_shared<ImportDestinations>());
    builder.manage(std::make_shared<ExtractionScopes>());
    builder.manage(std::make_shared<CourseFileState>());
    app = std::move(*builder.build(pelmar::shell::AppContext{}, true));
    register_all_commands(table);
  }
  ~CopyFixture() {
    app.reset();
    ::unsetenv("XDG_DOCUMENTS_DIR");
    ::unsetenv("XDG_CACHE_HOME");
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  TestAnswer call(const std::string& command, Json args, const std::string& window = "main") {
    return dispatch_for_test(*app, table, command, std::move(args), window);
  }
  // Extracts a small package and reserves a destination for it.
  void prepare(const std::vector<testzip::Entry>& entries) {
    // The ASSERT macros return only from this function, not from the test that called it, which is
    // why callers check HasFatalFailure before they use the token or the folders.
    const std::string zip = root + "/course.zip";
    testzip::write_file(zip, testzip::build(entries));
    ASSERT_TRUE(app->fs_scope().allow_file(zip));
    extraction = temp + "/dunmarrow-import-copy";
    auto extracted =
        call("extract_archive", {{"requestId", "copy"}, {"src", zip}, {"dest", extraction}});
    ASSERT_EQ(extracted.status, 200) << extracted.json.dump();
    // No parent is given, so the reservation lands in the default location under the redirected
    // documents folder and needs no grant.
    auto begun = call("begin_import_destination", {{"projectName", "Course"}});
    ASSERT_EQ(begun.status, 200) << begun.json.dump();
    token = begun.json["token"];
    staging = begun.json["stagingDir"];
  }
  TestAnswer copy(const std::string& source, const std::string& target) {
    return call("copy_import_staging_file", {{"token", token},
                                             {"extractionDir", extraction},
                                             {"sourcePath", source},
                                             {"targetPath", target}});
  }
};

// A file that cannot be opened also reads as an empty string, so a comparison with empty content
// needs a separate check that the file exists.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST(ImportStagingCopy, CopiesAnExtractedFileDurablyUnderItsTarget) {
  CopyFixture fx;
  std::string picture(3 << 20, '\0');
  // Produces 0, 131, 11 and so on, repeating every 251 bytes. That period does not line up with
  // power-of-two buffer sizes, so a lost, repeated or swapped block in the 3 MiB file would show
  // up in the comparison.
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<char>(i * 131 % 251);
  fx.prepare({{"media/a b.png", picture, true}, {"media/empty.png", ""}});
  if (::testing::Test::HasFatalFailure()) return;
  // The page's writes create files with mode 0644 under the process's umask.
  int reference = ::open((fx.root + "/reference").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(reference, 0);
  struct stat ref {};
  ASSERT_EQ(::fstat(reference, &ref), 0);
  ::close(reference);
  // Measuring a real file avoids hard-coding the result: a umask of 022 gives 0644, while 077
  // gives 0600.
  const mode_t page_mode = ref.st_mode & 07777;
  // The order matters: the third copy replaces the large file from the first with an empty one, so
  // the contents are checked within each round and not after the loop.
  for (auto [source, target, bytes] :
       std::vector<std::tuple<std::string, std::string, std::string>>{
           {"media/a b.png", "assets/media/a b.png", picture},
           {"media/empty.png", "assets/deep/er/empty.png", ""},
           // A second copy onto the same name replaces the file, as a store write does.
           {"media/empty.png", "assets/media/a b.png", ""}}) {
    auto r = fx.copy(source, target);
    ASSERT_EQ(r.status, 200) << r.json.dump();
    EXPECT_TRUE(r.json.is_null());
    EXPECT_EQ(slurp(fx.staging + "/" + target), bytes) << target;
    struct stat st {};
    ASSERT_EQ(::stat((fx.staging + "/" + target).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, page_mode) << "the mode a file written by the page gets";
  }
  // No temporary sibling is left, and the source is untouched.
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(fx.staging))
    names.push_back(fs::relative(e.path(), fx.staging).string());
  std::sort(names.begin(), names.end());
  // The list is complete, so it also proves that the missing parent folders were created and that
  // nothing else was left beside the files.
  EXPECT_EQ(names, (std::vector<std::string>{"assets", "assets/deep", "assets/deep/er",
                                             "assets/deep/er/empty.png", "assets/media",
                                             "assets/media/a b.png"}));
  EXPECT_EQ(slurp(fx.extraction + "/media/a b.png"), picture);
}

TEST(ImportStagingCopy, RefusesEverythingOutsideTheFoldersThisImportOwns) {
  CopyFixture fx;
  fx.prepare({{"media/a.png", "png"}, {"media/sub/b.png", "b"}});
  if (::testing::Test::HasFatalFailure()) return;
  const std::string outside = fx.root + "/secret.txt";
  write(outside, "secret");
  // The links are planted after extraction, so the copy has to check the files when it reads them
  // and cannot rely on what the archive contained.
  fs::create_symlink(outside, fx.extraction + "/media/link.png");
  fs::create_directory_symlink(fx.root, fx.extraction + "/linked");
  // This folder has the right location and name prefix, but no extraction of this session created
  // it, so the name alone must not be enough.
  fs::create_directories(fx.temp + "/dunmarrow-import-other");
  write(fx.temp + "/dunmarrow-import-other/a.png", "other");
  fs::create_directories(fx.staging + "/assets");
  fs::create_directory_symlink(fx.root, fx.staging + "/assets/out");
  const std::string no_path =
      "Import source files must be named by a path inside the extraction folder.";
  const std::string link =
      "Import source files must be regular files inside the extraction folder; links are not "
      "followed.";
  const std::string outside_staging =
      "Import file paths must stay inside the owned staging folder.";
  struct Case {
    std::string token, dir, source, target, window, error;
  };
  const std::string t = fx.token, d = fx.extraction;
  // Each row spoils one part of an otherwise valid request. The two ".." sources lead to no
  // existing file, yet they get the path message rather than "no such file", so they are refused
  // by their spelling before the disk is consulted.
  const std::vector<Case> cases = {
      {t, d, "../secret.txt", "assets/a.png", "main", no_path},
      {t, d, "media/../../secret.txt", "assets/a.png", "main", no_path},
      {t, d, outside, "assets/a.png", "main", no_path},
      {t, d, "media//a.png", "assets/a.png", "main", no_path},
      {t, d, "", "assets/a.png", "main", no_path},
      {t, d, "media/link.png", "assets/a.png", "main", link},
      {t, d, "linked/secret.txt", "assets/a.png", "main", link},
      {t, d, "media/sub", "assets/a.png", "main", link},
      {t, d, "media/none.png", "assets/a.png", "main",
       "Cannot read the extracted file media/none.png: No such file or directory (os error 2)"},
      {t, fx.temp + "/dunmarrow-import-other", "a.png", "assets/a.png", "main",
       "Extraction directory is not owned by this import session"},
      {t, fx.root, "secret.txt", "assets/a.png", "main",
       "Extraction destination must use the app's temporary prefix"},
      {t, d, "media/a.png", "../a.png", "main", outside_staging},
      {t, d, "media/a.png", "/tmp/a.png", "main", outside_staging},
      {t, d, "media/a.png", "assets/con.png", "main", outside_staging},
      {t, d, "media/a.png", "assets/out/a.png", "main",
       "Choose a regular local folder; linked or redirected folders are not accepted for import."},
      {t, d, "media/a.png", "assets", "main", "An import file destination is not a regular file."},
      {std::string(64, 'f'), d, "media/a.png", "assets/a.png", "main",
       "This import destination is no longer active."},
      {t, d, "media/a.png", "assets/a.png", "preview",
       "Import destinations are available only in the main editor window."},
  };
  for (const auto& c : cases) {
    auto r = fx.call("copy_import_staging_file",
                     {{"token", c.token},
                      {"extractionDir", c.dir},
                      {"sourcePath", c.source},
                      {"targetPath", c.target}},
                     c.window);
    EXPECT_EQ(r.status, 400) << c.source << " -> " << c.target;
    EXPECT_EQ(r.json, c.error) << c.source << " -> " << c.target;
  }
  EXPECT_EQ(slurp(outside), "secret");
  // This is where the "assets/out/a.png" row would have landed had the link in staging been
  // followed.
  EXPECT_FALSE(fs::exists(fx.root + "/a.png"));
  EXPECT_FALSE(fs::exists(fx.staging + "/assets/a.png"));
  // Once the reservation is discarded, its token copies nothing more. (A discard stops at a link.)
  fs::remove(fx.staging + "/assets/out");
  ASSERT_EQ(fx.call("discard_import_destination", {{"token", fx.token}}).status, 200);
  // The source and target are a valid pair and the extraction folder is still there, so the
  // retired token is the only reason for the refusal.
  EXPECT_EQ(fx.copy("media/a.png", "assets/a.png").json,
            "This import destination is no longer active.");
  EXPECT_FALSE(fs::exists(fx.staging));
}

#include <thread>

TEST(ImportStagingCopy, CopiesSideBySideEachLandWholeAndADiscardLeavesNothing) {
  Fixture fx;
  fx.files.allowed.push_back(fx.parent);
  auto d = fx.begin("Side by side", fx.parent);
  ASSERT_TRUE(d) << d.error();
  std::vector<std::string> sources;
  for (int i = 0; i < 16; ++i) {
    sources.push_back(fx.root + "/source" + std::to_string(i));
    // Every source has its own length and letter, from 200000 times 'a' to 200015 times 'p', so a
    // truncated copy or one mixed with a neighbour cannot pass the comparison.
    write(sources.back(), std::string(200000 + i, static_cast<char>('a' + i)));
  }
  auto host = fx.host();
  auto copy_all = [&](std::vector<std::string>& errors) {
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes only its own element and no lock is
    // needed.
    errors.assign(sources.size(), "");
    // Four threads share each target folder, for example 1, 5, 9 and 13 in "p1", so they also
    // compete to create it.
    for (std::size_t i = 0; i < sources.size(); ++i)
      threads.emplace_back([&, i] {
        // The copy takes an open descriptor instead of a path, and the thread that opened it stays
        // its owner and closes it after the call.
        int from = ::open(sources[i].c_str(), O_RDONLY | O_CLOEXEC);
        auto r = copy_into_import_staging(
            fx.state, host, "main", d->token, from,
            "assets/p" + std::to_string(i % 4) + "/" + std::to_string(i) + ".bin");
        ::close(from);
        if (!r) errors[i] = r.error();
      });
    // Joining here keeps the objects captured by reference alive for as long as any thread uses
    // them.
    for (auto& t : threads) t.join();
  };
  std::vector<std::string> errors;
  // The first round runs without a discard, so every copy has to succeed.
  copy_all(errors);
  for (std::size_t i = 0; i < sources.size(); ++i) {
    EXPECT_EQ(errors[i], "") << i;
    EXPECT_EQ(slurp(d->staging_dir + "/assets/p" + std::to_string(i % 4) + "/" + std::to_string(i) +
                    ".bin"),
              slurp(sources[i]));
  }
  // A discard racing the copies: every copy either landed before it or fails, and the staging
  // folder is gone either way.
  std::thread discard([&] {
    auto r = discard_import_destination(fx.state, host, "main", d->token);
    EXPECT_TRUE(r) << r.error();
  });
  // Repeats the same targets while the discard runs, so copies may find a file to replace, an
  // empty place or a retired reservation.
  copy_all(errors);
  discard.join();
  // Which copies fail depends on timing, so their number is not checked; the inactive-token
  // message is the only failure accepted.
  for (const auto& e : errors)
    if (!e.empty()) EXPECT_EQ(e, "This import destination is no longer active.");
  EXPECT_FALSE(fs::exists(d->staging_dir));
  // Looks at the whole parent folder, so a temporary file or a staging folder recreated by a late
  // copy would be caught as well.
  EXPECT_EQ(std::distance(fs::directory_iterator(fx.parent), fs::directory_iterator{}), 0);
}
