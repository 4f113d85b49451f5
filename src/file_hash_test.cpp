/*
 * Checks the file digest directly and through the command table, on real files in a temporary
 * folder that is removed when the test ends. The first test compares known digests, a changed file
 * and a missing one. The second covers a symbolic link, a path before and after its folder is
 * allowed, and a call from another window.
 */
#include "file_hash.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "shell/app.h"
#include "shell/fs_scope.h"

namespace pelmar {
namespace {

struct Folder {
  std::string path;
  Folder() {
    // mkdtemp writes the chosen name over the X characters, so the template must be a writable
    // array.
    char tmpl[] = "/tmp/pelmar-hash-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~Folder() { std::system(("rm -rf '" + path + "'").c_str()); }
  std::string file(const std::string& name, const std::string& bytes) const {
    // The temporary stream is destroyed at the end of the statement, which flushes the bytes
    // before the path is returned.
    std::ofstream(path + "/" + name, std::ios::binary) << bytes;
    return path + "/" + name;
  }
};

TEST(FileHash, HashesWhatIsOnDiskAndAnswersNullForAMissingFile) {
  Folder f;
  // Larger than one read, so the chunks are joined in order.
  std::string big(3 * 1024 * 1024 + 7, 'a');
  const struct {
    std::string name, bytes, sha;
  } cases[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"big", big, "7d8aedf62548b6943c912ca5192d7a2c13322cd689d7a47d4b3944b4bb2e30c6"},
  };
  for (const auto& c : cases) {
    auto got = sha256_of_file(f.file(c.name, c.bytes));
    ASSERT_TRUE(got) << c.name;
    ASSERT_TRUE(*got) << c.name;
    EXPECT_EQ(**got, c.sha) << c.name;
  }
  auto a = sha256_of_file(f.path + "/big");
  f.file("big", big + "b");
  auto b = sha256_of_file(f.path + "/big");
  EXPECT_NE(**a, **b);
  auto missing = sha256_of_file(f.path + "/none");
  // The outer value says the call succeeded; the empty inner one says there is no such file.
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
}

TEST(FileHash, RefusesALinkAndAPathOutsideTheScope) {
  Folder f;
  std::string target = f.file("real", "abc");
  ASSERT_EQ(::symlink(target.c_str(), (f.path + "/link").c_str()), 0);
  EXPECT_FALSE(sha256_of_file(f.path + "/link"));

  CommandTable table;
  register_file_hash_commands(table);
  auto app = shell::AppBuilder().build(shell::AppContext{}, true);
  ASSERT_TRUE(app);
  Json args = {{"path", target}};
  // The same call is repeated after allow_directory, so the change from 400 to 200 comes from the
  // scope.
  EXPECT_EQ(dispatch_for_test(**app, table, "project_file_sha256", args, "main").status, 400);
  ASSERT_TRUE((*app)->fs_scope().allow_directory(f.path));
  auto answer = dispatch_for_test(**app, table, "project_file_sha256", args, "main");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.json, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Json none = {{"path", f.path + "/none"}};
  EXPECT_TRUE(dispatch_for_test(**app, table, "project_file_sha256", none, "main").json.is_null());
  EXPECT_NE(dispatch_for_test(**app, table, "project_file_sha256", args, "second").status, 200);
}

}  // namespace
}  // namespace pelmar
