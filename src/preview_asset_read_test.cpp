/*
 * Exercises the asset read from the inside out: path checks, real reads on a temporary tree, the
 * checked read, the mount lookup, request parsing and finally the registered command. The file
 * tests share a fixture that builds a fresh project for each test and deletes it afterwards. The
 * checked-read test supplies its own context, grant and read callbacks, so it can change state
 * before a call or in the middle of one. The last test goes through command dispatch and shares
 * the permit counter with the app, so it can use up the permits itself.
 */
#include "preview_asset_read.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "preview_asset_access.h"

namespace fs = std::filesystem;

namespace pelmar {
namespace {

TEST(PreviewAssetPath, SegmentsAndPaths) {
  // Device names are expected to match without regard to case and up to the first dot, so
  // "CON.txt" is refused while "con-1.txt" passes. Of the numbered ports, 0 and 10 pass, but 1 and
  // the superscript two in "lpt\xC2\xB2.png" are refused.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"images/photo.png", true},
      {"com0.txt", true},
      {"con-1.txt", true},
      {"lpt0", true},
      {"COM10", true},
      {"", false},
      {"a//b", false},
      {"/a", false},
      {"a/", false},
      {"./a", false},
      {"a/../b", false},
      {"con", false},
      {"CON.txt", false},
      {"Com1", false},
      {"lpt\xC2\xB2.png", false},
      {"conin$.a", false},
      {"aux", false},
      {"name.", false},
      {"name ", false},
      {"what?.png", false},
      {"a\\b", false},
      {"a:b", false},
      {"tab\there", false},
      {"c1\xC2\x85x", false},
      {"del\x7f", false},
      {"quote\"", false},
      {"bad\xff", false},
      {std::string(4096, 'a'),
       false},  // one segment longer than 255 is fine here; the path is 4,096 bytes
  };
  for (const auto& [path, ok] : cases) {
    SCOPED_TRACE(path);
    // The longest row is tested on both sides of the limit here, so its flag in the table is not
    // read: 4,096 bytes pass and 4,097 do not.
    if (path.size() == 4096) {
      EXPECT_TRUE(check_preview_asset_path(path));
      EXPECT_FALSE(check_preview_asset_path(path + "b"));
      continue;
    }
    EXPECT_EQ(check_preview_asset_path(path), ok);
  }
  // 4,096 bytes counted in bytes, not characters.
  std::string wide;
  while (wide.size() < 4096) wide += "\xC3\xA9";
  // Each step above added two bytes, so the string stops at exactly 4,096 bytes and 2,048
  // characters. One more character makes 4,098 bytes, which is refused although it is only 2,049
  // characters.
  EXPECT_TRUE(check_preview_asset_path(wide));
  EXPECT_FALSE(check_preview_asset_path(wide + "\xC3\xA9"));
}

class PreviewAssetFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/pelmar-preview-read-XXXXXX";
    root = fs::path(::mkdtemp(tmpl));
    project = root / "course";
    fs::create_directories(project / "assets" / "img");
    write(project / "assets" / "img" / "a.png", std::string(100, 'x'));
  }
  void TearDown() override { fs::remove_all(root); }
  static void write(const fs::path& p, const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the text is flushed before a
    // test reads the file.
    std::ofstream(p, std::ios::binary) << text;
  }
  // The default limit is well above the 100-byte sample, so a refusal in a test that leaves it
  // alone does not come from the size.
  auto read(const std::string& rel, std::uint64_t limit = 1000) {
    return read_preview_asset_file(project.string(), rel, limit);
  }
  fs::path root;
  fs::path project;
};

