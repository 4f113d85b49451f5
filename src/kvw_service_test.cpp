/*
 * Checks the review service code from the inside out: first the plain functions that clean a key,
 * take an upload body apart, draw a form boundary and match request paths, then the readers that
 * produce the form's bytes, and last the registered commands, run against local services. The
 * command tests share one keyring object and one `LocalServices` for the whole process, so each
 * test puts the key into the state it needs before relying on it. The fixture empties the request
 * log before each test, which lets a test prove that a refusal sent nothing by finding the log
 * empty.
 */
#include "kvw_service.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "kvw_key_store.h"
#include "publish_package.h"
#include "testing/local_services.h"

namespace pelmar {
namespace {

using testing::LocalServices;
using testing::PrivateKeyring;

// Builds the body as `parse_upload_body` reads it: a four-byte metadata length, the metadata as
// JSON, then the package. The package has no length of its own and is whatever remains.
Bytes upload_body(const Json& meta, const Bytes& package) {
  std::string m = meta.dump();
  // The length goes highest byte first, and each cast keeps only the low eight bits. A 60-byte
  // JSON text gives 0, 0, 0, 60.
  Bytes out = {static_cast<std::uint8_t>(m.size() >> 24), static_cast<std::uint8_t>(m.size() >> 16),
               static_cast<std::uint8_t>(m.size() >> 8), static_cast<std::uint8_t>(m.size())};
  out.insert(out.end(), m.begin(), m.end());
  out.insert(out.end(), package.begin(), package.end());
  return out;
}

// Only the first four bytes matter to the zip check. What follows is no complete archive, so a
// stricter check that opens the package would make the accepting tests fail.
const Bytes kZip = {'P', 'K', 3, 4, 20, 0, 0, 0, 'z', 'i', 'p'};
// The defaults pass all the field checks, so a test that changes one argument knows which field
// caused the refusal.
Json meta(std::string title = "Safety basics", std::string id = "course-1",
          std::string file = "Safety.zip") {
  return {{"title", title}, {"externalId", id}, {"fileName", file}};
}

TEST(KvwKey, CheckApiKey) {
  EXPECT_EQ(*check_api_key("  abc-123 \t"), "abc-123");
  EXPECT_EQ(*check_api_key(std::string(2048, 'k')), std::string(2048, 'k'));
  // The last value is cut in two because a hex escape takes as many hex digits as follow, and "cd"
  // would be read into it. The bytes C2 85 are the control character U+0085 in UTF-8, so control
  // characters beyond ASCII are refused as well. The 2,049 characters are one more than
  // `kMaxKeyChars`.
  for (std::string bad :
       {std::string("   "), std::string(""), std::string("ab\ncd"), std::string("ab\x7f"),
        std::string(2049, 'k'), std::string("ab\xC2\x85") + "cd"}) {
    auto r = check_api_key(bad);
    // Stops the test here if the key was accepted, since `error()` may only be read when there is
    // no value.
    ASSERT_FALSE(r.has_value()) << bad.size();
    EXPECT_EQ(r.error().code, "MISSING_KEY");
    EXPECT_EQ(r.error().message, "Enter a valid Kestrova API key.");
  }
}

TEST(KvwUpload, ParseUploadBodyRefusals) {
  Bytes long_prefix = {0, 0, 0x10, 0x01};  // 4,097
  Bytes zero_prefix = {0, 0, 0, 0};
  // Announces 50 bytes of metadata while two follow, so the length must be compared with the body
  // before it is used.
  Bytes past_end = {0, 0, 0, 50, '{', '}'};
  // A missing field and a field of the wrong type are separate cases, but both count as a
  // malformed upload and get the general message, not the one about titles.
  Json no_file = meta();
  no_file.erase("fileName");
  Json number_title = meta();
  number_title["title"] = 5;
  struct Case {
    Bytes body;
    const char* message;
  };
  // Three groups of refusals: bodies that can't be taken apart, packages that don't start with the
  // zip signature, and fields outside their limits. `P K 5 6` is how a zip with no entries begins,
  // and it is refused along with a signature cut to three bytes and an empty package.
  std::vector<Case> cases = {
      {{}, "That Kestrova upload is not allowed."},
      {{0, 0, 1}, "That Kestrova upload is not allowed."},
      {zero_prefix, "That Kestrova upload is not allowed."},
      {long_prefix, "That Kestrova upload is not allowed."},
      {past_end, "That Kestrova upload is not allowed."},
      {upload_body(no_file, kZip), "That Kestrova upload is not allowed."},
      {upload_body(number_title, kZip), "That Kestrova upload is not allowed."},
      {upload_body(Json::array({1}), kZip), "That Kestrova upload is not allowed."},
      {upload_body(meta(), {'P', 'K', 5, 6, 0}), "The package to send is not a zip file."},
      {upload_body(meta(), {'P', 'K', 3}), "The package to send is not a zip file."},
      {upload_body(meta(), {}), "The package to send is not a zip file."},
      {upload_body(meta(std::string(201, 't')), kZip),
       "The course title must be 1 to 200 characters on one line."},
      {upload_body(meta("Two\nlines"), kZip),
       "The course title must be 1 to 200 characters on one line."},
      {upload_body(meta("   "), kZip), "The course title must be 1 to 200 characters on one line."},
      {upload_body(meta("t", "a/b"), kZip), "The course ID cannot be sent to Kestrova."},
      {upload_body(meta("t", "a b"), kZip), "The course ID cannot be sent to Kestrova."},
      {upload_body(meta("t", ""), kZip), "The course ID cannot be sent to Kestrova."},
      {upload_body(meta("t", std::string(201, 'i')), kZip),
       "The course ID cannot be sent to Kestrova."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.body.begin(), c.body.end()));
    auto r = parse_upload_body(c.body);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, "INVALID_INPUT");
    EXPECT_EQ(r.error().message, c.message);
  }
  // The title limit counts characters, not bytes, and applies after trimming: 199 letters and one
  // "é" make 200 characters in 201 bytes. The ID shows the accepted punctuation, a colon, dot,
  // underscore and hyphen.
  auto ok = parse_upload_body(
      upload_body(meta(" " + std::string(199, 't') + "é ", " id:1.a_b-c "), kZip));
  ASSERT_TRUE(ok.has_value()) << ok.error().message;
  EXPECT_EQ(ok->title, std::string(199, 't') + "é");
  EXPECT_EQ(ok->external_id, "id:1.a_b-c");
  EXPECT_EQ(ok->file_name, "Safety.zip");
  // The package is a view into the body, which was a temporary and no longer exists here. Only the
  // view's size may be read, not its bytes.
  EXPECT_EQ(ok->package.size(), kZip.size());
}

