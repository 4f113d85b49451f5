// kvw_upload of one package through the command table, as the page's raw-body call reaches it,
// to the local stand-in service; or, with "staged", kvw_upload_staged of the same package from a
// prepared package file. Prints the seconds taken and the peak memory growth.
//   bench_kvw_upload <package.zip> <port> <ca.pem> [staged]
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../lib/service_bench.h"
#include "commands.h"
#include "kvw_service.h"
#include "publish_package.h"

// Saves a key through the command table, then uploads the package on the same app in one of two
// ways: staged passes only the path of a copied file, the other passes the whole package in
// memory. Each way times just the upload dispatch and divides the memory growth by the package
// size.
int main(int argc, char** argv) {
  using namespace pelmar;
  if (argc != 4 && argc != 5) return 2;
  // A fourth argument other than "staged" is accepted and runs the raw upload.
  const bool staged = argc == 5 && std::string(argv[4]) == "staged";
  bench_route.connect_to = {std::string("kvw.pelmar.test:443:127.0.0.1:") + argv[2]};
  bench_route.ca_file = argv[3];
  CommandTable table;
  register_kvw_commands(table, {"https://kvw.pelmar.test/", "", ""});
  shell::AppContext context;
  context.identifier = "com.example.bench";
  // The folder sits beside the package: /tmp/a/p.zip gives /tmp/a/staging.
  std::string temp = std::filesystem::path(argv[1]).parent_path() / "staging";
  std::filesystem::create_directories(temp);
  auto app = shell::AppBuilder()
                 .temp_folder([temp]() -> std::expected<std::string, std::string> { return temp; })
                 .build(context, true);
  if (!app) return 2;
  auto saved = dispatch_for_test(**app, table, "kvw_key_save", {{"key", "bench-key"}});
  if (saved.status != 200) {
    std::fprintf(stderr, "kvw_key_save: %s\n", saved.json.dump().c_str());
    return 1;
  }
  if (staged) {
    auto path = stage_publish_package(**app);
    if (!path) return 2;
    // Copying comes before the clock starts, so the time covers the command alone.
    std::filesystem::copy_file(argv[1], *path, std::filesystem::copy_options::overwrite_existing);
    std::size_t size = std::filesystem::file_size(*path);
    long base_kib = status_kib("VmRSS:");
    Json args = {{"path", *path},
                 {"title", "Bench course"},
                 {"externalId", "bench-1"},
                 {"fileName", "bench.zip"}};
    auto start = std::chrono::steady_clock::now();
    auto answer = dispatch_for_test(**app, table, "kvw_upload_staged", args);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The outer status is the command's own; the inner one, 0 when absent, must be 201.
    if (answer.status != 200 || answer.json.value("status", 0) != 201) {
      std::fprintf(stderr, "kvw_upload_staged: %s\n", answer.json.dump().c_str());
      return 1;
    }
    long peak_kib = status_kib("VmHWM:");
    std::printf("%.3f %.3f\n", seconds,
                static_cast<double>(peak_kib - base_kib) * 1024.0 / static_cast<double>(size));
    remove_staged_packages();
    return 0;
  }
  // Read before the body is built, so the growth includes the package itself: holding one full
  // copy already accounts for about 1.0.
  long base_kib = status_kib("VmRSS:");
  std::ifstream in(argv[1], std::ios::binary);
  std::string meta = R"({"title":"Bench course","externalId":"bench-1","fileName":"bench.zip"})";
  shell::RawBody raw;
  // Seeking to the end yields the size; the seek back is needed for the read to start at the first
  // byte.
  in.seekg(0, std::ios::end);
  std::size_t size = static_cast<std::size_t>(in.tellg());
  in.seekg(0);
  raw.bytes.resize(4 + meta.size() + size);
  // The body is a four-byte big-endian length, the metadata, then the package. Only the lowest
  // length byte is set, so the metadata must stay under 256 bytes; here it is 70, which puts the
  // package at offset 74.
  raw.bytes[3] = static_cast<std::uint8_t>(meta.size());
  std::copy(meta.begin(), meta.end(), raw.bytes.begin() + 4);
  in.read(reinterpret_cast<char*>(raw.bytes.data() + 4 + meta.size()),
          static_cast<std::streamsize>(size));
  auto start = std::chrono::steady_clock::now();
  // The body is moved because copying it here would add another package-sized block to the
  // measured peak.
  auto answer =
      dispatch_for_test(**app, table, "kvw_upload", Json::object(), "main", std::move(raw));
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (answer.status != 200 || answer.json.value("status", 0) != 201) {
    std::fprintf(stderr, "kvw_upload: %s\n", answer.json.dump().c_str());
    return 1;
  }
  long peak_kib = status_kib("VmHWM:");
  std::printf("%.3f %.3f\n", seconds,
              static_cast<double>(peak_kib - base_kib) * 1024.0 / static_cast<double>(size));
  return 0;
}
