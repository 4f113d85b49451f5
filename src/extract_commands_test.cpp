/*
 * Drives the archive extraction commands twice: first by calling the functions directly with a
 * fake shell and a clock moved by hand, then by name through the command table of a real app. Each
 * fixture keeps its archives and temporary folder under a fresh root in /tmp and deletes that root
 * at the end. One ExtractionScopes record lives as long as its fixture, so what one call leaves
 * behind (owned folders, used request ids, pending cancellations) decides how the next call is
 * answered. The cancellation tests need a second thread, because a cancel replies only after the
 * extraction it meets has published its notice.
 */
#include "extract_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <thread>

#include "extract_test_zip.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace fs = std::filesystem;
using namespace pelmar;

namespace {

// The host lambdas capture this object by pointer, so it must outlive each ExtractHost it hands
// out. `allowed` is what the scope check reads; `granted` and `forbidden` merely record calls and
// do not change its answers. `clock` stands still until a test moves it.
struct FakeShell {
  std::string temp;     // stands in for the system temporary folder
  std::string sources;  // where archives are written
  std::set<std::string> allowed, granted, forbidden;
  ExtractClock::time_point clock = ExtractClock::now();
  std::function<std::expected<void, std::string>(const std::string&)> remover;
  ExtractionScopes scopes;

