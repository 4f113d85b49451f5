/*
 * Unpacks a zip archive into a folder and takes back what it created when a step fails.
 * extract_archive_to_dir resolves the limits and gives a Run the whole job: the central directory
 * is scanned by hand, libzip opens the same file and has to agree with that scan, declared sizes
 * are checked, and then the files are written one at a time. The scanned entries and their decoded
 * names share one index, which is also the one passed to libzip. EntryStream supplies an entry's
 * bytes, and the cancel flag is polled between steps and around each read.
 */
#include "extract.h"

#include <errno.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "agent_channel/user_only.h"
#include "sha256_stream.h"
#include "utf8.h"

namespace pelmar {
namespace {

// Serves both as the output buffer of a copy and as the compressed input buffer inside
// EntryStream, so it has to stay within zlib's 32-bit uInt counts.
constexpr std::size_t kCopyBuffer = 64 * 1024;
// Bounds the allocation made for the directory in the prescan, since the size comes from the
// archive itself.
constexpr std::uint64_t kMaxCentralDirectory = 33554432;
// Length of an end-of-central-directory record (EOCD) without its trailing comment.
constexpr std::uint64_t kEocdSize = 22;
// The 22-byte record plus the longest comment a 16-bit length allows: 22 + 65535 = 65557. A record
// that ends the file cannot start earlier than this.
constexpr std::uint64_t kMaxTail = 65557;
constexpr const char* kNestedReason = "the stored data is not a zip whose own checksums all pass";
constexpr const char* kUnsafePortable = "Project archive has an unsafe portable path";

// Built byte by byte, so the pointer needs no alignment and the host's byte order does not matter.
std::uint16_t le16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// A wrapped sum is smaller than either operand, which is how overflow is noticed. The result then
// sticks at UINT64_MAX, so a later "greater than the limit" test fails the run instead of passing
// on a small wrapped number.
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = a + b;
  return r < a ? UINT64_MAX : r;
}

// Reads errno at the moment of the call, so it has to be used before any other library call can
// change it.
std::string errno_text() { return system_error_text(errno); }

// Reads exactly n bytes at offset, retrying interrupted and short reads.
bool pread_all(int fd, unsigned char* out, std::size_t n, std::uint64_t offset, int& err) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t r = ::pread(fd, out + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    // End of file before n bytes were read means the file is shorter than the size the caller
    // worked from. There is no errno for that, so EIO stands in.
    if (r == 0) {
      err = EIO;
      return false;
    }
    done += static_cast<std::size_t>(r);
  }
  return true;
}

// ---- names ----

std::vector<std::uint32_t> code_points(std::string_view s) {
  // Expects valid UTF-8: the lead byte alone decides the length, and continuation bytes are not
  // checked. For C3 A9 the lead gives n = 2, C3 & 0x1F = 3, and (3 << 6) | 0x29 = 0xE9.
  std::vector<std::uint32_t> out;
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    std::uint32_t cp = n == 1 ? c : c & (0xFF >> (n + 1));
    // The bound on i + k keeps a sequence cut off at the end of the text from reading past it.
    for (std::size_t k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    out.push_back(cp);
    i += n;
  }
  return out;
}

// Names without the UTF-8 flag are code page 437 by the zip standard; most tools write UTF-8
// regardless, so valid UTF-8 is taken as it is.
const std::uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

std::string decode_entry_name(const std::string& raw) {
  if (utf8::valid(raw)) return raw;
  std::string out;
  // Bytes below 0x80 are taken as ASCII, the rest index the table from 0x80: a lone byte 0x81 is
  // not valid UTF-8, so it becomes entry 1, U+00FC.
  for (unsigned char c : raw) utf8::append(out, c < 0x80 ? c : kCp437High[c - 0x80]);
  return out;
}

// Created once on first use and kept for the life of the process. It is 0 when the system has no
// C.UTF-8 locale, and callers have to test for that.
locale_t utf8_locale() {
  static locale_t loc = [] {
    locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}

// Makes a key for comparing names, not a name to write to disk. ASCII is lowered by hand and so
// does not depend on the locale; without the locale other letters stay as they are, and names
// differing only in the case of those letters get different keys.
std::string lower_text(std::string_view s) {
  std::string out;
  locale_t loc = utf8_locale();
  for (std::uint32_t cp : code_points(s)) {
    std::uint32_t lo = cp;
    if (cp < 0x80) {
      if (cp >= 'A' && cp <= 'Z') lo = cp + 32;
    } else if (loc != static_cast<locale_t>(0)) {
      lo = static_cast<std::uint32_t>(::towlower_l(static_cast<wint_t>(cp), loc));
    }
    utf8::append(out, lo);
  }
  return out;
}

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Keeps empty segments, so "a//b" gives "a", "", "b", and an empty text gives one empty segment;
// sanitize_entry_path relies on this to refuse doubled slashes. The views point into the argument,
// which has to outlive them.
std::vector<std::string_view> split_slash(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    auto pos = s.find('/', start);
    if (pos == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, pos - start));
    start = pos + 1;
  }
}

// ---- the zip reader over libzip (raw access) and zlib (inflate) ----

std::string reader_error(int zip_err, int sys_err) {
  switch (zip_err) {
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_OPEN:
    case ZIP_ER_TELL:
      // A read failure may arrive without a system error number; EIO then keeps the message from
      // describing errno 0.
      return "i/o error: " + system_error_text(sys_err != 0 ? sys_err : EIO);
    case ZIP_ER_MEMORY:
      return "i/o error: " + system_error_text(ENOMEM);
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
    case ZIP_ER_ENCRNOTSUPP:
      return "unsupported Zip archive: Password required to decrypt file";
    case ZIP_ER_COMPNOTSUPP:
      return "unsupported Zip archive: Compression method not supported";
    case ZIP_ER_CRC:
      return "Invalid checksum";
    default: {
      zip_error_t e;
      zip_error_init_with_code(&e, zip_err);
      // The text belongs to the error object, so it is copied into a string before zip_error_fini
      // releases it.
      std::string text = zip_error_strerror(&e);
      zip_error_fini(&e);
      return "invalid Zip archive: " + text;
    }
  }
}

std::string reader_error(zip_error_t* e) {
  return reader_error(zip_error_code_zip(e), zip_error_code_system(e));
}

// zip_discard closes the archive without writing anything back, which suits an archive that is
// only read here.
struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;

