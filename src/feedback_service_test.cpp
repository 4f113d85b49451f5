#include "feedback_service.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>

#include "testing/local_services.h"

namespace pelmar {
namespace {

namespace fs = std::filesystem;
using testing::LocalServices;

// Builds a report whose four top-level keys pass the check, so a test varies only the note. A
// non-null `extra` adds one more top-level key with the value 1, which makes the report invalid
// when the key is not a permitted one.
std::string report_text(const std::string& note, const char* extra = nullptr) {
  nlohmann::ordered_json j = {{"appVersion", "0.1.0"},
                              {"os", "Linux 6.1.0"},
                              {"note", note},
                              {"context", {{"origin", "help"}, {"course", nullptr}}}};
  if (extra) j[extra] = 1;
  return j.dump();
}

TEST(ProblemReport, CheckGivesTheFirstRefusalInOrder) {
  std::string note5000(5000, 'n');
  std::string astral5000;
  // One character outside the basic plane takes 4 bytes in UTF-8 and two UTF-16 units. 5,000 of
  // them are 20,000 bytes, so accepting this text shows that the note limit counts characters, not
  // bytes or units.
  for (int i = 0; i < 5000; ++i) astral5000 += "\xF0\x9F\x98\x80";
  struct Case {
    std::string text;
    const char* message;  // nullptr: accepted
  };
  // Order matters where a text breaks two rules: 49,153 opening braces are also bad JSON, yet the
  // size message wins, so size is checked before parsing. The note length is taken after trimming,
  // since a space, 5,000 letters and " \n" pass although they make 5,003 characters. Trimming also
  // covers the wide space U+3000, so a note of only such blanks counts as empty. A missing context
  // is accepted, but one that is not an object is refused.
  std::vector<Case> cases = {
      {report_text("  It crashes \n"), nullptr},
      {report_text(" " + note5000 + " \n"), nullptr},
      {report_text(astral5000), nullptr},
      {R"({"note":"no context"})", nullptr},
      {std::string(49'153, '{'), "The report is too long."},
      {"not json", "The report is not valid."},
      {"[1,2]", "The report is not valid."},
      {report_text("x", "screenshot"), "The report is not valid."},
      {R"({"note":"x","context":"slide 2"})", "The report is not valid."},
      {report_text(" \n \u3000 "), "Describe what is wrong before sending."},
      {R"({"note":5})", "Describe what is wrong before sending."},
      {R"({"os":"Linux"})", "Describe what is wrong before sending."},
      {report_text(note5000 + "n"), "The note is longer than 5,000 characters."},
      {report_text(astral5000 + "\xF0\x9F\x98\x80"), "The note is longer than 5,000 characters."},
  };
  for (const auto& c : cases) {
    auto r = check_problem_report(c.text);
    if (!c.message) {
      // The streamed message is evaluated only when the expectation fails, so error() is not read
      // from a result that holds a value.
      EXPECT_TRUE(r.has_value()) << c.text.substr(0, 60) << " " << r.error().message;
      continue;
    }
    // ASSERT leaves the test on failure, which keeps the error() calls below from reading a result
    // that holds a report.
    ASSERT_FALSE(r.has_value()) << c.text.substr(0, 60);
    EXPECT_EQ(r.error().code, "INVALID_INPUT");
    EXPECT_EQ(r.error().message, c.message) << c.text.substr(0, 60);
  }
  // The size bound counts bytes: 49,152 passes, whatever the padding.
  std::string at_limit = R"({"note":"x")" + std::string(49'152 - 12, ' ') + "}";
  // The opening part is 11 bytes and the closing brace 1, so 49,140 spaces in between give exactly
  // 49,152.
  ASSERT_EQ(at_limit.size(), 49'152u);
  EXPECT_TRUE(check_problem_report(at_limit).has_value());
  // A trailing space leaves the JSON valid, so at 49,153 bytes only the size rule can refuse it.
  EXPECT_EQ(check_problem_report(at_limit + " ").error().message, "The report is too long.");
  // The note is kept as sent.
  EXPECT_EQ((*check_problem_report(report_text("  a note \n")))["note"], "  a note \n");
}

// Owns a fresh directory under /tmp for the life of the object and removes it with its contents at
// the end, so tests cannot see each other's files.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the chosen name over the six X's, so this has to be a writable array and not
    // a pointer to a literal.
    char tmpl[] = "/tmp/pelmar-feedback-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() {
    // The overload with an error code does not report a failed removal by throwing; an exception
    // leaving a destructor would end the whole test program.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string file(const std::string& name, std::uint64_t size) const {
    std::string p = path_ + "/" + name;
    // resize_file needs an existing file, so an empty one is created and closed first. An existing
    // file of that name is truncated, and the grown part reads as zero bytes.
    std::ofstream(p).close();
    fs::resize_file(p, size);  // sparse: no disk space for the big ones
    return p;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Covers the extension, the kind of file and the size. The extension is compared without regard to
// case and only the last one counts, so "course.story.txt" is refused. A link is refused even
// though it points at an acceptable file, and a directory is refused despite its name. The size
// limit is inclusive: 200 * 1024 * 1024 = 209,715,200 bytes pass and one more byte does not.
TEST(CourseFile, CheckAcceptsTheFourKindsAndRefusesTheRest) {
  TempDir dir;
  // Created before the link below, so that the link has a real, acceptable target and is refused
  // for being a link and not for being broken.
  std::string ok = dir.file("Course.STORY", 10);
  fs::create_symlink(ok, dir.path() + "/link.story");
  fs::create_directory(dir.path() + "/x.story");
  struct Case {
    std::string path;
    const char* message;
  };
  std::vector<Case> cases = {
      {ok, nullptr},
      {dir.file("a.cptx", 1), nullptr},
      {dir.file("a.cpt", 209'715'200), nullptr},
      {dir.file("a.Zip", 3), nullptr},
      {dir.file("course.story.txt", 3), "Choose a .story, .cptx, .cpt or .zip course file."},
      {dir.file("course", 3), "Choose a .story, .cptx, .cpt or .zip course file."},
      {dir.path() + "/gone.story", "That file could not be read."},
      {dir.path() + "/link.story", "That is not a file that can be attached."},
      {dir.path() + "/x.story", "That is not a file that can be attached."},
      {dir.file("empty.cpt", 0), "That file is empty."},
      {dir.file("big.zip", 209'715'201),
       "That file is larger than 200 MB, so it cannot be attached."},
  };
  for (const auto& c : cases) {
    auto r = check_course_file(c.path);
    if (!c.message) {
      ASSERT_TRUE(r.has_value()) << c.path << " " << r.error().message;
      EXPECT_EQ(r->bytes, fs::file_size(c.path));
      continue;
    }
    ASSERT_FALSE(r.has_value()) << c.path;
    EXPECT_EQ(r.error().code, "INVALID_INPUT");
    EXPECT_EQ(r.error().message, c.message) << c.path;
  }
  // The check ignores case, but the name it returns keeps the case of the file on disk.
  EXPECT_EQ(check_course_file(ok)->name, "Course.STORY");
}

// The shown name is the last path component after filtering. Leading dots and outer spaces go, and
// a character outside the permitted set becomes one underscore, so the two bytes of "ü" give a
// single "_". A name with nothing left, or one that is not valid UTF-8, falls back to
// "course-file".
TEST(CourseFile, DisplayNameIsFilteredAndNeverEmpty) {
  // 196 letters and ".zip" make 200 characters. The cut at 160 falls inside the letters, so the
  // shown name loses its extension.
  std::string long_name = std::string(196, 'a') + ".zip";
  struct Case {
    std::string path;
    std::string shown;
  };
  std::vector<Case> cases = {
      {"/x/.hidden.story", "hidden.story"},
      {"/x/. . ..", "course-file"},
      {"/x/bad\xFF\xFEname.story", "course-file"},
      {"/x/Kurs für Ärzte (2).story", "Kurs f_r _rzte (2).story"},
      {"/x/" + long_name, std::string(160, 'a')},
      {"/x/  spaced.cpt  ", "spaced.cpt"},
  };
  for (const auto& c : cases) EXPECT_EQ(course_file_display_name(c.path), c.shown) << c.path;
}

struct ZipEntry {
  std::string name;
  std::string data;
  std::uint16_t method;
  time_t mtime;
};
// Opens the archive straight from memory. The source neither copies nor frees the buffer (the 0
// argument), so `bytes` must stay alive until zip_close. An archive that does not open, or fails
// the consistency check, gives an empty list, which the callers' checks on the entry count then
// catch.
std::vector<ZipEntry> read_zip(const Bytes& bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  std::vector<ZipEntry> out;
  if (!za) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(za, i, 0, &st);
    // st.size is the uncompressed size, so one read into a string of this length takes the whole
    // entry.
    std::string data(st.size, '\0');
    zip_file_t* f = zip_fopen_index(za, i, 0);
    zip_fread(f, data.data(), st.size);
    zip_fclose(f);
    out.push_back({st.name, data, st.comp_method, st.mtime});
  }
  zip_close(za);
  return out;
}

// Gives local midnight on 1 January 1980, the earliest date a DOS timestamp can hold. tm_year
// counts from 1900, the zeroed tm_mon means January, and tm_isdst = -1 leaves the question of
// summer time to mktime.
time_t dos_1980() {
  struct tm t {};
  t.tm_year = 80;
  t.tm_mday = 1;
  t.tm_isdst = -1;
  return mktime(&t);  // libzip reads DOS times as local time
}

TEST(SavedReport, ZipHoldsSortedJsonThenThePictureDeflatedAndDated1980) {
  // The input keys are out of order at both levels: "os" comes first, "z" before "a" and "y"
  // before "b". The expected text therefore shows that sorting reaches nested objects and that the
  // blanks and newline of the note survive.
  auto report = check_problem_report(
      R"({"os":"Linux","note":"  keep me \n","context":{"z":1,"a":{"y":2,"b":3}},"appVersion":"0.1.0"})");
  ASSERT_TRUE(report.has_value());
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 1, 2, 3};
  auto zip = write_problem_report_zip(*report, std::span<const std::uint8_t>(png));
  ASSERT_TRUE(zip.has_value());
  auto entries = read_zip(*zip);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "report.json");
  EXPECT_EQ(entries[0].data,
            "{\n  \"appVersion\": \"0.1.0\",\n  \"context\": {\n    \"a\": {\n      \"b\": 3,\n"
            "      \"y\": 2\n    },\n    \"z\": 1\n  },\n  \"note\": \"  keep me \\n\",\n"
            "  \"os\": \"Linux\"\n}");
  EXPECT_EQ(entries[1].name, "screenshot.png");
  EXPECT_EQ(entries[1].data, std::string(png.begin(), png.end()));
  // A fixed method and date keep the entries independent of the moment of saving.
  for (const auto& e : entries) {
    EXPECT_EQ(e.method, ZIP_CM_DEFLATE) << e.name;
    EXPECT_EQ(e.mtime, dos_1980()) << e.name;
  }
  // Without a picture there is no empty second entry; the archive holds the report alone.
  auto alone = read_zip(*write_problem_report_zip(*report, std::nullopt));
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_EQ(alone[0].name, "report.json");
}

// The second value of the pair says whether the name differs from the one given. Only a dot inside
// the last component starts an extension: "/d.x/report" gets ".zip" appended, and in "/d/.zip" the
// leading dot belongs to the name, so the result is ".zip.zip". An upper-case ".ZIP" already
// counts and is left as it is.
TEST(SavedReport, ZipExtensionIsAddedOrPutInPlace) {
  EXPECT_EQ(with_zip_extension("/d/report"), std::make_pair(std::string("/d/report.zip"), true));
  EXPECT_EQ(with_zip_extension("/d/notes.txt"), std::make_pair(std::string("/d/notes.zip"), true));
  EXPECT_EQ(with_zip_extension("/d/R.ZIP"), std::make_pair(std::string("/d/R.ZIP"), false));
  EXPECT_EQ(with_zip_extension("/d.x/report"),
            std::make_pair(std::string("/d.x/report.zip"), true));
  EXPECT_EQ(with_zip_extension("/d/.zip"), std::make_pair(std::string("/d/.zip.zip"), true));
}

// "fb_" and 32 hex digits, in mixed case on purpose because both cases are accepted.
const std::string kId = "fb_0123456789abcdef0123456789ABCDEF";
// Exactly 64 characters; the table below refuses a token of 63.
const std::string kToken(64, 'a');

// A reply counts as a success only with status 200, a boolean true in "ok", a well-formed report
// id and a known status. So 201 with an otherwise good body is a failure, as is "ok":"true" in
// quotes, an id with 31 digits or the status "later". A failure keeps the service's code only if
// it has the right form: "Bad_input" is dropped for its lower-case letters, 64 letters are kept
// and 65 are not.
TEST(FeedbackReplies, ParseTable) {
  using K = FeedbackReply::Kind;
  // The course file address is the number 5. That makes only this one address absent; the reply as
  // a whole still asks for uploads.
  std::string awaiting =
      R"({"ok":true,"reportId":")" + kId + R"(","status":"awaiting_uploads","completeToken":")" +
      kToken + R"(","uploads":{"screenshot":{"url":"https://a/s"},"courseFile":{"url":5}}})";
  struct Case {
    int status;
    std::string body;
    K kind;
    std::optional<std::string> code;
  };
  std::vector<Case> cases = {
      {200, R"({"ok":true,"reportId":")" + kId + R"(","status":"received"})", K::received, {}},
      {200, awaiting, K::awaiting_uploads, {}},
      {201, R"({"ok":true,"reportId":")" + kId + R"(","status":"received"})", K::failure, {}},
      {200, R"({"reportId":")" + kId + R"(","status":"received"})", K::failure, {}},
      {200, R"({"ok":"true","reportId":")" + kId + R"(","status":"received"})", K::failure, {}},
      {200,
       R"({"ok":true,"reportId":"fb_0123456789abcdef0123456789abcde","status":"received"})",
       K::failure,
       {}},
      {200,
       R"({"ok":true,"reportId":")" + kId + R"(","status":"awaiting_uploads","completeToken":")" +
           std::string(63, 'a') + "\"}",
       K::failure,
       {}},
      {200, R"({"ok":true,"reportId":")" + kId + R"(","status":"later"})", K::failure, {}},
      {429, R"({"code":"RATE_LIMITED"})", K::failure, "RATE_LIMITED"},
      {400, R"({"code":"Bad_input"})", K::failure, {}},
      {400, R"({"code":")" + std::string(65, 'A') + "\"}", K::failure, {}},
      {400, R"({"code":")" + std::string(64, 'A') + "\"}", K::failure, std::string(64, 'A')},
      {503, "<html>", K::failure, {}},
  };
  for (const auto& c : cases) {
    auto r = parse_feedback_reply(c.status, c.body);
    EXPECT_EQ(r.kind, c.kind) << c.body;
    EXPECT_EQ(r.code, c.code) << c.body;
    // The HTTP status is carried over for failures too, so that a caller can report it.
    EXPECT_EQ(r.status, c.status);
  }
  auto a = parse_feedback_reply(200, awaiting);
  EXPECT_EQ(a.report_id, kId);
  EXPECT_EQ(a.screenshot_url, "https://a/s");
  EXPECT_EQ(a.course_file_url, std::nullopt);
}

