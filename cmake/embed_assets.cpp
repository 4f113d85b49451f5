// Build-time tool: compresses the front-end build output into one blob and writes the source
// file that serves it from memory, with the SHA-256 hash source of every script file.
//   embed_assets <dist folder | -> <out.cpp> <out.bin>
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "shell/assets.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string base64(const unsigned char* data, std::size_t size) {
  std::string out(4 * ((size + 2) / 3) + 1, '\0');
  int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string sha256_source(const std::string& bytes) {
  unsigned char digest[32];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  return "'sha256-" + base64(digest, len) + "'";
}

std::string c_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: embed_assets <dist|-> <out.cpp> <out.bin>\n";
    return 2;
  }
  std::string dist = argv[1];
  fs::path out_cpp = argv[2], out_bin = argv[3];
  std::vector<fs::path> files;
  if (dist != "-" && fs::is_directory(dist)) {
    for (const auto& e : fs::recursive_directory_iterator(dist)) {
      if (e.is_regular_file()) files.push_back(e.path());
    }
  }
  std::sort(files.begin(), files.end());
  std::string blob;
  std::ostringstream table, hashes;
  std::size_t script_count = 0;
  for (const auto& f : files) {
    std::string rel = fs::relative(f, dist).generic_string();
    std::string raw = read_file(f);
    std::size_t bound = BrotliEncoderMaxCompressedSize(raw.size());
    if (bound == 0) bound = raw.size() + 1024;
    std::string packed(bound, '\0');
    std::size_t packed_size = packed.size();
    if (!BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                               reinterpret_cast<const uint8_t*>(raw.data()), &packed_size,
                               reinterpret_cast<uint8_t*>(packed.data()))) {
      std::cerr << "embed_assets: cannot compress " << rel << "\n";
      return 1;
    }
    std::size_t offset = blob.size();
    blob.append(packed.data(), packed_size);
    std::string mime = pelmar::shell::mime_for_path(rel);
    table << "    {" << c_string(rel) << ", " << c_string(mime) << ", pelmar_asset_blob + "
          << offset << ", " << packed_size << ", " << raw.size() << "},\n";
    if (mime.rfind("text/javascript", 0) == 0) {
      hashes << "    " << c_string(sha256_source(raw)) << ",\n";
      ++script_count;
    }
  }
  {
    std::ofstream bin(out_bin, std::ios::binary);
    bin.write(blob.data(), static_cast<std::streamsize>(blob.size()));
  }
  std::ofstream cpp(out_cpp);
  cpp << "// Generated at build time from the front-end build output. Do not edit.\n"
      << "#include \"shell/assets.h\"\n\n";
  cpp << "__asm__(\".section .rodata\\n.balign 16\\n.global pelmar_asset_blob\\n"
      << "pelmar_asset_blob:\\n.incbin \\\"" << fs::absolute(out_bin).string()
      << "\\\"\\n.byte 0\\n.previous\\n\");\n";
  cpp << "extern \"C\" const std::uint8_t pelmar_asset_blob[];\n\n"
      << "namespace pelmar::shell {\nnamespace {\n";
  if (!files.empty()) {
    cpp << "const EmbeddedAsset kAssets[] = {\n" << table.str() << "};\n";
  }
  if (script_count > 0) {
    cpp << "const char* const kScriptHashes[] = {\n" << hashes.str() << "};\n";
  }
  cpp << "}  // namespace\n\nconst AssetTable& embedded_assets() {\n"
      << "  static const AssetTable table{"
      << (files.empty() ? "std::span<const EmbeddedAsset>()"
                        : "std::span<const EmbeddedAsset>(kAssets)")
      << ", "
      << (script_count == 0 ? "std::span<const char* const>()"
                            : "std::span<const char* const>(kScriptHashes)")
      << "};\n  return table;\n}\n\n}  // namespace pelmar::shell\n";
  return 0;
}
