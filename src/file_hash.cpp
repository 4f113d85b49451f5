/*
 * Reads a file in pieces into a running SHA-256 and answers a window's command with the hex
 * digest. The command handler asks the folder scope first, then does the reading in a blocking
 * step it awaits. Three outcomes travel back through the nested return type: an error text, an
 * empty value for a missing file, or the digest.
 */
#include "file_hash.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "course_file.h"
#include "sha256_stream.h"
#include "shell/app.h"
#include "shell/fs_scope.h"

namespace pelmar {

namespace {

constexpr std::size_t kChunk = 1 << 20;

}  // namespace

std::expected<std::optional<std::string>, std::string> sha256_of_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    // Absence is an answer, not a failure, so ENOENT gives an empty optional. Other failures, such
    // as ELOOP when the last part of the path is a link, become an error.
    if (errno == ENOENT) return std::optional<std::string>{};
    return std::unexpected("Cannot read " + path + ": " + std::strerror(errno));
  }
  Sha256Stream sha;
  std::vector<unsigned char> buf(kChunk);
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The text is built before close, which may overwrite errno.
      std::string error = "Cannot read " + path + ": " + std::strerror(errno);
      ::close(fd);
      return std::unexpected(error);
    }
    if (n == 0) break;
    sha.update(buf.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  std::string digest = sha.hex();
  if (digest.empty()) return std::unexpected("Cannot hash " + path + ".");
  return std::optional<std::string>{digest};
}

namespace {

CommandResult file_sha256_reply(const std::string& path) {
  auto digest = sha256_of_file(path);
  if (!digest) return fail(digest.error());
  // The outer value is present but the inner one is empty: the file is missing, so the reply is
  // null.
  if (!*digest) return reply(nullptr);
  return reply(**digest);
}

}  // namespace

void register_file_hash_commands(CommandTable& table) {
  (void)table.add({.name = "project_file_sha256",
                   .args = {arg_text("path")},
                   .window_error = sentence(kCourseFoldersWindowOnly),
                   .run_async = [](CommandCall call) -> asio::awaitable<CommandResult> {
                     // Captured by reference: g++ 12 destroys a temporary that owns a string in a
                     // co_await expression twice.
                     std::string path = call.text("path");
                     bool allowed = call.app().fs_scope().is_allowed(path);
                     CommandResult result = co_await call.blocking([&]() {
                       if (!allowed)
                         return CommandResult(fail("The path " + path +
                                                   " is outside the folders this window may use."));
                       return file_sha256_reply(path);
                     });
                     co_return result;
                   }});
}

}  // namespace pelmar