// An upload address must use https on the host of the service base, with no other port, no user
// name and no fragment, and must lie under the given prefix. The object name after the prefix may
// not be empty or contain an escape, "..", an empty segment or a backslash. The query needs a
// parameter named exactly "token" with a value, though others may come before it.
TEST(FeedbackReplies, UploadAddressTable) {
  // Only the host of the base matters for uploads: the accepted addresses are under /storage/v1,
  // not under this path.
  ServiceAddress base{"feedback.pelmar.test", "/functions/v1"};
  const std::string p =
      "https://feedback.pelmar.test/storage/v1/object/upload/sign/dm-feedback-screenshots/";
  struct Case {
    std::string url;
    bool ok;
  };
  std::vector<Case> cases = {
      {p + "fb_1.png?token=abc", true},
      {p + "fb_1.png?x=1&token=abc", true},
      {"https://other.pelmar.test/storage/v1/object/upload/sign/dm-feedback-screenshots/a?token=t",
       false},
      {"https://feedback.pelmar.test:8443/storage/v1/object/upload/sign/dm-feedback-screenshots/"
       "a?token=t",
       false},
      {"http://feedback.pelmar.test/storage/v1/object/upload/sign/dm-feedback-screenshots/"
       "a?token=t",
       false},
      {p + "fb_1.png", false},
      {p + "fb_1.png?token=", false},
      {p + "fb_1.png?tokens=abc", false},
      {p + "?token=abc", false},
      {p + "a%2Eb?token=abc", false},
      {p + "a/../b?token=abc", false},
      {p + "a//b?token=abc", false},
      {p + "a\\b?token=abc", false},
      {p + "a?token=abc#frag", false},
      {"https://u:pw@feedback.pelmar.test/storage/v1/object/upload/sign/dm-feedback-screenshots/"
       "a?token=t",
       false},
      {"https://feedback.pelmar.test/storage/v1/object/upload/sign/dm-feedback-course-files/"
       "a?token=t",
       false},
      {"not a url", false},
  };
  for (const auto& c : cases) {
    auto r = check_upload_url(c.url, base, kScreenshotPrefix);
    EXPECT_EQ(r.has_value(), c.ok) << c.url;
    if (!r) {
      EXPECT_EQ(r.error().code, "INVALID_RESPONSE");
      EXPECT_EQ(r.error().message, "The service sent an upload address this app does not use.");
    }
  }
  // The path keeps the query unchanged, since the token in it has to reach the service with the
  // upload.
  EXPECT_EQ(check_upload_url(p + "fb_1.png?x=1&token=abc", base, kScreenshotPrefix)->path,
            "/storage/v1/object/upload/sign/dm-feedback-screenshots/fb_1.png?x=1&token=abc");
}

