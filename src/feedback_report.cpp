/*
 * Checks and builds the pieces of a problem report: the report JSON, the attached course file, the
 * zip, the service's replies and the mail draft. Input is judged before it is used, and a refusal
 * comes back as a ServiceError with a fixed message, an empty optional or a failure kind. The
 * functions share no changing state, so they can be called in any order, but some results are
 * meant to feed others: an address from a parsed reply goes through check_upload_url, and a draft
 * body goes into mailto_link. The file system is touched only to look at a course file's type and
 * size.
 */
#include "feedback_report.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cstring>

#include "json_depth.h"
#include "service_text.h"
#include "text_filters.h"
#include "utf8.h"

namespace pelmar {

namespace {

ServiceError invalid(const char* message) { return {kCodeInvalidInput, message}; }

// The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes
// above 0x7F would give where char is signed.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A path without a slash is its own name, and one that ends in a slash gives an empty name.
std::string file_name_of(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// True for an empty string, so callers fix the length themselves.
bool is_hex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// 35 characters: the 3 of "fb_" and 32 hex digits.
bool valid_report_id(const nlohmann::json& v) {
  if (!v.is_string()) return false;
  const auto& s = v.get_ref<const std::string&>();
  return s.size() == 35 && s.starts_with("fb_") && is_hex(std::string_view(s).substr(3));
}

bool valid_token(const nlohmann::json& v) {
  if (!v.is_string()) return false;
  const auto& s = v.get_ref<const std::string&>();
  return s.size() == 64 && is_hex(s);
}

// Takes a code only if it is made of A to Z and underscores and has at most 64 characters, so free
// text from the service is not passed on as a code. A body that is not an object gives nothing.
std::optional<std::string> valid_code(const nlohmann::json& body) {
  if (!body.is_object()) return std::nullopt;
  auto it = body.find("code");
  if (it == body.end() || !it->is_string()) return std::nullopt;
  const auto& s = it->get_ref<const std::string&>();
  if (s.size() > 64 ||
      !std::all_of(s.begin(), s.end(), [](char c) { return (c >= 'A' && c <= 'Z') || c == '_'; }))
    return std::nullopt;
  return s;
}

// Reads uploads[key].url and gives nothing when a level is absent or has the wrong type. The text
// is not checked as an address here; that is check_upload_url's part.
std::optional<std::string> upload_address(const nlohmann::json& uploads, const char* key) {
  if (!uploads.is_object()) return std::nullopt;
  auto entry = uploads.find(key);
  if (entry == uploads.end() || !entry->is_object()) return std::nullopt;
  auto url = entry->find("url");
  if (url == entry->end() || !url->is_string()) return std::nullopt;
  return url->get<std::string>();
}

// libzip writes into a buffer source that outlives the archive handle.
struct ZipSource {
  zip_source_t* src = nullptr;
  // Gives back this holder's own reference on every way out of write_problem_report_zip.
  ~ZipSource() {
    if (src) zip_source_free(src);
  }
};

// The last argument of zip_source_buffer leaves the bytes with the caller, and libzip reads them
// when the archive is closed, so they must stay alive and unchanged until zip_close returns.
bool add_entry(zip_t* za, const char* name, std::span<const std::uint8_t> bytes) {
  zip_source_t* s = zip_source_buffer(za, bytes.data(), bytes.size(), 0);
  if (!s) return false;
  zip_int64_t index = zip_file_add(za, name, s, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    // zip_file_add takes over the source only when it succeeds; after a failure it still has to be
    // freed here.
    zip_source_free(s);
    return false;
  }
  auto i = static_cast<zip_uint64_t>(index);
  // 1980-01-01 00:00:00: DOS date (year - 1980) << 9 | month << 5 | day, time 0.
  return zip_set_file_compression(za, i, ZIP_CM_DEFLATE, 0) == 0 &&
         zip_file_set_dostime(za, i, 0, (1 << 5) | 1, 0) == 0;
}

}  // namespace

// The size limit comes before parsing, so an overlong text is never parsed. Trimming serves the
// checks alone: the returned report holds the note as it was written.
std::expected<nlohmann::json, ServiceError> check_problem_report(std::string_view text) {
  if (text.size() > kMaxReportBytes) return std::unexpected(invalid(kReportTooLong));
  auto parsed = read_json(text);
  if (!parsed || !parsed->is_object()) return std::unexpected(invalid(kReportInvalid));
  // Unknown keys are refused rather than dropped, so a new report field has to be added to this
  // list.
  for (const auto& [key, value] : parsed->items()) {
    if (key != "appVersion" && key != "os" && key != "note" && key != "context")
      return std::unexpected(invalid(kReportInvalid));
  }
  auto note = parsed->find("note");
  if (note == parsed->end() || !note->is_string()) return std::unexpected(invalid(kNoteMissing));
  std::string trimmed = trim_white_space(note->get_ref<const std::string&>());
  // The limit counts decoded characters, not bytes. A note of 5,000 two-byte characters passes
  // although it takes 10,000 bytes. Text that does not decode is treated like a missing note.
  auto chars = decode_utf8(trimmed);
  if (!chars || chars->empty()) return std::unexpected(invalid(kNoteMissing));
  if (chars->size() > kMaxNoteChars) return std::unexpected(invalid(kNoteTooLong));
  if (auto context = parsed->find("context"); context != parsed->end() && !context->is_object())
    return std::unexpected(invalid(kReportInvalid));
  return std::move(*parsed);
}

std::string course_file_display_name(const std::string& path) {
  std::string name = file_name_of(path);
  if (!utf8::valid(name)) name.clear();
  name = sanitize_file_name(name, kCourseFileNameChars);
  // Until neither is left in front, so a name of dots and spaces only ends up empty.
  for (std::string before; before != name;) {
    // Dots and white space can hide each other, hence the repeated passes: ". .a" becomes ".a" in
    // the first pass, "a" in the second, and the third changes nothing and ends the loop. For a
    // name of dots alone find_first_not_of gives npos, which min cuts to the length so that erase
    // empties the name.
    before = name;
    name.erase(0, std::min(name.find_first_not_of('.'), name.size()));
    name = trim_white_space(name);
  }
  return name.empty() ? "course-file" : name;
}

// The extension is settled from the path alone before the disk is touched, and its case does not
// matter. A file of exactly kMaxCourseFileBytes still passes. The result describes the file at
// this moment, which is why feedback_send_task checks again before uploading.
std::expected<AttachedCourseFile, ServiceError> check_course_file(const std::string& path) {
  std::string name = file_name_of(path);
  auto dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  if (dot == std::string::npos || !utf8::valid(ext))
    return std::unexpected(invalid(kCourseFileExtension));
  ext = lower_ascii(ext);
  if (ext != "story" && ext != "cptx" && ext != "cpt" && ext != "zip")
    return std::unexpected(invalid(kCourseFileExtension));
  struct stat st {};
  // lstat does not follow a symbolic link, so a link fails the regular-file test below even if its
  // target is a regular file.
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(invalid(kFileUnreadable));
  if (!S_ISREG(st.st_mode)) return std::unexpected(invalid(kNotAttachable));
  if (st.st_size == 0) return std::unexpected(invalid(kFileEmpty));
  if (static_cast<std::uint64_t>(st.st_size) > kMaxCourseFileBytes)
    return std::unexpected(invalid(kFileTooLarge));
  return AttachedCourseFile{course_file_display_name(path), static_cast<std::uint64_t>(st.st_size)};
}

bool has_png_signature(std::span<const std::uint8_t> bytes) {
  static const std::uint8_t kSig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  return bytes.size() >= 8 && std::memcmp(bytes.data(), kSig, 8) == 0;
}

// Builds the archive in memory: entries are added to a growable source, zip_close writes them into
// it, and the finished bytes are read back out. Every failure gives the same message, as none of
// them is something the user can mend in the report.
std::expected<Bytes, ServiceError> write_problem_report_zip(
    const nlohmann::json& report, std::optional<std::span<const std::uint8_t>> picture) {
  const auto failed = std::unexpected(invalid(kReportNotSaved));
  std::string json;
  // dump throws when a string is not valid UTF-8; that becomes the ordinary failure.
  try {
    json = report.dump(2);
  } catch (...) {
    return failed;
  }
  zip_error_t error;
  zip_error_init(&error);
  ZipSource out;
  out.src = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_error_fini(&error);
  if (!out.src) return failed;
  // The archive handle uses up one reference when it closes. The extra one keeps the source alive
  // so that it can be read afterwards.
  zip_source_keep(out.src);
  zip_t* za = zip_open_from_source(out.src, ZIP_TRUNCATE, nullptr);
  if (!za) return failed;
  auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(json.data()), json.size());
  bool ok = add_entry(za, "report.json", bytes) &&
            (!picture || add_entry(za, "screenshot.png", *picture));
  if (!ok) {
    zip_discard(za);
    return failed;
  }
  // A failed zip_close leaves the handle open, so it still has to be discarded.
  if (zip_close(za) != 0) {
    zip_discard(za);
    return failed;
  }
  zip_stat_t st;
  // Only after a successful close does the source hold the archive, so its size can be asked for
  // no earlier.
  if (zip_source_stat(out.src, &st) != 0 || zip_source_open(out.src) != 0) return failed;
  Bytes result(static_cast<std::size_t>(st.size));
  zip_int64_t n = zip_source_read(out.src, result.data(), result.size());
  zip_source_close(out.src);
  // A short read would hand out a cut-off archive, so the count must match the size exactly.
  if (n < 0 || static_cast<std::uint64_t>(n) != st.size) return failed;
  return result;
}

std::pair<std::string, bool> with_zip_extension(const std::string& path) {
  auto slash = path.rfind('/');
  std::size_t name_at = slash == std::string::npos ? 0 : slash + 1;
  auto dot = path.rfind('.');
  // The dot must come after the first character of the name. "/a.b/file" has its dot in the folder
  // and "/a/.notes" starts with one, so both count as having no extension and ".zip" is added.
  bool has_ext = dot != std::string::npos && dot >= name_at && dot > name_at;
  // "/x/R.ZIP" comes back untouched with false. "/x/r.txt" becomes "/x/r.zip" with true, which
  // tells write_saved_report that the user never confirmed this name.
  if (has_ext && lower_ascii(path.substr(dot + 1)) == "zip") return {path, false};
  return {(has_ext ? path.substr(0, dot) : path) + ".zip", true};
}

// The kind starts as failure and changes only once the fields needed for a better one have passed,
// so an early return needs no clean-up. The code is kept whatever the status, since a refusal is
// where it matters.
FeedbackReply parse_feedback_reply(int status, std::string_view body) {
  nlohmann::json j = nullptr;
  if (auto parsed = read_json(body)) j = std::move(*parsed);
  FeedbackReply r;
  r.status = status;
  r.code = valid_code(j);
  if (status != 200 || !j.is_object()) return r;
  auto ok = j.find("ok");
  auto id = j.find("reportId");
  auto st = j.find("status");
  // The comparison is with the JSON value true; the number 1 or the text "true" does not count.
  if (ok == j.end() || *ok != true || id == j.end() || !valid_report_id(*id) || st == j.end() ||
      !st->is_string())
    return r;
  const auto& text = st->get_ref<const std::string&>();
  if (text == "awaiting_uploads") {
    auto token = j.find("completeToken");
    if (token == j.end() || !valid_token(*token)) return r;
    r.kind = FeedbackReply::Kind::awaiting_uploads;
    r.report_id = id->get<std::string>();
    r.complete_token = token->get<std::string>();
    // Addresses are optional even in an awaiting_uploads reply. A missing one stays empty, and the
    // sender then skips that upload.
    if (auto uploads = j.find("uploads"); uploads != j.end()) {
      r.screenshot_url = upload_address(*uploads, "screenshot");
      r.course_file_url = upload_address(*uploads, "courseFile");
    }
    return r;
  }
  if (text == "received") {
    r.kind = FeedbackReply::Kind::received;
    r.report_id = id->get<std::string>();
  }
  return r;
}

// Accepts an address from the service only if it is https on the base's own host, without port,
// user, password or fragment, lies below the given prefix and carries a token. The refusal is the
// same whichever rule failed.
std::expected<ParsedUrl, ServiceError> check_upload_url(const std::string& text,
                                                        const ServiceAddress& base,
                                                        std::string_view prefix) {
  const auto refused = std::unexpected(ServiceError{kCodeInvalidResponse, kUploadAddressRefused});
  auto parsed = parse_web_address(text);
  if (!parsed) return refused;
  // The rules read the address as written: the parser resolves dot segments.
  std::string_view rest(text);
  rest.remove_prefix(text.find("://") + 3);
  // Drops the host part, leaving path, query and fragment. An address with nothing after the host
  // leaves an empty text, which later fails for want of a token.
  rest.remove_prefix(std::min(rest.find_first_of("/?#"), rest.size()));
  std::string_view path = rest.substr(0, rest.find_first_of("?#"));
  std::string_view query;
  if (auto q = rest.find('?'); q != std::string_view::npos)
    query = rest.substr(q + 1, rest.find('#', q) - (q + 1));
  bool token = false;
  // Walks the query pair by pair. In "a=1&token=x" the first pass sees "a=1" and the second
  // "token=x", which sets the flag; no further ampersand then ends the loop. "token=" has no value
  // and does not count.
  for (;;) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    auto eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == "token" && eq + 1 < pair.size())
      token = true;
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  if (!token) return refused;
  if (parsed->scheme != "https" || parsed->host != base.host || parsed->port) return refused;
  if (parsed->has_user || parsed->has_password || parsed->has_fragment) return refused;
  // Something must follow the prefix: the bare prefix names no object.
  if (!path.starts_with(prefix) || path.size() <= prefix.size()) return refused;
  // The dot is also looked for in its escaped form, in either case, so "%2E%2e" is refused like
  // "..".
  if (path.find("..") != std::string_view::npos || path.find('\\') != std::string_view::npos ||
      path.find("//") != std::string_view::npos ||
      lower_ascii(path).find("%2e") != std::string::npos)
    return refused;
  ParsedUrl result = *parsed;
  result.path = std::string(rest.substr(0, rest.find('#')));  // path and query as sent
  return result;
}