TEST_F(PreviewAssetFiles, ReadsWithinTheLimitOnly) {
  auto ok = read("assets/img/a.png", 100);
  // The streamed error() is evaluated only when the assertion fails; on a result that holds a
  // value the call would be undefined.
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->size(), 100u);
  // The limit is inclusive, and a file one byte over it is refused as a whole, not cut to 99
  // bytes.
  EXPECT_FALSE(read("assets/img/a.png", 99));
  EXPECT_TRUE(read_preview_asset_file(project.string() + "/", "assets/img/a.png", 100));
  // The caller's own limit is capped too: one byte above the maximum is refused although the file
  // has just 100 bytes.
  EXPECT_FALSE(
      read_preview_asset_file(project.string(), "assets/img/a.png", kPreviewAssetMaxBytes + 1));
  EXPECT_FALSE(read("assets/img/missing.png"));
  EXPECT_FALSE(read("assets/img"));  // a folder
  // The path would resolve to the existing sample file, so this shows that ".." is refused for
  // itself and not because the file is missing.
  EXPECT_FALSE(read("assets/../assets/img/a.png"));
  EXPECT_FALSE(read_preview_asset_file("course/assets", "img/a.png", 100));  // not absolute
  EXPECT_FALSE(read_preview_asset_file(project.string() + "/../course", "assets/img/a.png", 100));
}

TEST_F(PreviewAssetFiles, RefusesLinksAtEveryDepthAndOddFiles) {
  fs::create_directories(root / "outside");
  write(root / "outside" / "secret.txt", "secret");
  fs::create_directory_symlink(root / "outside", project / "assets" / "dirlink");
  fs::create_symlink(root / "outside" / "secret.txt", project / "assets" / "filelink.txt");
  fs::create_directory_symlink(project, root / "course-link");
  fs::create_hard_link(project / "assets" / "img" / "a.png", project / "assets" / "hard.png");
  // Opening a pipe for reading normally waits for a writer, and none exists here. If the read lost
  // its protection against that, this test would hang instead of failing.
  ASSERT_EQ(::mkfifo((project / "assets" / "pipe").c_str(), 0600), 0);

  EXPECT_FALSE(read("assets/dirlink/secret.txt"));
  EXPECT_FALSE(read("assets/filelink.txt"));
  // Here the link is the project folder itself, so the walk has to check the folders above the
  // relative path as well.
  EXPECT_FALSE(read_preview_asset_file((root / "course-link").string(), "assets/img/a.png", 1000));
  EXPECT_FALSE(read("assets/hard.png"));
  EXPECT_FALSE(read("assets/img/a.png"));  // its second name makes the first one refused too
  EXPECT_FALSE(read("assets/pipe"));       // returns at once rather than blocking
  // Removing the second name brings the link count back to one, and the same file can be read
  // again.
  fs::remove(project / "assets" / "hard.png");
  EXPECT_TRUE(read("assets/img/a.png"));

  // Project folder names must be portable too.
  fs::create_directories(root / "con" / "assets");
  write(root / "con" / "assets" / "x.txt", "x");
  EXPECT_FALSE(read_preview_asset_file((root / "con").string(), "assets/x.txt", 10));
}