  FakeShell() {
    // mkdtemp writes the chosen name over the six X's, so the template has to be a writable array
    // and not a string literal.
    char t[] = "/tmp/pelmar-exc-XXXXXX";
    std::string root = ::mkdtemp(t);
    temp = root + "/tmp";
    // Archives lie beside the temporary folder, not in it, so the destination rules apply to the
    // extraction folder alone.
    sources = root + "/src";
    fs::create_directories(temp);
    fs::create_directories(sources);
  }
  // Deletes the root, which is the parent of `temp` and so takes `sources` with it. The error_code
  // overload reports a failure without throwing, as a destructor must not let an exception escape.
  ~FakeShell() {
    std::error_code ec;
    fs::remove_all(fs::path(temp).parent_path(), ec);
  }
  // Builds a new host on each call over the same sets, clock and folder, so calling it again loses
  // no state. A failing `remover` must be set before the call, because it is copied in here.
  ExtractHost host() {
    ExtractHost h;
    h.scope_allows_path = [this](const std::string& p) { return allowed.count(p) > 0; };
    h.scope_allow_folder = [this](const std::string& p) -> std::expected<void, std::string> {
      granted.insert(p);
      return {};
    };
    h.scope_forbid_folder = [this](const std::string& p) -> std::expected<void, std::string> {
      forbidden.insert(p);
      return {};
    };
    h.temp_folder = [this]() -> std::expected<std::string, std::string> { return temp; };
    h.now = [this] { return clock; };
    // Left empty unless the test sets one, so the other tests remove folders through the command's
    // own default, the guarded removal.
    if (remover) h.remove_dir = remover;
    return h;
  }
  // Allows exactly the path string it returns. The fake scope compares whole strings, so another
  // spelling of the same file, such as a link to it, is not allowed.
  std::string archive(const std::string& name, const std::string& bytes) {
    std::string p = sources + "/" + name;
    testzip::write_file(p, bytes);
    allowed.insert(p);
    return p;
  }
  std::string dest(const std::string& suffix) { return temp + "/dunmarrow-import-" + suffix; }
};

// The fixed seed gives the same bytes on every run, and the standard fixes the sequence of
// mt19937, so the archives made from them do not vary. The cast keeps the low eight bits of each
// number.
std::string random_bytes(std::size_t n) {
  std::mt19937 gen(5);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

}  // namespace

// Follows two extractions from request to removal, and shows that ownership comes from the
// session's record and ends with the first removal.
TEST(ExtractCommands, SuccessIsOwnedGrantedAndRemovable) {
  FakeShell shell;
  auto src = shell.archive("a.zip", testzip::build({{"x/y.txt", "hello", true}}));
  std::vector<nlohmann::ordered_json> progress;
  ExtractArchiveArgs args{
      std::nullopt, src, shell.dest("one"), {}, false, [&](const nlohmann::ordered_json& m) {
        progress.push_back(m);
        return true;
      }};
  auto r = extract_archive_command(shell.scopes, shell.host(), "main", args);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(extraction_result_json(*r).dump(),
            R"({"entries":[{"path":"x/y.txt","size":5}],"totalBytes":5})");
  ASSERT_FALSE(progress.empty());
  // No request id was given, so the counter supplies "legacy-1". The total is still null in this
  // first message, so a reader of progress must accept a missing total.
  EXPECT_EQ(
      progress.front().dump(),
      R"({"requestId":"legacy-1","stage":"extracting","completedBytes":0,"totalBytes":null})");
  EXPECT_EQ(progress.back()["completedBytes"], 5);
  // The scope is opened for the extraction folder itself and for nothing else, such as its parent.
  EXPECT_EQ(shell.granted, std::set<std::string>{shell.dest("one")});

  // `request_id` is still empty, so this run draws the next number, 2. A fixed id would be refused
  // here as already used.
  args.dest = shell.dest("two");
  progress.clear();
  ASSERT_TRUE(extract_archive_command(shell.scopes, shell.host(), "main", args));
  EXPECT_EQ(progress.front()["requestId"], "legacy-2");

  auto h = shell.host();
  EXPECT_TRUE(remove_extracted_archive_command(shell.scopes, h, "main", shell.dest("one")));
  EXPECT_FALSE(fs::exists(shell.dest("one")));
  EXPECT_TRUE(shell.forbidden.count(shell.dest("one")));
  // The first removal also dropped the folder from the owned set, so a repeat is refused and does
  // not count as a success on a missing folder.
  EXPECT_EQ(remove_extracted_archive_command(shell.scopes, h, "main", shell.dest("one")).error(),
            "Extraction directory is not owned by this import session");
  // This folder has the right prefix and parent but was made by the test, not by an extraction.
  // Name and place alone must not be enough to get it deleted.
  fs::create_directory(shell.dest("stranger"));
  EXPECT_EQ(
      remove_extracted_archive_command(shell.scopes, h, "main", shell.dest("stranger")).error(),
      "Extraction directory is not owned by this import session");
  EXPECT_TRUE(fs::exists(shell.dest("stranger")));
  // Folder "two" is still owned at this point, so the window label is the one reason left for the
  // refusal.
  EXPECT_EQ(remove_extracted_archive_command(shell.scopes, h, "preview", shell.dest("two")).error(),
            "Only the main window can import a course.");
}

// Checks each refusal with its exact code and text, since the caller sees both.
TEST(ExtractCommands, ArgumentRefusals) {
  FakeShell shell;
  auto src = shell.archive("a.zip", testzip::build({{"a", "b"}}));
  // Two folders prepared for the table: "taken" makes reserving the destination fail because it
  // exists, and "deeper" gives an otherwise valid name the wrong parent.
  fs::create_directory(shell.dest("taken"));
  fs::create_directory(shell.temp + "/deeper");
  // Each row breaks one rule and keeps the other arguments valid, so the expected message shows
  // which check fired. The valid ids differ from row to row because an id works once. The long id
  // has 129 characters, one over the limit of 128. The row with "/../tmp/" names a place directly
  // in the temporary folder, yet is refused for the way it is written.
  struct Case {
    std::string window;
    std::optional<std::string> id;
    std::string src, dest;
    ImportCommandError error;
  } cases[] = {
      {"other",
       "r1",
       src,
       shell.dest("w"),
       {kImportExtractionFailed, "Only the main window can import a course."}},
      {"main",
       std::string(129, 'a'),
       src,
       shell.dest("w"),
       {kImportExtractionFailed, "Invalid import request ID."}},
      {"main",
       "a.b",
       src,
       shell.dest("w"),
       {kImportExtractionFailed, "Invalid import request ID."}},
      {"main",
       "a b",
       src,
       shell.dest("w"),
       {kImportExtractionFailed, "Invalid import request ID."}},
      {"main", "", src, shell.dest("w"), {kImportExtractionFailed, "Invalid import request ID."}},
      {"main",
       "r2",
       src,
       "relative/dunmarrow-import-x",
       {kImportExtractionFailed, "Extraction destination must be an absolute temporary directory"}},
      {"main",
       "r3",
       src,
       shell.temp + "/../tmp/dunmarrow-import-x",
       {kImportExtractionFailed, "Extraction destination must be an absolute temporary directory"}},
      {"main",
       "r4",
       src,
       shell.temp + "/other-x",
       {kImportExtractionFailed, "Extraction destination must use the app's temporary prefix"}},
      {"main",
       "r5",
       src,
       shell.temp + "/dunmarrow-import-",
       {kImportExtractionFailed, "Invalid extraction directory suffix"}},
      {"main",
       "r6",
       src,
       shell.temp + "/dunmarrow-import-a.b",
       {kImportExtractionFailed, "Invalid extraction directory suffix"}},
      {"main",
       "r7",
       src,
       shell.temp + "/deeper/dunmarrow-import-x",
       {kImportExtractionFailed,
        "Extraction destination must be a direct child of the system temporary directory"}},
      {"main",
       "r8",
       src,
       shell.dest("taken"),
       {kImportExtractionFailed, "Cannot reserve extraction directory: File exists (os error 17)"}},
      {"main",
       "r9",
       shell.sources + "/missing.zip",
       shell.dest("w"),
       {kImportExtractionFailed, "No such file or directory (os error 2)"}},
  };
  for (const auto& c : cases) {
    // The members left out take their defaults: no limits given and no progress channel.
    ExtractArchiveArgs args{c.id, c.src, c.dest};
    auto r = extract_archive_command(shell.scopes, shell.host(), c.window, args);
    ASSERT_FALSE(r) << c.dest;
    EXPECT_EQ(r.error(), c.error) << c.dest;
  }
  EXPECT_TRUE(fs::exists(shell.dest("taken")));  // never removed: this request did not create it

  auto unchosen = shell.archive("b.zip", testzip::build({{"a", "b"}}));
  // archive() allows whatever it writes, so the permission is taken back to get a file that exists
  // but was not chosen.
  shell.allowed.erase(unchosen);
  ExtractArchiveArgs args{"r10", unchosen, shell.dest("w")};
  EXPECT_EQ(extract_archive_command(shell.scopes, shell.host(), "main", args).error().message,
            "Choose the source course with the file picker before importing.");
  // Allowed only by the name given, not in its canonical form.
  fs::create_symlink(unchosen, shell.sources + "/alias.zip");
  // Permission for the link must not carry over to its target: the check also wants the resolved
  // path, b.zip, which is no longer allowed.
  shell.allowed.insert(shell.sources + "/alias.zip");
  args = {"r11", shell.sources + "/alias.zip", shell.dest("w")};
  EXPECT_EQ(extract_archive_command(shell.scopes, shell.host(), "main", args).error().message,
            "Choose the source course with the file picker before importing.");
}

// A failed extraction must leave neither a folder nor a running entry behind, yet its id stays
// used until the record of it has aged out.
TEST(ExtractCommands, EngineFailureRemovesTheFolderAndIdsAreSingleUse) {
  FakeShell shell;
  auto bad = shell.archive("bad.zip", testzip::build({{"../x", "y"}}));
  ExtractArchiveArgs args{"once", bad, shell.dest("bad")};
  auto r = extract_archive_command(shell.scopes, shell.host(), "main", args);
  EXPECT_EQ(r.error(), (ImportCommandError{kImportExtractionFailed,
                                           "Zip-slip rejected: traversal segment .. in ../x"}));
  EXPECT_FALSE(fs::exists(shell.dest("bad")));
  EXPECT_TRUE(shell.scopes.running.empty());
  // A new destination with the old id, so that the refusal can come from the id alone.
  args.dest = shell.dest("again");
  EXPECT_EQ(extract_archive_command(shell.scopes, shell.host(), "main", args).error().message,
            "Use a new request ID for a new import.");
  // Exactly the age limit of 300 seconds: a record that old no longer counts. The id is accepted
  // again and the request gets as far as the same archive error as before.
  shell.clock += std::chrono::seconds(300);
  EXPECT_EQ(extract_archive_command(shell.scopes, shell.host(), "main", args).error().message,
            "Zip-slip rejected: traversal segment .. in ../x");
}

// When the clean-up fails too, its code replaces the extraction's code, and the message holds both
// reasons in order: first why the extraction failed, then why the folder is still there.
TEST(ExtractCommands, FailedCleanUpIsReported) {
  FakeShell shell;
  // Takes the place of the guarded removal and deletes nothing. The leftover folder goes when the
  // fixture deletes its root.
  shell.remover = [](const std::string& p) -> std::expected<void, std::string> {
    return std::unexpected("Failed to remove temporary extraction directory " + p +
                           ": Device or resource busy (os error 16)");
  };
  auto bad = shell.archive("bad.zip", "not a zip at all, but long enough to scan");
  ExtractArchiveArgs args{"c1", bad, shell.dest("held")};
  auto r = extract_archive_command(shell.scopes, shell.host(), "main", args);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, kImportCleanupFailed);
  EXPECT_EQ(r.error().message,
            "Invalid zip archive: no valid end-of-central-directory record Temporary import files "
            "could not be removed: "
            "Failed to remove temporary extraction directory " +
                shell.dest("held") + ": Device or resource busy (os error 16)");
}

