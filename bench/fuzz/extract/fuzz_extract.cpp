// libFuzzer target: any bytes as an archive; the run may fail but must not crash, leak or write
// anything outside its destination folder.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "extract.h"

namespace fs = std::filesystem;

namespace {
struct Paths {
  std::string root, archive, dest;
};

const Paths& paths() {
  static Paths p = [] {
    char tmpl[] = "/tmp/pelmar-fuzz-XXXXXX";
    Paths out;
    out.root = ::mkdtemp(tmpl);
    out.archive = out.root + "/in.zip";
    out.dest = out.root + "/box/dest";
    return out;
  }();
  return p;
}

void check_nothing_outside(const Paths& p) {
  for (auto& e : fs::recursive_directory_iterator(p.root)) {
    std::string s = e.path().string();
    if (s == p.archive || s == p.root + "/box" || s.rfind(p.dest, 0) == 0) continue;
    std::fprintf(stderr, "file outside the destination: %s\n", s.c_str());
    std::abort();
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Paths& p = paths();
  FILE* f = std::fopen(p.archive.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  std::atomic<bool> cancel{false};
  // Alternate the two limit sets by the input length so the layout check is fuzzed too.
  pelmar::ExtractLimits limits;
  limits.max_total_bytes = 8u << 20;
  limits.hash_source = true;
  if (size & 1) limits.project_archive = true;
  auto r = pelmar::extract_archive_to_dir(p.archive, p.dest, limits, cancel, {});
  (void)r;
  check_nothing_outside(p);
  std::error_code ec;
  fs::remove_all(p.dest, ec);
  return 0;
}
