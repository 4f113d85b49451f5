// Writing a preview copy file by file, as the editor sends it, against `cp -r` of the same files,
// and the longest single write (the longest the main thread is held) against copying that file.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "preview_browser.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Builds a synthetic course in memory, writes it to disk as the source for `cp`, then has both
// sides copy it in alternating rounds. The preview side begins a session and sends the files one
// at a time, carrying the session id and path as headers. Each side keeps its best time over the
// rounds, for the whole course and for a single write, and the ratios are printed at the end. A
// failed preview step prints its own figure line and ends the run with status 0.
struct File {
  std::string path;
  std::vector<std::uint8_t> bytes;
};

static double since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

static std::vector<File> generated_course(bool quick) {
  // The fixed seed gives every run the same bytes, so results stay comparable between runs.
  std::mt19937_64 gen(11);
  std::vector<File> files;
  auto blob = [&](std::size_t n) {
    std::vector<std::uint8_t> b(n);
    for (auto& c : b) c = static_cast<std::uint8_t>(gen());
    return b;
  };
  // 100 MB of media in 120 files of varied size, 200 slide images, and the package's own files.
  const int clips = quick ? 6 : 120, slides = quick ? 10 : 200;
  // Every tenth clip is large: 12 * 4,000,000 + 108 * 480,000 = 99,840,000 bytes in a full run.
  for (int i = 0; i < clips; ++i)
    files.push_back({"assets/media/clip-" + std::to_string(i) + ".mp4",
                     blob(i % 10 == 0 ? 4'000'000 : 480'000)});
  for (int i = 0; i < slides; ++i)
    files.push_back({"assets/images/slide-" + std::to_string(i) + ".png", blob(20'000)});
  files.push_back({"runtime.js", blob(300'000)});
  files.push_back({"course.zoz.json", blob(2'000'000)});
  files.push_back({"index.html", blob(40'000)});
  return files;
}

int main() {
  char t[] = "/tmp/pelmar-bench-pbr-XXXXXX";
  if (!::mkdtemp(t)) return 0;
  const std::string work = t;
  const std::string source = work + "/source";
  // A quick run (PELMAR_BENCH_QUICK) copies a small course once.
  const bool quick = std::getenv("PELMAR_BENCH_QUICK") != nullptr;
  auto files = generated_course(quick);
  std::uint64_t total = 0;
  std::size_t largest = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    fs::create_directories(fs::path(source + "/" + files[i].path).parent_path());
    std::ofstream(source + "/" + files[i].path, std::ios::binary)
        .write(reinterpret_cast<const char*>(files[i].bytes.data()),
               static_cast<std::streamsize>(files[i].bytes.size()));
    total += files[i].bytes.size();
    // The strict comparison keeps the first of equally large files, here clip-0, which is copied
    // alone further down.
    if (files[i].bytes.size() > files[largest].bytes.size()) largest = i;
  }

  pelmar::PreviewCopyHost host;
  // Preview copies are placed under the same work folder as the `cp` targets. The lambda holds
  // `work` by reference, so `work` has to outlive the host's use of it.
  host.temp_folder = [&]() -> std::expected<std::string, std::string> { return work; };
  host.open_file = [](const std::string&) -> std::expected<void, std::string> { return {}; };
  auto copies = pelmar::preview_copies_new("bench", host);

  double best_copy = 1e300, best_cp = 1e300, best_longest = 1e300, best_cp_one = 1e300;
  for (int round = 0; round < (quick ? 1 : 5); ++round) {
    ::sync();
    // The clock starts before the session is begun, so its setup counts towards the whole copy but
    // not towards any single write.
    auto start = Clock::now();
    auto id = pelmar::begin_preview_copy(*copies);
    if (!id) {
      std::printf("FIGURE browser_copy_failed 1 -\n");
      return 0;
    }
    double longest = 0;
    for (const auto& f : files) {
      std::map<std::string, std::string> headers{{"x-preview-session", *id},
                                                 {"x-preview-path", f.path}};
      // Taken after the headers are built, so the longest write covers the call alone.
      auto one = Clock::now();
      auto ok = pelmar::write_preview_copy_file(*copies, {&headers, &f.bytes});
      longest = std::max(longest, since(one));
      if (!ok) {
        std::printf("FIGURE browser_copy_failed 1 -\n");
        return 0;
      }
    }
    best_copy = std::min(best_copy, since(start));
    best_longest = std::min(best_longest, longest);
    ::sync();  // both sides start with no dirty pages waiting

    // A fresh name per round matters: `cp -r` into an existing folder would nest the source inside
    // it instead of creating the copy under that name.
    std::string dest = work + "/cp-" + std::to_string(round);
    std::string cmd = "cp -r '" + source + "' '" + dest + "'";
    start = Clock::now();
    if (std::system(cmd.c_str()) != 0) return 0;
    best_cp = std::min(best_cp, since(start));
    // Goes into the folder the previous command created, so it must run after it. Both `cp` times
    // include starting a shell and the process.
    cmd = "cp '" + source + "/" + files[largest].path + "' '" + dest + "/one.bin'";
    start = Clock::now();
    if (std::system(cmd.c_str()) != 0) return 0;
    best_cp_one = std::min(best_cp_one, since(start));
    ::sync();
  }
  std::printf("FIGURE browser_copy_ratio %.2f <=2\n", best_copy / best_cp);
  std::printf("FIGURE browser_copy_ms %.1f -\n", best_copy);
  std::printf("FIGURE browser_copy_mb %.1f -\n", total / 1e6);
  // Compares the best round's longest write, whichever file caused it, with the best lone copy of
  // the largest file.
  std::printf("FIGURE longest_write_ratio %.2f <=2\n", best_longest / best_cp_one);
  std::printf("FIGURE longest_write_ms %.1f -\n", best_longest);
  pelmar::remove_all_preview_copies(*copies);
  fs::remove_all(work);
  return 0;
}
