/*
 * Exercises preview copies against a real file system: path and size rules first, then the life of
 * a copy, then the commands and the desktop opener. A copy's life is begin, which makes a marked
 * folder and returns an id, then writes under that id, then open once index.html exists, and at
 * last removal. Most of these tests run in a Sandbox, whose host hooks redirect the temporary
 * folder and record what would have been opened. Expected errors are compared with the shared text
 * constants, so a change of wording there does not break a test, but a change of which error is
 * chosen does.
 */
#include "preview_browser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "commands.h"

namespace fs = std::filesystem;
using namespace pelmar;
namespace txt = pelmar::preview_browser_text;

namespace {

// A private temporary folder (mkdtemp makes it 0700) standing in for ~/.cache/pelmar/tmp.
struct Sandbox {
  std::string temp;
  std::vector<std::string> opened;
  bool opener_fails = false;
  int random_calls = 0;

  Sandbox() {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char t[] = "/tmp/pelmar-pbr-XXXXXX";
    temp = ::mkdtemp(t);
  }
  // Uses the error_code overloads because a destructor must not throw. Owner access is restored
  // first, since a folder without it could not be emptied.
  ~Sandbox() {
    std::error_code ec;
    fs::permissions(temp, fs::perms::owner_all, ec);
    fs::remove_all(temp, ec);
  }
  // The hooks capture this, so a Sandbox must stay in place and outlive the PreviewCopies made
  // from it. Tests declare the Sandbox first for that reason.
  PreviewCopyHost host() {
    PreviewCopyHost h;
    h.temp_folder = [this]() -> std::expected<std::string, std::string> { return temp; };
    h.open_file = [this](const std::string& p) -> std::expected<void, std::string> {
      // The flag is read at call time, so a test can make the opener fail after the copies exist.
      if (opener_fails) return std::unexpected(std::string("no handler"));
      opened.push_back(p);
      return {};
    };
    return h;
  }
  std::string root() const { return temp + "/dunmarrow-preview-com.example.pelmar"; }
  // Calling this also runs the start-up clean-up over root(), so anything a test plants there
  // beforehand is seen by it.
  std::shared_ptr<PreviewCopies> copies() {
    return preview_copies_new("com.example.pelmar", host());
  }
};

// Keeps letters, digits and - _ . ~ and turns other bytes into % and two hex digits. A space,
// 0x20, gives 2 and 0 and so "%20"; a slash becomes "%2F".
std::string percent_encode(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: a byte such as 0xC3 held in a signed char would be negative, and c
  // >> 4 would then index before the start of hex.
  for (unsigned char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Sends one file the way the page does, with session and encoded path as headers. The request
// holds pointers to these locals, which is fine because it is used up within the call.
std::expected<void, std::string> write(PreviewCopies& copies, const std::string& session,
                                       const std::string& path, const std::string& bytes = "x") {
  std::map<std::string, std::string> headers{{"x-preview-session", session},
                                             {"x-preview-path", percent_encode(path)}};
  std::vector<std::uint8_t> body(bytes.begin(), bytes.end());
  return write_preview_copy_file(copies, {&headers, &body});
}

// A file that is missing or cannot be opened reads as an empty string, which the polling loop in
// the opener test relies on.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file below `folder` (links included), as paths relative to it.
std::set<std::string> tree(const std::string& folder) {
  // Folders are listed as well as files, so a fresh copy counts as two entries, its folder and its
  // marker. A missing folder sets ec at once and gives an empty set.
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    out.insert(fs::relative(it->path(), folder).string());
  }
  return out;
}

}  // namespace

TEST(PreviewBrowserPath, RulesTable) {
  struct Case {
    std::string path;
    bool safe;
  };
  // Device names are matched without regard to case and up to the first dot, so "NUL.tar.gz" fails
  // while "console.log" passes. They take a single digit, so "COM0" fails but "COM10" passes. The
  // length limit counts characters and includes 400, and the rules apply to each path segment, as
  // "a/Prn.html" and "dir./a" show.
  const std::vector<Case> cases = {
      {"index.html", true},
      {"media/clip one.mp4", true},
      {"dunmarrow-fonts/ibm-plex-sans-400.woff2", true},
      {"CONIN$.txt", true},
      {"console.log", true},
      {"COM10", true},
      {"caf\xC3\xA9/\xE2\x82\xAC.png", true},
      {std::string(400, 'a'), true},
      {std::string(399, 'a') + "\xC3\xA9", true},  // 400 characters, 401 bytes
      {std::string(401, 'a'), false},
      {"", false},
      {"/etc/passwd", false},
      {"a\\b", false},
      {"a//b", false},
      {"a/", false},
      {"../outside.html", false},
      {"a/../../outside.html", false},
      {"./index.html", false},
      {"name.", false},
      {"name ", false},
      {"dir./a", false},
      {"CON", false},
      {"con.txt", false},
      {"a/Prn.html", false},
      {"aux", false},
      {"NUL.tar.gz", false},
      {"COM0", false},
      {"lpt9.png", false},
      {"Com1/x", false},
      {".dunmarrow-preview", false},
      {".DunMarrow-Preview", false},
      {"sub/.DUNMARROW-PREVIEW", false},
      {"a\tb", false},
      {std::string("a\x7f", 2), false},
      {"a\"b", false},
      {"a*b", false},
      {"c:/x", false},
      {"a<b", false},
      {"a>b", false},
      {"a?b", false},
      {"a|b", false},
  };
  // EXPECT lets the remaining rows run after a failure, and the streamed path names the row that
  // failed.
  for (const auto& c : cases) EXPECT_EQ(check_preview_copy_path(c.path), c.safe) << c.path;
}

TEST(PreviewBrowserPath, DecodingAndHeaders) {
  EXPECT_EQ(decode_preview_path("a%2Fb%20c"), "a/b c");
  EXPECT_EQ(decode_preview_path("caf%c3%A9"), "caf\xC3\xA9");
  // A percent sign needs two hex digits after it. Bad escapes make the whole path fail and are not
  // passed through as literal text.
  EXPECT_EQ(decode_preview_path("100%"), std::nullopt);
  EXPECT_EQ(decode_preview_path("%4"), std::nullopt);
  EXPECT_EQ(decode_preview_path("%zz"), std::nullopt);
  EXPECT_EQ(decode_preview_path("%C3"), std::nullopt);     // a cut UTF-8 sequence
  EXPECT_EQ(decode_preview_path("%C0%AF"), std::nullopt);  // overlong "/"
  // Header values may hold printable ASCII and tabs. Other characters have to arrive
  // percent-encoded, and a raw line break is refused.
  EXPECT_TRUE(valid_preview_header_value("a%20b\t~"));
  EXPECT_FALSE(valid_preview_header_value("caf\xC3\xA9"));
  EXPECT_FALSE(valid_preview_header_value("a\nb"));
}

TEST(PreviewBrowserLimits, SizesAndCounts) {
  PreviewCopy copy;
  // The limit for a single file is inclusive: exactly the maximum passes and one byte more does
  // not.
  EXPECT_TRUE(within_preview_copy_limits(copy, kMaxPreviewFileBytes));
  EXPECT_FALSE(within_preview_copy_limits(copy, kMaxPreviewFileBytes + 1));
  // With 10 bytes of room left in the copy, 10 more fit exactly and 11 do not, although both are
  // far below the limit for one file.
  copy.bytes = kMaxPreviewCopyBytes - 10;
  EXPECT_TRUE(within_preview_copy_limits(copy, 10));
  EXPECT_FALSE(within_preview_copy_limits(copy, 11));
  copy.bytes = 0;
  copy.files = kMaxPreviewFiles - 1;
  // The check runs before the file is counted, so files holds the number already written.
  EXPECT_TRUE(within_preview_copy_limits(copy, 1));  // the 20,000th file
  copy.files = kMaxPreviewFiles;
  EXPECT_FALSE(within_preview_copy_limits(copy, 1));  // the 20,001st
}

TEST(PreviewBrowserRoot, NameIsSanitisedAndCut) {
  EXPECT_EQ(preview_root_name("com.pelmar.app"), "dunmarrow-preview-com.pelmar.app");
  // Replacement works on bytes, not characters: the two bytes of the accented letter give two
  // underscores at the end.
  EXPECT_EQ(preview_root_name("a b/c\xC3\xA9"), "dunmarrow-preview-a_b_c__");
  // The cut to 80 applies to the identifier alone; the fixed prefix comes on top.
  EXPECT_EQ(preview_root_name(std::string(100, 'x')), "dunmarrow-preview-" + std::string(80, 'x'));
}

TEST(PreviewBrowserCopy, BeginWriteOpenIndexLast) {
  Sandbox box;
  auto copies = box.copies();
  auto id = begin_preview_copy(*copies);
  ASSERT_TRUE(id) << id.error();
  // Two characters for each of the 16 random bytes.
  EXPECT_EQ(id->size(), 32u);
  std::string folder = box.root() + "/" + *id;
  struct stat st {};
  ASSERT_EQ(::stat(box.root().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::is_regular_file(folder + "/.dunmarrow-preview"));
  // The marker's presence is what counts, since it has no content. The clean-up test depends on
  // this same file name.
  EXPECT_EQ(fs::file_size(folder + "/.dunmarrow-preview"), 0u);

  // A copy can't be opened until index.html exists at its top level. Neither "sub/index.html" nor
  // "Index.html" satisfies that, as the second check below confirms.
  EXPECT_EQ(open_preview_copy(*copies, *id).error(), txt::kIncomplete);
  ASSERT_TRUE(write(*copies, *id, "media/a b.png", "PNG"));
  ASSERT_TRUE(write(*copies, *id, "sub/index.html", "<p>"));
  ASSERT_TRUE(write(*copies, *id, "Index.html", "<p>"));
  EXPECT_EQ(open_preview_copy(*copies, *id).error(), txt::kIncomplete);
  ASSERT_TRUE(write(*copies, *id, "index.html", "<!DOCTYPE html>"));
  EXPECT_EQ(read_file(folder + "/media/a b.png"), "PNG");
  EXPECT_EQ(copies->sessions[*id].files, 4u);
  // The sum is "PNG", "<p>" twice and the 15 characters of the doctype. The marker counts neither
  // as a file nor in the bytes.
  EXPECT_EQ(copies->sessions[*id].bytes, 3u + 3 + 3 + 15);

  // Opening does not use up the session, so a second call hands over the same path again.
  ASSERT_TRUE(open_preview_copy(*copies, *id));
  ASSERT_TRUE(open_preview_copy(*copies, *id));
  EXPECT_EQ(box.opened, (std::vector<std::string>{folder + "/index.html", folder + "/index.html"}));

  box.opener_fails = true;
  EXPECT_EQ(open_preview_copy(*copies, *id).error(), txt::kBrowserFailed);
  // The opener is still set to fail here, so getting kExpired shows that an unknown session is
  // refused before the opener matters.
  EXPECT_EQ(open_preview_copy(*copies, "0123456789abcdef0123456789abcdef").error(), txt::kExpired);
}

TEST(PreviewBrowserCopy, RefusedWritesTable) {
  Sandbox box;
  auto copies = box.copies();
  auto id = begin_preview_copy(*copies);
  ASSERT_TRUE(id);
  std::string folder = box.root() + "/" + *id;
  // These two files set up the last rows of the table: "a.txt" is the duplicate, and "file" is a
  // plain file that a later path tries to use as a folder.
  ASSERT_TRUE(write(*copies, *id, "a.txt"));
  ASSERT_TRUE(write(*copies, *id, "file"));

  struct Case {
    std::map<std::string, std::string> headers;
    // When false, the request carries a null body pointer, which is a different case from an empty
    // body.
    bool has_body;
    std::string error;
  };
  const std::string sess = *id;
  // Each row breaks one rule and keeps the rest valid, so the expected text points to one check.
  // For a refused name, the error repeats the decoded path: "..%2Fescape.txt" is reported as
  // "../escape.txt".
  const std::vector<Case> cases = {
      {{{"x-preview-path", "b.txt"}}, true, txt::kNoName},
      {{{"x-preview-session", sess}}, true, txt::kNoName},
      {{{"x-preview-session", sess}, {"x-preview-path", "caf\xC3\xA9"}}, true, txt::kNoName},
      {{{"x-preview-session", sess}, {"x-preview-path", "a%2"}}, true, txt::kMalformedName},
      {{{"x-preview-session", sess}, {"x-preview-path", "%FF"}}, true, txt::kMalformedName},
      {{{"x-preview-session", sess}, {"x-preview-path", "b.txt"}}, false, txt::kNotBytes},
      {{{"x-preview-session", sess}, {"x-preview-path", "..%2Fescape.txt"}},
       true,
       std::string(txt::kUnsafeName) + "../escape.txt"},
      {{{"x-preview-session", sess}, {"x-preview-path", "%2Ftmp%2Fabs.txt"}},
       true,
       std::string(txt::kUnsafeName) + "/tmp/abs.txt"},
      {{{"x-preview-session", sess}, {"x-preview-path", ".DUNMARROW-preview"}},
       true,
       std::string(txt::kUnsafeName) + ".DUNMARROW-preview"},
      {{{"x-preview-session", sess}, {"x-preview-path", "lpt1.js"}},
       true,
       std::string(txt::kUnsafeName) + "lpt1.js"},
      {{{"x-preview-session", sess}, {"x-preview-path", std::string(401, 'z')}},
       true,
       std::string(txt::kUnsafeName) + std::string(401, 'z')},
      {{{"x-preview-session", "ffffffffffffffffffffffffffffffff"}, {"x-preview-path", "b.txt"}},
       true,
       txt::kExpired},
      {{{"x-preview-session", sess}, {"x-preview-path", "a.txt"}},
       true,
       std::string(txt::kNotWritten) + "a.txt"},
      {{{"x-preview-session", sess}, {"x-preview-path", "file%2Fb.txt"}},
       true,
       std::string(txt::kClash) + "file/b.txt"},
  };
  // Differs from the "x" written above, so an overwritten "a.txt" would show up when it is read
  // back.
  std::vector<std::uint8_t> body{'y'};
  for (const auto& c : cases) {
    auto r = write_preview_copy_file(*copies, {&c.headers, c.has_body ? &body : nullptr});
    // Has to be ASSERT, because asking for the error of a successful result is undefined.
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error(), c.error);
  }
  // Nothing was added and the counters did not move.
  EXPECT_EQ(tree(folder), (std::set<std::string>{".dunmarrow-preview", "a.txt", "file"}));
  EXPECT_EQ(read_file(folder + "/a.txt"), "x");
  EXPECT_EQ(copies->sessions[sess].files, 2u);
  // One level above the copy's folder, which is where "../escape.txt" would land if it were
  // followed.
  EXPECT_FALSE(fs::exists(box.root() + "/escape.txt"));
  EXPECT_FALSE(fs::exists("/tmp/abs.txt"));
}

TEST(PreviewBrowserCopy, LimitsRefuseBeforeWriting) {
  Sandbox box;
  auto copies = box.copies();
  auto id = begin_preview_copy(*copies);
  ASSERT_TRUE(id);
  // Setting the counters by hand reaches the limits without creating 20,000 files or filling the
  // disk.
  copies->sessions[*id].files = kMaxPreviewFiles;  // 20,000 written: the next one is the 20,001st
  EXPECT_EQ(write(*copies, *id, "one-more.txt").error(), txt::kTooLarge);
  copies->sessions[*id].files = kMaxPreviewFiles - 1;
  EXPECT_TRUE(write(*copies, *id, "last.txt"));
  // The file count is reset so that only the byte limit can refuse the next write. The default
  // body is one byte, enough to pass a total that is already at its maximum.
  copies->sessions[*id].files = 0;
  copies->sessions[*id].bytes = kMaxPreviewCopyBytes;
  EXPECT_EQ(write(*copies, *id, "over.txt").error(), txt::kTooLarge);
  EXPECT_FALSE(fs::exists(box.root() + "/" + *id + "/one-more.txt"));
  EXPECT_FALSE(fs::exists(box.root() + "/" + *id + "/over.txt"));
}

TEST(PreviewBrowserCopy, PlantedLinksAreNotFollowed) {
  Sandbox box;
  auto copies = box.copies();
  auto id = begin_preview_copy(*copies);
  ASSERT_TRUE(id);
  std::string folder = box.root() + "/" + *id;
  std::string outside = box.temp + "/outside";
  fs::create_directory(outside);
  // Two kinds of link are planted: one in the place of a parent folder and one in the place of the
  // file itself. The second points to a file that does not exist, so following it would create
  // that file in outside.
  fs::create_directory_symlink(outside, folder + "/media");
  fs::create_symlink(outside + "/target.txt", folder + "/leaf.txt");

  // A link among the parent folders is reported as a clash, and a link at the final name as a
  // failed write. The empty outside folder shows that nothing went through either.
  EXPECT_EQ(write(*copies, *id, "media/a.png").error(), std::string(txt::kClash) + "media/a.png");
  EXPECT_EQ(write(*copies, *id, "leaf.txt").error(), std::string(txt::kNotWritten) + "leaf.txt");
  EXPECT_TRUE(tree(outside).empty());

  // A link standing in for the root: begin refuses and writes nothing through it.
  Sandbox other;
  std::string elsewhere = other.temp + "/elsewhere";
  fs::create_directory(elsewhere);
  fs::create_directory_symlink(elsewhere, other.root());
  // The start-up clean-up runs here with the link already in place, before begin is tried.
  auto planted = other.copies();
  EXPECT_EQ(begin_preview_copy(*planted).error(), txt::kRootNotPlain);
  EXPECT_TRUE(tree(elsewhere).empty());
  EXPECT_TRUE(fs::is_symlink(other.root()));  // the clean-up left the link alone

  // A root open to other users is not ours to use either.
  Sandbox shared;
  fs::create_directory(shared.root());
  // Without perm_options the mode is replaced outright, giving 0707: the owner has full access, so
  // only the access for others can cause the refusal.
  fs::permissions(shared.root(), fs::perms::owner_all | fs::perms::others_all);
  EXPECT_EQ(begin_preview_copy(*shared.copies()).error(), txt::kRootNotPlain);
  EXPECT_TRUE(tree(shared.root()).empty());
}

TEST(PreviewBrowserCopy, ThirtyThirdBeginDropsEveryCopy) {
  Sandbox box;
  auto copies = box.copies();
  std::vector<std::string> ids;
  // Fills the table to its limit of 32; no copy has been dropped at this point.
  for (int i = 0; i < 32; ++i) {
    auto id = begin_preview_copy(*copies);
    ASSERT_TRUE(id);
    ids.push_back(*id);
  }
  ASSERT_TRUE(write(*copies, ids[0], "index.html"));
  // Each copy adds its folder and its marker, so 32 copies give 64 entries, and index.html is one
  // more.
  EXPECT_EQ(tree(box.root()).size(), 32u * 2 + 1);
  auto fresh = begin_preview_copy(*copies);
  ASSERT_TRUE(fresh);
  // Reaching the limit clears the sessions and their folders together, then begin goes on and
  // succeeds. Earlier ids are expired from then on, even one whose copy was complete.
  EXPECT_EQ(copies->sessions.size(), 1u);
  EXPECT_EQ(tree(box.root()), (std::set<std::string>{*fresh, *fresh + "/.dunmarrow-preview"}));
  EXPECT_EQ(write(*copies, ids[5], "a.txt").error(), txt::kExpired);
  EXPECT_EQ(open_preview_copy(*copies, ids[0]).error(), txt::kExpired);
}

TEST(PreviewBrowserCopy, BeginFailures) {
  Sandbox box;
  // Each stage changes one hook in this local host and builds new copies from it. The hooks' own
  // messages, such as "no entropy", are not what the caller sees; begin answers with its fixed
  // texts.
  auto host = box.host();
  host.random = []() -> std::expected<std::array<std::uint8_t, 16>, std::string> {
    return std::unexpected(std::string("no entropy"));
  };
  auto unnamed = preview_copies_new("com.example.pelmar", host);
  EXPECT_EQ(begin_preview_copy(*unnamed).error(), txt::kNotNamed);

  // The same id twice: the folder exists already.
  host.random = []() -> std::expected<std::array<std::uint8_t, 16>, std::string> {
    // A constant result gives both calls the same id, so the second finds the folder of the first
    // and must not reuse it.
    return std::array<std::uint8_t, 16>{};
  };
  auto fixed = preview_copies_new("com.example.pelmar", host);
  ASSERT_TRUE(begin_preview_copy(*fixed));
  EXPECT_EQ(begin_preview_copy(*fixed).error(), txt::kFolderNotCreated);

  host.temp_folder = []() -> std::expected<std::string, std::string> {
    return std::unexpected(std::string("no home"));
  };
  auto homeless = preview_copies_new("com.example.pelmar", host);
  // The random hook still works here, so the missing temporary folder is the sole cause.
  EXPECT_EQ(begin_preview_copy(*homeless).error(), txt::kRootNotCreated);
}

TEST(PreviewBrowserCleanup, RemovesOnlyMarkedCopies) {
  Sandbox box;
  std::string root = box.root();
  fs::create_directory(root);
  // create_directory takes its mode from the umask, so the root is set to exactly 0700, the mode
  // that begin gives it.
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::replace);
  // Builds a candidate folder with or without a marker. The index.html in it makes survival
  // visible, and a temporary ofstream is enough to create the empty marker file.
  auto make = [&](const std::string& name, bool marker_file) {
    fs::create_directories(root + "/" + name);
    if (marker_file) std::ofstream(root + "/" + name + "/.dunmarrow-preview");
    std::ofstream(root + "/" + name + "/index.html") << "x";
  };
  const std::string old = "0123456789abcdef0123456789abcdef";
  // The one folder that meets every condition: 32 lower-case hex digits, a real folder, and a
  // regular file as marker. The others each miss one.
  make(old, true);
  make("00000000000000000000000000000000", false);  // no marker
  make("0123456789ABCDEF0123456789abcdef", true);   // an upper-case digit
  make("0123456789abcdef0123456789abcde", true);    // 31 characters
  fs::create_directories(
      root + "/11111111111111111111111111111111/.dunmarrow-preview");  // marker is a folder
  std::string outside = box.temp + "/kept";
  fs::create_directories(outside);
  std::ofstream(outside + "/.dunmarrow-preview");
  // The link has a valid name and its target even holds a marker, so only the fact that it is a
  // link protects it.
  fs::create_directory_symlink(outside, root + "/22222222222222222222222222222222");

