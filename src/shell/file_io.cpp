// Nothing else may go into this unit: a test program replaces it as a whole by defining these
// functions itself, and the linker then never takes this object from the library.
#include "shell/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace pelmar::shell::file_io {

ssize_t write(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }

int sync_data(int fd) { return ::fdatasync(fd); }

int rename(const char* from, const char* to) { return std::rename(from, to); }

int sync_folder(const char* path) {
  int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  errno = err;
  return rc;
}

}  // namespace pelmar::shell::file_io