// A detail that does not have the expected form is replaced or left out, not passed on. 2026-02-30
// is no calendar day and "1.2" lacks a third number, so both read "Not recorded"; a system version
// of five numbers is dropped and only the system name stays.
TEST(FeedbackDraft, BuildDetailsAndLink) {
  BuildDetails d{"0.1.0", "2026-02-28", "Linux", "6.1.0"};
  EXPECT_EQ(feedback_draft_body(d),
            "Your notes:\n\n\nAbout this build\nProduct: Pelmar\nVersion: 0.1.0\n"
            "Build date (UTC): 2026-02-28\nOperating system: Linux 6.1.0");
  d = {"0.1.0-beta.2", "2026-02-30", "Linux", std::nullopt};
  EXPECT_EQ(build_details_text(d),
            "Product: Pelmar\nVersion: 0.1.0-beta.2\nBuild date (UTC): Not recorded\n"
            "Operating system: Linux");
  // 2024 is a leap year, so 29 February is accepted here, while the same day in 2023 is refused
  // below.
  d = {"1.2", "2024-02-29", "Linux", "1.2.3.4.5"};
  EXPECT_EQ(build_details_text(d),
            "Product: Pelmar\nVersion: Not recorded\nBuild date (UTC): 2024-02-29\n"
            "Operating system: Linux");
  EXPECT_FALSE(is_real_calendar_date("2023-02-29"));
  EXPECT_FALSE(is_real_calendar_date("2026-13-01"));
  // The program itself records the day it was built.
  EXPECT_TRUE(is_real_calendar_date(default_feedback_desktop().build_date));
  // Spaces become %20 and a newline %0A. The "&" must be escaped as well, or the mail program
  // would take the rest of the body for another header field.
  EXPECT_EQ(mailto_link("a@b.c", "Line 1\nx y&z"),
            "mailto:a@b.c?subject=Early%20access%20feedback&body=Line%201%0Ax%20y%26z");
  // Keeps the three leading numbers and drops the distribution's suffix. With only two numbers
  // there is no result.
  EXPECT_EQ(kernel_version_numbers("6.1.0-18-amd64"), "6.1.0");
  EXPECT_EQ(kernel_version_numbers("5.15"), std::nullopt);
  EXPECT_EQ(kernel_version_numbers("x"), std::nullopt);
  // The length limit covers the whole address: 249 letters and the 5 characters of "@b.io" make
  // 254 and pass, while 250 letters make 255 and do not. The domain needs a dot, and the reserved
  // ending ".invalid" is refused in either case.
  for (auto [address, ok] :
       std::vector<std::pair<std::string, bool>>{{"feedback@pelmar.example", true},
                                                 {"a+b_c-d.e@x.io", true},
                                                 {"a@b@c.io", false},
                                                 {"a b@c.io", false},
                                                 {std::string(250, 'a') + "@b.io", false},
                                                 {std::string(249, 'a') + "@b.io", true},
                                                 {"a@localhost", false},
                                                 {"a@pelmar.INVALID", false}}) {
    EXPECT_EQ(is_usable_feedback_address(address), ok) << address;
  }
  // A value that is not a string and a configuration that is not an object both count as no
  // address, without an exception.
  EXPECT_EQ(configured_feedback_address(R"({"FEEDBACK_ADDRESS":"a@b.c"})"), "a@b.c");
  EXPECT_EQ(configured_feedback_address(R"({"FEEDBACK_ADDRESS":5})"), std::nullopt);
  EXPECT_EQ(configured_feedback_address("[]"), std::nullopt);
}