std::expected<ZipHandle, std::string> open_zip_fd(int fd) {
  // libzip takes over the descriptor it is given and closes it with the archive. It gets a
  // duplicate, so the caller's descriptor stays open and keeps its own owner.
  int dupfd = ::dup(fd);
  if (dupfd < 0) return std::unexpected("i/o error: " + errno_text());
  ::lseek(dupfd, 0, SEEK_SET);
  // When zip_fdopen fails it has not taken the descriptor, so the duplicate has to be closed here.
  // It reports a libzip code only, with no errno to go with it.
  int err = 0;
  zip_t* z = zip_fdopen(dupfd, 0, &err);
  if (z == nullptr) {
    ::close(dupfd);
    return std::unexpected(reader_error(err, err == ZIP_ER_READ || err == ZIP_ER_SEEK ? EIO : 0));
  }
  return ZipHandle(z);
}

// What EntryStream needs to know about an entry. Run fills it from its own directory scan, the
// nested check from libzip's stat data.
struct EntryInfo {
  std::uint64_t index = 0;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  bool encrypted = false;
};

// One entry's data: stored entries raw, deflated entries inflated with the CRC-32 verified at
// the end of the data ("Invalid checksum").
class EntryStream {
 public:
  // open can stop halfway, so each part is released only if it was really set up: inflating_ turns
  // true after inflateInit2 succeeds, and file_ is null until libzip has opened the entry.
  ~EntryStream() {
    if (inflating_) inflateEnd(&z_);
    if (file_) zip_fclose(file_);
  }

  // `decompress` false opens the stored bytes, whatever the method.
  std::expected<void, std::string> open(zip_t* zip, const EntryInfo& info, bool decompress,
                                        bool verify) {
    // Encryption and method are tested before libzip is asked for anything, so opening a stream
    // and dropping it again works as a cheap test of whether an entry is readable. No data is read
    // by that, and no checksum is compared.
    if (info.encrypted) return std::unexpected(reader_error(ZIP_ER_NOPASSWD, 0));
    if (info.method != ZIP_CM_STORE && info.method != ZIP_CM_DEFLATE)
      return std::unexpected(reader_error(ZIP_ER_COMPNOTSUPP, 0));
    // The raw bytes are requested even for deflated entries, because inflating and checking the
    // CRC-32 are done in read.
    file_ = zip_fopen_index(zip, info.index, ZIP_FL_COMPRESSED);
    if (file_ == nullptr) return std::unexpected(reader_error(zip_get_error(zip)));
    info_ = info;
    // The checksum runs over the bytes handed out. Verifying therefore makes sense for stored data
    // or inflated output, not for a deflated entry opened with `decompress` false.
    verify_ = verify;
    if (decompress && info.method == ZIP_CM_DEFLATE) {
      std::memset(&z_, 0, sizeof z_);
      // Negative window bits select raw deflate data: zip entries carry no zlib header or trailer.
      if (inflateInit2(&z_, -MAX_WBITS) != Z_OK)
        return std::unexpected(std::string("i/o error: cannot start the deflate decoder"));
      inflating_ = true;
      in_.resize(kCopyBuffer);
    }
    return {};
  }

  // 0 means the end of the entry's data.
  std::expected<std::size_t, std::string> read(unsigned char* out, std::size_t cap) {
    // Once the end was reported, further calls return 0 without touching libzip or zlib again.
    if (done_) return 0;
    std::size_t n = 0;
    if (!inflating_) {
      zip_int64_t r = zip_fread(file_, out, cap);
      if (r < 0) {
        // libzip checks stored entries against their header even when asked for the raw bytes;
        // it does so only at the end of the data, after handing all of it out, and the engine
        // makes its own size and CRC-32 checks on stored data.
        int code = zip_error_code_zip(zip_file_get_error(file_));
        // Treats that late complaint as a normal end of data. Run::extract then compares size and
        // CRC-32 itself and can still accept a stored nested zip, which an error here would rule
        // out.
        if (!verify_ && (code == ZIP_ER_CRC || code == ZIP_ER_INCONS)) {
          done_ = true;
          return 0;
        }
        return std::unexpected(reader_error(zip_file_get_error(file_)));
      }
      n = static_cast<std::size_t>(r);
      if (n == 0) done_ = true;
    } else {
      n = 0;
      // inflate can consume input without producing a byte. Since 0 tells the caller the data has
      // ended, the loop continues until there is output, a real end, or an error.
      while (n == 0 && !done_) {
        // New input is fetched only when the last block is used up, because next_in still points
        // into in_ until then.
        if (z_.avail_in == 0 && !input_end_) {
          zip_int64_t r = zip_fread(file_, in_.data(), in_.size());
          if (r < 0) return std::unexpected(reader_error(zip_file_get_error(file_)));
          if (r == 0) input_end_ = true;
          z_.next_in = in_.data();
          z_.avail_in = static_cast<uInt>(r);
        }
        z_.next_out = out;
        z_.avail_out = static_cast<uInt>(cap);
        int rc = ::inflate(&z_, Z_NO_FLUSH);
        n = cap - z_.avail_out;
        // The last output often arrives together with the end marker. Those bytes are handed out
        // first and done_ stays false; on the next call inflate reports the end again with nothing
        // produced, and only then is the entry finished.
        if (rc == Z_STREAM_END) {
          done_ = n == 0;
          stream_end_ = true;
          if (n > 0) break;
        } else if (rc == Z_BUF_ERROR && input_end_ && n == 0) {
          return std::unexpected(
              std::string("invalid Zip archive: deflate stream ends before its end marker"));
        } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
          return std::unexpected(std::string("invalid Zip archive: corrupt deflate stream"));
        }
        if (stream_end_ && n == 0) done_ = true;
      }
    }
    // The sum grows with each block and is compared only on the call that yields 0. A caller has
    // to read up to that 0 to have the data checked; stopping earlier skips the comparison.
    if (verify_) crc_ = crc32_z(crc_, out, n);
    if (n == 0 && verify_ && crc_ != info_.crc32)
      return std::unexpected(std::string("Invalid checksum"));
    return n;
  }

 private:
  zip_file_t* file_ = nullptr;
  EntryInfo info_;
  z_stream z_{};
  bool inflating_ = false;
  bool verify_ = false;
  // Set when 0 has been or is about to be returned. It differs from stream_end_, which is already
  // true while the last output is still being handed out.
  bool done_ = false;
  // libzip has no more compressed bytes for this entry; zlib may still hold output that was not
  // yet handed out.
  bool input_end_ = false;
  bool stream_end_ = false;
  // Zero is the starting value of a CRC-32, so an empty entry has to declare 0.
  uLong crc_ = 0;
  std::vector<unsigned char> in_;
};

