// Bounded preview reads against plain read() of the same files, in the same run.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "preview_asset_read.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Times a bounded asset reader against a plain open-and-read loop over the same files, which are
// written to a temporary folder first. Each workload, many 4 KiB files and one large file, runs
// through both readers under the same best-of timer. The two best times become a ratio, printed as
// a figure line beside its target once the folder is removed.
static std::size_t plain_read(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) std::abort();
  // The spare byte keeps the requested length above zero after the whole file has been read, so
  // the loop ends on a real end-of-file result of 0.
  std::vector<char> buf(fs::file_size(path) + 1);
  std::size_t got = 0;
  for (ssize_t n; (n = ::read(fd, buf.data() + got, buf.size() - got)) > 0;) got += n;
  ::close(fd);
  return got;
}

template <class F>
static double best_of(int runs, F f) {
  double best = 1e18;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    f();
    // The fastest run counts, as the one least disturbed by other work on the machine.
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

int main() {
  // A quick run (PELMAR_BENCH_QUICK) reads fewer, smaller files once.
  const bool quick = std::getenv("PELMAR_BENCH_QUICK") != nullptr;
  const int runs = quick ? 1 : 5;
  const int count = quick ? 100 : 2000;
  char tmpl[] = "/tmp/pelmar-bench-assets-XXXXXX";
  fs::path root = ::mkdtemp(tmpl);
  fs::path project = root / "course";
  fs::create_directories(project / "assets" / "small");
  std::string small(4096, 's');
  for (int i = 0; i < count; ++i)
    std::ofstream(project / "assets" / "small" / (std::to_string(i) + ".png")) << small;
  // The full size is 40 * 1024 * 1024 = 41,943,040 bytes, under the 50,000,000 passed to the
  // bounded reader below.
  std::string big((quick ? 1 : 40) * 1024 * 1024, 'v');
  std::ofstream(project / "assets" / "video.mp4") << big;

  std::size_t sink = 0;
  double ref_small = best_of(runs, [&] {
    for (int i = 0; i < count; ++i)
      sink += plain_read((project / "assets" / "small" / (std::to_string(i) + ".png")).string());
  });
  double ours_small = best_of(runs, [&] {
    for (int i = 0; i < count; ++i) {
      auto r = pelmar::read_preview_asset_file(
          project.string(), "assets/small/" + std::to_string(i) + ".png", 50'000'000);
      if (!r) std::abort();
      sink += r->size();
    }
  });
  double ref_big =
      best_of(runs, [&] { sink += plain_read((project / "assets" / "video.mp4").string()); });
  double ours_big = best_of(runs, [&] {
    auto r = pelmar::read_preview_asset_file(project.string(), "assets/video.mp4", 50'000'000);
    if (!r) std::abort();
    sink += r->size();
  });
  fs::remove_all(root);
  // Reference time over measured time: 1.0 means equal speed, 0.5 means the bounded reader took
  // twice as long.
  std::printf("FIGURE small_asset_throughput_ratio %.3f >=0.5\n", ref_small / ours_small);
  std::printf("FIGURE large_asset_throughput_ratio %.3f >=0.9\n", ref_big / ours_big);
  return sink == 0;
}