TEST(KvwUpload, PackageSizeLimit) {
  // Untouched pages of an anonymous mapping cost nothing, so the 500 MB edge is cheap.
  Bytes head = upload_body(meta(), {});
  // The limit covers the package alone, so the length prefix and the metadata come on top of it.
  std::size_t limit = head.size() + kMaxPackageBytes;
  // Maps one byte more than the limit, so the accepted and the refused call can use the same
  // memory and differ only in the length they pass.
  void* map = mmap(nullptr, limit + 1, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  auto* bytes = static_cast<std::uint8_t*>(map);
  std::memcpy(bytes, head.data(), head.size());
  // The signature has to sit right behind the metadata, or the accepted case would be refused as
  // not being a zip.
  std::memcpy(bytes + head.size(), "PK\x03\x04", 4);
  EXPECT_TRUE(parse_upload_body({bytes, limit}).has_value());
  auto over = parse_upload_body({bytes, limit + 1});
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().message, "The package is larger than Kestrova accepts (500 MB).");
  munmap(map, limit + 1);
}

TEST(KvwUpload, FileNamesAndTimeLimits) {
  // Characters that aren't allowed are dropped, not replaced, and leading dots go too. If nothing
  // is left the name becomes "course.zip". An ending of ".zip" in either case is kept, and any
  // other name gets ".zip" added, which is why "x.zip.exe" ends up with both.
  const std::pair<const char*, const char*> names[] = {
      {"Safety.zip", "Safety.zip"},
      {"...", "course.zip"},
      {"ééé", "course.zip"},
      {"", "course.zip"},
      {"My Course .ZIP", "MyCourse.ZIP"},
      {"report", "report.zip"},
      {"..hidden.zip", "hidden.zip"},
      {"a/b\\c.zip", "abc.zip"},
      {"x.zip.exe", "x.zip.exe.zip"},
  };
  for (const auto& [in, out] : names) EXPECT_EQ(upload_file_name(in), out) << in;
  // The cut to 120 characters comes before the ending is added, so the result can be 124
  // characters long.
  EXPECT_EQ(upload_file_name(std::string(130, 'n')), std::string(120, 'n') + ".zip");
  // The limit is 60 seconds plus one for each full `kUploadBytesPerSecond`, rounded down: 131,071
  // bytes add nothing, 131,072 add one, and the largest package adds 524,288,000 / 131,072 =
  // 4,000.
  EXPECT_EQ(upload_time_limit(0).seconds.count(), 60);
  EXPECT_EQ(upload_time_limit(131071).seconds.count(), 60);
  EXPECT_EQ(upload_time_limit(131072).seconds.count(), 61);
  EXPECT_EQ(upload_time_limit(kMaxPackageBytes).seconds.count(), 60 + 4000);
}

