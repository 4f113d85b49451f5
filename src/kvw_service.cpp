/*
 * Registers the commands that manage the stored API key and talk to the review service. A network
 * command checks its input, works out the address, loads the key, and then hands an Exchange to
 * run_exchange, which runs it on the blocking pool. Both uploads share the field checks and the
 * multipart layout of head, package and tail; the package is either a view of the call's raw bytes
 * or a staged file read while it is sent. The key commands call the credential store directly from
 * their handlers.
 */
#include "kvw_service.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "kvw_key_store.h"
#include "publish_package.h"
#include "service_text.h"

namespace pelmar {

namespace {

ServiceError invalid(const char* message) { return {kCodeInvalidInput, message}; }

// Takes unsigned char because isalnum is undefined for negative values other than EOF.
bool ascii_alnum(unsigned char c) { return std::isalnum(c) != 0; }

// Pads to 16 digits, so the result has a fixed length: 10 becomes fifteen zeros and an a. The 17th
// byte of the buffer holds the terminator.
std::string to_hex16(std::uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// Shared by both upload paths. The atomic increment gives concurrent uploads different values, and
// a retry after a clash gets a new one.
std::atomic<std::uint64_t> boundary_counter{0};

// The title, course id and file name as both uploads check them, after the package's own checks.
std::expected<UploadParts, ServiceError> upload_fields(const std::string& title,
                                                       const std::string& external_id,
                                                       const std::string& file_name) {
  UploadParts parts;
  parts.title = trim_white_space(title);
  auto cps = decode_utf8(parts.title);
  // The limit counts decoded characters, not bytes, so 200 two-byte characters pass although they
  // take 400 bytes.
  if (!cps || cps->empty() || cps->size() > 200 ||
      std::any_of(cps->begin(), cps->end(), is_control)) {
    return std::unexpected(invalid(kBadTitle));
  }
  parts.external_id = trim_white_space(external_id);
  const std::string& id = parts.external_id;
  if (id.empty() || id.size() > 200 || !std::all_of(id.begin(), id.end(), [](unsigned char c) {
        return ascii_alnum(c) || c == '.' || c == '_' || c == ':' || c == '-';
      })) {
    return std::unexpected(invalid(kBadExternalId));
  }
  // A file name is cleaned up, never refused.
  parts.file_name = upload_file_name(file_name);
  return parts;
}

// The start of a ZIP local file header. An archive with no entries begins differently and is
// refused by both uploads.
constexpr std::uint8_t kZip[4] = {'P', 'K', 3, 4};

}  // namespace

std::optional<ServiceAddress> review_origin(const ServiceBases& bases) {
  auto base = parse_service_base(bases.review_origin);
  // The setting must be a bare origin. One with a path of its own counts as not configured,
  // because the callers join their full API path to it.
  if (!base || base->path != "/") return std::nullopt;
  return base;
}

// Callers must go on with the returned text, which is trimmed, and not with their input. The
// length limit counts characters, while write_stored_key applies its own limit in UTF-16 units.
std::expected<std::string, ServiceError> check_api_key(const std::string& key) {
  std::string trimmed = trim_white_space(key);
  auto cps = decode_utf8(trimmed);
  if (!cps || cps->empty() || cps->size() > kMaxKeyChars ||
      std::any_of(cps->begin(), cps->end(), is_control)) {
    return std::unexpected(ServiceError{kCodeMissingKey, kInvalidKey});
  }
  return trimmed;
}

std::expected<std::string, ServiceError> load_api_key() {
  auto stored = read_stored_key();
  if (!stored) return std::unexpected(stored.error());
  // A missing entry and one of nothing but white space both end up as an empty string here, and so
  // give the same missing-key error. A store failure has already returned with its own error.
  std::string key = *stored ? trim_white_space(**stored) : std::string();
  if (key.empty()) return std::unexpected(ServiceError{kCodeMissingKey, kKeyFirst});
  return key;
}

// The body is a four-byte length, highest byte first, then that many bytes of JSON, then the
// package. Length bytes 0, 0, 1, 2 mean 258 bytes of JSON. The returned package is a view into
// `body`, which must outlive it.
std::expected<UploadParts, ServiceError> parse_upload_body(std::span<const std::uint8_t> body) {
  if (body.size() < 4) return std::unexpected(invalid(kUploadNotAllowed));
  std::size_t n = (std::size_t{body[0]} << 24) | (std::size_t{body[1]} << 16) |
                  (std::size_t{body[2]} << 8) | body[3];
  // The iterators and the subspan below do no bounds checks of their own, so this test must come
  // before them.
  if (n < 1 || n > kMaxMetadataBytes || body.size() < 4 + n)
    return std::unexpected(invalid(kUploadNotAllowed));
  Json meta;
  try {
    meta = Json::parse(body.begin() + 4, body.begin() + 4 + static_cast<std::ptrdiff_t>(n));
  } catch (...) {
    return std::unexpected(invalid(kUploadNotAllowed));
  }
  if (!meta.is_object()) return std::unexpected(invalid(kUploadNotAllowed));
  // Checking the types here keeps the get<std::string>() calls below from throwing.
  for (const char* key : {"title", "externalId", "fileName"}) {
    if (!meta.contains(key) || !meta[key].is_string())
      return std::unexpected(invalid(kUploadNotAllowed));
  }
  auto package = body.subspan(4 + n);
  // The package may be empty when the JSON fills the body, so its size is tested before four bytes
  // are compared.
  if (package.size() < 4 || std::memcmp(package.data(), kZip, 4) != 0)
    return std::unexpected(invalid(kNotAZip));
  if (package.size() > kMaxPackageBytes) return std::unexpected(invalid(kPackageTooLarge));
  auto parts =
      upload_fields(meta["title"].get<std::string>(), meta["externalId"].get<std::string>(),
                    meta["fileName"].get<std::string>());
  if (parts) parts->package = package;
  return parts;
}

namespace {

// Reads at an absolute offset and leaves the descriptor's file position alone. It may deliver
// fewer bytes than asked, and true with `got` 0 means end of file, so callers must look at both. A
// read interrupted by a signal is repeated.
bool read_at(int fd, std::uint8_t* into, std::size_t size, std::uint64_t offset, std::size_t& got) {
  for (;;) {
    ssize_t n = ::pread(fd, into, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    got = static_cast<std::size_t>(n);
    return true;
  }
}

// Whether `text` occurs in the first `size` bytes of the file, read in pieces that overlap by
// one byte less than the text so no occurrence is split.
std::expected<bool, ServiceError> file_contains(int fd, std::uint64_t size, std::string_view text) {
  constexpr std::size_t kPiece = 4 * 1024 * 1024;
  // Room for one piece plus the bytes carried over from the piece before, which are always fewer
  // than text.size().
  std::vector<std::uint8_t> buffer(kPiece + text.size());
  std::size_t kept = 0;
  std::uint64_t at = 0;
  while (at < size) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, size - at));
    std::size_t got = 0;
    // Reaching the end before `size` bytes is an error. Without the got == 0 test, a file that
    // became shorter would keep this loop running forever.
    if (!read_at(fd, buffer.data() + kept, want, at, got) || got == 0)
      return std::unexpected(ServiceError{kCodeInvalidInput, kPackageNotRead});
    at += got;
    auto end = buffer.begin() + static_cast<std::ptrdiff_t>(kept + got);
    if (std::search(buffer.begin(), end,
                    std::boyer_moore_horspool_searcher(text.begin(), text.end())) != end)
      return true;
    // Carries the last text.size() - 1 bytes to the front of the buffer. For a 43-byte boundary
    // that is 42 bytes, so an occurrence with 10 bytes in one piece and 33 in the next is seen
    // whole.
    kept = std::min(kept + got, text.size() - 1);
    std::copy(end - static_cast<std::ptrdiff_t>(kept), end, buffer.begin());
  }
  return false;
}

}  // namespace

