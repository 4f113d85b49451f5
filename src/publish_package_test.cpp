/*
 * Runs the publish commands through a real command table and app, inside a throwaway folder that
 * Box creates and removes. The first test follows the page's whole route: stage, write through the
 * shell's file operations, hash, save and clean up. The second offers paths that are wrong in one
 * way each and expects the matching error, with nothing written. Both must grant a save target
 * through fs_scope() themselves, since no dialog is there to do it.
 */
#include "publish_package.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "commands.h"
#include "shell/app.h"

namespace fs = std::filesystem;

namespace pelmar {
namespace {

namespace text = publish_package_text;

// mkdtemp replaces the X's in place, so the template has to be a writable array. Declare the Box
// before the app: locals are destroyed in reverse order, so the app is gone before its folder is
// removed.
struct Box {
  fs::path root;
  fs::path temp;
  Box() {
    char t[] = "/tmp/pelmar-publish-XXXXXX";
    root = fs::canonical(::mkdtemp(t));
    temp = root / "tmp";
    fs::create_directory(temp);
    fs::create_directory(root / "out");
  }
  ~Box() { fs::remove_all(root); }
  std::unique_ptr<shell::App> app() const {
    shell::AppContext c;
    // The main window is granted just the three shell operations the page needs to fill a staged
    // file.
    c.grants.push_back({"default", {"main"}, {"fs.open", "fs.write", "resources.close"}});
    std::string folder = temp.string();
    auto built =
        shell::AppBuilder()
            .temp_folder([folder]() -> std::expected<std::string, std::string> { return folder; })
            .build(c, true);
    return std::move(*built);
  }
};

// Sends one shell operation as the main window. The reply lands in a local captured by reference,
// so this works only for operations that answer before handle_invoke returns.
shell::ShellReply builtin(shell::App& app, const std::string& op, Json args,
                          std::optional<shell::RawBody> raw = std::nullopt) {
  shell::InvokeCall call;
  call.command = op;
  call.window = "main";
  call.args = std::move(args);
  call.raw = std::move(raw);
  shell::ShellReply out;
  app.handle_invoke(std::move(call), [&](shell::ShellReply r) { out = std::move(r); });
  return out;
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Hashes in a single OpenSSL call, apart from the piecewise hashing under test, so a mistake at a
// piece boundary would show as a difference. buf holds two digits and the closing zero.
std::string sha256_hex(const std::string& bytes) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d);
  std::string out;
  char buf[3];
  for (unsigned char b : d) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    out += buf;
  }
  return out;
}

// The page's path: prepare, write with the shell's file handle operations, hash, save where the
// save dialog granted.
TEST(PublishPackage, StagedWrittenHashedAndSavedThroughTheCommandTable) {
  Box box;
  auto app = box.app();
  CommandTable table;
  register_publish_package_commands(table);

  auto staged = dispatch_for_test(*app, table, "stage_publish_package", Json::object());
  ASSERT_EQ(staged.status, 200) << staged.json;
  const std::string path = staged.json.get<std::string>();
  EXPECT_EQ(fs::path(path).parent_path(), box.temp);
  // Masking with perms::all and comparing for equality also proves that group and others have no
  // access; testing for the owner bits alone would not.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // Several pieces, one of them larger than the host's copy buffer.
  const std::vector<std::string> pieces = {"PK\x03\x04", std::string(5 * 1024 * 1024 + 7, 'z'),
                                           "tail"};
  auto opened = builtin(*app, "fs.open", {{"path", path}, {"write", true}, {"truncate", true}});
  ASSERT_EQ(opened.status, 200) << opened.body;
  // The handle comes back as a JSON number, goes into the write header as text, and is turned into
  // a number again for resources.close.
  const std::string rid = std::to_string(Json::parse(opened.body).get<std::uint64_t>());
  std::string whole;
  for (const auto& piece : pieces) {
    shell::RawBody body;
    body.bytes.assign(piece.begin(), piece.end());
    body.headers["x-fs-rid"] = rid;
    ASSERT_EQ(builtin(*app, "fs.write", Json::object(), body).status, 200);
    whole += piece;
  }
  // Closes the page's handle before the host reads the file, in the order the real page would
  // follow.
  ASSERT_EQ(builtin(*app, "resources.close", {{"rid", std::stoull(rid)}}).status, 200);

  auto digest = dispatch_for_test(*app, table, "staged_package_digest", {{"path", path}});
  ASSERT_EQ(digest.status, 200) << digest.json;
  EXPECT_EQ(digest.json["size"], whole.size());
  EXPECT_EQ(digest.json["sha256"], sha256_hex(whole));

  const std::string target = (box.root / "out/My course.zip").string();
  // Nothing has granted this target yet, so the save must be refused before it creates a file.
  EXPECT_EQ(
      dispatch_for_test(*app, table, "save_staged_package", {{"path", path}, {"target", target}})
          .json,
      text::kTargetNotChosen);
  EXPECT_FALSE(fs::exists(target));
  // Puts a file in the way to show that saving replaces an existing package. The temporary stream
  // closes at the end of the statement, so the text is on file before the save.
  std::ofstream(target) << "an older package";
  ASSERT_TRUE(app->fs_scope().allow_file(target));
  auto saved =
      dispatch_for_test(*app, table, "save_staged_package", {{"path", path}, {"target", target}});
  ASSERT_EQ(saved.status, 200) << saved.json;
  EXPECT_EQ(read_all(target), whole);
  // Nothing but the package is left beside it, and the prepared file stays for another save.
  EXPECT_EQ(std::distance(fs::directory_iterator(box.root / "out"), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::exists(path));

  // The same command from the "preview" window gets the window error and no path.
  EXPECT_EQ(dispatch_for_test(*app, table, "stage_publish_package", Json::object(), "preview").json,
            text::kOtherWindow);

  // At exit the prepared files go; the saved package and other files in the folder stay.
  std::ofstream(box.temp / "other.zip") << "x";
  // The set of staged paths belongs to the process, not to this app, so the call also covers paths
  // left by earlier tests. other.zip survives because files are removed by recorded path, not by
  // looking through the folder.
  remove_staged_packages();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::exists(box.temp / "other.zip"));
  EXPECT_EQ(read_all(target), whole);
}