// The shape is tested first, so stoi sees only digits.
bool is_real_calendar_date(std::string_view t) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
  }
  int y = std::stoi(std::string(t.substr(0, 4)));
  int m = std::stoi(std::string(t.substr(5, 2)));
  int d = std::stoi(std::string(t.substr(8, 2)));
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1) return false;
  // 2000-02-29 passes and 1900-02-29 does not: a century year is leap only when 400 divides it.
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

namespace {

bool is_system_version(std::string_view v) {
  int groups = 0;
  std::size_t i = 0;
  // The bound includes v.size() so that a text ending in a dot gets one more pass, finds no digits
  // and fails. An empty text fails the same way.
  while (i <= v.size()) {
    std::size_t j = i;
    while (j < v.size() && std::isdigit(static_cast<unsigned char>(v[j]))) ++j;
    if (j == i) return false;
    ++groups;
    if (j == v.size()) break;
    if (v[j] != '.') return false;
    i = j + 1;
  }
  return groups >= 1 && groups <= 4;
}

// Three dotted numbers, then optionally a hyphen and a suffix of letters, digits, dots and
// hyphens. "1.2.3" and "1.2.3-rc.1" pass; "1.2" and "1.2.3-" do not.
bool is_program_version(std::string_view v) {
  std::size_t i = 0;
  for (int g = 0; g < 3; ++g) {
    std::size_t j = i;
    while (j < v.size() && std::isdigit(static_cast<unsigned char>(v[j]))) ++j;
    if (j == i) return false;
    i = j;
    if (g < 2) {
      if (i >= v.size() || v[i] != '.') return false;
      ++i;
    }
  }
  if (i == v.size()) return true;
  if (v[i] != '-' || i + 1 == v.size()) return false;
  return std::all_of(v.begin() + static_cast<std::ptrdiff_t>(i) + 1, v.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-';
  });
}

}  // namespace