// Takes over the open file and, on success, moves it into the result. Boundary, head and tail are
// still empty there: lay_out_staged_form must fill them before the reader is used.
std::expected<StagedUpload, ServiceError> check_staged_upload(StagedPackageFile file,
                                                              const std::string& title,
                                                              const std::string& external_id,
                                                              const std::string& file_name) {
  std::uint8_t signature[4] = {};
  std::size_t got = 0;
  if (!read_at(file.fd(), signature, 4, 0, got))
    return std::unexpected(ServiceError{kCodeInvalidInput, kPackageNotRead});
  if (file.size() < 4 || got < 4 || std::memcmp(signature, kZip, 4) != 0)
    return std::unexpected(invalid(kNotAZip));
  if (file.size() > kMaxPackageBytes) return std::unexpected(invalid(kPackageTooLarge));
  auto parts = upload_fields(title, external_id, file_name);
  if (!parts) return std::unexpected(parts.error());
  return StagedUpload{std::move(*parts), std::move(file), {}, {}, {}};
}

// `a` stays the same from turn to turn while the counter moves on, so a boundary that occurs in
// the file is followed by a different one. This reads the file up to its recorded size, and again
// for a further try, so it belongs off the event loop.
std::expected<void, ServiceError> lay_out_staged_form(StagedUpload& upload, std::uint64_t a) {
  for (;;) {
    upload.boundary = boundary_text(a, boundary_counter.fetch_add(1));
    auto found = file_contains(upload.file.fd(), upload.file.size(), upload.boundary);
    if (!found) return std::unexpected(found.error());
    if (!*found) break;
  }
  // The parts hold no package bytes here. The reader puts the file's content between head and tail
  // instead.
  MultipartBody form = multipart_body(upload.boundary, upload.parts);
  upload.head = std::move(form.head);
  upload.tail = std::move(form.tail);
  return {};
}