// Closes on scope exit. Code that closes the descriptor itself first sets fd to -1, or the number
// would be closed twice and could by then belong to another file.
struct FdCloser {
  int fd = -1;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// Resolves links and dot segments, and needs the path to exist. realpath allocates the result when
// given a null buffer, hence the free.
std::expected<std::string, std::string> canonical(const std::string& path) {
  char* r = ::realpath(path.c_str(), nullptr);
  if (r == nullptr) return std::unexpected(errno_text());
  std::string out(r);
  std::free(r);
  return out;
}

bool inside(const std::string& path, const std::string& root) {
  if (path == root) return true;
  // The general test looks for a slash right after the root's own length. With "/" that slash is
  // already part of the root, so "/a" would fail it.
  if (root == "/") return path.size() > 1 && path[0] == '/';
  // The separator test keeps sibling folders out: "/a/bc" begins with "/a/b", but the character
  // after that prefix is "c", not a slash.
  return path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
         path[root.size()] == '/';
}

// mkdir -p below an existing, canonical base.
// `made` collects the folders this call created, so a failed run can take them away again.
std::expected<void, std::string> make_dirs(const std::string& base,
                                           const std::vector<std::string_view>& segments,
                                           std::vector<std::string>& made) {
  std::string cur = base;
  for (auto seg : segments) {
    cur += "/";
    cur += seg;
    if (::mkdir(cur.c_str(), 0700) == 0) {
      // Parents are recorded before their children, an order remove_created depends on.
      made.push_back(cur);
    } else {
      if (errno != EEXIST) return std::unexpected(errno_text());
      // stat follows links, so a link to an existing folder is accepted here. Whether it leads out
      // of the destination is decided by the caller, which resolves the finished parent path.
      struct stat st {};
      if (::stat(cur.c_str(), &st) != 0) return std::unexpected(errno_text());
      if (!S_ISDIR(st.st_mode)) return std::unexpected(system_error_text(ENOTDIR));
    }
  }
  return {};
}

// Does the same for the destination itself, which may be absolute or relative and need not exist
// yet. `made` receives only folders that were missing, so folders found in place are not removed
// after a failure.
std::expected<void, std::string> make_dirs_all(const std::string& path,
                                               std::vector<std::string>& made) {
  if (path.empty()) return std::unexpected(system_error_text(ENOENT));
  std::string cur;
  auto segs = split_slash(path);
  for (std::size_t i = 0; i < segs.size(); ++i) {
    if (i > 0) cur += "/";
    cur += segs[i];
    // Skips the empty first segment of an absolute path and those left by doubled or trailing
    // slashes. The slash was already added to cur, so "/a" is built as "" and then "/a".
    if (cur.empty() || segs[i].empty()) continue;
    if (::mkdir(cur.c_str(), 0700) == 0) {
      made.push_back(cur);
    } else {
      if (errno != EEXIST) return std::unexpected(errno_text());
      struct stat st {};
      if (::stat(cur.c_str(), &st) != 0) return std::unexpected(errno_text());
      if (!S_ISDIR(st.st_mode)) return std::unexpected(system_error_text(ENOTDIR));
    }
  }
  return {};
}

// A single write may take only part of the data, so the rest is offered again from where it
// stopped. On failure err holds the errno, and part of the data may already be in the file.
bool write_all(int fd, const unsigned char* data, std::size_t n, int& err) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t w = ::write(fd, data + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    done += static_cast<std::size_t>(w);
  }
  return true;
}

// The only file names accepted at the top level of a project archive. The comparison is exact,
// letter case included.
bool root_file(std::string_view n) {
  return n == "project.json" || n == "course.zoz.json" || n == "archive-info.json" ||
         n == "fidelity-report.md" || n == "fidelity-report.json";
}

// Windows treats these names as devices even with an extension, so only the part before the first
// dot counts: "com1.txt" gives the stem "COM1" and is refused, while "com10" leaves "10" after the
// prefix and passes.
bool reserved_stem(std::string_view segment) {
  std::string stem(segment.substr(0, segment.find('.')));
  for (char& c : stem)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" ||
      stem == "CONOUT$")
    return true;
  if (stem.size() < 4 || (stem.compare(0, 3, "COM") != 0 && stem.compare(0, 3, "LPT") != 0))
    return false;
  std::string_view rest = std::string_view(stem).substr(3);
  if (rest.size() == 1) return rest[0] >= '0' && rest[0] <= '9';
  // The superscript digits one, two and three in UTF-8, which Windows also accepts as port
  // numbers.
  return rest == "\xC2\xB9" || rest == "\xC2\xB2" || rest == "\xC2\xB3";
}

bool has_control_char(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // U+0080 to U+009F are control characters too. UTF-8 writes them as C2 followed by 80 to 9F,
    // so U+0085 is found as C2 85.
    if (c == 0xC2 && i + 1 < s.size()) {
      unsigned char d = static_cast<unsigned char>(s[i + 1]);
      if (d >= 0x80 && d <= 0x9F) return true;
    }
  }
  return false;
}

}  // namespace

// ---- public pieces ----

ResolvedLimits resolve_extract_limits(const ExtractLimits& l) {
  ResolvedLimits r;
  r.project_archive = l.project_archive.value_or(false);
  r.hash_source = l.hash_source.value_or(false);
  if (r.project_archive) {
    // For a project archive the caller can tighten a limit but not loosen it: asking for 500
    // entries gives 500, asking for 20000 gives 10001.
    auto cap = [](std::optional<std::uint64_t> given, std::uint64_t c) {
      return given ? std::min(*given, c) : c;
    };
    r.max_total_bytes = cap(l.max_total_bytes, 536879104ull);
    r.max_entries = cap(l.max_entries, 10001);
    r.max_archive_bytes = cap(l.max_archive_bytes, 545259520ull);
    r.max_file_bytes = cap(l.max_file_bytes, 268435456ull);
    r.max_compression_ratio = cap(l.max_compression_ratio, 200);
  } else {
    // Otherwise the caller's values are taken as given, even above these defaults. The per-file
    // and ratio limits stay unset, and so unchecked, unless the caller supplies them.
    r.max_total_bytes = l.max_total_bytes.value_or(2147483648ull);
    r.max_entries = l.max_entries.value_or(32768);
    r.max_archive_bytes = l.max_archive_bytes.value_or(536870912ull);
    r.max_file_bytes = l.max_file_bytes;
    r.max_compression_ratio = l.max_compression_ratio;
  }
  return r;
}

std::expected<void, std::string> check_extraction_cancelled(const std::atomic<bool>& cancel) {
  // Relaxed order is enough because the flag is read only for its own value and announces no other
  // data.
  if (cancel.load(std::memory_order_relaxed)) return std::unexpected(kImportCancelled);
  return {};
}

bool zip_entry_is_link(std::uint16_t made_by, std::uint32_t external_attributes) {
  if ((made_by >> 8) != 3) return false;  // only Unix entries carry a Unix mode
  std::uint32_t mode = external_attributes >> 16;
  // The mode sits in the upper 16 bits. A link with mode 0xA1FF gives 0xA000 under the mask, while
  // a regular file with 0x81A4 gives 0x8000 and a folder with 0x41ED gives 0.
  return (mode & 0xA000) == 0xA000 || (mode & 0xF000) == 0xA000;
}

