/*
 * Builds a new file from the first bytes of an older file, the bytes of the request body and the
 * last bytes of the older file, and answers with the SHA-256 of the result. The command handler
 * turns headers into a SpliceRequest, checks both paths against the folder scope and runs
 * write_spliced in a blocking step. That function maps the older file and compares its digest with
 * the one the caller sent before it opens the target, while a second thread hashes the new
 * content.
 */
#include "file_splice.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <optional>
#include <thread>

#include "course_file.h"
#include "sha256_stream.h"
#include "shell/app.h"
#include "shell/file_io.h"
#include "shell/fs_scope.h"
#include "shell/ipc.h"

namespace pelmar {

namespace {

constexpr const char* kChanged = " changed since the editor last read it; it was not used.";

struct Mapped {
  void* data = MAP_FAILED;
  std::size_t size = 0;
  ~Mapped() {
    if (data != MAP_FAILED) ::munmap(data, size);
  }
  const std::uint8_t* bytes() const { return static_cast<const std::uint8_t*>(data); }
};

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::string error_of(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// One write may take fewer bytes than asked, so the pointer and size move on by what was taken: 10
// bytes with 4 written leave 6 for the next pass. A result of 0 counts as failure, which keeps the
// loop from spinning.
bool write_piece(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = shell::file_io::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::expected<std::string, std::string> write_spliced(const SpliceRequest& request,
                                                      const std::uint8_t* middle,
                                                      std::size_t middle_size) {
  Fd base{::open(request.base.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
  if (base.fd < 0) return std::unexpected(error_of("Cannot read", request.base));
  struct stat st {};
  if (::fstat(base.fd, &st) != 0 || !S_ISREG(st.st_mode))
    return std::unexpected("Cannot read " + request.base + ": it is not a file.");
  Mapped map;
  map.size = static_cast<std::size_t>(st.st_size);
  // mmap refuses a length of 0, so an empty older file stays unmapped; the next check then passes
  // only a head and tail of 0.
  if (map.size > 0) {
    // Mapped, not read: the kept bytes go from the page cache to the new file without a copy here.
    map.data = ::mmap(nullptr, map.size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, base.fd, 0);
    if (map.data == MAP_FAILED) return std::unexpected(error_of("Cannot read", request.base));
  }
  // The tail is compared with what remains after the head, because head + tail could wrap around.
  // With a size of 100 and a head of 60, a tail of 40 passes and 41 is refused.
  if (request.head > map.size || request.tail > map.size - request.head)
    return std::unexpected(request.base + " is shorter than the bytes to keep from it.");
  const std::uint8_t* data = map.bytes();
  const std::uint8_t* kept_tail = data + map.size - request.tail;
  // Both files begin with the kept head, so it is hashed once; the rest of each is hashed side by
  // side. A course is tens of megabytes, and hashing it takes longer than writing it.
  Sha256Stream base_sha;
  base_sha.update(data, request.head);
  Sha256Stream sha;
  base_sha.copy_to(sha);
  // Declared after map and sha, so on an early return the jthread joins before either is
  // destroyed.
  std::jthread rest([&sha, middle, middle_size, kept_tail, &request] {
    sha.update(middle, middle_size);
    sha.update(kept_tail, request.tail);
  });
  base_sha.update(data + request.head, map.size - request.head);
  // Compared before the target is opened with O_TRUNC, so a mismatch leaves the target as it was.
  if (!base_sha.ok() || base_sha.hex() != request.base_sha256)
    return std::unexpected(request.base + kChanged);

  Fd out{
      ::open(request.target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644)};
  if (out.fd < 0) return std::unexpected(error_of("Cannot write", request.target));
  bool ok = write_piece(out.fd, data, request.head) && write_piece(out.fd, middle, middle_size) &&
            write_piece(out.fd, kept_tail, request.tail);
  if (ok && request.sync && shell::file_io::sync_data(out.fd) != 0) ok = false;
  if (!ok) return std::unexpected(error_of("Cannot write", request.target));
  // Closed by hand because close can report a late write error, which the destructor would drop.
  // Setting fd to -1 keeps the destructor from closing the same number again.
  int closed = ::close(out.fd);
  out.fd = -1;
  if (closed != 0) return std::unexpected(error_of("Cannot write", request.target));
  // The thread is still feeding sha until it ends; taking the digest earlier would be a data race.
  rest.join();
  std::string digest = sha.hex();
  if (digest.empty()) return std::unexpected("Cannot hash " + request.target + ".");
  return digest;
}

namespace {

std::optional<std::uint64_t> count_of(const std::string& text) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number: 12x stops before the end, a minus sign fails to parse, and a
  // value beyond 64 bits is out of range.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The request the headers describe, or the sentence saying which header is wrong.
std::expected<SpliceRequest, std::string> request_of(const std::map<std::string, std::string>& h) {
  auto header = [&](const char* name) -> std::optional<std::string> {
    auto it = h.find(name);
    if (it == h.end()) return std::nullopt;
    return it->second;
  };
  SpliceRequest r;
  auto target = header("x-splice-target");
  auto base = header("x-splice-base");
  auto sha = header("x-splice-base-sha256");
  auto head = header("x-splice-head");
  auto tail = header("x-splice-tail");
  if (!target || !base) return std::unexpected(std::string("Both files must be named."));
  r.target = shell::percent_decode(*target);
  r.base = shell::percent_decode(*base);
  // Only the length is tested here; 64 wrong characters fail the comparison in write_spliced.
  if (!sha || sha->size() != 64)
    return std::unexpected(std::string("The older file's SHA-256 is missing."));
  r.base_sha256 = *sha;
  auto h_count = head ? count_of(*head) : std::nullopt;
  auto t_count = tail ? count_of(*tail) : std::nullopt;
  if (!h_count || !t_count)
    return std::unexpected(std::string("The kept byte counts are invalid."));
  r.head = *h_count;
  r.tail = *t_count;
  r.sync = header("x-splice-sync").value_or("") == "true";
  return r;
}

}  // namespace

void register_file_splice_commands(CommandTable& table) {
  (void)table.add({.name = "project_write_spliced",
                   .raw_body = true,
                   .window_error = sentence(kCourseFoldersWindowOnly),
                   .run_async = [](CommandCall call) -> asio::awaitable<CommandResult> {
                     const shell::RawBody* raw = call.raw();
                     if (!raw) co_return fail(std::string("The new bytes are missing."));
                     auto request = request_of(raw->headers);
                     if (!request) co_return fail(request.error());
                     const shell::FsScope& scope = call.app().fs_scope();
                     // The check is made on the decoded paths, the same strings write_spliced
                     // opens.
                     for (const std::string* path : {&request->target, &request->base}) {
                       if (!scope.is_allowed(*path))
                         co_return fail("The path " + *path +
                                        " is outside the folders this window may use.");
                     }
                     // Captured by reference: the call outlives the blocking step.
                     CommandResult result = co_await call.blocking([&]() {
                       auto digest = write_spliced(*request, raw->bytes.data(), raw->bytes.size());
                       if (!digest) return CommandResult(fail(digest.error()));
                       return CommandResult(reply(*digest));
                     });
                     co_return result;
                   }});
}

}  // namespace pelmar