// Gives `size` bytes that begin with the 8-byte PNG signature; the rest is filler and not a real
// picture. `size` must be at least 8, because the signature is copied without a check.
Bytes png_of(std::size_t size) {
  Bytes b(size, 7);
  const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::copy(sig, sig + 8, b.begin());
  return b;
}

std::string sha256_hex(const Bytes& b) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(b.data(), b.size(), d);
  char hex[65];
  // The limit of 3 leaves room for two digits and the terminator. Each round overwrites the
  // terminator of the one before, so after 32 rounds the text is 64 digits long and ends in
  // hex[64].
  for (int i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
  return hex;
}

// The commands through the same registration as the program's, with stand-ins for the person
// at the dialogs, for the window's capture and for the mail program.
class FeedbackCommands : public ::testing::Test {
 protected:
  // Request records and routes live in one LocalServices object shared by the tests, so they are
  // reset before the commands are registered.
  void SetUp() override {
    ASSERT_TRUE(LocalServices::get().running());
    LocalServices::get().route();
    LocalServices::get().forget_requests();
    shell::AppContext context;
    context.identifier = "com.example.feedback";
    // The app and the fixture hold the same state object. Tests can therefore fill a slot without
    // a command and see what a command left in it.
    state_ = std::make_shared<FeedbackState>();
    app_ = std::move(*shell::AppBuilder().manage(state_).build(context, true));
    FeedbackDesktop desktop;
    // The callbacks read the fixture's fields when they are called, so a test changes the answer
    // between two commands by assigning capture_ or chosen_.
    desktop.capture = [this](shell::App&, CaptureDone done) {
      if (capture_) done(*capture_);  // none: the webview never answers
      return true;
    };
    // Records the request and answers before returning, with no wait for another thread.
    desktop.dialog = [this](shell::App&, const shell::FileDialogRequest& r, DialogDone done) {
      dialogs_.push_back(r);
      done(chosen_);
      return true;
    };
    // Keeps the link and opens no mail program, so the draft test can count and compare what would
    // have been opened.
    desktop.open_url = [this](const std::string& url) -> std::expected<void, std::string> {
      opened_.push_back(url);
      return {};
    };
    desktop.system_version = [] { return std::optional<std::string>("6.1.0"); };
    desktop.address_config = R"({"FEEDBACK_ADDRESS":"feedback@pelmar.example"})";
    // build_date stays empty, which is why the draft test expects "Not recorded". capture_wait
    // keeps its default of ten seconds.
    desktop.version = "0.1.0";
    // Kept for tests that register a second table with other settings. The copied callbacks still
    // refer to this fixture, so their calls land in the same lists.
    desktop_ = desktop;
    register_feedback_commands(table_, {"", "", "https://feedback.pelmar.test/functions/v1"},
                               desktop);
  }
  // Runs even when an assertion ended the test early, so a canned reply or a changed route does
  // not reach the next test.
  void TearDown() override {
    LocalServices::get().unsteer("/feedback/create");
    LocalServices::get().unsteer("/feedback/complete");
    LocalServices::get().unsteer("/upload/dm-feedback-screenshots");
    testing::g_service_route = {};
  }
  TestAnswer call(const std::string& name, Json args = Json::object(),
                  const std::string& window = "main") {
    return dispatch_for_test(*app_, table_, name, std::move(args), window);
  }
  TestAnswer send(bool screenshot, bool course_file) {
    return call("feedback_send", {{"report", report_text(" It froze ")},
                                  {"includeScreenshot", screenshot},
                                  {"includeCourseFile", course_file}});
  }
  // Picks the recorded requests whose path begins with `prefix`, in the order they arrived.
  std::vector<nlohmann::json> requests_to(const std::string& prefix) {
    std::vector<nlohmann::json> out;
    for (auto& r : LocalServices::get().requests()) {
      if (r["path"].get<std::string>().starts_with(prefix)) out.push_back(r);
    }
    return out;
  }
  std::unique_ptr<shell::App> app_;
  std::shared_ptr<FeedbackState> state_;
  CommandTable table_;
  FeedbackDesktop desktop_;
  // The outer optional tells whether the capture answers at all; the inner value is the picture or
  // the capture's own error.
  std::optional<std::expected<Bytes, std::string>> capture_;
  // What the person picks in the next dialog; empty means the dialog was cancelled.
  std::optional<std::string> chosen_;
  std::vector<shell::FileDialogRequest> dialogs_;
  std::vector<std::string> opened_;
  TempDir dir_;
};