// Used twice per file: on the declared size before anything is written, and on the running count
// while the data is being written. An unset limit is not checked.
std::expected<void, std::string> check_entry_limits(std::uint64_t bytes, std::uint64_t compressed,
                                                    const ResolvedLimits& limits) {
  if (limits.max_file_bytes && bytes > *limits.max_file_bytes)
    return std::unexpected("Archive file exceeds its per-file uncompressed byte limit");
  if (limits.max_compression_ratio) {
    std::uint64_t ratio = *limits.max_compression_ratio;
    // The division tests whether the product fits in 64 bits. If it does not, the permitted size
    // is beyond any possible `bytes` and the entry passes. With ratio 200, 1,000 compressed bytes
    // permit 200,000; with 0 compressed bytes only an empty file passes.
    if (compressed == 0 || ratio <= UINT64_MAX / compressed) {
      if (compressed * ratio < bytes)
        return std::unexpected("Archive file exceeds its compression ratio limit");
    }
  }
  return {};
}

// Has three outcomes: an error for a refused name, an empty optional for a folder, and the
// normalized relative path for a file. "a\b.txt" gives "a/b.txt", "docs/" gives the empty
// optional, "../x" an error.
std::expected<std::optional<std::string>, std::string> sanitize_entry_path(std::string_view raw) {
  std::string raw_s(raw);
  // Tested first because file system calls take C strings and would see only the part before the
  // null byte.
  if (raw.find('\0') != std::string_view::npos)
    return std::unexpected("Zip-slip rejected: entry name contains null byte: " + raw_s);
  std::string name = raw_s;
  // Has to come before the tests below, which look only for forward slashes; "..\x" is caught as a
  // traversal segment because of it.
  std::replace(name.begin(), name.end(), '\\', '/');
  if (!name.empty() && name[0] == '/')
    return std::unexpected("Zip-slip rejected: absolute entry path is not allowed: " + raw_s);
  if (name.size() >= 2 && ascii_letter(name[0]) && name[1] == ':')
    return std::unexpected("Zip-slip rejected: Windows drive path is not allowed: " + raw_s);
  // Remembered before the slashes are stripped, since they are the only sign that the name is a
  // folder.
  bool folder = !name.empty() && name.back() == '/';
  while (!name.empty() && name.back() == '/') name.pop_back();
  if (name.empty()) return std::unexpected("Zip-slip rejected: empty entry path");
  for (auto seg : split_slash(name)) {
    if (seg.empty()) return std::unexpected("Zip-slip rejected: empty path segment in " + raw_s);
    if (seg == "." || seg == "..")
      return std::unexpected("Zip-slip rejected: traversal segment " + std::string(seg) + " in " +
                             raw_s);
    // Applied to each segment, so a drive prefix deeper in the name, as in "a/C:b", is refused as
    // well.
    if (seg.size() >= 2 && ascii_letter(seg[0]) && seg[1] == ':')
      return std::unexpected("Zip-slip rejected: drive-letter segment " + std::string(seg) +
                             " in " + raw_s);
  }
  if (folder) return std::optional<std::string>{};
  return std::optional<std::string>{name};
}

// Judges the layout as a whole before anything is extracted. The first loop looks at each name
// alone and collects lower-cased keys; the checks after it need the full set, because a zip may
// list its entries in any order.
std::expected<void, std::string> check_project_archive_layout(
    const std::vector<LayoutEntry>& entries) {
  std::unordered_map<std::string, bool> seen;  // lower-cased name -> is a folder
  for (const auto& e : entries) {
    if (e.open_error) return std::unexpected(*e.open_error);
    if (e.is_link) return std::unexpected("Project archive symlink entries are forbidden");
    const std::string& raw = e.name;
    if (raw.find('\\') != std::string::npos || raw.size() > 1024)
      return std::unexpected(kUnsafePortable);
    if (has_control_char(raw)) return std::unexpected(kUnsafePortable);
    // One trailing slash marks a folder and is removed below. A second one would survive that and
    // be taken for part of the name, so it is refused here.
    if (raw.empty() || raw == "/" || (raw.size() >= 2 && raw.ends_with("//")))
      return std::unexpected(kUnsafePortable);
    bool folder = raw.back() == '/';
    std::string name = folder ? raw.substr(0, raw.size() - 1) : raw;
    if (auto s = sanitize_entry_path(name); !s) return std::unexpected(s.error());
    for (auto seg : split_slash(name)) {
      // Refuses what Windows cannot store or would change: over-long segments, trailing spaces or
      // dots, its special characters and its device names. The length is counted in bytes of
      // UTF-8.
      if (seg.size() > 255 || seg.ends_with(' ') || seg.ends_with('.') ||
          seg.find_first_of("\"*:<>?|") != std::string_view::npos || reserved_stem(seg))
        return std::unexpected(kUnsafePortable);
    }
    // Top-level files have to be on the fixed list, and everything else has to lie below assets or
    // history. A plain file called "assets" fits neither rule and is refused.
    bool below = name.starts_with("assets/") || name.starts_with("history/");
    bool allowed =
        folder ? (name == "assets" || name == "history" || below) : (root_file(name) || below);
    if (!allowed) return std::unexpected("Project archive contains an unexpected root or entry");
    std::string key = lower_text(name);
    // The key has no trailing slash, so a file and a folder of the same name collide here, as do
    // names differing only in letter case.
    if (!seen.emplace(key, folder).second)
      return std::unexpected("Project archive has duplicate or conflicting entry names");
  }
  // Walks the ancestors of each name: "assets/a/b" looks up "assets" and "assets/a". If one was
  // listed as a file, the two entries cannot both exist on disk. Ancestors with no entry of their
  // own are fine.
  for (const auto& [key, is_folder] : seen) {
    for (std::size_t pos = key.find('/'); pos != std::string::npos; pos = key.find('/', pos + 1)) {
      auto it = seen.find(key.substr(0, pos));
      if (it != seen.end() && !it->second)
        return std::unexpected("Project archive has conflicting file and directory names");
    }
  }
  // Keys are lower-cased and these names are already lower case, so a direct lookup works.
  for (const char* required : {"course.zoz.json", "archive-info.json"}) {
    auto it = seen.find(required);
    if (it == seen.end() || it->second)
      return std::unexpected("Project archive must contain course.zoz.json and archive-info.json");
  }
  return {};
}