// A cancel may overtake the request it is meant for. It succeeds for an unknown id and is
// remembered, so the extraction that arrives later is refused before it creates its folder.
TEST(ExtractCommands, CancelBeforeStart) {
  FakeShell shell;
  auto src = shell.archive("a.zip", testzip::build({{"a", "b"}}));
  EXPECT_TRUE(cancel_archive_extraction_command(shell.scopes, shell.host(), "main", "early"));
  ExtractArchiveArgs args{"early", src, shell.dest("early")};
  EXPECT_EQ(extract_archive_command(shell.scopes, shell.host(), "main", args).error(),
            (ImportCommandError{kImportCancelledCode, "Import cancelled."}));
  EXPECT_FALSE(fs::exists(shell.dest("early")));
  // After 301 seconds the remembered cancellation has passed the 300 second limit, so the same id
  // and destination now succeed.
  shell.clock += std::chrono::seconds(301);
  EXPECT_TRUE(extract_archive_command(shell.scopes, shell.host(), "main", args));
  EXPECT_EQ(
      cancel_archive_extraction_command(shell.scopes, shell.host(), "x", "early").error().message,
      "Only the main window can import a course.");
  EXPECT_EQ(
      cancel_archive_extraction_command(shell.scopes, shell.host(), "main", "a.b").error().message,
      "Invalid import request ID.");
}

