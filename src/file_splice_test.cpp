/*
 * Checks that a spliced file holds the kept start of the older file, the new middle and the kept
 * end, and that the returned hash is the hash of what was written. The first two tests call
 * write_spliced directly, one for results and one for refusals. The third goes through the command
 * table, where numbers come from header text and the folder must first be allowed. Each test works
 * in its own temporary folder, removed when the test ends.
 */
#include "file_splice.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "file_hash.h"
#include "shell/app.h"
#include "shell/fs_scope.h"

namespace pelmar {
namespace {

// Do not copy a Folder: each copy's destructor would remove the same directory.
struct Folder {
  std::string path;
  Folder() {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a string literal.
    char tmpl[] = "/tmp/pelmar-splice-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~Folder() { std::system(("rm -rf '" + path + "'").c_str()); }
  std::string file(const std::string& name, const std::string& bytes) const {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // anyone reads the file.
    std::ofstream(path + "/" + name, std::ios::binary) << bytes;
    return path + "/" + name;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

// Both layers of the result are unwrapped unchecked, so the path must name a readable file.
std::string sha_of(const std::string& path) { return **sha256_of_file(path); }

TEST(FileSplice, KeepsTheOlderFilesEndsAroundTheNewMiddleAndAnswersItsHash) {
  Folder f;
  // Larger than a page and with different ends, so a wrong offset shows in the bytes.
  std::string old_bytes = std::string(5000, 'h') + "OLD-MIDDLE" + std::string(7000, 't') + "!";
  std::string base = f.file("course.json", old_bytes);
  // The older file is 12011 bytes: 5000, then 10 of old middle, then 7001. Keeping 5000 and 7001
  // with a 35-byte middle gives 12036 bytes, and with an empty middle 12001.
  const struct {
    std::uint64_t head, tail;
    std::string middle;
  } cases[] = {
      {5000, 7001, "new middle, longer than the old one"},
      {5000, 7001, ""},
      {0, 0, "everything new"},
      {old_bytes.size(), 0, "+appended"},
      {0, old_bytes.size(), "prepended+"},
  };
  for (const auto& c : cases) {
    SpliceRequest r{f.path + "/out.tmp", base, sha_of(base), c.head, c.tail, true};
    auto digest =
        write_spliced(r, reinterpret_cast<const std::uint8_t*>(c.middle.data()), c.middle.size());
    ASSERT_TRUE(digest) << digest.error();
    // A tail of 0 makes the last substr start at the size, which is allowed and gives an empty
    // string.
    std::string want =
        old_bytes.substr(0, c.head) + c.middle + old_bytes.substr(old_bytes.size() - c.tail);
    EXPECT_EQ(f.read("out.tmp"), want) << c.middle;
    EXPECT_EQ(*digest, sha_of(f.path + "/out.tmp")) << c.middle;
  }
}

TEST(FileSplice, RefusesAChangedOlderFileKeptBytesItDoesNotHaveAndLinks) {
  Folder f;
  std::string base = f.file("course.json", "0123456789");
  std::string sha = sha_of(base);
  auto write = [&](SpliceRequest r) {
    return write_spliced(r, reinterpret_cast<const std::uint8_t*>("x"), 1);
  };
  // The kept ranges fit here, so only the wrong hash can cause the refusal.
  EXPECT_FALSE(write({f.path + "/a.tmp", base, std::string(64, '0'), 2, 2, false}));
  // 6 + 5 asks for 11 of 10 bytes.
  EXPECT_FALSE(write({f.path + "/b.tmp", base, sha, 6, 5, false}));
  EXPECT_FALSE(write({f.path + "/c.tmp", f.path + "/missing", sha, 0, 0, false}));
  ASSERT_EQ(::symlink(base.c_str(), (f.path + "/link").c_str()), 0);
  EXPECT_FALSE(write({f.path + "/d.tmp", f.path + "/link", sha, 0, 0, false}));
  // A refused splice leaves no new file behind: nothing was opened for writing.
  for (const char* name : {"a.tmp", "b.tmp", "c.tmp", "d.tmp"})
    EXPECT_NE(::access((f.path + "/" + name).c_str(), F_OK), 0) << name;
  // 6 + 4 uses the older file exactly, the largest sum that is accepted.
  EXPECT_TRUE(write({f.path + "/e.tmp", base, sha, 6, 4, false}));
  EXPECT_EQ(f.read("e.tmp"), "012345x6789");
}

TEST(FileSplice, TheCommandReadsItsHeadersAndKeepsToTheScope) {
  Folder f;
  std::string base = f.file("course.json", "abcdef");
  CommandTable table;
  register_file_splice_commands(table);
  auto app = shell::AppBuilder().build(shell::AppContext{}, true);
  ASSERT_TRUE(app);
  // An empty value removes the header instead of sending it empty, so one table covers both wrong
  // and absent headers.
  auto body = [&](std::map<std::string, std::string> changed) {
    std::map<std::string, std::string> h = {{"x-splice-target", f.path + "/out.tmp"},
                                            {"x-splice-base", base},
                                            {"x-splice-base-sha256", sha_of(base)},
                                            {"x-splice-head", "2"},
                                            {"x-splice-tail", "1"}};
    for (auto& [k, v] : changed) {
      if (v.empty())
        h.erase(k);
      else
        h[k] = v;
    }
    return shell::RawBody{{'X', 'Y'}, h};
  };
  // The same request succeeds below once the folder is allowed, so this 400 comes from the scope
  // alone.
  EXPECT_EQ(
      dispatch_for_test(**app, table, "project_write_spliced", Json::object(), "main", body({}))
          .status,
      400);
  ASSERT_TRUE((*app)->fs_scope().allow_directory(f.path));
  auto answer =
      dispatch_for_test(**app, table, "project_write_spliced", Json::object(), "main", body({}));
  ASSERT_EQ(answer.status, 200) << answer.json.dump();
  EXPECT_EQ(f.read("out.tmp"), "abXYf");
  EXPECT_EQ(answer.json, sha_of(f.path + "/out.tmp"));
  for (auto wrong : std::vector<std::map<std::string, std::string>>{
           {{"x-splice-head", "-1"}},
           {{"x-splice-tail", "1x"}},
           {{"x-splice-head", ""}},
           {{"x-splice-base-sha256", "abc"}},
           {{"x-splice-base", ""}},
           {{"x-splice-base", "/etc/hostname"}},
       }) {
    EXPECT_EQ(dispatch_for_test(**app, table, "project_write_spliced", Json::object(), "main",
                                body(wrong))
                  .status,
              400)
        << wrong.begin()->first << "=" << wrong.begin()->second;
  }
  EXPECT_NE(
      dispatch_for_test(**app, table, "project_write_spliced", Json::object(), "second", body({}))
          .status,
      200);
}

}  // namespace
}  // namespace pelmar