TEST_F(FeedbackCommands, ScreenshotIsKeptUpTo5MBAndAFailedCaptureEmptiesTheSlot) {
  // Exactly the limit, which is still accepted; the case with one byte more comes further down.
  capture_ = png_of(kMaxScreenshotBytes);
  auto a = call("feedback_capture_screenshot");
  ASSERT_EQ(a.status, 200) << a.json.dump();
  EXPECT_EQ(a.bytes.size(), kMaxScreenshotBytes);
  ASSERT_TRUE(state_->screenshot());
  EXPECT_EQ(state_->screenshot()->size(), kMaxScreenshotBytes);

  // Another window's call is refused before the slot is touched.
  auto other = call("feedback_capture_screenshot", Json::object(), "preview");
  EXPECT_EQ(other.json["message"], "Service calls run only from the main editor window.");
  EXPECT_TRUE(state_->screenshot());

  capture_ = png_of(kMaxScreenshotBytes + 1);
  a = call("feedback_capture_screenshot");
  EXPECT_EQ(a.json["code"], "INVALID_INPUT");
  EXPECT_EQ(a.json["message"], "The screenshot is larger than 5 MB, so it is left out.");
  // The earlier good picture is gone too. Keeping it would let a later send attach a picture the
  // author was just told is left out.
  EXPECT_FALSE(state_->screenshot());

  // The nine bytes arrive as a successful capture but lack the PNG signature; the second case is a
  // capture that reports failure. Both end in the same message.
  for (auto bad : {std::expected<Bytes, std::string>(Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}),
                   std::expected<Bytes, std::string>(std::unexpected("failed"))}) {
    // Fills the slot again in each round, otherwise the check that it was emptied would pass
    // without proving anything.
    capture_ = png_of(100);
    ASSERT_EQ(call("feedback_capture_screenshot").status, 200);
    capture_ = bad;
    a = call("feedback_capture_screenshot");
    EXPECT_EQ(a.json["code"], "INVALID_RESPONSE");
    EXPECT_EQ(a.json["message"], "The screenshot could not be taken.");
    EXPECT_FALSE(state_->screenshot());
  }
}