// The position is captured by value, so a new reader starts at the first byte. The callback also
// captures `this`, so the upload must stay alive and must not move while a reader is in use.
ServiceBodyReader StagedUpload::reader() const {
  std::uint64_t at = 0;
  return {
      size(), [this, at](std::uint8_t* into, std::size_t room) mutable {
        const std::uint64_t file_end = head.size() + file.size();
        std::size_t given = 0;
        // The three sections follow one another without else, so one call can cross from one to
        // the next. With a 300-byte head and room for 512, the first call gives the head and up to
        // 212 bytes of the file.
        if (at < head.size()) {
          std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(head.size() - at, room));
          std::memcpy(into, head.data() + at, n);
          given += n;
          at += n;
        }
        if (given < room && at >= head.size() && at < file_end) {
          std::size_t want =
              static_cast<std::size_t>(std::min<std::uint64_t>(file_end - at, room - given));
          std::size_t got = 0;
          // A file that shrank since it was opened is not sent as if whole.
          if (!read_at(file.fd(), into + given, want, at - head.size(), got) || got == 0)
            return std::optional<std::size_t>();
          given += got;
          at += got;
          // Nor one that grew.
          std::uint8_t extra = 0;
          // One byte is tried past the recorded size once the file's last byte has been read. The
          // total was given to the request beforehand, so extra content could not be sent under
          // it.
          std::size_t more = 0;
          if (at == file_end && (!read_at(file.fd(), &extra, 1, file.size(), more) || more != 0))
            return std::optional<std::size_t>();
        }
        // After a short read `at` is still below file_end, so the tail waits for a later call.
        // Once the tail is used up, n is 0 and the call reports no bytes, which differs from the
        // empty optional that reports a failure.
        if (given < room && at >= file_end) {
          std::uint64_t in_tail = at - file_end;
          std::size_t n = static_cast<std::size_t>(
              std::min<std::uint64_t>(tail.size() - in_tail, room - given));
          std::memcpy(into + given, tail.data() + in_tail, n);
          given += n;
          at += n;
        }
        return std::optional<std::size_t>(given);
      }};
}

// Drops whatever is not an ASCII letter, digit, dot, underscore or hyphen, so the result can stand
// inside the quoted filename of the form. "../My Course.zip" becomes "MyCourse.zip". The cap of
// 120 applies before the ending is added, so a result can reach 124 characters.
std::string upload_file_name(const std::string& name) {
  std::string kept;
  for (unsigned char c : name) {
    if (kept.size() == 120) break;
    if (ascii_alnum(c) || c == '.' || c == '_' || c == '-') kept += static_cast<char>(c);
  }
  // For an empty name or one of dots alone the search gives npos, which erases everything and
  // leads to the default name.
  kept.erase(0, kept.find_first_not_of('.'));
  if (kept.empty()) return "course.zip";
  std::string lower = kept;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The lower-case copy serves the comparison alone: "A.ZIP" is returned as it is, and "notes"
  // becomes "notes.zip".
  return lower.ends_with(".zip") ? kept : kept + ".zip";
}

