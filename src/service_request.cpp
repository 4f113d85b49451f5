/*
 * Turns address text into checked https addresses and runs one blocking libcurl transfer per
 * request. parse_service_base and join_service_path both lean on parse_web_address, so one set of
 * rules decides what counts as host and path. Both service_request overloads end in perform, which
 * sends the body from memory or through read_body and gathers the reply through write_body.
 * Failures come back as ServiceError values, and service_error_reply turns one into the form that
 * commands return.
 */
#include "service_request.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "service_text.h"
#include "utf8.h"

#ifndef PELMAR_REVIEW_SERVICE_ORIGIN
#define PELMAR_REVIEW_SERVICE_ORIGIN ""
#endif
#ifndef PELMAR_HELP_SITE_ADDRESS
#define PELMAR_HELP_SITE_ADDRESS ""
#endif
#ifndef PELMAR_FEEDBACK_SERVICE_BASE
#define PELMAR_FEEDBACK_SERVICE_BASE ""
#endif

namespace pelmar {

namespace {

std::string lower_ascii(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

struct UrlHandle {
  CURLU* u = curl_url();
  ~UrlHandle() { curl_url_cleanup(u); }
  // libcurl allocates the text, so it is copied and then released with curl_free. A part the
  // address lacks, such as an unwritten port, gives nullopt.
  std::optional<std::string> get(CURLUPart part, unsigned flags = 0) const {
    char* out = nullptr;
    if (curl_url_get(u, part, &out, flags) != CURLUE_OK || out == nullptr) return std::nullopt;
    std::string s(out);
    curl_free(out);
    return s;
  }
};

// Characters the page's parser would percent-encode in a path; kept out so both parsers agree.
bool path_needs_encoding(unsigned char c) {
  return c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '`' || c == '{' ||
         c == '}';
}

// Leaves '%' alone, so a base path that was encoded before is not encoded twice when
// join_service_path sends it through again. Byte 0xC3 becomes "%C3": the high half, 12, picks 'C'
// and the low half, 3, picks '3'.
std::string encode_path(std::string_view path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if (path_needs_encoding(c)) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

ServiceBases build_service_bases() {
  return {PELMAR_REVIEW_SERVICE_ORIGIN, PELMAR_HELP_SITE_ADDRESS, PELMAR_FEEDBACK_SERVICE_BASE};
}

Json service_reply_json(const ServiceReply& reply) {
  Json j = Json::object();
  j["status"] = reply.status;
  j["body"] = reply.body;
  return j;
}

std::string ParsedUrl::text() const {
  return scheme + "://" + host + (port ? ":" + *port : "") + path;
}

std::optional<ParsedUrl> parse_web_address(const std::string& text) {
  // Only printable ASCII, no backslash, and "//" written after the scheme.
  for (unsigned char c : text) {
    if (c <= 0x20 || c >= 0x7F || c == '\\') return std::nullopt;
  }
  auto colon = text.find(':');
  if (colon == std::string::npos || text.compare(colon + 1, 2, "//") != 0) return std::nullopt;
  std::string scheme = lower_ascii(text.substr(0, colon));
  if (scheme != "https" && scheme != "http") return std::nullopt;
  std::string authority_end = text.substr(colon + 3);
  auto cut = authority_end.find_first_of("/?#");
  std::string authority = authority_end.substr(0, cut);
  // libcurl decodes escapes in a host, so "%6bvw" would turn into "kvw"; a percent sign is refused
  // before that can happen.
  if (authority.empty() || authority.find('%') != std::string::npos) return std::nullopt;
  UrlHandle url;
  if (curl_url_set(url.u, CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  ParsedUrl p;
  p.scheme = scheme;
  auto host = url.get(CURLUPART_HOST);
  if (!host || host->empty()) return std::nullopt;
  p.host = lower_ascii(*host);
  p.has_user = authority.find('@') != std::string::npos;
  p.has_password =
      p.has_user && authority.substr(0, authority.find('@')).find(':') != std::string::npos;
  if (auto port = url.get(CURLUPART_PORT)) {
    std::string dflt = scheme == "https" ? "443" : "80";
    if (*port != dflt) p.port = *port;
  }
  auto path = url.get(CURLUPART_PATH);
  p.path = encode_path(path ? *path : "/");
  if (p.path.empty()) p.path = "/";
  // Searched in the text itself, so a bare '?' or '#' with nothing after it counts as well.
  p.has_query = text.find('?') != std::string::npos;
  p.has_fragment = text.find('#') != std::string::npos;
  return p;
}

std::optional<ServiceAddress> parse_service_base(const std::string& address) {
  std::string trimmed = trim_white_space(address);
  if (trimmed.empty()) return std::nullopt;
  auto p = parse_web_address(trimmed);
  if (!p || p->scheme != "https") return std::nullopt;
  const std::string& host = p->host;
  if (host.find('.') == std::string::npos || host == "localhost" || host.front() == '[')
    return std::nullopt;
  if (std::none_of(host.begin(), host.end(), [](unsigned char c) { return std::isalpha(c); }))
    return std::nullopt;
  if (p->has_user || p->has_password || p->port || p->has_query || p->has_fragment)
    return std::nullopt;
  return ServiceAddress{host, p->path};
}

// Checks the raw path, then parses the joined text again and compares it with the base, so a path
// that altered the host or left the base path is refused. Base path "/functions/v1/" with
// "/feedback" gives the prefix "/functions/v1" and the result "/functions/v1/feedback".
std::expected<ServiceAddress, ServiceError> join_service_path(const ServiceAddress& base,
                                                              const std::string& path) {
  const ServiceError refused{kCodeInvalidInput, kAddressNotAllowed};
  if (path.empty() || path.front() != '/') return std::unexpected(refused);
  if (path.find('\\') != std::string::npos || path.starts_with("//"))
    return std::unexpected(refused);
  // libcurl resolves dot segments while parsing, so ".." could climb out of the base path. Names
  // such as "/a..b" are refused along with it.
  if (path.find("..") != std::string::npos) return std::unexpected(refused);
  if (lower_ascii(path).find("%2e") != std::string::npos) return std::unexpected(refused);
  if (path.find_first_of("?#") != std::string::npos) return std::unexpected(refused);
  auto cps = decode_utf8(path);
  if (!cps) return std::unexpected(refused);
  for (char32_t c : *cps) {
    if (c <= 0x20 || (c >= 0x7F && c <= 0x9F) || is_unicode_white_space(c))
      return std::unexpected(refused);
  }
  // Trailing slashes go because path brings its own. A base path of "/" leaves an empty prefix,
  // which the starts_with test below accepts.
  std::string prefix = base.path;
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  auto joined = parse_web_address("https://" + base.host + encode_path(prefix + path));
  if (!joined || joined->scheme != "https" || joined->host != base.host || joined->port)
    return std::unexpected(refused);
  if (!joined->path.starts_with(prefix)) return std::unexpected(refused);
  return ServiceAddress{base.host, joined->path};
}

// nlohmann's dump throws on a string that is not valid UTF-8, so the record is encoded once as a
// trial and the text dropped. If that throws, the failure carries the exception's message instead
// of the record.
CommandFailure service_error_reply(const ServiceError& error) {
  CommandError record{error.code, error.message};
  try {
    (void)command_error_json(record).dump();
  } catch (const std::exception& e) {
    return sentence(e.what());
  }
  return CommandFailure{record};
}

namespace {

// Owns the handle and both lists. libcurl keeps pointers to the lists, not copies, so they must
// live until the transfer is over.
struct Easy {
  CURL* h = curl_easy_init();
  curl_slist* headers = nullptr;
  curl_slist* connect_to = nullptr;
  ~Easy() {
    curl_slist_free_all(headers);
    curl_slist_free_all(connect_to);
    if (h) curl_easy_cleanup(h);
  }
};

struct Sink {
  std::string body;
  std::size_t left = 0;
  bool too_large = false;
};

// Returning fewer bytes than were offered makes libcurl stop with a write error, and too_large
// lets perform tell this from a broken transfer. With a cap of 16384, a body of 16383 bytes passes
// and one of 16384 fails.
std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  std::size_t n = size * count;
  // The cap counts down; reaching zero fails even when the body would end there.
  if (n >= sink->left) {
    sink->too_large = true;
    return 0;
  }
  sink->left -= n;
  sink->body.append(data, n);
  return n;
}

struct Feed {
  ServiceBodyReader* reader = nullptr;
  std::uint64_t left = 0;
};

// Offers the reader no more room than the declared size still lacks. Returning 0 tells libcurl the
// body is complete, so a reader that gives nothing too early has to abort instead, or a short body
// would pass for a finished one.
std::size_t read_body(char* into, std::size_t size, std::size_t count, void* user) {
  auto* feed = static_cast<Feed*>(user);
  std::size_t room = static_cast<std::size_t>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(size) * count, feed->left));
  if (room == 0) return 0;
  auto got = feed->reader->read(reinterpret_cast<std::uint8_t*>(into), room);
  if (!got || *got == 0 || *got > room) return CURL_READFUNC_ABORT;
  feed->left -= *got;
  return *got;
}

const char* first_env(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return v;
  }
  return nullptr;
}

}  // namespace

namespace {

// One of `body` and `reader` at most; neither sends an empty body.
std::expected<ServiceReply, ServiceError> perform(ServiceMethod method,
                                                  const ServiceAddress& address,
                                                  const ServiceHeaders& headers,
                                                  std::optional<std::span<const std::uint8_t>> body,
                                                  ServiceBodyReader* reader, ServiceTimeLimit limit,
                                                  std::size_t reply_cap) {
  const ServiceError offline{kCodeOffline, kNoConnection};
  static std::once_flag global;
  // Global setup must precede the first handle; call_once makes other threads wait until it is
  // done.
  std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  Easy easy;
  if (easy.h == nullptr) return std::unexpected(offline);
  CURL* h = easy.h;
  std::string url = address.text();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // A redirect therefore comes back as an ordinary reply with its 3xx status, and the caller's
  // headers go to no other host.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "Pelmar");
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  auto total_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(limit.seconds + limit.nanoseconds)
          .count();
  // libcurl reads 0 as no limit, so a limit below one millisecond is raised to 1; ten seconds
  // gives 10000.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(total_ms, 1)));
  // The proxy variables in our own order; an empty proxy keeps libcurl from reading its own.
  const char* proxy = first_env(
      {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"});
  curl_easy_setopt(h, CURLOPT_PROXY, proxy ? proxy : "");
  const char* no_proxy = first_env({"NO_PROXY", "no_proxy"});
  curl_easy_setopt(h, CURLOPT_NOPROXY, no_proxy ? no_proxy : "");
  // Tests the function's address, which is null when nothing defines the weak function; calling it
  // then would crash.
  if (service_test_route) {
    if (const ServiceTestRoute* route = service_test_route()) {
      for (const auto& entry : route->connect_to)
        easy.connect_to = curl_slist_append(easy.connect_to, entry.c_str());
      curl_easy_setopt(h, CURLOPT_CONNECT_TO, easy.connect_to);
      if (!route->ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, route->ca_file.c_str());
    }
  }
  for (const auto& [name, value] : headers) {
    easy.headers = curl_slist_append(easy.headers, (name + ": " + value).c_str());
  }
  // The whole body goes at once; no waiting for a "100 Continue".
  easy.headers = curl_slist_append(easy.headers, "Expect:");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, easy.headers);
  static const std::uint8_t kEmpty = 0;
  Feed feed;
  if (method == ServiceMethod::get) {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // Large bodies (packages, course files) go out in big writes, as curl's own tool sends them.
    curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, 2L << 20);
    if (reader != nullptr) {
      feed.reader = reader;
      feed.left = reader->size;
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(reader->size));
      curl_easy_setopt(h, CURLOPT_READFUNCTION, read_body);
      curl_easy_setopt(h, CURLOPT_READDATA, &feed);
    } else {
      // The pointer for a missing body must not be null, or libcurl would turn to a read callback
      // for the data. These bytes are not copied, so they must stay in place until the transfer
      // ends.
      const std::uint8_t* data = body ? body->data() : &kEmpty;
      curl_off_t size = body ? static_cast<curl_off_t>(body->size()) : 0;
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, size);
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, reinterpret_cast<const char*>(data));
    }
    if (method == ServiceMethod::patch) curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "PATCH");
    if (method == ServiceMethod::put) curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "PUT");
  }
  Sink sink;
  sink.left = reply_cap;
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  CURLcode rc = curl_easy_perform(h);
  long status = 0;
  // Stays 0 if no response came, which is how the code below tells an unreachable service from a
  // reply that broke off.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (rc != CURLE_OK) {
    // Tested first, so a time-out is reported as one even if part of a reply came in. A reader
    // that gives up before a response has come ends as offline.
    if (rc == CURLE_OPERATION_TIMEDOUT)
      return std::unexpected(ServiceError{kCodeTimeout, kNoAnswerInTime});
    if (sink.too_large) return std::unexpected(ServiceError{kCodeInvalidResponse, kReplyTooLarge});
    if (status <= 0) return std::unexpected(offline);
    return std::unexpected(ServiceError{kCodeInvalidResponse, kReplyUnreadable});
  }
  // HTTP errors such as 404 are replies, not failures. The upper bound keeps the cast to 16 bits
  // from changing the value.
  if (status <= 0 || status > 65535) return std::unexpected(offline);
  // service_reply_json puts the body into a JSON string, and dumping that would throw on bytes
  // that are not UTF-8.
  if (!utf8::valid(sink.body))
    return std::unexpected(ServiceError{kCodeInvalidResponse, kReplyUnreadable});
  return ServiceReply{static_cast<std::uint16_t>(status), std::move(sink.body)};
}

}  // namespace

std::expected<ServiceReply, ServiceError> service_request(
    ServiceMethod method, const ServiceAddress& address, const ServiceHeaders& headers,
    std::optional<std::span<const std::uint8_t>> body, ServiceTimeLimit limit,
    std::size_t reply_cap) {
  return perform(method, address, headers, body, nullptr, limit, reply_cap);
}

std::expected<ServiceReply, ServiceError> service_request(
    ServiceMethod method, const ServiceAddress& address, const ServiceHeaders& headers,
    ServiceBodyReader& body, ServiceTimeLimit limit, std::size_t reply_cap) {
  return perform(method, address, headers, std::nullopt, &body, limit, reply_cap);
}

}  // namespace pelmar
