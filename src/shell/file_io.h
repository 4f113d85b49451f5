// The system calls through which the file commands change files. They are kept in a unit of
// their own so that a test program can link a version that fails on purpose in their place.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace pelmar::shell::file_io {

ssize_t write(int fd, const void* data, std::size_t size);
// Makes a file's bytes durable (fdatasync: the size counts, timestamps do not).
int sync_data(int fd);
int rename(const char* from, const char* to);
// Makes the names in a folder durable: a new or renamed entry survives a power cut.
int sync_folder(const char* path);

}  // namespace pelmar::shell::file_io
