/*
 * Tests the file-system scope by itself and then through the shell's built-in operations. The
 * scope tests use a real folder tree with links that lead out of the granted folder, because the
 * checks resolve paths against the disk. The later tests send invoke calls through an App and tell
 * refusals apart by status and sentence. That App's scope has no folders at first, so a test that
 * expects file access must allow one before its first call.
 */
#include "shell/fs_scope.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "commands.h"

namespace fs = std::filesystem;

namespace pelmar::shell {
namespace {

// A throwaway tree: "granted" is the folder most scope grants name, "outside" is its sibling, and
// two links in the first lead to the second, one to the folder and one to a file.
struct Tree {
  fs::path root;
  Tree() {
    char tmpl[] = "/tmp/pelmar-scope-XXXXXX";
    // mkdtemp writes the final name over the X characters, so the template has to be a writable
    // array and not a literal.
    root = ::mkdtemp(tmpl);
    fs::create_directories(root / "granted/sub");
    fs::create_directories(root / "outside");
    std::ofstream(root / "outside/secret.txt") << "secret";
    std::ofstream(root / "granted/sub/a.txt") << "a";
    std::ofstream(root / "lone.txt") << "lone";
    fs::create_directory_symlink(root / "outside", root / "granted/escape");
    fs::create_symlink(root / "outside/secret.txt", root / "granted/secret-link.txt");
  }
  ~Tree() { fs::remove_all(root); }
  std::string p(const char* rel) const { return (root / rel).string(); }
};

TEST(FsScope, FoldersFilesAndLinks) {
  Tree t;
  FsScope scope;
  EXPECT_FALSE(scope.is_allowed(t.p("granted/sub/a.txt")));  // starts empty
  ASSERT_TRUE(scope.allow_directory(t.p("granted")));
  ASSERT_TRUE(scope.allow_file(t.p("lone.txt")));
  struct Case {
    std::string path;
    bool allowed;
  };
  // "grantedx" shares the text of the granted folder but is a sibling. "lone.txt/x" fails because
  // a file grant matches only the whole path, and the empty name is the tree's root, a parent of
  // the grant. For "granted/escape/new.txt" the file is missing, so its resolved parent,
  // "outside", decides.
  const std::vector<Case> cases = {
      {t.p("granted"), true},
      {t.p("granted/sub/a.txt"), true},
      {t.p("granted/sub/new-file.txt"), true},  // a file to be created
      {t.p("granted/./sub//a.txt"), true},
      {t.p("granted/../outside/secret.txt"), false},
      {t.p("outside/secret.txt"), false},
      {t.p("granted/escape/secret.txt"), false},  // a folder link leading outside
      {t.p("granted/secret-link.txt"), false},    // a file link leading outside
      {t.p("granted/escape/new.txt"), false},
      {t.p("grantedx"), false},
      {t.p("lone.txt"), true},
      {t.p("lone.txt/x"), false},
      {t.p(""), false},
      {"relative/path", false},
      {t.p("granted/\xFF"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(scope.is_allowed(c.path), c.allowed) << c.path;
  auto refused = scope.check(t.p("outside/secret.txt"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "The path " + t.p("outside/secret.txt") +
                                 " is outside the folders this window may use.");
  scope.forget(t.p("granted"));
  EXPECT_FALSE(scope.is_allowed(t.p("granted/sub/a.txt")));
}

TEST(FsScope, GrantThroughALinkCoversItsTarget) {
  Tree t;
  FsScope scope;
  // The link resolves to "outside" and the grant stores both spellings, so a path that does not
  // mention the link is allowed too.
  ASSERT_TRUE(scope.allow_directory(t.p("granted/escape")));  // the author chose the linked folder
  EXPECT_TRUE(scope.is_allowed(t.p("outside/secret.txt")));
}

// The grant lists "image.new", which the shell does not implement, and leaves out "fs.copy_file";
// GrantDecidesWhoMayCall depends on both.
std::unique_ptr<App> app_with_scope() {
  AppContext c;
  c.grants.push_back({"default",
                      {"main"},
                      {"fs.read_file", "fs.write_file", "fs.remove", "fs.read_dir", "fs.rename",
                       "fs.exists", "image.new"}});
  auto app = AppBuilder().build(c, true);
  return std::move(*app);
}

ShellReply call_builtin(App& app, const std::string& op, Json args, std::string window = "main",
                        std::optional<RawBody> raw = std::nullopt) {
  InvokeCall call;
  call.command = op;
  call.window = window;
  call.args = std::move(args);
  call.raw = std::move(raw);
  // The reply is written into a local and returned straight away, so this helper suits only
  // operations that answer before handle_invoke returns.
  ShellReply out;
  app.handle_invoke(std::move(call), [&](ShellReply r) { out = std::move(r); });
  return out;
}

TEST(ShellBuiltins, FsOperationsStayInsideTheScope) {
  Tree t;
  auto app = app_with_scope();
  ASSERT_TRUE(app->fs_scope().allow_directory(t.p("granted")));
  auto read = call_builtin(*app, "fs.read_file", {{"path", t.p("granted/sub/a.txt")}});
  EXPECT_EQ(read.status, 200);
  EXPECT_EQ(read.body, "a");
  for (const char* rel : {"outside/secret.txt", "granted/escape/secret.txt",
                          "granted/secret-link.txt", "granted/../outside/secret.txt"}) {
    auto r = call_builtin(*app, "fs.read_file", {{"path", t.p(rel)}});
    EXPECT_EQ(r.status, 400) << rel;
  }
  // The target does not exist, so only resolving its parent folder can show that the write would
  // land in "outside".
  RawBody body{{'h', 'i'}, {{"x-fs-path", t.p("granted/escape/planted.txt")}}};
  EXPECT_EQ(call_builtin(*app, "fs.write_file", Json::object(), "main", body).status, 400);
  EXPECT_FALSE(fs::exists(t.root / "outside/planted.txt"));
  body.headers["x-fs-path"] = t.p("granted/new.txt");
  EXPECT_EQ(call_builtin(*app, "fs.write_file", Json::object(), "main", body).status, 200);
  EXPECT_EQ(call_builtin(*app, "fs.read_file", {{"path", t.p("granted/new.txt")}}).body, "hi");
  // Removing a link removes the link, never its target.
  EXPECT_EQ(call_builtin(*app, "fs.remove", {{"path", t.p("granted/secret-link.txt")}}).status,
            200);
  EXPECT_TRUE(fs::exists(t.root / "outside/secret.txt"));
  EXPECT_EQ(call_builtin(*app, "fs.rename",
                         {{"oldPath", t.p("granted/new.txt")}, {"newPath", t.p("outside/new.txt")}})
                .status,
            400);
}

TEST(ShellBuiltins, ReadFileAnswersEveryByteWhateverTheSize) {
  Tree t;
  auto app = app_with_scope();
  ASSERT_TRUE(app->fs_scope().allow_directory(t.p("granted")));
  // Sizes around a page and a read chunk, and one of megabytes; bytes include zeros.
  for (std::size_t size : {0UL, 1UL, 4095UL, 4097UL, 65537UL, 3UL * 1024 * 1024 + 7}) {
    std::string bytes(size, '\0');
    // The values range over 0 to 250 and shift by one more at each 4096 bytes, so lost or
    // misplaced blocks show up: bytes 0, 1 and 2 are 0, 131 and 11, and byte 4096 is 190.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4096) % 251);
    const std::string name = "granted/file-" + std::to_string(size);
    const std::string path = t.p(name.c_str());
    // The temporary stream closes at the end of this statement, which flushes the bytes before the
    // read.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
    auto read = call_builtin(*app, "fs.read_file", {{"path", path}});
    EXPECT_EQ(read.status, 200) << size;
    EXPECT_EQ(read.content_type, "application/octet-stream") << size;
    EXPECT_TRUE(read.body == bytes) << size << " bytes read back as " << read.body.size();
  }
}

TEST(ShellBuiltins, DurableWritesAndRenames) {
  Tree t;
  auto app = app_with_scope();
  ASSERT_TRUE(app->fs_scope().allow_directory(t.p("granted")));
  RawBody first{{'a', 'b'}, {{"x-fs-path", t.p("granted/log.tmp")}, {"x-fs-sync", "true"}}};
  EXPECT_EQ(call_builtin(*app, "fs.write_file", Json::object(), "main", first).status, 200);
  RawBody more{
      {'c'},
      {{"x-fs-path", t.p("granted/log.tmp")}, {"x-fs-sync", "true"}, {"x-fs-append", "true"}}};
  EXPECT_EQ(call_builtin(*app, "fs.write_file", Json::object(), "main", more).status, 200);
  auto moved = call_builtin(
      *app, "fs.rename",
      {{"oldPath", t.p("granted/log.tmp")}, {"newPath", t.p("granted/sub/log")}, {"sync", true}});
  EXPECT_EQ(moved.status, 200) << moved.body;
  EXPECT_EQ(call_builtin(*app, "fs.read_file", {{"path", t.p("granted/sub/log")}}).body, "abc");
  // A string where a boolean belongs must be refused before anything moves; the last check finds
  // the file still under its old name.
  auto typed = call_builtin(
      *app, "fs.rename",
      {{"oldPath", t.p("granted/sub/log")}, {"newPath", t.p("granted/log")}, {"sync", "yes"}});
  EXPECT_EQ(typed.status, 400);
  EXPECT_EQ(Json::parse(typed.body),
            "Invalid argument `sync` for fs.rename: true or false is required.");
  EXPECT_TRUE(fs::exists(t.root / "granted/sub/log")) << "a refused rename must not happen";
}

TEST(ShellBuiltins, GrantDecidesWhoMayCall) {
  auto app = app_with_scope();
  auto other = call_builtin(*app, "fs.exists", {{"path", "/"}}, "second");
  EXPECT_EQ(other.status, 403);
  EXPECT_EQ(Json::parse(other.body), "fs.exists is not allowed for this window.");
  // The grant is tested before the arguments: this call carries no path, yet the answer is about
  // the window.
  auto not_granted = call_builtin(*app, "fs.copy_file", Json::object());
  EXPECT_EQ(Json::parse(not_granted.body), "fs.copy_file is not allowed for this window.");
  // This one is granted but not implemented, so it passes the grant test and gets 400 with a
  // different sentence, where the wrong window got 403.
  auto unbuilt = call_builtin(*app, "image.new", Json::object());
  EXPECT_EQ(unbuilt.status, 400);
  EXPECT_EQ(Json::parse(unbuilt.body), "The shell does not offer image.new.");
}

}  // namespace
}  // namespace pelmar::shell