TEST_F(FeedbackCommands, CaptureThatNeverCompletesTimesOutAfterTenSeconds) {
  // With no answer set, the callback returns true but never calls `done`, so only the command's
  // own time limit can end the call. This test really waits the ten seconds.
  capture_ = std::nullopt;
  auto started = std::chrono::steady_clock::now();
  auto a = call("feedback_capture_screenshot");
  auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(a.json["message"], "The screenshot could not be taken.");
  EXPECT_GE(waited, std::chrono::seconds(10));
}

TEST_F(FeedbackCommands, CourseFileChoiceKeepsTheEarlierFileOnCancelOrRefusal) {
  std::string good = dir_.file("Lesson.story", 42);
  chosen_ = good;
  auto a = call("feedback_choose_course_file");
  ASSERT_EQ(a.status, 200) << a.json.dump();
  EXPECT_EQ(a.json, Json::parse(R"({"name":"Lesson.story","bytes":42})"));
  ASSERT_EQ(dialogs_.size(), 1u);
  EXPECT_EQ(dialogs_[0].title, "Choose the original course file");
  EXPECT_EQ(dialogs_[0].filter_name, "Storyline or Captivate course");
  // A cancelled dialog is no error: the command answers null. The refused file after it does give
  // an error, and the check at the end shows that neither touched the stored path.
  chosen_ = std::nullopt;
  EXPECT_TRUE(call("feedback_choose_course_file").json.is_null());
  chosen_ = dir_.file("empty.cpt", 0);
  EXPECT_EQ(call("feedback_choose_course_file").json["message"], "That file is empty.");
  EXPECT_EQ(state_->course_file(), good);

  // Clearing the course file must leave the screenshot alone, while discarding empties both slots.
  state_->set_screenshot(png_of(20));
  call("feedback_clear_course_file");
  EXPECT_FALSE(state_->course_file());
  EXPECT_TRUE(state_->screenshot());
  state_->set_course_file(good);
  call("feedback_discard");
  EXPECT_FALSE(state_->course_file());
  EXPECT_FALSE(state_->screenshot());
}

TEST_F(FeedbackCommands, SaveNeverReplacesAFileUnderAChangedName) {
  state_->set_screenshot(png_of(30));
  std::string report = report_text(" keep ");
  // Sets the dialog's answer and then saves the same report, so the calls differ only in the
  // chosen path and in whether the picture goes in.
  auto save = [&](const std::string& chosen, bool shot) {
    chosen_ = chosen;
    return call("feedback_save_report", {{"report", report}, {"includeScreenshot", shot}});
  };
  auto a = save(dir_.path() + "/notes.txt", true);
  ASSERT_EQ(a.status, 200) << a.json.dump();
  // The page gets the final file name only, without the directory.
  EXPECT_EQ(a.json, "notes.zip");
  EXPECT_EQ(dialogs_.back().title, "Save problem report");
  EXPECT_EQ(dialogs_.back().proposed_name, "pelmar-problem-report.zip");
  std::ifstream in(dir_.path() + "/notes.zip", std::ios::binary);
  Bytes saved((std::istreambuf_iterator<char>(in)), {});
  auto entries = read_zip(saved);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(entries[0].data)["note"], " keep ");

  // "notes.zip" now exists and was never confirmed under that name.
  a = save(dir_.path() + "/notes.txt", false);
  EXPECT_EQ(a.json["message"], "The report could not be saved there.");
  EXPECT_EQ(read_zip(saved).size(), 2u);
  // Reads the file again from disk and compares it byte for byte, since an error message alone
  // would not show that the old contents survived.
  std::ifstream again(dir_.path() + "/notes.zip", std::ios::binary);
  EXPECT_EQ(Bytes((std::istreambuf_iterator<char>(again)), {}), saved);
  // The confirmed name itself is replaced.
  a = save(dir_.path() + "/notes.zip", false);
  EXPECT_EQ(a.json, "notes.zip");
  std::ifstream replaced(dir_.path() + "/notes.zip", std::ios::binary);
  EXPECT_EQ(read_zip(Bytes((std::istreambuf_iterator<char>(replaced)), {})).size(), 1u);

  EXPECT_EQ(save(dir_.path() + "/Report", false).json, "Report.zip");
  EXPECT_EQ(save(dir_.path() + "/R.ZIP", false).json, "R.ZIP");
  // A missing directory is not created; the save fails with the general message.
  EXPECT_EQ(save(dir_.path() + "/missing/r.zip", false).json["message"],
            "The report could not be saved there.");
  std::size_t shown = dialogs_.size();
  chosen_ = dir_.path() + "/x.zip";
  EXPECT_EQ(
      call("feedback_save_report", {{"report", "{}"}, {"includeScreenshot", true}}).json["message"],
      "Describe what is wrong before sending.");
  EXPECT_EQ(dialogs_.size(), shown);  // refused before any dialog
  // An empty path is a choice that cannot be written and gives an error, unlike the cancelled
  // dialog below, which gives null.
  EXPECT_EQ(save("", false).json["message"], "The report could not be saved there.");
  chosen_ = std::nullopt;
  EXPECT_TRUE(call("feedback_save_report", {{"report", report}, {"includeScreenshot", false}})
                  .json.is_null());
}