// Reads the directory without libzip, so entry count and directory size are bounded before libzip
// parses the archive. With `entries` null it only validates; otherwise it appends one element per
// entry in directory order, which later code uses as the entry index.
std::expected<void, std::string> prescan_zip_central_directory(int fd, std::uint64_t size,
                                                               std::uint64_t max_entries,
                                                               std::vector<CentralEntry>* entries) {
  if (size < kEocdSize)
    return std::unexpected("Invalid zip archive: file is shorter than an EOCD record");
  std::uint64_t tail_len = std::min<std::uint64_t>(size, kMaxTail);
  std::uint64_t tail_start = size - tail_len;
  if (::lseek(fd, static_cast<off_t>(tail_start), SEEK_SET) < 0)
    return std::unexpected("Failed to seek zip EOCD tail: " + errno_text());
  std::vector<unsigned char> tail(tail_len);
  int err = 0;
  if (!pread_all(fd, tail.data(), tail.size(), tail_start, err))
    return std::unexpected("Failed to read zip EOCD tail: " + system_error_text(err));
  std::optional<std::uint64_t> found;
  // Searches backwards from the last position where a whole record fits. The increment offsets the
  // pos-- in the condition: with a 22-byte tail the counter starts at 1 and the body sees 0, then
  // the loop ends.
  for (std::uint64_t pos = tail_len - kEocdSize + 1; pos-- > 0;) {
    const unsigned char* p = tail.data() + pos;
    if (le32(p) != 0x06054b50) continue;
    // The comment length has to reach exactly to the end of the file. This sorts out signature
    // bytes that merely occur inside data or a comment, and also means that extra bytes after the
    // record make the archive invalid.
    if (le16(p + 20) == tail_len - pos - kEocdSize) {
      found = pos;
      break;
    }
  }
  if (!found)
    return std::unexpected("Invalid zip archive: no valid end-of-central-directory record");
  const unsigned char* rec = tail.data() + *found;
  std::uint64_t record_pos = tail_start + *found;
  // This is the number of entries on this disk, not of disks. In an archive kept in one piece it
  // equals the total, which is what the comparison below tests.
  std::uint16_t disk_count = le16(rec + 8);
  std::uint16_t total = le16(rec + 10);
  std::uint32_t cd_size = le32(rec + 12);
  std::uint32_t cd_offset = le32(rec + 16);
  // A field filled with ones says that the real value is in a Zip64 record, which is not read
  // here.
  if (disk_count == 0xFFFF || total == 0xFFFF || cd_size == 0xFFFFFFFFu || cd_offset == 0xFFFFFFFFu)
    return std::unexpected("Zip64 archives exceed portable archive metadata bounds");
  if (disk_count != total) return std::unexpected("Multi-disk zip archives are not supported");
  if (total > max_entries)
    return std::unexpected("Archive entry count " + std::to_string(total) + " exceeds limit of " +
                           std::to_string(max_entries));
  if (cd_size > kMaxCentralDirectory)
    return std::unexpected("Archive central directory exceeds metadata size limit");
  // Added in 64 bits, so an offset and size near 4 GiB cannot wrap round to a small sum and pass.
  if (static_cast<std::uint64_t>(cd_offset) + cd_size > record_pos)
    return std::unexpected("Archive central directory lies outside the archive");
  if (::lseek(fd, cd_offset, SEEK_SET) < 0)
    return std::unexpected("Failed to seek zip central directory: " + errno_text());
  std::vector<unsigned char> cd(cd_size);
  if (cd_size > 0 && !pread_all(fd, cd.data(), cd.size(), cd_offset, err))
    return std::unexpected("Failed to read zip central directory: " + system_error_text(err));
  std::uint64_t at = 0;
  if (entries) entries->reserve(total);
  for (std::uint32_t i = 0; i < total; ++i) {
    std::string idx = std::to_string(i);
    // 46 bytes is the fixed part of a directory header. The subtraction cannot go below zero,
    // because `at` advances only to a `next` that was found to be within cd_size.
    if (cd_size - at < 46)
      return std::unexpected("Central directory entry " + idx + " is truncated");
    const unsigned char* h = cd.data() + at;
    if (le32(h) != 0x02014b50)
      return std::unexpected("Central directory entry " + idx + " has an invalid signature");
    std::uint64_t name_len = le16(h + 28);
    // Name, extra field and comment follow the fixed part, and their three lengths lead to the
    // next header. Checking the sum before the name is copied keeps that copy inside the buffer.
    std::uint64_t next = at + 46 + name_len + le16(h + 30) + le16(h + 32);
    if (next > cd_size)
      return std::unexpected("Central directory entry " + idx + " runs past the central directory");
    if (entries) {
      CentralEntry e;
      e.made_by = le16(h + 4);
      e.flags = le16(h + 8);
      e.method = le16(h + 10);
      e.crc32 = le32(h + 16);
      e.compressed_size = le32(h + 20);
      e.uncompressed_size = le32(h + 24);
      e.external_attributes = le32(h + 38);
      // Copied by length, so a null byte within the name survives and can be refused later.
      e.raw_name.assign(reinterpret_cast<const char*>(h + 46), name_len);
      entries->push_back(std::move(e));
    }
    at = next;
  }
  if (::lseek(fd, 0, SEEK_SET) < 0)
    return std::unexpected("Failed to rewind zip archive: " + errno_text());
  return {};
}

// Second chance for a stored entry whose CRC-32 is wrong: the extracted file is accepted if it is
// itself a zip and its entries all read through with matching checksums. One reason is returned
// whatever went wrong, as the caller puts it into its own message.
std::expected<void, std::string> verify_nested_zip_checksums(const std::string& path,
                                                             const ResolvedLimits& limits) {
  auto fail = [] { return std::unexpected(std::string(kNestedReason)); };
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return fail();
  FdCloser closer{fd};
  auto zip = open_zip_fd(fd);
  if (!zip) return fail();
  zip_int64_t count = zip_get_num_entries(zip->get(), 0);
  // An empty zip has no checksum to vouch for the data, so at least one entry is required.
  if (count < 1 || static_cast<std::uint64_t>(count) > limits.max_entries) return fail();
  std::vector<unsigned char> buf(kCopyBuffer);
  std::uint64_t total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (zip_stat_index(zip->get(), static_cast<zip_uint64_t>(i), ZIP_FL_UNCHANGED, &st) != 0)
      return fail();
    EntryInfo info{static_cast<std::uint64_t>(i), st.comp_method, st.crc,
                   (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE};
    // Created per entry inside the loop, so the decoder and the libzip handle are released before
    // the next entry is opened.
    EntryStream stream;
    if (!stream.open(zip->get(), info, true, true)) return fail();
    for (;;) {
      auto n = stream.read(buf.data(), buf.size());
      if (!n) return fail();
      if (*n == 0) break;
      // Counts the inflated bytes of the nested entries together, separately from the outer run's
      // total. Nothing is written, but the limit still bounds the work.
      total = sat_add(total, *n);
      if (total > limits.max_total_bytes) return fail();
    }
  }
  return {};
}

