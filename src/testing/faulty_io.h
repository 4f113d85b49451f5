// The failing variant of the file commands' system calls, linked only into test programs.
#pragma once

#include <cstddef>

namespace pelmar::testing {

// From now on every N-th write, sync or rename fails with EIO (0: none fails).
void fail_every_nth_change(std::size_t n);

}  // namespace pelmar::testing