TEST_F(FeedbackCommands, SendReceivedUploadsNothing) {
  state_->set_screenshot(png_of(64));
  // The status "received" means that the service wants no files, so the send ends here even though
  // a screenshot was asked for and is present.
  LocalServices::get().steer(
      "/feedback/create", 200,
      R"({"ok":true,"reportId":"fb_0123456789ABCDEF0123456789abcdef","status":"received"})");
  auto a = send(true, false);
  ASSERT_EQ(a.status, 200) << a.json.dump();
  // Compares the whole text, which fixes the field order and that absent values appear as null.
  // The screenshot counts as not sent because no upload took place.
  EXPECT_EQ(
      a.json.dump(),
      R"({"status":200,"code":null,"reportId":"fb_0123456789ABCDEF0123456789abcdef","screenshotSent":false,"courseFileSent":false})");
  auto got = LocalServices::get().requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["method"], "POST");
  EXPECT_EQ(got[0]["path"], "/functions/v1/feedback");
  auto body = nlohmann::json::parse(got[0]["body"].get<std::string>());
  EXPECT_EQ(body["action"], "create");
  // The create request announces only the size of the picture; the bytes themselves go in a
  // separate upload.
  EXPECT_EQ(body["screenshot"], nlohmann::json({{"bytes", 64}}));
  EXPECT_TRUE(body["courseFile"].is_null());
  EXPECT_EQ(body["note"], " It froze ");
  // Compact, keys in byte order.
  EXPECT_TRUE(got[0]["body"].get<std::string>().starts_with(R"({"action":"create","appVersion")"));
}

TEST_F(FeedbackCommands, SendWithBothUploadsThenCompletes) {
  Bytes png = png_of(300'000);
  state_->set_screenshot(png);
  std::string course = dir_.path() + "/Safety.cptx";
  // An odd length is not a multiple of an even block size, so a file read in such blocks ends with
  // a short one.
  Bytes course_bytes(1'000'003);
  for (std::size_t i = 0; i < course_bytes.size(); ++i)
    course_bytes[i] = static_cast<std::uint8_t>(i * 31);
  // The temporary stream is destroyed at the end of this statement, so the file is flushed and
  // closed before the send reads it.
  std::ofstream(course, std::ios::binary)
      .write(reinterpret_cast<const char*>(course_bytes.data()), course_bytes.size());
  state_->set_course_file(course);
  auto a = send(true, true);
  ASSERT_EQ(a.status, 200) << a.json.dump();
  EXPECT_EQ(a.json["status"], 200);
  EXPECT_TRUE(a.json["reportId"].get<std::string>().starts_with("fb_"));
  EXPECT_EQ(a.json["screenshotSent"], true);
  EXPECT_EQ(a.json["courseFileSent"], true);
  auto got = LocalServices::get().requests();
  // The order is fixed: create, the screenshot, the course file, complete. The indexes below rely
  // on it.
  ASSERT_EQ(got.size(), 4u);
  auto create = nlohmann::json::parse(got[0]["body"].get<std::string>());
  EXPECT_EQ(create["courseFile"], nlohmann::json({{"bytes", 1'000'003}, {"name", "Safety.cptx"}}));
  EXPECT_EQ(got[1]["method"], "PUT");
  EXPECT_EQ(got[1]["type"], "image/png");
  EXPECT_EQ(got[1]["sha256"], sha256_hex(png));
  EXPECT_TRUE(got[1]["path"].get<std::string>().ends_with("?token=t1"));
  EXPECT_EQ(got[2]["type"], "application/octet-stream");
  EXPECT_EQ(got[2]["sha256"], sha256_hex(course_bytes));
  auto complete = got[3]["body"].get<std::string>();
  // The token is taken from the request itself, so this comparison fixes the compact form, the key
  // order and the report id.
  EXPECT_EQ(complete, R"({"action":"complete","completeToken":")" +
                          nlohmann::json::parse(complete)["completeToken"].get<std::string>() +
                          R"(","reportId":")" + a.json["reportId"].get<std::string>() + "\"}");
}