TEST(KvwUpload, BoundaryIsRedrawnWhileItOccursInThePackage) {
  // An empty package can't contain any boundary, so the first candidate is taken. Its 43
  // characters are the 11 of "----pelmar-", 16 hex digits of the time part and 16 made from the
  // counter, which therefore start at position 27.
  std::string first = multipart_boundary_with(0x1234, {});
  ASSERT_EQ(first.size(), 43u);
  EXPECT_TRUE(first.starts_with("----pelmar-0000000000001234"));
  // Find the counter value behind the first boundary (the multiplier is odd, so invertible).
  std::uint64_t b = std::stoull(first.substr(27), nullptr, 16);
  // An odd number times itself leaves 1 when divided by 8, so the multiplier is its own inverse in
  // the lowest three bits. That is the starting guess.
  std::uint64_t inv = 0x9E3779B97F4A7C15ull;
  // Each round doubles the number of correct low bits: 3, 6, 12, 24, 48, 96. Five rounds already
  // cover 64 bits. The unsigned arithmetic wraps at 2^64, which is the modulus wanted here.
  for (int i = 0; i < 6; ++i) inv *= 2 - 0x9E3779B97F4A7C15ull * inv;
  std::uint64_t n = b * inv;
  // The counter runs on from call to call, so these are the next two candidates only as long as
  // nothing else draws a boundary between the first draw and the one below.
  std::string next = boundary_text(0x1234, n + 1), after = boundary_text(0x1234, n + 2);
  std::string package = "PK\x03\x04" + next + "--" + after;
  std::string drawn = multipart_boundary_with(
      0x1234, {reinterpret_cast<const std::uint8_t*>(package.data()), package.size()});
  EXPECT_EQ(drawn, boundary_text(0x1234, n + 3));
  // The form that takes its time part from the clock can't be compared with a fixed text, so only
  // its length is checked.
  EXPECT_EQ(multipart_boundary({}).size(), 43u);
}

TEST(KvwUpload, MultipartBodyLayout) {
  UploadParts parts{"Title é", "id-1", "c.zip", kZip};
  MultipartBody form = multipart_body("B", parts);
  // Read back through the reader in odd-sized pieces, as the request does.
  ServiceBodyReader reader = form.reader();
  // The size is announced before any byte is read, so it has to match the head, package and tail
  // together.
  ASSERT_EQ(reader.size, form.size());
  Bytes body(reader.size);
  std::size_t at = 0;
  while (at < body.size()) {
    // Pieces of seven bytes don't line up with the joins between head, package and tail, so the
    // reader has to carry on correctly across them. It may return fewer bytes than asked for.
    auto got = reader.read(body.data() + at, std::min<std::size_t>(7, body.size() - at));
    // A read of zero bytes would keep this loop running forever.
    ASSERT_TRUE(got && *got > 0);
    at += *got;
  }
  // The value of `external_source` is fixed and doesn't come from the parts. The line break before
  // the closing boundary belongs to the delimiter, not to the package, and only the last boundary
  // ends in two hyphens.
  std::string expected =
      "--B\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nTitle é\r\n"
      "--B\r\nContent-Disposition: form-data; name=\"external_id\"\r\n\r\nid-1\r\n"
      "--B\r\nContent-Disposition: form-data; name=\"external_source\"\r\n\r\npelmar\r\n"
      "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"c.zip\"\r\nContent-Type: "
      "application/zip\r\n\r\n" +
      std::string(kZip.begin(), kZip.end()) + "\r\n--B--\r\n";
  EXPECT_EQ(std::string(body.begin(), body.end()), expected);
}

// A package file at `path` holding `bytes`, opened as a prepared package is.
StagedPackageFile package_file(const std::string& path, const std::string& bytes) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement. The file
  // is complete before the next line opens it.
  std::ofstream(path, std::ios::binary) << bytes;
  return StagedPackageFile(::open(path.c_str(), O_RDONLY | O_CLOEXEC), bytes.size());
}

// Reads all of `reader.size` in pieces of at most `piece` bytes, and gives nothing if the reader
// fails or ends early.
std::optional<std::string> read_whole(const ServiceBodyReader& given, std::size_t piece) {
  ServiceBodyReader reader = given;
  std::string out(reader.size, '\0');
  std::size_t at = 0;
  while (at < out.size()) {
    auto got = reader.read(reinterpret_cast<std::uint8_t*>(out.data()) + at,
                           std::min<std::size_t>(piece, out.size() - at));
    // An early end counts as a failure too. Without that a short file would loop forever here.
    if (!got || *got == 0) return std::nullopt;
    at += *got;
  }
  return out;
}