  auto copies = box.copies();  // the start-up clean-up
  EXPECT_FALSE(fs::exists(root + "/" + old));
  EXPECT_TRUE(fs::exists(root + "/00000000000000000000000000000000/index.html"));
  EXPECT_TRUE(fs::exists(root + "/0123456789ABCDEF0123456789abcdef/index.html"));
  EXPECT_TRUE(fs::exists(root + "/0123456789abcdef0123456789abcde/index.html"));
  EXPECT_TRUE(fs::is_directory(root + "/11111111111111111111111111111111/.dunmarrow-preview"));
  EXPECT_TRUE(fs::is_symlink(root + "/22222222222222222222222222222222"));
  // Checks the far side of the link too: removal must not reach through it into the target.
  EXPECT_TRUE(fs::exists(outside + "/.dunmarrow-preview"));

  // At exit every copy of the run goes, and the root with it once it is empty.
  Sandbox clean;
  // A second Sandbox is needed because the root above keeps its unmarked folders and so can't
  // become empty.
  auto run = clean.copies();
  auto a = begin_preview_copy(*run);
  auto b = begin_preview_copy(*run);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(write(*run, *a, "index.html"));
  // Clears the session table as well as the disk, so a late open gets kExpired and not a path that
  // is gone.
  remove_all_preview_copies(*run);
  EXPECT_TRUE(run->sessions.empty());
  EXPECT_FALSE(fs::exists(clean.root()));
  EXPECT_EQ(open_preview_copy(*run, *a).error(), txt::kExpired);
}