TEST_F(FeedbackCommands, SendOutcomesOfAFailingServiceOrFile) {
  std::string course = dir_.file("c.story", 100);
  state_->set_screenshot(png_of(64));
  state_->set_course_file(course);

  // A refused screenshot upload: the report still completes, the course file arrives.
  LocalServices::get().steer("/upload/dm-feedback-screenshots", 403, "denied");
  auto a = send(true, true);
  EXPECT_EQ(a.json["screenshotSent"], false);
  EXPECT_EQ(a.json["courseFileSent"], true);
  EXPECT_EQ(a.json["status"], 200);
  LocalServices::get().unsteer("/upload/dm-feedback-screenshots");

  // Both uploads go through here, but completion is not confirmed. The report id is still
  // returned, while both files are given as not sent.
  LocalServices::get().steer("/feedback/complete", 200, R"({"ok":false})");
  a = send(true, true);
  EXPECT_EQ(a.json["status"], 200);
  EXPECT_TRUE(a.json["reportId"].is_string());
  EXPECT_EQ(a.json["screenshotSent"], false);
  EXPECT_EQ(a.json["courseFileSent"], false);
  LocalServices::get().unsteer("/feedback/complete");

  // A refusal by the service is an ordinary result with its status and code, not an error of the
  // command.
  LocalServices::get().steer("/feedback/create", 429, R"({"code":"RATE_LIMITED"})");
  a = send(false, false);
  EXPECT_EQ(
      a.json.dump(),
      R"({"status":429,"code":"RATE_LIMITED","reportId":null,"screenshotSent":false,"courseFileSent":false})");
  LocalServices::get().steer("/feedback/create", 201,
                             R"({"ok":true,"reportId":")" + kId + R"(","status":"received"})");
  EXPECT_TRUE(send(false, false).json["reportId"].is_null());

  // Addresses the service should never hand out end the command before any upload.
  LocalServices::get().steer(
      "/feedback/create", 200,
      R"({"ok":true,"reportId":")" + kId + R"(","status":"awaiting_uploads","completeToken":")" +
          kToken +
          R"(","uploads":{"screenshot":{"url":"https://feedback.pelmar.test/storage/v1/object/upload/sign/dm-feedback-screenshots/%2E%2E/x?token=t"}}})");
  // Forgets the earlier sends, so the check for /storage requests sees only what this one caused.
  LocalServices::get().forget_requests();
  a = send(true, false);
  EXPECT_EQ(a.json["message"], "The service sent an upload address this app does not use.");
  EXPECT_TRUE(requests_to("/storage").empty());

  // A reply of 65,536 bytes is refused for its size, and that message comes instead of one about
  // its contents.
  LocalServices::get().steer("/feedback/create", 200, std::string(65'536, ' '));
  EXPECT_EQ(send(false, false).json["message"], "The service sent a reply that is too large.");
  LocalServices::get().unsteer("/feedback/create");

  // The file went away after it was chosen: nothing is sent.
  LocalServices::get().forget_requests();
  // The slot still holds the path. The send looks at the file again before the create request, so
  // no report is announced with a file that cannot follow.
  fs::remove(course);
  a = send(false, true);
  EXPECT_EQ(a.json["message"], "That file could not be read.");
  EXPECT_TRUE(LocalServices::get().requests().empty());
  // An empty slot with the box ticked has its own message, which tells the author what to do, and
  // differs from the one for a file that has vanished.
  state_->set_course_file(std::nullopt);
  EXPECT_EQ(send(false, true).json["message"],
            "Choose the original course file, or untick the box.");
}

TEST_F(FeedbackCommands, SendToAServiceThatNeverAnswers) {
  // Sends the feedback host to a local service that gives no reply. With no HTTP status to pass
  // on, the command fails with its own code, unlike the 429 case, which returns a result.
  LocalServices::get().route({{"feedback.pelmar.test", "silent"}});
  auto a = send(false, false);
  EXPECT_EQ(a.json["code"], "TIMEOUT");
  EXPECT_EQ(a.json["message"], "The service did not respond in time.");
}

TEST_F(FeedbackCommands, SendWithoutAServiceBase) {
  // A second table on the same app, with the three bases empty. The report itself is acceptable,
  // so only the missing base can cause the refusal.
  CommandTable bare;
  register_feedback_commands(bare, {"", "", ""}, desktop_);
  auto a = dispatch_for_test(
      *app_, bare, "feedback_send",
      {{"report", report_text("x")}, {"includeScreenshot", false}, {"includeCourseFile", false}});
  EXPECT_EQ(a.json["code"], "UNCONFIGURED");
  EXPECT_EQ(a.json["message"], "Reporting a problem is not available in this build.");
  // Screenshots are reported as available even without a service, since taking one does not depend
  // on it.
  EXPECT_EQ(dispatch_for_test(*app_, bare, "feedback_service_info", Json::object()).json.dump(),
            R"({"configured":false,"screenshot":true})");
  EXPECT_EQ(call("feedback_service_info").json.dump(), R"({"configured":true,"screenshot":true})");
}

TEST_F(FeedbackCommands, DraftOpensOnlyForTheHostsOwnBody) {
  // Has to match, character for character, the text built from the fixture's desktop: version
  // 0.1.0, no build date and system version 6.1.0.
  std::string body =
      "Your notes:\n\n\nAbout this build\nProduct: Pelmar\nVersion: 0.1.0\n"
      "Build date (UTC): Not recorded\nOperating system: Linux 6.1.0";
  EXPECT_EQ(call("feedback_environment").json.dump(), R"({"name":"Linux","version":"6.1.0"})");
  // One newline too many is enough to refuse the draft, as is the missing first letter in the next
  // call. The draft commands answer errors with a plain string, not with an object holding code
  // and message.
  EXPECT_EQ(call("feedback_open_draft", {{"body", body + "\n"}}).json,
            "Build details changed. Close feedback and open it again before opening a draft.");
  EXPECT_EQ(call("feedback_open_draft", {{"body", body.substr(1)}}).json,
            "Build details changed. Close feedback and open it again before opening a draft.");
  EXPECT_TRUE(opened_.empty());
  EXPECT_EQ(call("feedback_open_draft", {{"body", body}}, "preview").json,
            "Feedback is available only in the main editor window.");
  EXPECT_EQ(call("feedback_environment", Json::object(), "preview").json,
            "Feedback is available only in the main editor window.");
  auto a = call("feedback_open_draft", {{"body", body}});
  ASSERT_EQ(a.status, 200) << a.json.dump();
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0], mailto_link("feedback@pelmar.example", body));

  // These addresses are present but unusable, which gives a different message from the
  // configuration further down that has no address entry.
  for (const char* config :
       {R"({"FEEDBACK_ADDRESS":"a@b@c.io"})", R"({"FEEDBACK_ADDRESS":"a@x.INVALID"})"}) {
    CommandTable t;
    FeedbackDesktop d = desktop_;
    d.address_config = config;
    // The bases are empty as well; opening a draft needs only the mail address and no service.
    register_feedback_commands(t, {}, d);
    EXPECT_EQ(
        dispatch_for_test(*app_, t, "feedback_open_draft", {{"body", body}}).json,
        "The feedback address has not been set for this build. Copy the build details instead.");
  }
  CommandTable t;
  FeedbackDesktop d = desktop_;
  d.address_config = "{}";
  register_feedback_commands(t, {}, d);
  EXPECT_EQ(dispatch_for_test(*app_, t, "feedback_open_draft", {{"body", body}}).json,
            "The feedback address is not configured.");
  // The other tables record into the same list, so one entry shows that none of the refused drafts
  // reached the mail program.
  EXPECT_EQ(opened_.size(), 1u);
}

}  // namespace
}  // namespace pelmar