// The cancel must not reply before the folder is gone, since its caller may take the reply as the
// end of the clean-up. It runs on its own thread: called from the progress callback it would wait
// for an extraction that is itself waiting for the callback.
TEST(ExtractCommands, CancelDuringExtractionWaitsForTheCleanUp) {
  FakeShell shell;
  auto src = shell.archive("big.zip", testzip::build({{"big.bin", random_bytes(4 << 20)}}));
  std::thread canceller;
  bool folder_gone_when_cancel_replied = false;
  std::expected<void, ImportCommandError> cancel_reply;
  ExtractArchiveArgs args{
      "mid", src, shell.dest("mid"), {}, false, [&](const nlohmann::ordered_json& m) {
        // Messages with 0 bytes are passed over so that the cancel arrives after some data has
        // been extracted. The joinable() test keeps it to one thread; assigning to a std::thread
        // that is still joinable would end the program.
        if (m["completedBytes"] == 0 || canceller.joinable()) return true;
        canceller = std::thread([&] {
          cancel_reply =
              cancel_archive_extraction_command(shell.scopes, shell.host(), "main", "mid");
          // Looked up on the cancelling thread right after the reply. Checked later by the test
          // thread, it could not tell whether the folder went before or after the reply.
          folder_gone_when_cancel_replied = !fs::exists(shell.dest("mid"));
        });
        // Hold the engine until the cancellation is recorded.
        for (;;) {
          // The lock covers the look into `running` and is released at the end of each round. Held
          // across rounds, it would keep the cancel from taking the same mutex to mark the
          // request, and the loop would not end.
          std::lock_guard<std::mutex> lock(shell.scopes.registry_mutex);
          if (shell.scopes.running.at("mid")->cancelled) break;
        }
        return true;
      }};
  auto r = extract_archive_command(shell.scopes, shell.host(), "main", args);
  ASSERT_TRUE(canceller.joinable());
  // The reply and the flag are plain variables written by the other thread, so they may be read
  // only after the join.
  canceller.join();
  EXPECT_EQ(r.error(), (ImportCommandError{kImportCancelledCode, "Import cancelled."}));
  EXPECT_TRUE(cancel_reply);
  EXPECT_TRUE(folder_gone_when_cancel_replied);
  // A cancelled extraction must not have opened its folder to the shell's scope at any time, not
  // even briefly.
  EXPECT_TRUE(shell.granted.empty());
  // The id is now recorded as cancelled.
  EXPECT_EQ(extract_archive_command(shell.scopes, shell.host(), "main", args).error().code,
            kImportCancelledCode);
}

// Once a request is committed its result stands. A cancel that comes too late still succeeds, but
// removes nothing.
TEST(ExtractCommands, CancelAfterCommitKeepsTheResult) {
  FakeShell shell;
  auto src = shell.archive("a.zip", testzip::build({{"a", "b"}}));
  ExtractArchiveArgs args{"late", src, shell.dest("late")};
  ASSERT_TRUE(extract_archive_command(shell.scopes, shell.host(), "main", args));
  EXPECT_TRUE(cancel_archive_extraction_command(shell.scopes, shell.host(), "main", "late"));
  EXPECT_TRUE(fs::exists(shell.dest("late") + "/a"));

  // A cancellation that meets a committed request leaves it alone but still waits for it.
  ExtractionScopes s;
  auto now = ExtractClock::now();
  // The registry functions expect the caller to hold registry_mutex. It can be left out here
  // because `s` is local and no other thread sees it.
  auto state = *register_import_request(s, "c", now);
  state->committed = true;
  auto q = queue_import_cancellation(s, "c", now);
  // Two checks in one: the call succeeded, and it returned a request to wait for. A null pointer
  // would mean that nothing is running under this id.
  ASSERT_TRUE(q && *q);
  EXPECT_FALSE(state->cancelled);
}