TEST(KvwUpload, StagedFileBoundaryAndBody) {
  char folder[] = "/tmp/pelmar-kvw-file-XXXXXX";
  // `mkdtemp` writes the final name over the X's, so it needs a writable array and not a string
  // literal.
  ASSERT_NE(::mkdtemp(folder), nullptr);
  std::string dir = folder;
  // The counter value behind the next boundary, as in the test above.
  std::string first = multipart_boundary_with(0x1234, {});
  std::uint64_t inv = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 6; ++i) inv *= 2 - 0x9E3779B97F4A7C15ull * inv;
  std::uint64_t n = std::stoull(first.substr(27), nullptr, 16) * inv;
  // The first candidate straddles the file's 4 MiB read pieces; the second ends the file.
  std::string package = "PK\x03\x04";
  package.resize(4 * 1024 * 1024 - 20, 'z');
  package += boundary_text(0x1234, n + 1) + "...." + boundary_text(0x1234, n + 2);
  // The first candidate starts 20 bytes before the 4 MiB mark, at 4,194,284, and is 43 characters
  // long, so 20 of them fall in one piece and 23 in the next. A search that looks at each piece
  // alone would miss it and pick a boundary that occurs in the package.
  auto upload = check_staged_upload(package_file(dir + "/big.zip", package), "T", "id-1", "c.zip");
  ASSERT_TRUE(upload.has_value()) << upload.error().message;
  // Fills in the boundary, head and tail, so it has to come before `reader()` and before any of
  // the three is compared.
  ASSERT_TRUE(lay_out_staged_form(*upload, 0x1234).has_value());
  EXPECT_EQ(upload->boundary, boundary_text(0x1234, n + 3));
  // The odd piece size keeps the reads from lining up with the file's own 4 MiB pieces.
  auto sent = read_whole(upload->reader(), 65'537);
  ASSERT_TRUE(sent.has_value());
  EXPECT_EQ(*sent, upload->head + package + upload->tail);
  EXPECT_TRUE(upload->head.ends_with("Content-Type: application/zip\r\n\r\n"));
  EXPECT_EQ(upload->tail, "\r\n--" + upload->boundary + "--\r\n");

  // A file that grew or shrank after it was opened is not sent as if whole.
  for (long change : {+1L, -1L}) {
    SCOPED_TRACE(change);
    std::string path = dir + "/small.zip";
    auto small = check_staged_upload(package_file(path, "PK\x03\x04 small package"), "T", "i", "c");
    ASSERT_TRUE(small.has_value());
    // The form is laid out while the file still has its first size, so the failure below comes
    // from reading and not from this step.
    ASSERT_TRUE(lay_out_staged_form(*small, 0x99).has_value());
    // `truncate` can lengthen a file as well as shorten it. With +1 it appends a zero byte.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(small->file.size() + change)), 0);
    // The grown file still holds all the bytes that were promised, so counting them isn't enough:
    // the reader has to notice the changed length itself.
    EXPECT_FALSE(read_whole(small->reader(), 7).has_value());
  }
  std::filesystem::remove_all(dir);
}

TEST(KvwRequest, AllowedRequestsAndRefusals) {
  const std::string c = "/api/v1/courses/";
  struct Case {
    const char* method;
    std::string path;
    std::optional<KvwEndpoint> endpoint;
  };
  // Methods must match in upper case, and a trailing slash or an empty segment is refused.
  // "ingest", "ingest-ticket" and "upload-ticket" don't pass as course IDs. Percent escapes are
  // allowed in a segment, as "%41" shows, but an escaped dot is refused anywhere in it, in either
  // case, so that "." and ".." can't come in encoded.
  const Case cases[] = {
      {"GET", c + "abc/status", KvwEndpoint::course_status},
      {"GET", c + "a.b_c~d%41-e/comments", KvwEndpoint::comment_list},
      {"PATCH", c + "abc/comments/c1", KvwEndpoint::comment_update},
      {"POST", c + "abc/comments/c1/discussions", KvwEndpoint::comment_reply},
      {"get", c + "abc/status", std::nullopt},
      {"Patch", c + "abc/comments/c1", std::nullopt},
      {"PUT", c + "abc/comments/c1", std::nullopt},
      {"POST", c + "abc/comments/c1", std::nullopt},
      {"GET", c + "abc/status/", std::nullopt},
      {"GET", c + "abc/comments/", std::nullopt},
      {"GET", c + "ingest/status", std::nullopt},
      {"GET", c + "ingest-ticket/status", std::nullopt},
      {"GET", c + "upload-ticket/status", std::nullopt},
      {"POST", c + "ingest", std::nullopt},
      {"GET", c + "../status", std::nullopt},
      {"GET", c + "./status", std::nullopt},
      {"GET", c + "a%2Eb/status", std::nullopt},
      {"GET", c + std::string(601, 'a') + "/status", std::nullopt},
      {"PATCH", c + "abc/comments/..", std::nullopt},
      {"PATCH", c + "abc/comments/%2e", std::nullopt},
      {"GET", c + "a b/status", std::nullopt},
      {"GET", c + "/status", std::nullopt},
      {"GET", "/api/v1/course/abc/status", std::nullopt},
      {"GET", "/api/v2/courses/abc/status", std::nullopt},
      {"GET", c, std::nullopt},
      {"GET", "/other", std::nullopt},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(allowed_kvw_request(k.method, k.path), k.endpoint)
        << k.method << " " << k.path.substr(0, 80);
  }
  // Exactly 600 characters pass; the table above has the refusal at 601.
  EXPECT_TRUE(allowed_kvw_request("GET", c + std::string(600, 'a') + "/status").has_value());
}