// Opens the archive on a descriptor of its own and reads it from the start, so it does not depend
// on where other reads left off. The flag is polled before each block, so cancelling does not wait
// for the whole file.
std::expected<std::string, std::string> hash_archive_sha256(const std::string& source,
                                                            const std::atomic<bool>& cancel) {
  int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected("Failed to open archive for hashing: " + errno_text());
  FdCloser closer{fd};
  Sha256Stream sha;
  std::vector<unsigned char> buf(1024 * 1024);
  for (;;) {
    if (auto c = check_extraction_cancelled(cancel); !c) return std::unexpected(c.error());
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected("Failed to read archive for hashing: " + errno_text());
    }
    if (n == 0) break;
    sha.update(buf.data(), static_cast<std::size_t>(n));
  }
  std::string digest = sha.hex();
  // An empty digest is treated as a failure of the hash, so callers get either a digest or an
  // error.
  if (digest.empty()) return std::unexpected("Failed to hash the archive.");
  return digest;
}

// ---- the whole run ----

namespace {

// State of one extraction. The first four members are references to the caller's arguments, so a
// Run must not outlive the call that built it; the member order matters because it is initialized
// as an aggregate.
struct Run {
  const std::string& source;
  const std::string& destination;
  const std::atomic<bool>& cancel;
  const ExtractProgressSink& progress;
  ResolvedLimits limits;
  std::string dest;  // canonical
  // Filled by the prescan. names is filled alongside it in open_reader, so central[i], names[i]
  // and libzip's entry i describe the same entry.
  std::vector<CentralEntry> central;
  std::vector<std::string> names;  // decoded
  ZipHandle zip;
  std::vector<unsigned char> buffer;
  // Every file and folder this run created, in order: a failed run removes them all.
  std::vector<std::string> created;

  void remove_created() const {
    // Goes backwards so that files and inner folders are gone before the folder around them. rmdir
    // leaves a folder that still holds something else, and a path that was already unlinked is
    // skipped when lstat fails.
    for (auto it = created.rbegin(); it != created.rend(); ++it) {
      struct stat st {};
      if (::lstat(it->c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode))
        ::rmdir(it->c_str());
      else
        ::unlink(it->c_str());
    }
  }

  // The sink may be empty. The total is absent while it is not yet known.
  void report(std::optional<std::uint64_t> total, std::uint64_t done) const {
    if (progress) progress(total, done);
  }

  EntryInfo info(std::size_t i) const {
    const auto& c = central[i];
    // Bit 0 of the general purpose flags marks an encrypted entry.
    return EntryInfo{i, c.method, c.crc32, (c.flags & 1) != 0};
  }