// Finished ids and pending cancellations share one table of 128 entries. Finished ids may be given
// up to make room, but a pending cancellation may not, as losing it would let a cancelled import
// run.
TEST(ExtractCommands, PendingCancellationsAreBounded) {
  ExtractionScopes s;
  auto now = ExtractClock::now();
  // Ten finished ids and the 118 cancellations below fill the table exactly: 10 + 118 = 128.
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(register_import_request(s, "done" + std::to_string(i), now));
    finish_import_request(s, "done" + std::to_string(i), false, now);
  }
  for (int i = 0; i < 118; ++i)
    ASSERT_TRUE(queue_import_cancellation(s, "c" + std::to_string(i), now));
  EXPECT_EQ(s.recent.size(), 128u);
  // Finished, uncancelled ids make room.
  ASSERT_TRUE(queue_import_cancellation(s, "c118", now));
  // All ten finished ids go at once, not just one: 128 - 10 + 1 = 119.
  EXPECT_EQ(s.recent.size(), 119u);
  // Nine more, c119 to c127, bring the table back to 128. Now it holds nothing but cancellations,
  // so c128 finds no entry to displace.
  for (int i = 119; i < 128; ++i)
    ASSERT_TRUE(queue_import_cancellation(s, "c" + std::to_string(i), now));
  auto r = queue_import_cancellation(s, "c128", now);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Too many pending import cancellation requests.");
  EXPECT_TRUE(queue_import_cancellation(s, "c5", now));  // already recorded: nothing to add
  // A full table records no finished request, but its id leaves the running table.
  ASSERT_TRUE(register_import_request(s, "extra", now));
  finish_import_request(s, "extra", false, now);
  EXPECT_FALSE(s.running.count("extra"));
  EXPECT_FALSE(s.recent.count("extra"));
  // Old entries age out.
  EXPECT_TRUE(queue_import_cancellation(s, "fresh", now + std::chrono::seconds(300)));
  // At 300 seconds the 128 old cancellations have all expired, and "fresh" is the one entry left.
  EXPECT_EQ(s.recent.size(), 1u);
  EXPECT_EQ(register_import_request(s, "fresh", now + std::chrono::seconds(300)).error().code,
            kImportCancelledCode);
}

// Walks the throttle through 0, 10, 30, 59, 60 and 61 ms. The mark moves with the message at 10
// ms, so the next one is due at 60 ms.
TEST(ExtractCommands, ProgressIsThrottledWithAnInjectedClock) {
  ExtractClock::time_point t{};
  std::vector<std::uint64_t> sent;
  ProgressThrottle p{"rq",
                     [&](const nlohmann::ordered_json& m) {
                       sent.push_back(m["completedBytes"].get<std::uint64_t>());
                       // A failed send still moves the mark. Were it left at 0, the report at 59
                       // ms would be past the 50 ms interval and 20 would show up in the list.
                       return false;  // a failed send is ignored
                     },
                     [&] { return t; }};
  p.start();
  p.report(std::nullopt, 0);
  t += std::chrono::milliseconds(10);
  p.report(100, 0);  // completed 0 always passes
  t += std::chrono::milliseconds(20);
  p.report(100, 10);  // 20 ms after the last one: dropped
  t += std::chrono::milliseconds(29);
  p.report(100, 20);  // 49 ms after the last one sent: dropped
  t += std::chrono::milliseconds(1);
  p.report(100, 30);  // 50 ms: sent
  t += std::chrono::milliseconds(1);
  p.report(100, 100);  // the last always passes
  EXPECT_EQ(sent, (std::vector<std::uint64_t>{0, 0, 30, 100}));
}

// The guard goes by the folder's name, and removal must not follow links out of the folder.
TEST(ExtractCommands, RemovalGuard) {
  char t[] = "/tmp/pelmar-guard-XXXXXX";
  std::string root = ::mkdtemp(t);
  std::string outside = root + "/keep";
  fs::create_directory(outside);
  std::string dir = root + "/dunmarrow-import-1";
  fs::create_directories(dir + "/sub");
  // A link inside the folder that points to a directory outside it. Removing the tree has to
  // delete the link and leave its target, which the check on `outside` below confirms.
  fs::create_directory_symlink(outside, dir + "/sub/link");
  EXPECT_EQ(remove_extraction_dir_guarded(outside).error(),
            "Refusing to remove non-temporary extraction directory " + outside);
  EXPECT_TRUE(remove_extraction_dir_guarded(dir));
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_TRUE(fs::exists(outside));
  // A folder that does not exist counts as removed. These two lines also show two further accepted
  // prefixes, and that the guard takes an empty suffix, which the destination check refuses.
  EXPECT_TRUE(remove_extraction_dir_guarded(root + "/dunmarrow-extract-missing"));
  EXPECT_TRUE(remove_extraction_dir_guarded(root + "/.dm-import-extract-"));
  // The byte 0xff cannot occur in UTF-8, so the path is refused even though its prefix is right.
  EXPECT_EQ(remove_extraction_dir_guarded(root + "/dunmarrow-import-\xff").error(),
            "Invalid extraction directory path " + root + "/dunmarrow-import-\xff");
  fs::remove_all(root);
}