// A version or date of the wrong form shows as "Not recorded", while a bad system version is just
// left off. open_draft compares this text with the page's copy, so a change of wording or line
// breaks here must be made on both sides.
std::string build_details_text(const BuildDetails& d) {
  std::string system = d.system_name;
  if (d.system_version && is_system_version(*d.system_version)) system += " " + *d.system_version;
  return "Product: Pelmar\nVersion: " +
         (is_program_version(d.version) ? d.version : std::string("Not recorded")) +
         "\nBuild date (UTC): " +
         (is_real_calendar_date(d.build_date) ? d.build_date : std::string("Not recorded")) +
         "\nOperating system: " + system;
}

std::string feedback_draft_body(const BuildDetails& details) {
  return "Your notes:\n\n\nAbout this build\n" + build_details_text(details);
}

// Takes three dotted numbers from the front and ignores what follows the third: "6.1.0-18-amd64"
// gives "6.1.0". A release with fewer than three, such as "6.1-rc2", or a number of more than nine
// digits gives nothing.
std::optional<std::string> kernel_version_numbers(std::string_view release) {
  std::string out;
  std::size_t i = 0;
  for (int g = 0; g < 3; ++g) {
    std::size_t j = i;
    while (j < release.size() && std::isdigit(static_cast<unsigned char>(release[j]))) ++j;
    if (j == i || j - i > 9) return std::nullopt;
    if (g > 0) out += '.';
    out.append(release.substr(i, j - i));
    if (g < 2) {
      if (j >= release.size() || release[j] != '.') return std::nullopt;
      ++j;
    }
    i = j;
  }
  return out;
}