TEST(PreviewBrowserCommands, MainWindowOnlyAndRawBodies) {
  Sandbox box;
  auto copies = box.copies();
  CommandTable table;
  register_preview_browser_commands(table);
  shell::AppBuilder builder;
  // The handlers find the copies through this managed state; the test keeps its own pointer to
  // inspect the same sessions.
  builder.manage(copies);
  auto app = std::move(*builder.build(shell::AppContext{}, true));

  for (const char* name : {"preview_browser_begin", "preview_browser_open"}) {
    // Open gets its session argument so that the refusal can't come from a missing one. Write is
    // tried separately below because it takes a raw body.
    nlohmann::json args = std::string(name) == "preview_browser_open"
                              ? nlohmann::json{{"session", "x"}}
                              : nlohmann::json::object();
    auto other = dispatch_for_test(*app, table, name, args, "preview");
    EXPECT_EQ(other.status, 400);
    EXPECT_EQ(other.json, txt::kOtherWindow) << name;
  }
  shell::RawBody raw{{'h', 'i'}, {}};
  auto foreign = dispatch_for_test(*app, table, "preview_browser_write", nullptr, "preview", raw);
  EXPECT_EQ(foreign.json, txt::kOtherWindow);
  // The begin call from the other window was stopped before its handler could create a copy.
  EXPECT_TRUE(copies->sessions.empty());

  auto begun = dispatch_for_test(*app, table, "preview_browser_begin", Json::object());
  ASSERT_EQ(begun.status, 200);
  std::string id = begun.json.get<std::string>();
  // The slash travels encoded and still produces a subfolder, as the last check of this test
  // shows.
  raw.headers = {{"x-preview-session", id}, {"x-preview-path", "sub%2Findex.html"}};
  EXPECT_EQ(dispatch_for_test(*app, table, "preview_browser_write", nullptr, "main", raw).status,
            200);
  raw.headers["x-preview-path"] = "index.html";
  EXPECT_EQ(dispatch_for_test(*app, table, "preview_browser_write", nullptr, "main", raw).status,
            200);
  auto opened = dispatch_for_test(*app, table, "preview_browser_open", {{"session", id}});
  EXPECT_EQ(opened.status, 200);
  ASSERT_EQ(box.opened.size(), 1u);
  // Reads the file through the path given to the opener, which ties the raw bytes sent by the
  // command to what a browser would load.
  EXPECT_EQ(read_file(box.opened[0]), "hi");
  EXPECT_EQ(read_file(box.root() + "/" + id + "/sub/index.html"), "hi");
}