// Both forms of the argument fill the same structure; a null member means the limit was not given.
TEST(ExtractCommands, LimitsArgument) {
  auto obj = parse_extract_limits(nlohmann::json::parse(
      R"({"maxTotalBytes":4294967296,"maxEntries":null,"projectArchive":true,"other":"x"})"));
  ASSERT_TRUE(obj);
  // 4294967296 is 2^32, one more than 32 bits can hold, so a narrower type on the way would turn
  // it into 0.
  EXPECT_EQ(obj->max_total_bytes, 4294967296ull);
  EXPECT_FALSE(obj->max_entries);
  EXPECT_EQ(obj->project_archive, true);
  // Position decides the meaning: the fourth value is the file size limit, here null, the fifth
  // the compression ratio and the seventh the source hash.
  auto arr = parse_extract_limits(nlohmann::json::parse(R"([1,2,3,null,5,false,true])"));
  ASSERT_TRUE(arr);
  EXPECT_EQ(arr->max_total_bytes, 1u);
  EXPECT_EQ(arr->max_compression_ratio, 5u);
  EXPECT_FALSE(arr->max_file_bytes);
  EXPECT_EQ(arr->hash_source, true);
  EXPECT_TRUE(parse_extract_limits(nullptr));
  // Nothing is converted: a short array, a negative or fractional number, a number in quotes, or 1
  // in place of true is an error.
  for (const char* bad : {R"([1,2,3])", R"({"maxEntries":-1})", R"({"maxEntries":1.5})",
                          R"({"maxEntries":"5"})", R"({"hashSource":1})", R"("x")"})
    EXPECT_FALSE(parse_extract_limits(nlohmann::json::parse(bad))) << bad;
  // A parsed object holds each key once, so a repeat has to be looked for in the raw text. The
  // same key in two separate objects is no repeat.
  EXPECT_TRUE(json_has_duplicate_key(R"({"limits":{"maxEntries":1,"maxEntries":2}})"));
  EXPECT_FALSE(json_has_duplicate_key(R"({"a":{"maxEntries":1},"b":{"maxEntries":2}})"));
}

// ---- through the command dispatcher ----

#include <cstdlib>

#include "commands.h"
#include "shell/app.h"

namespace {

// Runs the commands inside a real app. `scopes` is shared with the app as managed state, so a test
// can look into the registry the commands are using. `seen_mutex` guards `progress`, because the
// extraction runs on the blocking pool and not on the test's thread.
struct DispatchFixture {
  std::string root, temp, sources;
  std::unique_ptr<shell::App> app;
  std::shared_ptr<ExtractionScopes> scopes = std::make_shared<ExtractionScopes>();
  CommandTable table;
  std::mutex seen_mutex;
  std::vector<Json> progress;

