// Extracts one archive with every check on and prints the wall time; the extraction runs in a
// child process so its peak resident size is measured alone.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

#include "extract.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_extract <archive> <destination>\n");
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    std::atomic<bool> cancel{false};
    pelmar::ExtractLimits limits;
    limits.max_total_bytes = 4294967296ull;
    limits.max_archive_bytes = 4294967295ull;
    std::uint64_t reports = 0;
    auto r = pelmar::extract_archive_to_dir(
        argv[1], argv[2], limits, cancel,
        [&](std::optional<std::uint64_t>, std::uint64_t) { ++reports; });
    if (!r) {
      std::fprintf(stderr, "extraction failed: %s\n", r.error().c_str());
      _exit(1);
    }
    std::fprintf(stderr, "entries %zu bytes %llu\n", r->entries.size(),
                 static_cast<unsigned long long>(r->total_bytes));
    _exit(0);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
  std::printf("%.6f %ld\n", seconds, usage.ru_maxrss);
  return 0;
}