  std::expected<void, std::string> open_reader(int fd);
  std::expected<ExtractionResult, std::string> extract();
};

// Needs central to be filled already, as it compares libzip's view with it. On success the archive
// handle and the decoded names are ready for the passes in extract.
std::expected<void, std::string> Run::open_reader(int fd) {
  auto invalid = [&](const std::string& reader) {
    return std::unexpected("Invalid zip archive " + source + ": " + reader);
  };
  auto z = open_zip_fd(fd);
  if (!z) return invalid(z.error());
  zip = std::move(*z);
  zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  if (count < 0) count = 0;
  if (static_cast<std::uint64_t>(count) > limits.max_entries)
    return std::unexpected("Archive entry count " + std::to_string(count) + " exceeds limit of " +
                           std::to_string(limits.max_entries));
  // Our own scan decides names and sizes; the reader must agree with it entry by entry, or the
  // data it hands out could belong to another directory than the one that was checked.
  const std::string mismatch =
      "invalid Zip archive: the central directory does not match its end record";
  if (static_cast<std::size_t>(count) != central.size()) return invalid(mismatch);
  names.reserve(central.size());
  for (std::size_t i = 0; i < central.size(); ++i) {
    const auto& c = central[i];
    // Here too, all ones point to Zip64 data in the extra field, so the 32-bit value would not be
    // the real size.
    if (c.compressed_size == 0xFFFFFFFFu || c.uncompressed_size == 0xFFFFFFFFu)
      return std::unexpected("Zip64 archives exceed portable archive metadata bounds");
    zip_stat_t st;
    // ZIP_FL_ENC_RAW returns the name bytes without conversion, which is needed to compare them
    // with raw_name.
    if (zip_stat_index(zip.get(), i, ZIP_FL_UNCHANGED | ZIP_FL_ENC_RAW, &st) != 0)
      return invalid(reader_error(zip_get_error(zip.get())));
    if (st.comp_size != c.compressed_size || st.size != c.uncompressed_size || st.crc != c.crc32 ||
        st.comp_method != c.method)
      return invalid(mismatch);
    // st.name is a C string and ends at the first null byte, so a raw name containing one cannot
    // be compared this way. Such an entry is refused later by sanitize_entry_path.
    if (c.raw_name.find('\0') == std::string::npos && (st.name == nullptr || c.raw_name != st.name))
      return invalid(mismatch);
    names.push_back(decode_entry_name(c.raw_name));
  }
  return {};
}

std::expected<ExtractionResult, std::string> Run::extract() {
  auto cancelled = [&]() { return check_extraction_cancelled(cancel); };

  // Type and size are tested by path first, so an unusable archive is turned down before any
  // destination folder is created.
  struct stat sst {};
  if (::stat(source.c_str(), &sst) != 0)
    return std::unexpected("Failed to inspect archive " + source + ": " + errno_text());
  if (!S_ISREG(sst.st_mode))
    return std::unexpected("Archive path " + source + " is not a regular file");
  std::uint64_t size = static_cast<std::uint64_t>(sst.st_size);
  if (size > limits.max_archive_bytes)
    return std::unexpected("Archive size " + std::to_string(size) + " bytes exceeds limit of " +
                           std::to_string(limits.max_archive_bytes) + " bytes");

  if (auto made = make_dirs_all(destination, created); !made)
    return std::unexpected("Failed to create destination directory " + destination + ": " +
                           made.error());
  // Resolved after the folders exist, because realpath needs them. Parent folders are later
  // compared with this resolved form, and a path still containing links would not match.
  auto canon = canonical(destination);
  if (!canon)
    return std::unexpected("Failed to canonicalize destination " + destination + ": " +
                           canon.error());
  dest = *canon;

  int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected("Failed to open archive " + source + ": " + errno_text());
  FdCloser closer{fd};
  // The size that counts is the one of the file we hold open.
  struct stat fst {};
  if (::fstat(fd, &fst) != 0)
    return std::unexpected("Failed to inspect archive " + source + ": " + errno_text());
  if (!S_ISREG(fst.st_mode))
    return std::unexpected("Archive path " + source + " is not a regular file");
  size = static_cast<std::uint64_t>(fst.st_size);
  if (size > limits.max_archive_bytes)
    return std::unexpected("Archive size " + std::to_string(size) + " bytes exceeds limit of " +
                           std::to_string(limits.max_archive_bytes) + " bytes");

  // The order matters: the scan bounds the directory and fills central, and open_reader then holds
  // libzip to it.
  if (auto scan = prescan_zip_central_directory(fd, size, limits.max_entries, &central); !scan)
    return std::unexpected(scan.error());
  if (auto opened = open_reader(fd); !opened) return std::unexpected(opened.error());

  // The layout check runs on the decoded names and before the first file is written, so a refused
  // project archive leaves no partial content to remove.
  if (limits.project_archive) {
    std::vector<LayoutEntry> layout;
    layout.reserve(central.size());
    for (std::size_t i = 0; i < central.size(); ++i) {
      LayoutEntry e{names[i], zip_entry_is_link(central[i].made_by, central[i].external_attributes),
                    std::nullopt};
      EntryStream probe;
      // Only tells whether the entry can be opened, that is, not encrypted and using a known
      // method. The error travels with the entry so that the layout check reports problems in
      // entry order.
      if (auto ok = probe.open(zip.get(), info(i), true, true); !ok) e.open_error = ok.error();
      layout.push_back(std::move(e));
      if (layout.back().open_error) break;  // the check stops at this entry anyway
    }
    if (auto ok = check_project_archive_layout(layout); !ok) return std::unexpected(ok.error());
  }

  // Pass 1: declared sizes.
  std::uint64_t declared_total = 0;
  for (std::size_t i = 0; i < central.size(); ++i) {
    if (auto c = cancelled(); !c) return std::unexpected(c.error());
    EntryStream probe;
    if (auto ok = probe.open(zip.get(), info(i), true, true); !ok)
      return std::unexpected("Failed to read zip entry at index " + std::to_string(i) + ": " +
                             ok.error());
    // Either slash marks a folder, matching what sanitize_entry_path does after replacing
    // backslashes. Folders add nothing to the total.
    bool folder = !names[i].empty() && (names[i].back() == '/' || names[i].back() == '\\');
    if (folder) continue;
    if (auto ok =
            check_entry_limits(central[i].uncompressed_size, central[i].compressed_size, limits);
        !ok)
      return std::unexpected(ok.error());
    std::uint64_t next = declared_total + central[i].uncompressed_size;
    if (next < declared_total) return std::unexpected("Archive uncompressed size overflow");
    declared_total = next;
  }
  // The declared total is now known and serves as the fixed end point for the progress reports
  // made while writing.
  report(declared_total, 0);
  if (auto c = cancelled(); !c) return std::unexpected(c.error());

  // Pass 2: extraction.
  ExtractionResult result;
  // Holds normalized paths, so "a\b" and "a/b" count as the same file.
  std::unordered_set<std::string> written_paths;
  // Maps a lower-cased path to the first path written under that key.
  std::unordered_map<std::string, std::string> by_lower;
  // Parents that were already created and found to lie inside the destination; files sharing a
  // folder skip that work.
  std::unordered_set<std::string> checked_parents;
  std::uint64_t written_total = 0;
  buffer.resize(kCopyBuffer);
  for (std::size_t i = 0; i < central.size(); ++i) {
    if (auto c = cancelled(); !c) return std::unexpected(c.error());
    const auto& c = central[i];
    const std::string& raw = names[i];
    auto fail_open = [&](const std::string& e) {
      return std::unexpected("Failed to read zip entry at index " + std::to_string(i) + ": " + e);
    };
    {
      EntryStream probe;
      if (auto ok = probe.open(zip.get(), info(i), true, true); !ok) return fail_open(ok.error());
    }
    // Stored entries are read without verification and summed here instead. A wrong CRC-32 then
    // turns up after the file is complete, when the nested zip check can still accept it; a
    // deflated entry is verified by the stream and fails there.
    bool stored = c.method == ZIP_CM_STORE;
    EntryStream stream;
    if (auto ok = stream.open(zip.get(), info(i), !stored, !stored); !ok)
      return fail_open(ok.error());

    if (zip_entry_is_link(c.made_by, c.external_attributes))
      return std::unexpected("Zip-slip rejected: symlink entry is not allowed: " + raw);
    auto sanitized = sanitize_entry_path(raw);
    if (!sanitized) return std::unexpected(sanitized.error());
    // Folder entries are validated but not created. Folders come into being only as parents of
    // files, so an empty folder in the archive does not appear in the destination.
    if (!*sanitized || raw.back() == '/' || raw.back() == '\\') continue;
    const std::string& path = **sanitized;
    if (written_paths.count(path))
      return std::unexpected("Invalid archive: duplicate normalized entry path " + path);
    // Tests the declared size against what remains of the total before the file is created. The
    // read loop tests the actual bytes again.
    if (sat_add(c.uncompressed_size, written_total) > limits.max_total_bytes)
      return std::unexpected("Archive uncompressed size exceeds limit of " +
                             std::to_string(limits.max_total_bytes) + " bytes (at entry " + path +
                             ")");

    auto segs = split_slash(path);
    std::vector<std::string_view> parent_segs(segs.begin(), segs.end() - 1);
    // Keeps its trailing slash: "a/b/c.txt" gives "a/b/", and a top-level file gives an empty
    // text, for which the destination itself is the parent.
    std::string parent_rel = path.substr(0, path.size() - segs.back().size());
    if (!checked_parents.count(parent_rel)) {
      if (auto made = make_dirs(dest, parent_segs, created); !made)
        return std::unexpected("Failed to create parent directory for " + path + ": " +
                               made.error());
      // A link already present in the destination can make the parent resolve to somewhere else,
      // which comparing the entry's text would not show. Only the resolved path tells.
      auto parent = canonical(parent_rel.empty() ? dest : dest + "/" + parent_rel);
      if (!parent)
        return std::unexpected("Failed to canonicalize parent directory for " + path + ": " +
                               parent.error());
      if (!inside(*parent, dest))
        return std::unexpected("Zip-slip rejected: parent directory for " + path +
                               " escapes destination");
      checked_parents.insert(parent_rel);
    }
    std::string target = dest + "/" + path;

    // On a file system that ignores letter case the second name would overwrite the first file.
    std::string lower = lower_text(path);
    // The same key alone is no conflict. If "A.txt" was written and "a.txt" comes next, lstat
    // finds the same device and inode only where the file system ignores case; elsewhere the
    // second file does not exist yet and both are kept.
    if (auto it = by_lower.find(lower); it != by_lower.end()) {
      struct stat a {
      }, b{};
      if (::lstat((dest + "/" + it->second).c_str(), &a) == 0 && ::lstat(target.c_str(), &b) == 0 &&
          a.st_dev == b.st_dev && a.st_ino == b.st_ino)
        return std::unexpected("Invalid archive: duplicate normalized entry path " + path +
                               " (it differs from " + it->second +
                               " only in letter case, which this folder does not keep apart)");
    }

    // O_NOFOLLOW makes the open fail if the last component is a link, so the data cannot land in
    // the link's target.
    int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0)
      return std::unexpected("Failed to create extracted file " + path + ": " + errno_text());
    // Recorded at once, so any later error return leads to the file's removal.
    created.push_back(target);
    FdCloser out_closer{out};
    // For refusals inside the read loop: closes and unlinks the file right away. The other error
    // returns leave closing to out_closer and removal to remove_created.
    auto drop = [&](std::string msg) -> std::expected<ExtractionResult, std::string> {
      ::close(out);
      out_closer.fd = -1;
      ::unlink(target.c_str());
      return std::unexpected(std::move(msg));
    };
    std::uint64_t count = 0;
    uLong crc = 0;
    for (;;) {
      if (auto cc = cancelled(); !cc) return std::unexpected(cc.error());
      // Never more than one byte past the declared size: an entry that claims 1,000 bytes and
      // inflates without end stops at the 1,001st, before anything beyond the claim is written.
      std::size_t want = buffer.size();
      // count never exceeds the declared size here, since the check after each read ends the
      // entry, so the subtraction cannot wrap. The extra byte still fits because the remainder is
      // smaller than the buffer. Once 1,000 declared bytes have arrived, want is 1 and that read
      // has to return 0.
      if (c.uncompressed_size - count < want)
        want = static_cast<std::size_t>(c.uncompressed_size - count) + 1;
      auto n = stream.read(buffer.data(), want);
      if (!n) return std::unexpected("Failed while inflating entry " + path + ": " + n.error());
      if (auto cc = cancelled(); !cc) return std::unexpected(cc.error());
      if (*n == 0) break;
      count += *n;
      // Comes before the write, so the surplus byte is counted but does not reach the file.
      if (count > c.uncompressed_size)
        return drop("Entry " + path + " inflated to " + std::to_string(count) +
                    " bytes, but archive header declared " + std::to_string(c.uncompressed_size) +
                    " bytes");
      if (auto ok = check_entry_limits(count, c.compressed_size, limits); !ok)
        return drop(ok.error());
      // Runs across all files of the archive, unlike count, which starts at 0 for each one.
      written_total = sat_add(written_total, *n);
      if (written_total > limits.max_total_bytes)
        return drop("Archive uncompressed stream exceeds limit of " +
                    std::to_string(limits.max_total_bytes) + " bytes (at entry " + path + ")");
      if (stored) crc = crc32_z(crc, buffer.data(), *n);
      int err = 0;
      if (!write_all(out, buffer.data(), *n, err))
        return std::unexpected("Failed while writing entry " + path + ": " +
                               system_error_text(err));
      report(declared_total, written_total);
    }
    // Disarmed before the close, because close must not be repeated even when it reports an error.
    // Such an error can mean that earlier writes did not reach the disk, so it fails the entry.
    out_closer.fd = -1;
    if (::close(out) != 0)
      return std::unexpected("Failed to flush entry " + path + ": " + errno_text());
    // Too many bytes were caught in the loop, so what remains here is data that ended early.
    if (count != c.uncompressed_size) {
      ::unlink(target.c_str());
      return std::unexpected("Entry " + path + " inflated to " + std::to_string(count) +
                             " bytes, but archive header declared " +
                             std::to_string(c.uncompressed_size) + " bytes");
    }
    // The file is closed by now, so the nested check can open it by path and see its full content.
    // A mismatch that passes is not hidden: its path goes into the result.
    if (stored && crc != c.crc32) {
      if (auto nested = verify_nested_zip_checksums(target, limits); !nested) {
        ::unlink(target.c_str());
        return std::unexpected("Entry " + path + " fails its CRC-32 check (" + nested.error() +
                               ")");
      }
      result.accepted_crc_mismatches.push_back(path);
    }
    written_paths.insert(path);
    // emplace keeps an existing key, so on a file system that tells case apart the first spelling
    // stays the one compared with.
    by_lower.emplace(lower, path);
    result.entries.push_back({path, count});
  }
  if (auto cc = cancelled(); !cc) return std::unexpected(cc.error());
  // Gives the caller path order by byte value, independent of the order in the archive.
  std::stable_sort(
      result.entries.begin(), result.entries.end(),
      [](const ExtractedEntry& a, const ExtractedEntry& b) { return a.path < b.path; });
  // Done last, so a run that fails earlier does not spend time on it. A failed or cancelled hash
  // still fails the whole run, and the extracted files are removed.
  if (limits.hash_source) {
    auto digest = hash_archive_sha256(source, cancel);
    if (!digest) return std::unexpected(digest.error());
    result.source_sha256 = *digest;
  }
  std::sort(result.accepted_crc_mismatches.begin(), result.accepted_crc_mismatches.end());
  result.total_bytes = written_total;
  return result;
}

}  // namespace