TEST_F(PreviewAssetFiles, CheckedReadComparesTheContextAndGrants) {
  agent::EditorContext ctx;
  ctx.project = project.string();
  ctx.generation = 7;
  ctx.locked = true;
  // This request matches the context in project, generation and lock, so each case below fails
  // because of its own change.
  AssetReadRequest req{project.string(), 7, true, "assets/img/a.png", 1000};
  bool grant = true;
  int reads = 0;
  PreviewAssetDeps deps;
  // The callbacks capture by reference, so later changes to the context or the grant are seen by
  // the next call, even within one checked read.
  deps.snapshot = [&] { return ctx; };
  deps.granted = [&](const std::string& path) {
    // The added slash keeps a sibling such as "course2" from counting as part of "course".
    return grant && (path == project.string() || path.starts_with(project.string() + "/"));
  };
  deps.read = [&](std::string_view p, std::string_view r, std::uint64_t l) {
    ++reads;
    return read_preview_asset_file(p, r, l);
  };
  ASSERT_TRUE(read_preview_asset_checked(req, deps));

  struct Case {
    std::string name;
    std::function<void(AssetReadRequest&, agent::EditorContext&)> change;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"limit", [](auto& r, auto&) { r.max_bytes = kPreviewAssetMaxBytes + 1; },
       kPreviewAccessDenied},
      {"path", [](auto& r, auto&) { r.relative = "../x"; }, kPreviewAccessDenied},
      {"no project", [](auto&, auto& c) { c.project.reset(); }, kPreviewContextChanged},
      {"other project", [](auto& r, auto&) { r.project += "x"; }, kPreviewContextChanged},
      {"generation", [](auto& r, auto&) { r.generation = 8; }, kPreviewContextChanged},
      {"lease", [](auto& r, auto&) { r.locked = false; }, kPreviewContextChanged},
      {"unsaved", [](auto&, auto& c) { c.unsaved = true; }, kPreviewAccessDenied},
      {"relative project",
       [](auto& r, auto& c) {
         // Both sides get the same relative name, so the comparison with the context still agrees
         // and the refusal has to come from another check.
         r.project = "course";
         c.project = "course";
       },
       kPreviewAccessDenied},
      {"missing file", [](auto& r, auto&) { r.relative = "assets/none.png"; },
       kPreviewBytesUnavailable},
      {"too large", [](auto& r, auto&) { r.max_bytes = 99; }, kPreviewBytesUnavailable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = req;
    // The change may touch the shared context, which the snapshot callback reads, so it is put
    // back before the assertions and the next case starts from the matching state.
    auto saved = ctx;
    c.change(r, ctx);
    auto got = read_preview_asset_checked(r, deps);
    ctx = saved;
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.error);
  }
  grant = false;
  // Earlier calls have already raised the counter. Zero afterwards proves that a missing grant
  // stops the request before the file is read.
  reads = 0;
  EXPECT_EQ(read_preview_asset_checked(req, deps).error(), kPreviewAccessDenied);
  EXPECT_EQ(reads, 0);

  // A project reopened while the read ran.
  grant = true;
  deps.read = [&](std::string_view p, std::string_view r, std::uint64_t l) {
    // The generation moves on during the read, which still delivers its bytes. The expected error
    // therefore depends on comparing the context again afterwards.
    ctx.generation = 8;
    return read_preview_asset_file(p, r, l);
  };
  EXPECT_EQ(read_preview_asset_checked(req, deps).error(), kPreviewContextChanged);
  ctx.generation = 7;
  // A grant withdrawn while the read ran.
  deps.read = [&](std::string_view p, std::string_view r, std::uint64_t l) {
    // The grant was still there when the read began, so this case needs the grant to be asked for
    // a second time once the bytes are in.
    grant = false;
    return read_preview_asset_file(p, r, l);
  };
  EXPECT_EQ(read_preview_asset_checked(req, deps).error(), kPreviewAccessDenied);
}

TEST(PreviewAssetVolume, UserSpaceFileSystemsCountAsLocalOnlyOnABlockDevice) {
  // Lines as /proc/self/mountinfo writes them, optional fields included.
  const std::string mountinfo =
      "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
      "41 22 0:45 / /home/u/remote rw,nosuid,nodev,relatime shared:20 - fuse.sshfs u@host:/srv "
      "rw,user_id=1000\n"
      "42 22 0:46 / /media/u/usb rw,relatime - fuseblk /dev/sdb1 rw,user_id=0\n"
      "43 22 0:47 / /home/u/cloud rw - fuse.rclone drive: rw\n";
  struct Case {
    dev_t dev;
    std::optional<std::string> type;
  };
  // The lookup goes by the major:minor field. The type follows the lone "-", whose position varies
  // because the first two lines carry a "shared" field and the last two do not. Device 0:99
  // appears in no line and gives no type.
  const std::vector<Case> cases = {
      {makedev(8, 2), "ext4"},         {makedev(0, 45), "fuse.sshfs"}, {makedev(0, 46), "fuseblk"},
      {makedev(0, 47), "fuse.rclone"}, {makedev(0, 99), std::nullopt},
  };
  for (const auto& c : cases) {
    auto type = mount_type_of(c.dev, mountinfo);
    EXPECT_EQ(type, c.type) << major(c.dev) << ":" << minor(c.dev);
    // The has_value() test guards the dereference for the unknown device. "ext4" is expected to
    // give false as well, since the function answers for user-space types only.
    EXPECT_EQ(type.has_value() && fuse_type_is_local(*type),
              c.type == std::optional<std::string>("fuseblk"));
  }
  // The folder the tests run in is a plain local one.
  int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(check_local_final_path(fd));
  ::close(fd);
}