TEST(PublishPackage, OnlyFilesItPreparedAreHashedOrCopied) {
  Box box;
  auto app = box.app();
  CommandTable table;
  register_publish_package_commands(table);
  const std::string real =
      dispatch_for_test(*app, table, "stage_publish_package", Json::object()).json;
  const std::string name = fs::path(real).filename().string();
  const std::string target = (box.root / "out/copy.zip").string();
  // Granted in advance, so that each error below can come from the staged path and not from the
  // target.
  ASSERT_TRUE(app->fs_scope().allow_file(target));

  std::ofstream(box.root / "secret.txt") << "secret";
  std::ofstream(box.temp / "other.zip") << "x";
  // Has the right folder, length and ending, but its 32 digits are upper-case, which the host does
  // not produce.
  const std::string look_alike =
      (box.temp / (std::string(kStagedPackagePrefix) + std::string(32, 'A') + ".zip")).string();
  std::ofstream(look_alike) << "x";
  // The name is acceptable in full, so the refusal has to come from seeing that the entry is a
  // link. Following it would hash or copy secret.txt.
  const std::string link =
      (box.temp / (std::string(kStagedPackagePrefix) + std::string(32, 'b') + ".zip")).string();
  fs::create_symlink(box.root / "secret.txt", link);
  const std::string gone =
      (box.temp / (std::string(kStagedPackagePrefix) + std::string(32, 'c') + ".zip")).string();
  struct Case {
    std::string path;
    const char* error;
  };
  // The fifth path has a real staged name in the wrong folder. The sixth spells its parent through
  // "/sub/..", which fails because the folder is compared as text. The last is well formed but has
  // no file behind it, so it gets the "gone" message.
  const std::vector<Case> cases = {
      {(box.root / "secret.txt").string(), text::kNotStaged},
      {(box.temp / "other.zip").string(), text::kNotStaged},
      {look_alike, text::kNotStaged},
      {link, text::kNotStaged},
      {(box.root / name).string(), text::kNotStaged},
      {box.temp.string() + "/sub/../" + name, text::kNotStaged},
      {gone, text::kGone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dispatch_for_test(*app, table, "staged_package_digest", {{"path", c.path}}).json,
              c.error)
        << c.path;
    // The shared target shows that saving applies the same path check as hashing, with the same
    // message.
    EXPECT_EQ(dispatch_for_test(*app, table, "save_staged_package",
                                {{"path", c.path}, {"target", target}})
                  .json,
              c.error)
        << c.path;
  }
  EXPECT_FALSE(fs::exists(target));
  // A granted name that is a folder is not replaced.
  fs::create_directory(box.root / "out/folder.zip");
  // With the grant in place and a real staged path, the plain-file check on the target is what is
  // left to refuse this save.
  ASSERT_TRUE(app->fs_scope().allow_file((box.root / "out/folder.zip").string()));
  auto folder =
      dispatch_for_test(*app, table, "save_staged_package",
                        {{"path", real}, {"target", (box.root / "out/folder.zip").string()}});
  EXPECT_EQ(folder.status, 400);
  EXPECT_TRUE(fs::is_directory(box.root / "out/folder.zip"));
}

}  // namespace
}  // namespace pelmar
