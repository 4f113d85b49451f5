// Defines the file commands' system calls in place of the library's, so every N-th call that
// changes the disk fails with EIO as a failing drive would.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "shell/file_io.h"
#include "testing/faulty_io.h"

namespace {
std::atomic<std::size_t> period{0};
std::atomic<std::size_t> calls{0};

bool fails_now() {
  std::size_t n = period.load();
  if (n == 0) return false;
  if (++calls % n != 0) return false;
  errno = EIO;
  return true;
}
}  // namespace

namespace pelmar::testing {
void fail_every_nth_change(std::size_t n) { period = n; }
}  // namespace pelmar::testing

namespace pelmar::shell::file_io {

ssize_t write(int fd, const void* data, std::size_t size) {
  if (fails_now()) return -1;
  return ::write(fd, data, size);
}

int sync_data(int fd) { return fails_now() ? -1 : ::fdatasync(fd); }

int rename(const char* from, const char* to) { return fails_now() ? -1 : std::rename(from, to); }

int sync_folder(const char* path) {
  if (fails_now()) return -1;
  int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  int rc = ::fsync(fd);
  ::close(fd);
  return rc;
}

}  // namespace pelmar::shell::file_io