TEST(PreviewAssetRequest, ParsesAllFiveKeys) {
  using J = nlohmann::ordered_json;
  auto ok = parse_asset_read_request(J{
      {"project", "/p"}, {"generation", 3}, {"locked", true}, {"relative", "a"}, {"maxBytes", 10}});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->generation, 3u);
  EXPECT_EQ(ok->max_bytes, 10u);
  // maxBytes is missing here; the next two requests have all the keys but a negative generation
  // and a string in place of the boolean. None is filled in or converted.
  EXPECT_FALSE(parse_asset_read_request(
      J{{"project", "/p"}, {"generation", 3}, {"locked", true}, {"relative", "a"}}));
  EXPECT_FALSE(parse_asset_read_request(J{{"project", "/p"},
                                          {"generation", -1},
                                          {"locked", true},
                                          {"relative", "a"},
                                          {"maxBytes", 10}}));
  EXPECT_FALSE(parse_asset_read_request(J{{"project", "/p"},
                                          {"generation", 1},
                                          {"locked", "yes"},
                                          {"relative", "a"},
                                          {"maxBytes", 10}}));
  PreviewAssetReads reads;
  EXPECT_TRUE(reads.try_acquire());
  EXPECT_TRUE(reads.try_acquire());
  // Two permits exist, so a third request is turned down until one is released.
  EXPECT_FALSE(reads.try_acquire());
  reads.release();
  EXPECT_TRUE(reads.try_acquire());
}

}  // namespace
}  // namespace pelmar

#include "commands.h"
#include "shell/app.h"

namespace pelmar {
namespace {

TEST(PreviewAssetCommand, WindowAndPermitsAreCheckedFirst) {
  CommandTable table;
  register_preview_asset_commands(table);
  auto reads = std::make_shared<PreviewAssetReads>();
  shell::AppBuilder builder;
  // The app and the test hold the same permit object, so permits taken directly below are missing
  // for the command too.
  builder.manage(reads);
  auto app = std::move(*builder.build(shell::AppContext{}, true));
  // The request is well formed, so the refusals below come from the window, permit and context
  // checks and not from parsing.
  nlohmann::ordered_json args = {{"request",
                                  {{"project", "/nowhere"},
                                   {"generation", 0},
                                   {"locked", false},
                                   {"relative", "a.png"},
                                   {"maxBytes", 10}}}};
  // Both permits are free at this point, so the refusal is due to the calling window alone.
  auto other = dispatch_for_test(*app, table, "read_preview_asset", args, "preview");
  EXPECT_EQ(other.status, 400);
  EXPECT_EQ(other.json, kPreviewAccessDenied);
  ASSERT_TRUE(reads->try_acquire());
  ASSERT_TRUE(reads->try_acquire());
  auto busy = dispatch_for_test(*app, table, "read_preview_asset", args);
  EXPECT_EQ(busy.json, kPreviewReaderBusy);
  reads->release();
  // No project open in the editor: the context check refuses, and the permit comes back.
  auto none = dispatch_for_test(*app, table, "read_preview_asset", args);
  EXPECT_EQ(none.json, kPreviewContextChanged);
  // The test still holds one of the two permits, so a count of 1 shows that the command returned
  // the one it took, even though it failed.
  EXPECT_EQ(reads->permits.load(), 1);
}

}  // namespace
}  // namespace pelmar