// The commands through the same registration as the program's table, with bases that point
// at the local services.
class KvwCommands : public ::testing::Test {
 protected:
  // Made on first use and kept until the process ends, so the command tests share one keyring
  // object and not one each.
  static PrivateKeyring& keyring() {
    static PrivateKeyring k;
    return k;
  }
  void SetUp() override {
    ASSERT_TRUE(LocalServices::get().running());
    ASSERT_TRUE(keyring().ready()) << "no private keyring";
    LocalServices::get().route();
    // `LocalServices` outlives the single test, so requests logged by an earlier one would spoil
    // the counts.
    LocalServices::get().forget_requests();
    shell::AppContext context;
    context.identifier = "com.example.kvw";
    char folder[] = "/tmp/pelmar-kvw-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    temp_ = folder;
    std::string temp = temp_;
    app_ = std::move(
        *shell::AppBuilder()
             .temp_folder([temp]() -> std::expected<std::string, std::string> { return temp; })
             .build(context, true));
    register_kvw_commands(table_,
                          {"https://kvw.pelmar.test/", "https://www.pelmar.test/help/", ""});
    // A base with a path other than "/" is no valid origin, so this table acts as a build without
    // the service.
    register_kvw_commands(unconfigured_, {"https://kvw.pelmar.test/api/", "", ""});
  }
  void TearDown() override {
    // The route is global, and a test that bends it, as the network failure test does, would
    // otherwise affect the tests after it.
    testing::g_service_route = {};
    if (!temp_.empty()) std::filesystem::remove_all(temp_);
  }
  // Runs a command by name, with the configured table unless another is given.
  TestAnswer call(const std::string& name, Json args = Json::object(),
                  const CommandTable* table = nullptr) {
    return dispatch_for_test(*app_, table ? *table : table_, name, std::move(args));
  }
  TestAnswer upload(const Bytes& body, const CommandTable* table = nullptr) {
    return dispatch_for_test(*app_, table ? *table : table_, "kvw_upload", Json::object(), "main",
                             shell::RawBody{body, {}});
  }
  // A prepared package file holding `bytes`, as the page leaves it after building the package.
  std::string staged(const Bytes& bytes) {
    // The path has to come from the program's own staging call. The upload refuses a file at a
    // path of the test's choosing, even one in the same temporary folder.
    auto path = stage_publish_package(*app_);
    EXPECT_TRUE(path.has_value());
    std::ofstream(*path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return *path;
  }
  // The path travels in the same flat object as the title, ID and file name.
  TestAnswer upload_staged(const std::string& path, const Json& fields = meta(),
                           const CommandTable* table = nullptr) {
    Json args = fields;
    args["path"] = path;
    return call("kvw_upload_staged", args, table);
  }
  std::unique_ptr<shell::App> app_;
  std::string temp_;
  CommandTable table_, unconfigured_;
};

std::string sha256_hex(const Bytes& b) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(b.data(), b.size(), d);
  // 64 hex digits and the closing zero. Each `snprintf` writes two digits and a zero that the next
  // round overwrites.
  char hex[65];
  for (int i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
  return hex;
}

TEST_F(KvwCommands, UploadReachesTheServiceAsAFormAndTheKeyOnlyInItsHeader) {
  const std::string key = "kv-secret-7f3a9c";
  ASSERT_EQ(call("kvw_key_save", {{"key", "  " + key + " "}}).status, 200);
  Bytes package = kZip;
  // Since 7 is odd, the low byte runs through all 256 values, so the package contains zeros and
  // line breaks that a text-based transfer would damage.
  for (int i = 0; i < 300000; ++i) package.push_back(static_cast<std::uint8_t>(i * 7));
  auto answer = upload(upload_body(meta(" Safety basics ", "course-1", "My Course .ZIP"), package));
  ASSERT_EQ(answer.status, 200) << answer.json.dump();
  // Two statuses: the outer 200 says the command ran, and the one inside the answer is what the
  // service replied.
  EXPECT_EQ(answer.json["status"], 201);
  // The service's reply is passed on as text, so it has to be parsed a second time.
  EXPECT_EQ(Json::parse(answer.json["body"].get<std::string>())["course_id"], "c-42");
  auto requests = LocalServices::get().requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r["method"], "POST");
  EXPECT_EQ(r["path"], "/api/v1/courses/ingest");
  std::map<std::string, std::string> headers;
  // A repeated header would keep only its last value in this map, so the check that the key occurs
  // once goes through the raw list further down.
  for (const auto& h : r["headers"]) headers[h[0]] = h[1];
  EXPECT_EQ(headers["x-api-key"], key);
  EXPECT_EQ(headers["accept"], "application/json");
  EXPECT_TRUE(headers["content-type"].starts_with("multipart/form-data; boundary=----pelmar-"));
  const auto& form = r["form"];
  ASSERT_TRUE(form["multipart"].get<bool>());
  ASSERT_EQ(form["parts"].size(), 4u);
  EXPECT_EQ(form["parts"][0]["name"], "title");
  EXPECT_EQ(form["parts"][0]["value"], "Safety basics");
  EXPECT_EQ(form["parts"][1]["name"], "external_id");
  EXPECT_EQ(form["parts"][1]["value"], "course-1");
  EXPECT_EQ(form["parts"][2]["value"], "pelmar");
  EXPECT_EQ(form["parts"][3]["name"], "file");
  EXPECT_EQ(form["parts"][3]["filename"], "MyCourse.ZIP");
  EXPECT_EQ(form["parts"][3]["type"], "application/zip");
  EXPECT_EQ(form["parts"][3]["size"], package.size());
  EXPECT_EQ(form["parts"][3]["sha256"], sha256_hex(package));
  // Looks for the key in everything but the headers first, then counts the headers that contain
  // it. Together they show that it travels in exactly one place.
  Json without_key_header = r;
  without_key_header.erase("headers");
  EXPECT_EQ(without_key_header.dump().find(key), std::string::npos);
  int key_headers = 0;
  for (const auto& h : r["headers"]) key_headers += h.dump().find(key) != std::string::npos;
  EXPECT_EQ(key_headers, 1);
  // The page must not get the key back in the answer either.
  EXPECT_EQ(answer.json.dump().find(key), std::string::npos);
}