std::optional<std::string> configured_feedback_address(std::string_view config) {
  auto parsed = read_json(config);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto it = parsed->find("FEEDBACK_ADDRESS");
  if (it == parsed->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The character set leaves out "?", "&" and "%", which have a meaning in a mailto link. The domain
// needs a dot and must not end in the reserved ".invalid", whatever its case.
bool is_usable_feedback_address(std::string_view a) {
  if (a.size() > 254) return false;
  if (!std::all_of(a.begin(), a.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.' ||
               c == '_' || c == '@';
      }))
    return false;
  if (std::count(a.begin(), a.end(), '@') != 1) return false;
  std::string domain = lower_ascii(a.substr(a.find('@') + 1));
  return domain.find('.') != std::string::npos && !domain.ends_with(".invalid");
}

namespace {

std::string mail_encode(std::string_view s) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    // strchr also matches the terminating zero of its list, so a zero byte has to be ruled out
    // first; it is then written as %00.
    if (std::isalnum(c) || (c != 0 && std::strchr("-_.!~*'()", c) != nullptr)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High half first: a line feed, 0x0A, becomes %0A. Text outside ASCII is escaped byte by
      // byte.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

// The address goes in unescaped, so it must have passed is_usable_feedback_address.
std::string mailto_link(const std::string& address, const std::string& body) {
  return "mailto:" + address + "?subject=" + mail_encode("Early access feedback") +
         "&body=" + mail_encode(body);
}

}  // namespace pelmar