// Gives 43 characters: an 11-character prefix and two 16-digit numbers. The multiplier is odd, so
// different counter values still give different products when the multiplication wraps at 64 bits.
std::string boundary_text(std::uint64_t a, std::uint64_t counter_value) {
  return "----pelmar-" + to_hex16(a) + to_hex16(counter_value * 0x9E3779B97F4A7C15ull);
}

// Takes `a` from the caller, so the counter is what changes between tries. It returns once the
// text does not occur in the package.
std::string multipart_boundary_with(std::uint64_t a, std::span<const std::uint8_t> package) {
  for (;;) {
    std::string boundary = boundary_text(a, boundary_counter.fetch_add(1));
    auto found = std::search(package.begin(), package.end(),
                             std::boyer_moore_horspool_searcher(boundary.begin(), boundary.end()));
    if (found == package.end()) return boundary;
  }
}

std::uint64_t boundary_time_part() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  // Puts the process id in the upper half, so two processes that read the same clock value still
  // get different results. A clock set before 1970 counts as 0.
  return (ns > 0 ? static_cast<std::uint64_t>(ns) : 0) ^
         (static_cast<std::uint64_t>(getpid()) << 32);
}

std::string multipart_boundary(std::span<const std::uint8_t> package) {
  return multipart_boundary_with(boundary_time_part(), package);
}

// Builds the text around the package without copying the package itself, so the bytes behind
// parts.package must outlive the result. The file name goes between quotes unescaped, which relies
// on upload_file_name having removed quotes and line breaks.
MultipartBody multipart_body(const std::string& boundary, const UploadParts& parts) {
  MultipartBody body;
  const std::pair<const char*, std::string_view> fields[] = {
      {"title", parts.title}, {"external_id", parts.external_id}, {"external_source", "pelmar"}};
  for (const auto& [name, value] : fields) {
    body.head +=
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n";
    body.head += value;
    body.head += "\r\n";
  }
  body.head += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
               parts.file_name + "\"\r\nContent-Type: application/zip\r\n\r\n";
  body.package = parts.package;
  // The leading line break belongs to the closing delimiter and not to the package, so the package
  // bytes arrive unchanged.
  body.tail = "\r\n--" + boundary + "--\r\n";
  return body;
}

// Presents head, package and tail as one stream, with the same start and lifetime rules as the
// staged reader. All bytes are in memory, so it has no failure to report.
ServiceBodyReader MultipartBody::reader() const {
  std::uint64_t at = 0;
  return {size(), [this, at](std::uint8_t* into, std::size_t room) mutable {
            const std::span<const std::uint8_t> pieces[] = {
                {reinterpret_cast<const std::uint8_t*>(head.data()), head.size()},
                package,
                {reinterpret_cast<const std::uint8_t*>(tail.data()), tail.size()}};
            std::size_t given = 0;
            std::uint64_t start = 0;
            for (const auto& piece : pieces) {
              std::uint64_t end = start + piece.size();
              // `start` and `end` are offsets in the whole stream. With a 100-byte head and `at`
              // at 120, the head is passed over and copying begins at byte 20 of the package. The
              // subtraction cannot go negative, because a later piece is reached with room left
              // only when the earlier ones are used up.
              if (at < end && given < room) {
                std::size_t n =
                    static_cast<std::size_t>(std::min<std::uint64_t>(end - at, room - given));
                std::memcpy(into + given, piece.data() + (at - start), n);
                given += n;
                at += n;
              }
              start = end;
            }
            return std::optional<std::size_t>(given);
          }};
}

bool is_safe_path_segment(std::string_view s) {
  if (s.empty() || s.size() > 600 || s == "." || s == "..") return false;
  for (unsigned char c : s) {
    if (!(ascii_alnum(c) || c == '%' || c == '-' || c == '.' || c == '_' || c == '~')) return false;
  }
  std::string lower(s);
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Percent escapes are allowed, so an escaped dot is refused in either case. Otherwise "%2E%2e"
  // would get past the test for "..".
  return lower.find("%2e") == std::string::npos;
}