TEST_F(KvwCommands, AStagedPackageReachesTheServiceFromItsFile) {
  ASSERT_EQ(call("kvw_key_save", {{"key", "k-staged"}}).status, 200);
  Bytes package = kZip;
  for (int i = 0; i < 300000; ++i) package.push_back(static_cast<std::uint8_t>(i * 13));
  auto answer =
      upload_staged(staged(package), meta(" Safety basics ", "course-1", "My Course .ZIP"));
  ASSERT_EQ(answer.status, 200) << answer.json.dump();
  EXPECT_EQ(answer.json["status"], 201);
  auto requests = LocalServices::get().requests();
  ASSERT_EQ(requests.size(), 1u);
  std::map<std::string, std::string> headers;
  for (const auto& h : requests[0]["headers"]) headers[h[0]] = h[1];
  EXPECT_EQ(headers["x-api-key"], "k-staged");
  EXPECT_TRUE(headers["content-type"].starts_with("multipart/form-data; boundary=----pelmar-"));
  const auto& parts = requests[0]["form"]["parts"];
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[0]["value"], "Safety basics");
  EXPECT_EQ(parts[1]["value"], "course-1");
  EXPECT_EQ(parts[2]["value"], "pelmar");
  EXPECT_EQ(parts[3]["filename"], "MyCourse.ZIP");
  EXPECT_EQ(parts[3]["size"], package.size());
  // Size and hash together show that the file arrived whole and unchanged, though it never passed
  // through the command's arguments.
  EXPECT_EQ(parts[3]["sha256"], sha256_hex(package));
}

