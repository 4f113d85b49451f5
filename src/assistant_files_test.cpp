/*
 * Exercises the file rules on a real file system, with a fresh temporary folder for each test that
 * touches the disk. The tests set up the awkward states beforehand, such as leftover files, links
 * and blocked names, then check both the returned sentence and what is left on disk. The last test
 * covers the marketplace backups, whose names are built from the time they are given.
 */
#include "assistant_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "assistant_workspace.h"

namespace fs = std::filesystem;
using namespace pelmar::assistant;

namespace {

// Owns one folder and removes it with all its content when the test ends, also after a failed
// ASSERT. The error code keeps the removal from throwing inside the destructor.
struct TempDir {
  std::string path;
  TempDir() {
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the X
    // characters.
    char t[] = "/tmp/pelmar-afiles-XXXXXX";
    path = ::mkdtemp(t);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// proves that the file exists.
std::string slurp(const std::string& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

// ".mcp.json" loses its extension because its last dot is not the leading one, while ".claude" has
// only the leading dot and keeps its whole name. Only the last extension goes, so "a.b.c" becomes
// "a.b.dunmarrow-tmp".
TEST(AssistantFiles, TemporarySiblingReplacesTheExtensionButNotALeadingDot) {
  struct Case {
    const char* target;
    const char* tmp;
  } cases[] = {
      {"/w/mcp.json", "/w/mcp.dunmarrow-tmp"},      {"/w/.mcp.json", "/w/.mcp.dunmarrow-tmp"},
      {"/w/.claude", "/w/.claude.dunmarrow-tmp"},   {"/w/README", "/w/README.dunmarrow-tmp"},
      {"/w.d/README", "/w.d/README.dunmarrow-tmp"}, {"/w/a.b.c", "/w/a.b.dunmarrow-tmp"},
  };
  for (const auto& c : cases) EXPECT_EQ(temp_sibling(c.target), c.tmp) << c.target;
}

TEST(AssistantFiles, ReplacementWritesNewAndExistingFilesAndClearsAStaleTemporaryFile) {
  TempDir d;
  std::string target = d.path + "/mcp.json";
  ASSERT_TRUE(replace_file_atomically(target, "one"));
  EXPECT_EQ(slurp(target), "one");
  // Occupies the exact sibling name that the next write needs. Exclusive creation would fail on it
  // if it were not removed first.
  std::ofstream(d.path + "/mcp.dunmarrow-tmp") << "stale from a crash";
  ASSERT_TRUE(replace_file_no_link(target, "two"));
  EXPECT_EQ(slurp(target), "two");
  EXPECT_FALSE(fs::exists(d.path + "/mcp.dunmarrow-tmp"));
}

TEST(AssistantFiles, LinksAreNeverWrittenThrough) {
  TempDir d;
  std::string elsewhere = d.path + "/users-own.txt";
  std::ofstream(elsewhere) << "keep";
  // A link at the target.
  std::string target = d.path + "/mcp.json";
  fs::create_symlink(elsewhere, target);
  auto r = replace_file_no_link(target, "evil");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), target + " is a link; Pelmar will not write through it.");
  EXPECT_TRUE(fs::is_symlink(target));
  // A link planted at the temporary name.
  std::string other = d.path + "/.mcp.json";
  // The target itself does not exist here, so the link at the sibling name is the only thing that
  // can cause the refusal.
  fs::create_symlink(elsewhere, d.path + "/.mcp.dunmarrow-tmp");
  r = replace_file_atomically(other, "evil");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), d.path + "/.mcp.dunmarrow-tmp is a link; Pelmar will not write through it.");
  EXPECT_FALSE(fs::exists(other));
  // Both refused writes would have ended up in this file if a link had been followed.
  EXPECT_EQ(slurp(elsewhere), "keep");
  // A folder link.
  fs::create_directory(d.path + "/real");
  fs::create_directory_symlink(d.path + "/real", d.path + "/.claude");
  auto c = create_dir_no_link(d.path + "/.claude");
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), d.path + "/.claude is a link; Pelmar will not write through it.");
}

TEST(AssistantFiles, AFailedRenameLeavesTheTargetAndRemovesTheTemporaryFile) {
  TempDir d;
  std::string target = d.path + "/marketplace.json";
  fs::create_directories(target + "/occupied");  // a non-empty folder cannot be renamed over
  // The sibling is written in full and only the rename fails, hence "Could not replace" and not
  // "Could not write".
  auto r = replace_file_atomically(target, "new");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Could not replace " + target + ".");
  EXPECT_TRUE(fs::is_directory(target + "/occupied"));
  EXPECT_FALSE(fs::exists(d.path + "/marketplace.dunmarrow-tmp"));
}

TEST(AssistantFiles, FoldersAreCreatedWithTheirParentsAndPlainFilesAreTold) {
  TempDir d;
  ASSERT_TRUE(create_dir_no_link(d.path + "/a/b/c"));
  // The repeated call shows that a folder already in place counts as success.
  ASSERT_TRUE(create_dir_no_link(d.path + "/a/b/c"));
  std::ofstream(d.path + "/file") << "x";
  // A plain file stands where a parent folder is needed, so the creation fails with the general
  // sentence, not the one about links.
  auto blocked = create_dir_no_link(d.path + "/file/sub");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "Could not create " + d.path + "/file/sub.");
  fs::create_symlink(d.path + "/file", d.path + "/link");
  EXPECT_TRUE(is_plain_file(d.path + "/file"));
  EXPECT_FALSE(is_plain_file(d.path + "/link"));
  EXPECT_FALSE(is_plain_file(d.path + "/a"));
  EXPECT_FALSE(is_plain_file(d.path + "/missing"));
  EXPECT_TRUE(path_is_link(d.path + "/link"));
  EXPECT_FALSE(path_is_link(d.path + "/missing"));
  // The byte 0xFF never occurs in valid UTF-8, while the two-byte letter in the next line passes
  // unchanged.
  EXPECT_EQ(path_to_text("/home/\xff").error(), "A folder name cannot be represented.");
  EXPECT_EQ(*path_to_text("/home/Zoë"), "/home/Zoë");
}

// Two backups in the same second must both survive, so the second gets "-1" and the first keeps
// its content.
TEST(AssistantFiles, BackupsTakeTheFirstFreeNameAndGiveUpAfterAHundred) {
  TempDir d;
  auto first = save_marketplace_backup(d.path, "old", 1700000000);
  auto second = save_marketplace_backup(d.path, "older", 1700000000);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, d.path + "/marketplace.json.backup-1700000000");
  EXPECT_EQ(*second, d.path + "/marketplace.json.backup-1700000000-1");
  EXPECT_EQ(slurp(*first), "old");
  EXPECT_EQ(slurp(*second), "older");
  // A time before 1970 is counted as 0 in the name.
  EXPECT_EQ(*save_marketplace_backup(d.path, "x", -5), d.path + "/marketplace.json.backup-0");
  // A link at a backup name is never followed: that name counts as taken.
  std::ofstream(d.path + "/target") << "keep";
  fs::create_symlink(d.path + "/target", d.path + "/marketplace.json.backup-42");
  // With the link at the plain name, the suffixes 1 to 99 fill all hundred names, so the call must
  // fail and overwrite nothing.
  for (int n = 1; n < 100; ++n)
    std::ofstream(d.path + "/marketplace.json.backup-42-" + std::to_string(n)) << "taken";
  EXPECT_FALSE(save_marketplace_backup(d.path, "new", 42));
  EXPECT_EQ(slurp(d.path + "/target"), "keep");
}
