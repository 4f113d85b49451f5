// Copies one open file's bytes into another inside the kernel where it can: a shared-extent clone
// where the file system allows it, else copy_file_range, else plain reads and writes.
#pragma once

#include <expected>

namespace pelmar::platform {

// Copies everything from `from` (read from its start) to `to` (written at its current offset,
// expected empty). Fails with the errno of the first step that cannot go on.
std::expected<void, int> copy_file_data(int from, int to);

}  // namespace pelmar::platform
