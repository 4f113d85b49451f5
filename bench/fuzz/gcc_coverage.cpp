// Coverage for libFuzzer when the code under test is built by g++ (our sources need a C++23
// library that clang 14 cannot compile): g++'s -fsanitize-coverage=trace-pc calls land here and
// are folded into 8-bit counters that libFuzzer reads. Built without instrumentation itself, and
// linked first so it replaces libFuzzer's refusing trace-pc stub.
#include <cstddef>
#include <cstdint>

extern "C" {
void __sanitizer_cov_8bit_counters_init(std::uint8_t* start, std::uint8_t* stop);
void __sanitizer_cov_pcs_init(const std::uintptr_t* begin, const std::uintptr_t* end);
}

namespace {
constexpr std::size_t kSlots = 1u << 16;
std::uint8_t counters[kSlots];
std::uintptr_t pcs[2 * kSlots];

__attribute__((constructor)) void register_counters() {
  for (std::size_t i = 0; i < kSlots; ++i) {
    pcs[2 * i] = i + 1;
    pcs[2 * i + 1] = 0;
  }
  __sanitizer_cov_8bit_counters_init(counters, counters + kSlots);
  __sanitizer_cov_pcs_init(pcs, pcs + 2 * kSlots);
}
}  // namespace

extern "C" void __sanitizer_cov_trace_pc() {
  auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  counters[(pc ^ (pc >> 16)) & (kSlots - 1)]++;
}
