#include "platform/file_copy.h"

#include <errno.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <vector>

#include "shell/file_io.h"

namespace pelmar::platform {
namespace {

// Reasons copy_file_range gives for a pair of files it cannot serve; the plain loop can.
bool needs_plain_copy(int err) {
  return err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EBADF ||
         err == EPERM;
}

std::expected<void, int> plain_copy(int from, int to, off_t offset) {
  std::vector<char> buffer(1 << 20);
  while (true) {
    ssize_t n = ::pread(from, buffer.data(), buffer.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) return {};
    offset += n;
    std::size_t done = 0;
    while (done < static_cast<std::size_t>(n)) {
      ssize_t w =
          shell::file_io::write(to, buffer.data() + done, static_cast<std::size_t>(n) - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(errno);
      }
      done += static_cast<std::size_t>(w);
    }
  }
}

}  // namespace

std::expected<void, int> copy_file_data(int from, int to) {
  struct stat st {};
  if (::fstat(from, &st) != 0) return std::unexpected(errno);
  if (st.st_size == 0) return {};
  if (::ioctl(to, FICLONE, from) == 0) return {};
  off_t in = 0;
  while (in < st.st_size) {
    ssize_t n =
        ::copy_file_range(from, &in, to, nullptr, static_cast<std::size_t>(st.st_size - in), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Nothing was written yet when the kernel refuses the pair, so the loop can start over.
      if (in == 0 && needs_plain_copy(errno)) return plain_copy(from, to, 0);
      return std::unexpected(errno);
    }
    if (n == 0) break;  // The file shrank; the rest is read by the loop below.
  }
  return plain_copy(from, to, in);
}

}  // namespace pelmar::platform