// The real opener: GIO hands the copy's launch page to the default handler for text/html. The
// handler is a stub desktop file in private XDG folders that records the path it was given; the
// child process keeps those folders from leaking into the other tests' GIO state.
TEST(PreviewBrowserOpener, DefaultHtmlHandlerReceivesTheLaunchPage) {
  Sandbox box;
  const std::string xdg = box.temp + "/xdg";
  const std::string record = box.temp + "/opened.txt";
  fs::create_directories(xdg + "/data/applications");
  fs::create_directories(xdg + "/config");
  // In the Exec line, the second "sh" fills $0, so the path that replaces %f arrives as $1 and is
  // printed into the record file.
  std::ofstream(xdg + "/data/applications/pelmar-test-browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test browser\nMimeType=text/html;\n"
      << "Exec=/bin/sh -c 'printf %s \"$1\" > " << record << "' sh %f\nTerminal=false\n";
  std::ofstream(xdg + "/config/mimeapps.list")
      << "[Default Applications]\ntext/html=pelmar-test-browser.desktop\n";

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("XDG_DATA_HOME", (xdg + "/data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (xdg + "/config").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", "/usr/share", 1);  // the MIME database; the user default wins
    ::setenv("XDG_CONFIG_DIRS", (xdg + "/none").c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // open_file is left unset, which keeps the default opener in use, unlike Sandbox::host().
    PreviewCopyHost host;
    host.temp_folder = [&]() -> std::expected<std::string, std::string> { return box.temp; };
    auto copies = preview_copies_new("com.example.pelmar", host);
    auto id = begin_preview_copy(*copies);
    bool ok = id && write(*copies, *id, "index.html", "<!DOCTYPE html>") &&
              open_preview_copy(*copies, *id);
    // The id goes through a file because the parent can't see the child's memory. The temporary
    // stream closes at the end of this statement, before _exit, which skips destructors and so
    // leaves the shared Sandbox folder for the parent to read and delete.
    std::ofstream(box.temp + "/child-id.txt") << (id ? *id : std::string());
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::string id = read_file(box.temp + "/child-id.txt");
  // The handler runs in a process of its own and may finish after the child. This waits up to 100
  // times 50 ms, about five seconds, until the record has content.
  for (int i = 0; i < 100 && read_file(record).empty(); ++i) ::usleep(50'000);
  EXPECT_EQ(read_file(record), box.root() + "/" + id + "/index.html");
}