// Accepts four combinations of method and path and gives nothing for the rest. For example, POST
// on c1/comments/7/discussions below the prefix is a comment_reply.
std::optional<KvwEndpoint> allowed_kvw_request(const std::string& method, const std::string& path) {
  static constexpr std::string_view kPrefix = "/api/v1/courses/";
  // A path that is just the prefix gets past this line with an empty first segment, which
  // is_safe_path_segment then refuses.
  if (path.size() <= 15 || !path.starts_with(kPrefix)) return std::nullopt;
  std::vector<std::string_view> seg;
  std::string_view rest = std::string_view(path).substr(kPrefix.size());
  // Empty segments are kept, so a doubled or trailing slash changes the count: "c1/comments/" has
  // three segments, the last one empty, and is refused.
  for (;;) {
    auto slash = rest.find('/');
    seg.push_back(rest.substr(0, slash));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  // These names sit where a course id would and would pass the segment check, so they are refused
  // by name. The ingest path is reached through the upload commands instead.
  if (seg[0] == "ingest" || seg[0] == "ingest-ticket" || seg[0] == "upload-ticket")
    return std::nullopt;
  if (!is_safe_path_segment(seg[0])) return std::nullopt;
  if (method == "GET" && seg.size() == 2 && seg[1] == "status") return KvwEndpoint::course_status;
  if (method == "GET" && seg.size() == 2 && seg[1] == "comments") return KvwEndpoint::comment_list;
  if (seg.size() < 3 || seg[1] != "comments" || !is_safe_path_segment(seg[2])) return std::nullopt;
  if (method == "PATCH" && seg.size() == 3) return KvwEndpoint::comment_update;
  if (method == "POST" && seg.size() == 4 && seg[3] == "discussions")
    return KvwEndpoint::comment_reply;
  return std::nullopt;
}

// One minute plus the time the package takes at the assumed rate, in whole seconds rounded down. A
// package smaller than one second's worth gets just the minute.
ServiceTimeLimit upload_time_limit(std::size_t package_bytes) {
  return {std::chrono::seconds(60 + static_cast<long long>(package_bytes / kUploadBytesPerSecond)),
          {}};
}

namespace {

const CommandFailure kWindowRefusal = command_error(kCodeInvalidInput, kMainWindowOnly);

ServiceHeaders json_headers(const std::string& key, bool with_body) {
  ServiceHeaders h = {{"accept", "application/json"}, {"x-api-key", key}};
  if (with_body) h.emplace_back("content-type", "application/json");
  return h;
}

using Exchange = std::function<std::expected<ServiceReply, ServiceError>()>;

// The network half on the blocking pool; a task that ends without a result reads as offline.
// The exchange lives in the caller's frame and is reached by reference only.
asio::awaitable<CommandResult> run_exchange(CommandCall& call, const Exchange& exchange) {
  // Two layers: the optional is empty when the pool's task threw, and the expected inside it holds
  // either the reply or the service's error.
  std::optional<std::expected<ServiceReply, ServiceError>> result;
  try {
    const Exchange* run = &exchange;
    result = co_await call.blocking([run] { return (*run)(); });
  } catch (...) {
  }
  if (!result) co_return service_fail({kCodeOffline, kNoConnection});
  if (!*result) co_return service_fail(result->error());
  co_return reply(service_reply_json(**result));
}

asio::awaitable<CommandResult> kvw_upload(CommandCall call, ServiceBases bases) {
  const shell::RawBody* raw = call.raw();
  if (raw == nullptr) co_return service_fail(invalid(kUploadNotAllowed));
  // Body, origin and address are checked before the key is loaded, so a refused upload does not
  // reach the credential store.
  auto parts = parse_upload_body(raw->bytes);
  if (!parts) co_return service_fail(parts.error());
  auto origin = review_origin(bases);
  if (!origin) co_return service_fail({kCodeUnconfigured, kUnavailable});
  auto address = join_service_path(*origin, "/api/v1/courses/ingest");
  if (!address) co_return service_fail(address.error());
  auto key = load_api_key();
  if (!key) co_return service_fail(key.error());
  std::string boundary = multipart_boundary(parts->package);
  // The reader points into this object, so the exchange shares ownership of it. Copying the
  // exchange then leaves the form at the same address.
  auto body = std::make_shared<MultipartBody>(multipart_body(boundary, *parts));
  // The header must name the very boundary the form was built with, or the receiver cannot split
  // the parts.
  ServiceHeaders headers = {{"accept", "application/json"},
                            {"x-api-key", *key},
                            {"content-type", "multipart/form-data; boundary=" + boundary}};
  ServiceTimeLimit limit = upload_time_limit(parts->package.size());
  // The package stays in the call's raw body, which outlives the exchange.
  Exchange exchange = [address = *address, headers, body, limit] {
    ServiceBodyReader reader = body->reader();
    return service_request(ServiceMethod::post, address, headers, reader, limit, kReviewReplyCap);
  };
  co_return co_await run_exchange(call, exchange);
}

// The same upload with the package read from the file the page built it into, piece by piece
// as it is sent, so it is never held whole in the page or the host.
asio::awaitable<CommandResult> kvw_upload_staged(CommandCall call, ServiceBases bases) {
  auto file = open_staged_package(call.app(), call.text("path"));
  if (!file) co_return service_fail({kCodeInvalidInput, file.error()});
  // Passes on the open file itself, so the checks, the boundary search and the sending all read
  // through one descriptor and the path is not opened again.
  auto checked = check_staged_upload(std::move(*file), call.text("title"), call.text("externalId"),
                                     call.text("fileName"));
  if (!checked) co_return service_fail(checked.error());
  auto origin = review_origin(bases);
  if (!origin) co_return service_fail({kCodeUnconfigured, kUnavailable});
  auto address = join_service_path(*origin, "/api/v1/courses/ingest");
  if (!address) co_return service_fail(address.error());
  auto key = load_api_key();
  if (!key) co_return service_fail(key.error());
  auto body = std::make_shared<StagedUpload>(std::move(*checked));
  // The boundary search reads the whole file: on the blocking pool.
  std::optional<std::expected<void, ServiceError>> laid_out;
  try {
    std::uint64_t a = boundary_time_part();
    // A plain pointer is enough here: `body` lives in this coroutine's frame, which waits until
    // the task is done.
    StagedUpload* upload = body.get();
    laid_out.emplace(
        co_await call.blocking([upload, a] { return lay_out_staged_form(*upload, a); }));
  } catch (...) {
  }
  // Empty means the task threw, which is reported as a package that could not be read.
  if (!laid_out) co_return service_fail({kCodeInvalidInput, kPackageNotRead});
  if (!*laid_out) co_return service_fail(laid_out->error());
  // Built after the form is laid out, because the boundary has no value before that.
  ServiceHeaders headers = {{"accept", "application/json"},
                            {"x-api-key", *key},
                            {"content-type", "multipart/form-data; boundary=" + body->boundary}};
  ServiceTimeLimit limit = upload_time_limit(static_cast<std::size_t>(body->file.size()));
  Exchange exchange = [address = *address, headers, body, limit] {
    ServiceBodyReader reader = body->reader();
    return service_request(ServiceMethod::post, address, headers, reader, limit, kReviewReplyCap);
  };
  co_return co_await run_exchange(call, exchange);
}

asio::awaitable<CommandResult> kvw_request(CommandCall call, ServiceBases bases) {
  const std::string method = call.text("method");
  const std::string path = call.text("path");
  std::optional<std::string> body = call.opt_text("body");
  auto endpoint = allowed_kvw_request(method, path);
  if (!endpoint) co_return service_fail(invalid(kRequestNotAllowed));
  bool is_get = *endpoint == KvwEndpoint::course_status || *endpoint == KvwEndpoint::comment_list;
  // A read must come without a body, and a change must bring one within the size limit. An empty
  // string counts as a body.
  if (is_get ? body.has_value() : (!body || body->size() > kMaxRequestBodyBytes)) {
    co_return service_fail(invalid(kRequestNotAllowed));
  }
  auto origin = review_origin(bases);
  if (!origin) co_return service_fail({kCodeUnconfigured, kUnavailable});
  auto address = join_service_path(*origin, path);
  if (!address) co_return service_fail(address.error());
  auto key = load_api_key();
  if (!key) co_return service_fail(key.error());
  // allowed_kvw_request has let through GET, PATCH and POST alone, so what remains at the end is
  // POST.
  ServiceMethod m = is_get              ? ServiceMethod::get
                    : method == "PATCH" ? ServiceMethod::patch
                                        : ServiceMethod::post;
  ServiceHeaders headers = json_headers(*key, body.has_value());
  // The request gets a view of these bytes, so the exchange owns the string. An absent body and an
  // empty one look alike in it, which is why with_body is kept beside it.
  auto owned = std::make_shared<std::string>(body.value_or(""));
  bool with_body = body.has_value();
  Exchange exchange = [m, address = *address, headers, owned, with_body] {
    std::optional<std::span<const std::uint8_t>> bytes;
    if (with_body)
      bytes = std::span(reinterpret_cast<const std::uint8_t*>(owned->data()), owned->size());
    return service_request(m, address, headers, bytes, {std::chrono::seconds(15), {}},
                           kReviewReplyCap);
  };
  co_return co_await run_exchange(call, exchange);
}

// Uses the same origin test as the network commands, so `configured` is false exactly when they
// would answer that the service is not configured. The origin is then an empty string.
Json service_info(const ServiceBases& bases) {
  auto origin = review_origin(bases);
  Json j = Json::object();
  j["configured"] = origin.has_value();
  j["origin"] = origin ? origin->origin() : std::string();
  j["loopbackTest"] = false;
  return j;
}

}  // namespace

// The handlers capture `bases` by copy because they run after this function has returned. The
// upload and request commands are registered as coroutines, and the others answer directly.
void register_kvw_commands(CommandTable& table, const ServiceBases& bases) {
  (void)table.add(
      {.name = "kvw_service_info",
       .window_error = kWindowRefusal,
       .run = [bases](CommandCall&) -> CommandResult { return reply(service_info(bases)); }});
  (void)table.add({.name = "kvw_key_present",
                   .window_error = kWindowRefusal,
                   .run = [](CommandCall&) -> CommandResult {
                     auto stored = read_stored_key();
                     if (!stored) return service_fail(stored.error());
                     // An entry of nothing but white space counts as absent, in line with
                     // load_api_key, which would refuse it.
                     return reply(*stored && !trim_white_space(**stored).empty());
                   }});
  (void)table.add({.name = "kvw_key_save",
                   .args = {arg_text("key")},
                   .window_error = kWindowRefusal,
                   .run = [](CommandCall& call) -> CommandResult {
                     auto key = check_api_key(call.text("key"));
                     if (!key) return service_fail(key.error());
                     // Stores the trimmed key that the check returned, as write_stored_key
                     // expects.
                     if (auto ok = write_stored_key(*key); !ok) return service_fail(ok.error());
                     return reply();
                   }});
  (void)table.add({.name = "kvw_key_clear",
                   .window_error = kWindowRefusal,
                   .run = [](CommandCall&) -> CommandResult {
                     if (auto ok = delete_stored_key(); !ok) return service_fail(ok.error());
                     return reply();
                   }});
  (void)table.add(
      {.name = "kvw_upload",
       .raw_body = true,
       .window_error = kWindowRefusal,
       .run_async = [bases](CommandCall call) { return kvw_upload(std::move(call), bases); }});
  (void)table.add(
      {.name = "kvw_upload_staged",
       .args = {arg_text("path"), arg_text("title"), arg_text("externalId"), arg_text("fileName")},
       .window_error = kWindowRefusal,
       .run_async = [bases](CommandCall call) {
         return kvw_upload_staged(std::move(call), bases);
       }});
  (void)table.add(
      {.name = "kvw_request",
       .args = {arg_text("method"), arg_text("path"), arg_text("body").optional()},
       .window_error = kWindowRefusal,
       .run_async = [bases](CommandCall call) { return kvw_request(std::move(call), bases); }});
}

}  // namespace pelmar