TEST_F(KvwCommands, StagedUploadRefusalsSendNothing) {
  ASSERT_EQ(call("kvw_key_save", {{"key", "k-1"}}).status, 200);
  // A path the program did prepare, but whose file has gone, gets its own message, which tells the
  // user to build the package again.
  std::string gone = staged(kZip);
  std::filesystem::remove(gone);
  // Directly in the temporary folder, so being below that folder isn't enough to count as a
  // prepared package.
  std::string outside = temp_ + "/elsewhere.zip";
  std::ofstream(outside) << "PK";
  struct Case {
    std::string path;
    Json fields;
    const char* message;
  };
  const Case cases[] = {
      {outside, meta(), "That file is not a package this editor prepared."},
      {"/etc/passwd", meta(), "That file is not a package this editor prepared."},
      {gone, meta(), "The prepared package is no longer there. Build it again."},
      {staged({'P', 'K'}), meta(), "The package to send is not a zip file."},
      {staged({'<', 'h', 't', 'm', 'l'}), meta(), "The package to send is not a zip file."},
      {staged(kZip), meta("a\nb"), "The course title must be 1 to 200 characters on one line."},
      {staged(kZip), meta("Title", "a b"), "The course ID cannot be sent to Kestrova."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto answer = upload_staged(c.path, c.fields);
    EXPECT_EQ(answer.json["code"], "INVALID_INPUT");
    EXPECT_EQ(answer.json["message"], c.message);
  }
  // Argument checks come before the configuration, as for the upload with the package in its body.
  EXPECT_EQ(upload_staged(staged(kZip), meta(), &unconfigured_).json["code"], "UNCONFIGURED");
  // The configured table is used from here on, so the missing key is the only thing left to
  // refuse.
  ASSERT_EQ(call("kvw_key_clear").status, 200);
  EXPECT_EQ(upload_staged(staged(kZip)).json["code"], "MISSING_KEY");
  EXPECT_TRUE(LocalServices::get().requests().empty());
}

TEST_F(KvwCommands, TheFourAllowedRequestsAndEveryStatus) {
  ASSERT_EQ(call("kvw_key_save", {{"key", "k-1"}}).status, 200);
  struct Case {
    const char* method;
    const char* path;
    // No body and an empty body are different things here: the reply case sends an empty one and
    // is accepted.
    std::optional<std::string> body;
  };
  const Case cases[] = {
      {"GET", "/api/v1/courses/c-42/status", std::nullopt},
      {"GET", "/api/v1/courses/c-42/comments", std::nullopt},
      {"PATCH", "/api/v1/courses/c-42/comments/m1", R"({"status":"Complete"})"},
      {"POST", "/api/v1/courses/c-42/comments/m1/discussions", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    LocalServices::get().forget_requests();
    Json args = {{"method", c.method}, {"path", c.path}};
    // The field is left out altogether when there is no body, because a GET request with even an
    // empty body is refused.
    if (c.body) args["body"] = *c.body;
    auto answer = call("kvw_request", args);
    ASSERT_EQ(answer.status, 200) << answer.json.dump();
    EXPECT_EQ(answer.json["status"], 200);
    auto got = LocalServices::get().requests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["method"], c.method);
    EXPECT_EQ(got[0]["path"], c.path);
    std::map<std::string, std::string> headers;
    for (const auto& h : got[0]["headers"]) headers[h[0]] = h[1];
    EXPECT_EQ(headers["x-api-key"], "k-1");
    // The content type depends on whether a body was given, not on its length, so the empty reply
    // body has one too.
    EXPECT_EQ(headers.contains("content-type"), c.body.has_value());
    if (c.body) EXPECT_EQ(got[0]["body"], *c.body);
  }
  LocalServices::get().steer("/api/v1/courses/c-9/status", 401, R"({"code":"unauthorized"})");
  auto denied = call("kvw_request", {{"method", "GET"}, {"path", "/api/v1/courses/c-9/status"}});
  // An error status from the service isn't an error of the command. It comes back inside a
  // successful answer, with the body as unchanged text, and the page decides what to do.
  EXPECT_EQ(denied.status, 200);
  EXPECT_EQ(denied.json.dump(), R"({"status":401,"body":"{\"code\":\"unauthorized\"}"})");
  // The steering would otherwise stay in the shared services for later tests.
  LocalServices::get().unsteer("/api/v1/courses/c-9/status");
}

TEST_F(KvwCommands, RefusedRequestsSendNothing) {
  ASSERT_EQ(call("kvw_key_save", {{"key", "k-1"}}).status, 200);
  // One byte more than `kMaxRequestBodyBytes`.
  const std::string big(65537, 'x');
  // Besides the paths and methods, the body has to fit the request: GET must not have one, PATCH
  // must, and it can't be over the limit.
  const Json cases[] = {
      {{"method", "get"}, {"path", "/api/v1/courses/c/status"}},
      {{"method", "GET"}, {"path", "/api/v1/courses/c/status/"}},
      {{"method", "GET"}, {"path", "/api/v1/courses/ingest/status"}},
      {{"method", "GET"}, {"path", "/api/v1/courses/../status"}},
      {{"method", "GET"}, {"path", "/api/v1/courses/%2E/status"}},
      {{"method", "GET"}, {"path", "/api/v1/courses/" + std::string(601, 'a') + "/status"}},
      {{"method", "GET"}, {"path", "/api/v1/courses/c/comments"}, {"body", ""}},
      {{"method", "PATCH"}, {"path", "/api/v1/courses/c/comments/m"}},
      {{"method", "PATCH"}, {"path", "/api/v1/courses/c/comments/m"}, {"body", big}},
      {{"method", "POST"}, {"path", "/api/v1/courses/ingest"}, {"body", "{}"}},
      {{"method", "GET"}, {"path", "/api/v2/status"}},
  };
  for (const auto& args : cases) {
    auto answer = call("kvw_request", args);
    EXPECT_EQ(answer.status, 400);
    // Every refusal reads the same, so the answer doesn't say which rule was broken.
    EXPECT_EQ(answer.json.dump(),
              R"({"code":"INVALID_INPUT","message":"That Kestrova request is not allowed."})")
        << args.dump().substr(0, 120);
  }
  auto ok = call("kvw_request", {{"method", "PATCH"},
                                 {"path", "/api/v1/courses/c/comments/m"},
                                 {"body", std::string(65536, 'x')}});
  EXPECT_EQ(ok.status, 200);
  // The eleven refused calls left nothing in the log; the one request is the PATCH whose body is
  // exactly at the limit.
  EXPECT_EQ(LocalServices::get().requests().size(), 1u);
}

TEST_F(KvwCommands, UnconfiguredOriginsAndAMissingKey) {
  // An origin needs https, the default port, a full host name and the path "/". User names,
  // queries, fragments, localhost, IP addresses and single-label hosts each leave the service
  // unconfigured.
  for (const char* origin :
       {"", "http://kvw.pelmar.test/", "https://kvw.pelmar.test:8443/",
        "https://u@kvw.pelmar.test/", "https://kvw.pelmar.test/?a", "https://kvw.pelmar.test/#a",
        "https://localhost/", "https://127.0.0.1/", "https://[::1]/", "https://kestrova/",
        "https://kvw.pelmar.test/api/"}) {
    SCOPED_TRACE(origin);
    CommandTable t;
    register_kvw_commands(t, {origin, "", ""});
    auto info = call("kvw_service_info", Json::object(), &t);
    EXPECT_EQ(info.json.dump(), R"({"configured":false,"origin":"","loopbackTest":false})");
    auto up = upload(upload_body(meta(), kZip), &t);
    EXPECT_EQ(up.json.dump(),
              R"({"code":"UNCONFIGURED","message":"Kestrova is not available in this build."})");
    auto req = call("kvw_request", {{"method", "GET"}, {"path", "/api/v1/courses/c/status"}}, &t);
    EXPECT_EQ(req.json, up.json);
  }
  // Spaces around the address are trimmed, and port 443 is dropped from the origin because it is
  // the default for https.
  CommandTable spaced;
  register_kvw_commands(spaced, {" https://kvw.pelmar.test:443/ ", "", ""});
  EXPECT_EQ(call("kvw_service_info", Json::object(), &spaced).json.dump(),
            R"({"configured":true,"origin":"https://kvw.pelmar.test","loopbackTest":false})");
  // Argument checks come before the configuration; the key after it.
  EXPECT_EQ(upload(upload_body(meta("a\nb"), kZip), &unconfigured_).json["message"],
            "The course title must be 1 to 200 characters on one line.");
  // With a valid upload and a configured table, the missing key is the last check left before
  // anything would be sent.
  ASSERT_EQ(call("kvw_key_clear").status, 200);
  auto missing = upload(upload_body(meta(), kZip));
  EXPECT_EQ(missing.json.dump(),
            R"({"code":"MISSING_KEY","message":"Enter your Kestrova API key first."})");
  EXPECT_EQ(call("kvw_request", {{"method", "GET"}, {"path", "/api/v1/courses/c/status"}}).json,
            missing.json);
  EXPECT_TRUE(LocalServices::get().requests().empty());
}

TEST_F(KvwCommands, NetworkFailuresComeBackAsServiceErrors) {
  ASSERT_EQ(call("kvw_key_save", {{"key", "k-1"}}).status, 200);
  // Replaces the normal route for this host only in this test; `TearDown` clears it again.
  LocalServices::get().route({{"kvw.pelmar.test", "unknown_ca"}});
  auto answer = call("kvw_request", {{"method", "GET"}, {"path", "/api/v1/courses/c/status"}});
  // A connection that can't be set up gives an error with a code, unlike a bad status from the
  // service, and the message holds no technical detail.
  EXPECT_EQ(answer.json.dump(),
            R"({"code":"OFFLINE","message":"Could not connect to the service."})");
}

}  // namespace
}  // namespace pelmar