// Public entry point. The sink is called on the caller's thread, first with no total and then with
// written bytes against the declared total.
std::expected<ExtractionResult, std::string> extract_archive_to_dir(
    const std::string& source, const std::string& destination, const ExtractLimits& limits,
    const std::atomic<bool>& cancel, const ExtractProgressSink& progress) {
  if (auto c = check_extraction_cancelled(cancel); !c) return std::unexpected(c.error());
  if (progress) progress(std::nullopt, 0);
  // Polled again because the sink has just run and may have set the flag.
  if (auto c = check_extraction_cancelled(cancel); !c) return std::unexpected(c.error());
  // With a ratio of 0 any non-empty file would fail as over its limit, so the setting itself is
  // refused with a clearer message.
  if (limits.max_compression_ratio && *limits.max_compression_ratio == 0)
    return std::unexpected("Archive compression ratio limit must be positive");
  // The empty braces stand for dest, central, names, zip, buffer and created, in member order; a
  // member added to Run in the middle shifts them.
  Run run{source, destination, cancel, progress, resolve_extract_limits(limits), {}, {},
          {},     {},          {},     {}};
  auto result = run.extract();
  // Covers cancellation as well, since that comes back as an error like the others.
  if (!result) run.remove_created();
  return result;
}

}  // namespace pelmar