  DispatchFixture() {
    char t[] = "/tmp/pelmar-exd-XXXXXX";
    root = ::mkdtemp(t);
    // The private temporary folder of a plain session: $XDG_CACHE_HOME/pelmar/tmp.
    temp = root + "/cache/pelmar/tmp";
    sources = root + "/src";
    // `temp` is not created here, so the extractions also show that a session can start without
    // its private temporary folder.
    fs::create_directories(sources);
    ::setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
    shell::AppBuilder builder;
    builder.manage(scopes);
    app = std::move(*builder.build(shell::AppContext{}, true));
    app->set_observer([this](const std::string&, const std::string& kind, const std::string&,
                             const Json& payload) {
      if (kind != "channel") return;
      std::lock_guard<std::mutex> lock(seen_mutex);
      progress.push_back(payload);
    });
    register_extract_commands(table);
  }
  // The app goes first, by hand. Members are destroyed in reverse order, so it would otherwise
  // outlive the table, the mutex and the list that its observer uses.
  ~DispatchFixture() {
    app.reset();
    ::unsetenv("XDG_CACHE_HOME");
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // Registers the file with the app's real scope, as the source check would otherwise refuse it.
  std::string archive(const std::string& name, const std::string& bytes) {
    std::string p = sources + "/" + name;
    testzip::write_file(p, bytes);
    (void)app->fs_scope().allow_file(p);
    return p;
  }
  std::string dest(const std::string& s) { return temp + "/dunmarrow-import-" + s; }
  TestAnswer call(const std::string& cmd, Json args, const std::string& window = "main") {
    return dispatch_for_test(*app, table, cmd, std::move(args), window);
  }
};

}  // namespace

// Also fixes the two shapes of error reply: an object with code and message when the extraction
// command fails, and a plain string for a bad argument or a failed removal.
TEST(ExtractCommandsDispatch, ExtractReadAndRemove) {
  DispatchFixture fx;
  auto src = fx.archive("a.zip", testzip::build({{"b.txt", "bb", true}, {"a.txt", "a"}}));
  auto r = fx.call("extract_archive", {{"requestId", "d1"},
                                       {"src", src},
                                       {"dest", fx.dest("d1")},
                                       {"limits", {{"hashSource", true}}},
                                       {"onProgress", {{"__pelmarChannel", 7u}}}});
  ASSERT_EQ(r.status, 200) << r.json.dump();
  // The archive holds b.txt first, but the reply lists a.txt first: the entries come back in order
  // of path.
  EXPECT_EQ(r.json["entries"].dump(), R"([{"path":"a.txt","size":1},{"path":"b.txt","size":2}])");
  // A SHA-256 is 32 bytes, hence 64 hex digits. It is in the reply because `hashSource` was set.
  EXPECT_EQ(r.json["sourceSha256"].get<std::string>().size(), 64u);
  {
    std::lock_guard<std::mutex> lock(fx.seen_mutex);
    ASSERT_FALSE(fx.progress.empty());
    EXPECT_EQ(fx.progress.front()["requestId"], "d1");
    EXPECT_EQ(fx.progress.back()["completedBytes"], 3);
  }
  // The grant is recursive, so a file inside the folder is allowed without being named.
  EXPECT_TRUE(fx.app->fs_scope().is_allowed(fx.dest("d1") + "/a.txt"));
  auto removed = fx.call("remove_extracted_archive", {{"dest", fx.dest("d1")}});
  EXPECT_EQ(removed.status, 200);
  EXPECT_TRUE(removed.json.is_null());
  EXPECT_FALSE(fs::exists(fx.dest("d1")));

  auto wrong = fx.call("extract_archive", {{"src", src}, {"dest", fx.dest("d2")}}, "preview");
  EXPECT_EQ(wrong.status, 400);
  EXPECT_EQ(
      wrong.json.dump(),
      R"({"code":"IMPORT_EXTRACTION_FAILED","message":"Only the main window can import a course."})");
  auto bad_limits = fx.call(
      "extract_archive", {{"src", src}, {"dest", fx.dest("d3")}, {"limits", {{"maxEntries", -1}}}});
  EXPECT_EQ(bad_limits.json,
            "Invalid argument `limits` for command extract_archive: `maxEntries` must be a whole "
            "number of at least 0.");
  EXPECT_FALSE(fs::exists(fx.dest("d3")));
  // Zero is a whole number of at least 0, so it gets through the argument parser. The command
  // itself then refuses it, which is why this error is an object with a message.
  auto zero =
      fx.call("extract_archive",
              {{"src", src}, {"dest", fx.dest("d4")}, {"limits", {{"maxCompressionRatio", 0u}}}});
  EXPECT_EQ(zero.json["message"], "Archive compression ratio limit must be positive");
  EXPECT_FALSE(fs::exists(fx.dest("d4")));
  EXPECT_EQ(fx.call("remove_extracted_archive", {{"dest", fx.dest("d4")}}).json,
            "Extraction directory is not owned by this import session");
}

// The same three moments of cancelling as in the direct tests, now with real progress messages and
// the app's own scope.
TEST(ExtractCommandsDispatch, CancelBeforeDuringAndAfterCommit) {
  DispatchFixture fx;
  auto small = fx.archive("s.zip", testzip::build({{"a", "b"}}));
  // Before: the later extraction never touches the disk.
  auto pre = fx.call("cancel_archive_extraction", {{"requestId", "before"}});
  EXPECT_EQ(pre.status, 200);
  auto r = fx.call("extract_archive",
                   {{"requestId", "before"}, {"src", small}, {"dest", fx.dest("before")}});
  EXPECT_EQ(r.json.dump(), R"({"code":"IMPORT_CANCELLED","message":"Import cancelled."})");
  EXPECT_FALSE(fs::exists(fx.dest("before")));

  // During: the cancel answers only once the folder is gone.
  auto big = fx.archive("b.zip", testzip::build({{"big.bin", random_bytes(4 << 20)}}));
  std::thread canceller;
  std::atomic<bool> gone_at_reply{false};
  TestAnswer cancel_answer;
  fx.app->set_observer(
      [&](const std::string&, const std::string& kind, const std::string&, const Json& m) {
        if (kind != "channel" || m["completedBytes"] == 0 || canceller.joinable()) return;
        canceller = std::thread([&] {
          cancel_answer = fx.call("cancel_archive_extraction", {{"requestId", "during"}});
          gone_at_reply = !fs::exists(fx.dest("during"));
        });
        // Keeps the extraction inside its progress message until the cancel has marked it, so the
        // cancel cannot arrive after the commit. The lock is given up in each round to let the
        // cancel in.
        for (;;) {
          std::lock_guard<std::mutex> lock(fx.scopes->registry_mutex);
          auto it = fx.scopes->running.find("during");
          if (it != fx.scopes->running.end() && it->second->cancelled) break;
        }
      });
  r = fx.call("extract_archive", {{"requestId", "during"},
                                  {"src", big},
                                  {"dest", fx.dest("during")},
                                  {"onProgress", {{"__pelmarChannel", 1u}}}});
  ASSERT_TRUE(canceller.joinable());
  canceller.join();
  EXPECT_EQ(r.json["code"], "IMPORT_CANCELLED");
  EXPECT_EQ(cancel_answer.status, 200);
  EXPECT_TRUE(cancel_answer.json.is_null());
  EXPECT_TRUE(gone_at_reply);
  EXPECT_FALSE(fx.app->fs_scope().is_allowed(fx.dest("during")));

  // After the commit: the result stands.
  fx.app->set_observer({});
  r = fx.call("extract_archive",
              {{"requestId", "after"}, {"src", small}, {"dest", fx.dest("after")}});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(fx.call("cancel_archive_extraction", {{"requestId", "after"}}).status, 200);
  EXPECT_TRUE(fs::exists(fx.dest("after") + "/a"));
  EXPECT_TRUE(fx.app->fs_scope().is_allowed(fx.dest("after") + "/a"));
}

TEST(ExtractCommandsDispatch, TheHundredTwentyNinthPendingCancelIsRefused) {
  DispatchFixture fx;
  for (int i = 0; i < 128; ++i)
    ASSERT_EQ(fx.call("cancel_archive_extraction", {{"requestId", "p" + std::to_string(i)}}).status,
              200);
  auto r = fx.call("cancel_archive_extraction", {{"requestId", "p128"}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(
      r.json.dump(),
      R"({"code":"IMPORT_EXTRACTION_FAILED","message":"Too many pending import cancellation requests."})");
}

// A cancel that waits must not occupy a pool thread. Otherwise a few of them could fill the pool
// and stop the very extraction they are waiting for.
TEST(ExtractCommandsDispatch, AWaitingCancelHoldsNoBlockingThread) {
  DispatchFixture fx;
  std::shared_ptr<ImportRequestState> running;
  {
    std::lock_guard<std::mutex> lock(fx.scopes->registry_mutex);
    // Registered by hand with no extraction behind it, so its notice comes out only when the test
    // publishes it.
    running = *register_import_request(*fx.scopes, "slow", ExtractClock::now());
  }
  // More cancels waiting on the one request than the blocking pool has threads.
  constexpr int kWaiting = 8;
  std::vector<std::future<shell::ShellReply>> answers;
  for (int i = 0; i < kWaiting; ++i) {
    // A std::promise cannot be copied, but a callback holding a shared pointer to one can. The
    // pointer also keeps the promise alive until the reply has come, even if the test has already
    // given up.
    auto promise = std::make_shared<std::promise<shell::ShellReply>>();
    answers.push_back(promise->get_future());
    shell::InvokeCall call;
    call.command = "cancel_archive_extraction";
    call.window = "main";
    call.args = {{"requestId", "slow"}};
    ASSERT_TRUE(fx.table.dispatch(*fx.app, std::move(call), [promise](shell::ShellReply r) {
      promise->set_value(std::move(r));
    }));
  }
  // The cancels run as tasks: give them a moment to mark the request.
  for (int i = 0; i < 1000 && !running->cancelled; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The loop above gives up after 1000 rounds of 10 ms, about ten seconds, so a cancel that does
  // not arrive fails here and does not hang the test.
  EXPECT_TRUE(running->cancelled);
  // The pool still serves other blocking work (the lease heartbeat shares it) while they wait.
  std::promise<void> ran;
  asio::post(fx.app->runtime().blocking_pool(), [&ran] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  for (auto& a : answers)
    EXPECT_EQ(a.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  // One notice answers all eight. A cancel that reaches the request only after this point is
  // answered at once, since on_published runs its function immediately when the notice is already
  // out.
  running->publish(ImportRequestState::Notice::ok);
  for (auto& a : answers) {
    ASSERT_EQ(a.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto reply = a.get();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "null");
  }
}
