/*
 * Builds small zip archives in memory, many of them deliberately malformed, and checks how the
 * extraction engine accepts or refuses them, down to the exact error text. Sandbox::run writes the
 * bytes to a temporary archive and calls extract_archive_to_dir, after which a test inspects the
 * returned result, the destination and whatever lies around it. The helpers behind the engine
 * (limit resolution, per-entry limits, path clean-up and the project layout check) are also called
 * directly, without touching the disk. Because error strings are compared whole, rewording a
 * message in the engine means changing the expected text here as well.
 */
#include "extract.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "extract_test_zip.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace fs = std::filesystem;
using namespace pelmar;
using testzip::Entry;
using testzip::Options;

namespace {

// A work folder: the archive at root/src.zip, the destination at root/a/b/dest, so that an escape
// of one or two levels still lands inside root where it can be seen.
struct Sandbox {
  // The destination is only a path at this point. The constructor creates root alone, so the
  // engine has to make a, a/b and a/b/dest, and a test can tell from root/a whether a failed run
  // took them away again.
  std::string root, archive, dest;
  Sandbox() {
    // This must be a writable array and not a pointer to a literal, because mkdtemp replaces the
    // XXXXXX in place with the unique suffix.
    char tmpl[] = "/tmp/pelmar-ex-XXXXXX";
    root = ::mkdtemp(tmpl);
    archive = root + "/src.zip";
    dest = root + "/a/b/dest";
  }
  ~Sandbox() {
    // The error_code overload reports a failed removal through ec instead of throwing, since an
    // exception leaving a destructor would end the whole test program.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // Every file below root that is neither the archive nor inside the destination.
  std::vector<std::string> outside() const {
    std::vector<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(root)) {
      std::string p = e.path().string();
      if (p == archive || p.rfind(dest, 0) == 0) continue;
      // Directories are left out, so the parents root/a and root/a/b, which a successful run
      // creates, do not count as escapes. Only non-directory entries are reported.
      if (!e.is_directory()) out.push_back(p);
    }
    return out;
  }
  // Writes the bytes to the archive path again on each call, so one Sandbox can serve several runs
  // in a row. The cancel flag is local and stays false; tests that need to cancel or to use
  // another source path call extract_archive_to_dir themselves.
  std::expected<ExtractionResult, std::string> run(const std::string& bytes,
                                                   ExtractLimits limits = {},
                                                   ExtractProgressSink sink = {}) {
    testzip::write_file(archive, bytes);
    std::atomic<bool> cancel{false};
    return extract_archive_to_dir(archive, dest, limits, cancel, sink);
  }
};

// A fixed seed gives the same bytes on each run, so a failure can be repeated. The data also
// matters for checksum tests: noise does not form a zip, so it cannot qualify for the exception
// made for stored zips with a stale outer checksum.
std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

// A file that cannot be opened reads as an empty string, so comparing the result with non-empty
// text also fails when the file is missing.
std::string read_file(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(ExtractEngine, AttackTableIsRefusedWithExactMessages) {
  std::string big(1 << 20, 'x');
  // Ten entries declare 1 MiB each while f1 to f9 share the data of entry 0, so the total has to
  // be counted per entry and not per stored byte. With a cap of 5 MiB, f0 to f4 add up to exactly
  // 5,242,880 bytes and pass; f5 is the first to go over and is the one named in the error.
  Entry overlapped{"f0", big, true};
  std::vector<Entry> bomb{overlapped};
  for (int i = 1; i < 10; ++i) {
    Entry e{"f" + std::to_string(i), big, true};
    e.share_data_of = 0;
    bomb.push_back(e);
  }
  Entry link{"link", "/etc/passwd"};
  // The high 16 bits of the external attributes hold the Unix mode, and 0120000 is the file type
  // of a symlink. Without the shift the mode would land in the low half and the entry would look
  // like an ordinary file.
  link.external = 0120777u << 16;
  Entry encrypted{"secret.txt", "hidden"};
  // Bit 0 of the zip flags marks an entry as encrypted. The content itself stays plain, as the
  // entry must be refused on the flag alone.
  encrypted.flags = 1;
  Entry bzip{"b.txt", "data"};
  bzip.method = 12;
  // Stale checksums are tried once deflated and once stored because the two fail with different
  // messages: the deflated one while inflating, the stored one in a separate CRC-32 check that
  // also looks at whether the data is itself a zip.
  Entry stale_deflated{"a.txt", std::string(5000, 'a'), true};
  stale_deflated.crc = 1234;
  Entry stale_stored{"a.bin", random_bytes(4000, 1)};
  stale_stored.crc = 99;
  // These two cover both directions of a wrong size. 100 real bytes declared as 10 stop at 11, the
  // first byte that proves the header wrong; 10 real bytes declared as 100 are noticed when the
  // data ends early.
  Entry lying_big{"a.txt", std::string(100, 'q'), true};
  lying_big.declared_size = 10;
  Entry lying_small{"s.txt", std::string(10, 'q')};
  lying_small.declared_size = 100;
  // The explicit length keeps the embedded null. Built from the literal alone, the string would
  // end at "a" and the case would test a harmless name.
  std::string name_with_nul("a\0b", 3);
  // Kept in a variable because the expected message of the archive size case quotes the exact
  // length of these bytes.
  std::string small = testzip::build({{"a.txt", "x"}});

  // Some rows differ by a single byte or field. 21 bytes are one short of the 22-byte end record,
  // while the archive cut to 40 bytes is long enough but has no such record. A claimed count of 2
  // with one real header runs out at entry 1, and a directory offset of 0 lands on the first local
  // header, whose signature differs. The 1,025-character name passes the path checks and is
  // refused by the file system when the file is created.
  struct Case {
    const char* label;
    std::string bytes;
    ExtractLimits limits;
    std::string error;
  } cases[] = {
      {"parent segment",
       testzip::build({{"../evil.txt", "x"}}),
       {},
       "Zip-slip rejected: traversal segment .. in ../evil.txt"},
      {"parent in the middle",
       testzip::build({{"a/../b.txt", "x"}}),
       {},
       "Zip-slip rejected: traversal segment .. in a/../b.txt"},
      {"backslash parent",
       testzip::build({{"..\\..\\evil.txt", "x"}}),
       {},
       "Zip-slip rejected: traversal segment .. in ..\\..\\evil.txt"},
      {"dot segment",
       testzip::build({{"a/./b", "x"}}),
       {},
       "Zip-slip rejected: traversal segment . in a/./b"},
      {"absolute",
       testzip::build({{"/tmp/evil.txt", "x"}}),
       {},
       "Zip-slip rejected: absolute entry path is not allowed: /tmp/evil.txt"},
      {"absolute backslash",
       testzip::build({{"\\evil.txt", "x"}}),
       {},
       "Zip-slip rejected: absolute entry path is not allowed: \\evil.txt"},
      {"drive letter",
       testzip::build({{"C:/evil.txt", "x"}}),
       {},
       "Zip-slip rejected: Windows drive path is not allowed: C:/evil.txt"},
      {"drive segment",
       testzip::build({{"a/c:evil", "x"}}),
       {},
       "Zip-slip rejected: drive-letter segment c:evil in a/c:evil"},
      {"double slash",
       testzip::build({{"a//b.txt", "x"}}),
       {},
       "Zip-slip rejected: empty path segment in a//b.txt"},
      {"parent folder entry",
       testzip::build({{"../", ""}}),
       {},
       "Zip-slip rejected: traversal segment .. in ../"},
      {"null byte",
       testzip::build({{name_with_nul, "x"}}),
       {},
       "Zip-slip rejected: entry name contains null byte: " + name_with_nul},
      {"empty name", testzip::build({{"", "x"}}), {}, "Zip-slip rejected: empty entry path"},
      {"symlink",
       testzip::build({link}),
       {},
       "Zip-slip rejected: symlink entry is not allowed: link"},
      {"duplicate",
       testzip::build({{"a.txt", "1"}, {"a.txt", "2"}}),
       {},
       "Invalid archive: duplicate normalized entry path a.txt"},
      {"duplicate after slashes",
       testzip::build({{"d/a.txt", "1"}, {"d\\a.txt", "2"}}),
       {},
       "Invalid archive: duplicate normalized entry path d/a.txt"},
      {"overlapping entries",
       testzip::build(bomb),
       {.max_total_bytes = 5u << 20},
       "Archive uncompressed size exceeds limit of 5242880 bytes (at entry f5)"},
      {"ratio bomb",
       testzip::build({{"z", std::string(1 << 20, '\0'), true}}),
       {.max_compression_ratio = 100},
       "Archive file exceeds its compression ratio limit"},
      {"zero ratio",
       testzip::build({}),
       {.max_compression_ratio = 0},
       "Archive compression ratio limit must be positive"},
      // An entry that inflates past its declared size stops one byte past it, before any cap.
      {"declared size too small",
       testzip::build({lying_big}),
       {},
       "Entry a.txt inflated to 11 bytes, but archive header declared 10 bytes"},
      {"declared size under a file cap",
       testzip::build({lying_big}),
       {.max_file_bytes = 50},
       "Entry a.txt inflated to 11 bytes, but archive header declared 10 bytes"},
      {"declared size under a total cap",
       testzip::build({lying_big}),
       {.max_total_bytes = 50},
       "Entry a.txt inflated to 11 bytes, but archive header declared 10 bytes"},
      {"declared size too large",
       testzip::build({lying_small}),
       {},
       "Entry s.txt inflated to 10 bytes, but archive header declared 100 bytes"},
      {"short file",
       std::string(21, 'P'),
       {},
       "Invalid zip archive: file is shorter than an EOCD record"},
      {"truncated",
       testzip::build({{"a.txt", "hello"}}).substr(0, 40),
       {},
       "Invalid zip archive: no valid end-of-central-directory record"},
      {"stray byte after comment",
       testzip::build({{"a.txt", "x"}}, {.comment = "hi", .trailing = "!"}),
       {},
       "Invalid zip archive: no valid end-of-central-directory record"},
      {"zip64 count",
       testzip::build({{"a.txt", "x"}}, {.disk_count = 0xFFFF, .total_count = 0xFFFF}),
       {},
       "Zip64 archives exceed portable archive metadata bounds"},
      {"zip64 offset",
       testzip::build({{"a.txt", "x"}}, {.cd_offset = 0xFFFFFFFF}),
       {},
       "Zip64 archives exceed portable archive metadata bounds"},
      {"multi-disk",
       testzip::build({{"a.txt", "x"}}, {.disk_count = 0}),
       {},
       "Multi-disk zip archives are not supported"},
      {"directory outside",
       testzip::build({{"a.txt", "x"}}, {.cd_offset = 5000}),
       {},
       "Archive central directory lies outside the archive"},
      {"too many headers claimed",
       testzip::build({{"a.txt", "x"}}, {.disk_count = 2, .total_count = 2}),
       {},
       "Central directory entry 1 is truncated"},
      {"bad header signature",
       testzip::build({{"a.txt", "x"}}, {.cd_offset = 0}),
       {},
       "Central directory entry 0 has an invalid signature"},
      {"encrypted",
       testzip::build({encrypted}),
       {},
       "Failed to read zip entry at index 0: unsupported Zip archive: Password required to decrypt "
       "file"},
      {"unknown method",
       testzip::build({{"ok", "1"}, bzip}),
       {},
       "Failed to read zip entry at index 1: unsupported Zip archive: Compression method not "
       "supported"},
      {"stale deflate checksum",
       testzip::build({stale_deflated}),
       {},
       "Failed while inflating entry a.txt: Invalid checksum"},
      {"stale stored checksum",
       testzip::build({stale_stored}),
       {},
       "Entry a.bin fails its CRC-32 check (the stored data is not a zip whose own checksums all "
       "pass)"},
      {"archive too large",
       small,
       {.max_archive_bytes = 10},
       "Archive size " + std::to_string(small.size()) + " bytes exceeds limit of 10 bytes"},
      {"long name",
       testzip::build({{std::string(1025, 'n'), "x"}}),
       {},
       "Failed to create extracted file " + std::string(1025, 'n') +
           ": File name too long (os error 36)"},
  };
  // A fresh Sandbox per row keeps leftovers of one case from hiding or causing the failure of the
  // next. The ASSERT must come before r.error(), because reading the error of an expected that
  // holds a value is undefined.
  for (const auto& c : cases) {
    Sandbox box;
    auto r = box.run(c.bytes, c.limits);
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error(), c.error) << c.label;
    // The streamed front() is evaluated only when the expectation fails, which means the list has
    // at least one element by then.
    EXPECT_TRUE(box.outside().empty()) << c.label << ": " << box.outside().front();
  }
}

TEST(ExtractEngine, ManyEntriesAreCountedBeforeReading) {
  std::vector<Entry> entries;
  // 32,769 entries is one more than the default limit of 32,768, the smallest count that must be
  // refused.
  for (int i = 0; i < 32769; ++i) entries.push_back({std::to_string(i), ""});
  std::string bytes = testzip::build(entries);
  Sandbox box;
  auto r = box.run(bytes);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Archive entry count 32769 exceeds limit of 32768");
  // The first entry would have been written as "0", so its absence goes with the count being
  // refused before extraction.
  EXPECT_FALSE(fs::exists(box.dest + "/0"));
  // The same archive passes once the caller raises the limit, which shows that 32,768 is a default
  // for plain archives and not a fixed ceiling.
  auto raised = box.run(bytes, {.max_entries = 40000});
  ASSERT_TRUE(raised) << raised.error();
  EXPECT_EQ(raised->entries.size(), 32769u);
}

TEST(ExtractEngine, ADeflateBombDeclaringASmallSizeStopsAtOnce) {
  // 64 MiB of zeros deflate to about 64 KiB; the header claims 1,000 bytes.
  Entry bomb{"pkg/bomb.bin", std::string(64u << 20, '\0'), true};
  // The stop has to come from the declared size, as no other limit is passed: the error names
  // 1,001 bytes, one past the declared 1,000, and not the 64 MiB the data would expand to.
  bomb.declared_size = 1000;
  Sandbox box;
  auto r = box.run(testzip::build({{"pkg/first.txt", "kept until the bomb"}, bomb}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "Entry pkg/bomb.bin inflated to 1001 bytes, but archive header declared 1000 bytes");
  EXPECT_FALSE(fs::exists(box.root + "/a")) << "the engine made a/b/dest and must take them away";
}

// Whatever stops a run, nothing it wrote stays: not the files before the failing entry, not the
// folders it made. A destination that existed before (the command makes it) stays, empty.
TEST(ExtractEngine, AFailedRunRemovesEverythingItWrote) {
  // The two good entries hold 80 bytes, below the cap of 100 used in the first row, so it is the
  // added 40-byte entry that goes over, at 120.
  std::vector<Entry> good{{"one.txt", std::string(40, '1')},
                          {"sub/dir/two.txt", std::string(40, '2')}};
  // Appends the failing entry after the good ones, so that a run which writes entries in archive
  // order already has files and folders to undo when it fails.
  auto with = [&](Entry last) {
    auto all = good;
    all.push_back(std::move(last));
    return testzip::build(all);
  };
  Entry lying{"sub/lie.txt", std::string(100, 'q'), true};
  lying.declared_size = 10;
  Entry stale{"sub/stale.bin", random_bytes(3000, 3)};
  stale.crc = 7;
  struct Case {
    const char* label;
    std::string bytes;
    ExtractLimits limits;
  } cases[] = {
      {"total cap at a later entry",
       with({"three.txt", std::string(40, '3')}),
       {.max_total_bytes = 100}},
      {"a later entry inflates past its header", with(lying), {}},
      {"a later stored entry fails its checksum", with(stale), {}},
      {"a later duplicate name", with({"one.txt", "again"}), {}},
      {"a later traversal", with({"sub/../../x", "x"}), {}},
  };
  // Each case runs twice because the clean-up differs: folders the engine made must vanish up to
  // root/a, while a destination that was there before must survive with nothing in it, not even
  // the sub folder.
  for (bool dest_existed : {false, true}) {
    for (const auto& c : cases) {
      Sandbox box;
      if (dest_existed) fs::create_directories(box.dest);
      auto r = box.run(c.bytes, c.limits);
      ASSERT_FALSE(r) << c.label;
      if (dest_existed) {
        EXPECT_TRUE(fs::is_directory(box.dest)) << c.label;
        EXPECT_TRUE(fs::is_empty(box.dest)) << c.label;
      } else {
        EXPECT_FALSE(fs::exists(box.root + "/a")) << c.label;
      }
    }
  }
  // The good entries extract on their own, so the failures above come from the entry added to them
  // and not from the shared part.
  Sandbox ok;
  ASSERT_TRUE(ok.run(testzip::build(good)));
  EXPECT_EQ(read_file(ok.dest + "/sub/dir/two.txt"), std::string(40, '2'));
}

TEST(ExtractEngine, FailedEntryFileIsDeleted) {
  Entry lying{"deep/a.txt", std::string(100, 'q'), true};
  lying.declared_size = 10;
  Entry stale{"deep/b.bin", random_bytes(3000, 2)};
  stale.crc = 7;
  // One entry fails partway through inflating, the other only once its 3,000 stored bytes can be
  // checksummed, so both an incomplete and a fully written file have to be deleted.
  for (const auto& e : {lying, stale}) {
    Sandbox box;
    ASSERT_FALSE(box.run(testzip::build({e})));
    EXPECT_FALSE(fs::exists(box.dest + "/" + e.name)) << e.name;
  }
}

TEST(ExtractEngine, ExtractsNormalisedSortedListing) {
  std::string nested = testzip::build({{"inner.txt", "inside", true}});
  Entry stale_zip{"pkg/inner.zip", nested};
  // Accepted although its checksum is wrong, because the stored data is a zip whose own checksums
  // pass. The path must then appear in accepted_crc_mismatches so the caller can tell.
  stale_zip.crc = 42;  // a package with a stale outer checksum
  Entry dos{"dos.txt", "dos"};
  dos.made_by = 0x0014;
  // Shifted down 16 bits this value is 0xA000, the same as octal 0120000, a symlink type. Reading
  // the mode without first looking at made_by would refuse this plain three-byte file as a
  // symlink.
  dos.external = 0xA0000000u;  // not a Unix entry: its attributes carry no mode
  Sandbox box;
  // Records each progress call as total and bytes done. The total is optional because the first
  // report comes before it is known: the expected order is (none, 0), then (total, 0), and finally
  // done equal to total.
  std::vector<std::pair<std::optional<std::uint64_t>, std::uint64_t>> reports;
  auto r = box.run(testzip::build({{"b\\c.txt", "bc", true},
                                   {"empty/", ""},
                                   {"a", "a"},
                                   {"A", "upper"},
                                   {"b/a.txt", std::string(70000, 'z'), true},
                                   stale_zip,
                                   dos}),
                   {.hash_source = true}, [&](std::optional<std::uint64_t> t, std::uint64_t d) {
                     reports.emplace_back(t, d);
                   });
  ASSERT_TRUE(r) << r.error();
  std::vector<std::string> paths;
  for (auto& e : r->entries) paths.push_back(e.path);
  // The order is by byte value and not by archive position, so "A" (0x41) comes before "a" (0x61).
  // The backslash in "b\c.txt" has become a slash, and "empty/" yields neither an entry nor a
  // folder.
  EXPECT_EQ(paths,
            (std::vector<std::string>{"A", "a", "b/a.txt", "b/c.txt", "dos.txt", "pkg/inner.zip"}));
  // The sum follows the uncompressed sizes of "bc", "a", "upper", the 70,000 z's, the nested zip
  // as stored, and "dos".
  EXPECT_EQ(r->total_bytes, 2u + 1 + 5 + 70000 + nested.size() + 3);
  EXPECT_EQ(read_file(box.dest + "/b/c.txt"), "bc");
  EXPECT_EQ(read_file(box.dest + "/A"), "upper");
  EXPECT_EQ(read_file(box.dest + "/a"), "a");
  EXPECT_FALSE(fs::exists(box.dest + "/empty"));
  EXPECT_EQ(r->accepted_crc_mismatches, std::vector<std::string>{"pkg/inner.zip"});
  ASSERT_TRUE(r->source_sha256);
  EXPECT_EQ(r->source_sha256->size(), 64u);
  ASSERT_GE(reports.size(), 3u);
  EXPECT_EQ(reports[0], std::make_pair(std::optional<std::uint64_t>{}, std::uint64_t{0}));
  EXPECT_EQ(reports[1].first, std::optional<std::uint64_t>{r->total_bytes});
  EXPECT_EQ(reports[1].second, 0u);
  EXPECT_EQ(reports.back().second, r->total_bytes);
  EXPECT_TRUE(box.outside().empty());
}

TEST(ExtractEngine, EmptyArchiveAndMissingDestinationParents) {
  Sandbox box;
  auto r = box.run(testzip::build({}));
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->entries.empty());
  EXPECT_EQ(r->total_bytes, 0u);
  // The hash is present only on request; this run leaves hash_source unset.
  EXPECT_FALSE(r->source_sha256);
  EXPECT_TRUE(fs::is_directory(box.dest));
}

TEST(ExtractEngine, SourceMustBeARegularFile) {
  Sandbox box;
  std::atomic<bool> cancel{false};
  // Calls the engine directly, since run would first write an archive at the usual path. A
  // directory exists but is refused by type, whereas the missing path below fails earlier, when it
  // is inspected.
  auto r = extract_archive_to_dir(box.root, box.dest, {}, cancel, {});
  EXPECT_EQ(r.error(), "Archive path " + box.root + " is not a regular file");
  r = extract_archive_to_dir(box.root + "/missing.zip", box.dest, {}, cancel, {});
  EXPECT_EQ(r.error(), "Failed to inspect archive " + box.root +
                           "/missing.zip: No such file or directory (os error 2)");
}

TEST(ExtractEngine, CancelStopsBeforeTheNextChunk) {
  Sandbox box;
  testzip::write_file(box.archive, testzip::build({{"big.bin", random_bytes(1 << 20, 3)}}));
  std::atomic<bool> cancel{false};
  std::uint64_t written = 0;
  // The callback raises the flag at the first report of written bytes. If the engine did not look
  // at the flag between chunks, later calls would push written beyond one chunk of 65,536 bytes,
  // out of the 1 MiB in the entry.
  auto r = extract_archive_to_dir(box.archive, box.dest, {}, cancel,
                                  [&](std::optional<std::uint64_t>, std::uint64_t done) {
                                    written = done;
                                    if (done > 0) cancel = true;
                                  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Import cancelled.");
  EXPECT_LE(written, 65536u);
  EXPECT_FALSE(fs::exists(box.root + "/a"));

  // With the flag set before the start, not even the destination folder may appear.
  std::atomic<bool> already{true};
  EXPECT_EQ(extract_archive_to_dir(box.archive, box.root + "/never", {}, already, {}).error(),
            "Import cancelled.");
  EXPECT_FALSE(fs::exists(box.root + "/never"));
}

TEST(ExtractEngine, LimitsResolveAndEntryChecks) {
  // For project archives the built-in limits are ceilings: the requested 50,000 entries come down
  // to 10,001, while the stricter ratio of 5 below is kept instead of 200. A caller can tighten
  // these limits but not loosen them.
  auto project = resolve_extract_limits({.max_entries = 50000, .project_archive = true});
  EXPECT_EQ(project.max_entries, 10001u);
  EXPECT_EQ(project.max_total_bytes, 536879104u);
  EXPECT_EQ(project.max_archive_bytes, 545259520u);
  EXPECT_EQ(project.max_file_bytes, 268435456u);
  EXPECT_EQ(project.max_compression_ratio, 200u);
  auto lowered = resolve_extract_limits({.max_compression_ratio = 5, .project_archive = true});
  EXPECT_EQ(lowered.max_compression_ratio, 5u);
  // 4,294,967,296 is 2^32, which would turn into 0 in a 32-bit field, so this guards the width of
  // the limits. Per-file size and ratio have no default for plain archives and stay unset.
  auto plain = resolve_extract_limits(
      {.max_total_bytes = 4294967296ull, .max_archive_bytes = 4294967295ull});
  EXPECT_EQ(plain.max_total_bytes, 4294967296ull);
  EXPECT_EQ(plain.max_archive_bytes, 4294967295ull);
  EXPECT_EQ(plain.max_entries, 32768u);
  EXPECT_FALSE(plain.max_file_bytes);
  EXPECT_FALSE(plain.max_compression_ratio);

  // The arguments are the uncompressed size, the compressed size and the limits. The ratio limit
  // is inclusive: 300 bytes from 1 pass at 300 and fail at 200. Any output from zero compressed
  // bytes is refused, but 0 from 0 passes.
  ResolvedLimits r300{.max_compression_ratio = 300};
  ResolvedLimits r200{.max_compression_ratio = 200};
  EXPECT_TRUE(check_entry_limits(300, 1, r300));
  EXPECT_EQ(check_entry_limits(300, 1, r200).error(),
            "Archive file exceeds its compression ratio limit");
  EXPECT_EQ(check_entry_limits(1, 0, r200).error(),
            "Archive file exceeds its compression ratio limit");
  EXPECT_TRUE(check_entry_limits(0, 0, r200));
  // A wrapped product would be UINT64_MAX - 1, just below the size, and would wrongly refuse the
  // entry. Overflow has to count as a limit too large to reach.
  ResolvedLimits huge{.max_compression_ratio = UINT64_MAX};
  EXPECT_TRUE(check_entry_limits(UINT64_MAX, 2, huge));  // product overflows: passes
  ResolvedLimits file_cap{.max_file_bytes = 10};
  EXPECT_EQ(check_entry_limits(11, 11, file_cap).error(),
            "Archive file exceeds its per-file uncompressed byte limit");
}

TEST(ExtractEngine, ZeroRatioFailsForProjectArchivesToo) {
  Sandbox box;
  // Zero survives the merge with the project limits as the stricter value. The archive also lacks
  // the files a project requires, so getting the ratio message shows that this check comes before
  // the layout check.
  auto r = box.run(testzip::build({}), {.max_compression_ratio = 0, .project_archive = true});
  EXPECT_EQ(r.error(), "Archive compression ratio limit must be positive");
}

// The result has two layers: the outer one holds an error for a refused path, the inner optional
// is empty for a folder entry that has no file to write. Trailing slashes, even two, mean a
// folder, and a colon counts as a drive only after a letter, so "1:x" is kept as a file name.
TEST(ExtractEngine, SanitizeKeepsFoldersApart) {
  EXPECT_EQ(*sanitize_entry_path("a\\b\\c.txt"), std::optional<std::string>("a/b/c.txt"));
  EXPECT_EQ(*sanitize_entry_path("dir/"), std::optional<std::string>());
  EXPECT_EQ(*sanitize_entry_path("dir//"), std::optional<std::string>());
  EXPECT_EQ(sanitize_entry_path("/").error(),
            "Zip-slip rejected: absolute entry path is not allowed: /");
  EXPECT_EQ(sanitize_entry_path("a:").error(),
            "Zip-slip rejected: Windows drive path is not allowed: a:");
  EXPECT_EQ(*sanitize_entry_path("1:x"), std::optional<std::string>("1:x"));
}

namespace {
// Makes entries that are neither symlinks nor carry a read error, so that only their names decide
// the outcome.
std::vector<LayoutEntry> layout(std::initializer_list<const char*> names) {
  std::vector<LayoutEntry> out;
  for (auto n : names) out.push_back({n, false, std::nullopt});
  return out;
}
}  // namespace

// Root names are matched with their case, so "Assets/" is unexpected, while duplicates are found
// without regard to case, as with pic.png and PIC.png. Device names are refused in any case and
// with an extension, including COM followed by a superscript two (bytes C2 B2); com10, console,
// .con and COM without a digit are ordinary names. The long asset path comes to 7 + 1,018 = 1,025
// bytes.
TEST(ProjectArchiveLayout, AcceptsOnlyTheProjectFolderShape) {
  const std::string unsafe = "Project archive has an unsafe portable path";
  const std::string unexpected = "Project archive contains an unexpected root or entry";
  const std::string dup = "Project archive has duplicate or conflicting entry names";
  const std::string conflict = "Project archive has conflicting file and directory names";
  const std::string required = "Project archive must contain course.zoz.json and archive-info.json";
  // Several rows also fix which error wins. A folder named "archive-info.json/" is reported as
  // unexpected and not as a missing file, and a lone symlink or unreadable entry gives its own
  // message although the second required file is absent too.
  struct Case {
    std::vector<LayoutEntry> entries;
    std::string error;  // empty: passes
  } cases[] = {
      {layout({"course.zoz.json", "archive-info.json"}), ""},
      {layout({"course.zoz.json", "archive-info.json", "project.json", "fidelity-report.md",
               "fidelity-report.json", "assets/", "assets/img/", "assets/img/a.png",
               "history/log.jsonl", "assets/com10.png", "assets/console.png", "assets/.con",
               "assets/COM.png"}),
       ""},
      {layout({"course.zoz.json", "archive-info.json", "notes.txt"}), unexpected},
      {layout({"course.zoz.json", "archive-info.json", "Assets/pic.png"}), unexpected},
      {layout({"course.zoz.json/", "archive-info.json"}), unexpected},
      {layout({"course.zoz.json", "archive-info.json", "other/"}), unexpected},
      {layout({"course.zoz.json", "archive-info.json", "assets/pic.png", "assets/PIC.png"}), dup},
      {layout({"course.zoz.json", "archive-info.json", "assets/img", "assets/img/a.png"}),
       conflict},
      {layout({"course.zoz.json", "archive-info.json", "assets/con.txt"}), unsafe},
      {layout({"course.zoz.json", "archive-info.json", "assets/Lpt1"}), unsafe},
      {layout({"course.zoz.json", "archive-info.json", "assets/COM\xC2\xB2.png"}), unsafe},
      {layout({"course.zoz.json", "archive-info.json", "history/aux"}), unsafe},
      {layout({"course.zoz.json", "archive-info.json", "assets/a."}), unsafe},
      {layout({"course.zoz.json", "archive-info.json", "assets/a /b"}), unsafe},
      {layout({"course.zoz.json", "archive-info.json", "assets/a\tb"}), unsafe},
      {layout({"course.zoz.json", "archive-info.json", "assets/a\xC2\x85"}), unsafe},
      {layout({"course.zoz.json", "archive-info.json", "assets/a?b"}), unsafe},
      {layout({"course.zoz.json", "archive-info.json", "assets\\a.png"}), unsafe},
      {layout({"course.zoz.json", "archive-info.json", "assets//"}), unsafe},
      {layout({"course.zoz.json", "archive-info.json", "/"}), unsafe},
      {layout({"course.zoz.json", "archive-info.json", "assets/../x"}),
       "Zip-slip rejected: traversal segment .. in assets/../x"},
      {{{"course.zoz.json", false, std::nullopt},
        {"archive-info.json", false, std::nullopt},
        {"assets/" + std::string(1018, 'a'), false, std::nullopt}},
       unsafe},
      {layout({"archive-info.json", "project.json"}), required},
      {layout({"course.zoz.json", "archive-info.json/"}), unexpected},
      {{{"course.zoz.json", true, std::nullopt}}, "Project archive symlink entries are forbidden"},
      {{{"course.zoz.json", false,
         std::string("unsupported Zip archive: Password required to decrypt file")}},
       "unsupported Zip archive: Password required to decrypt file"},
  };
  for (const auto& c : cases) {
    auto r = check_project_archive_layout(c.entries);
    // The entry under test usually stands last, so its name identifies the failing row.
    std::string label = c.entries.back().name;
    if (c.error.empty()) {
      EXPECT_TRUE(r) << label << ": " << r.error();
    } else {
      ASSERT_FALSE(r) << label;
      EXPECT_EQ(r.error(), c.error) << label;
    }
  }
}

TEST(ProjectArchiveLayout, RunsBeforeAnythingIsWritten) {
  // The encrypted entry comes after two readable ones. If the layout were checked entry by entry
  // during extraction, course.zoz.json could already be on disk when the error appears.
  Entry encrypted{"assets/x.png", "x"};
  encrypted.flags = 1;
  Sandbox box;
  auto r =
      box.run(testzip::build({{"course.zoz.json", "{}"}, {"archive-info.json", "{}"}, encrypted}),
              {.project_archive = true});
  EXPECT_EQ(r.error(), "unsupported Zip archive: Password required to decrypt file");
  EXPECT_FALSE(fs::exists(box.dest + "/course.zoz.json"));
  // In a plain archive a name of this length fails only when the file is created. Here the layout
  // check refuses it first, with its own message.
  r = box.run(
      testzip::build(
          {{"course.zoz.json", "{}"}, {"archive-info.json", "{}"}, {std::string(1025, 'a'), ""}}),
      {.project_archive = true});
  EXPECT_EQ(r.error(), "Project archive has an unsafe portable path");
  // A valid project goes through the same Sandbox after two refusals, so the earlier runs must not
  // have left anything that blocks a new one.
  r = box.run(
      testzip::build(
          {{"course.zoz.json", "{}", true}, {"archive-info.json", "{}"}, {"assets/p.png", "png"}}),
      {.project_archive = true});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->entries.size(), 3u);
}
