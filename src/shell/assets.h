// The embedded front end: the Vite output, compressed at build time and served from memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pelmar::shell {

struct EmbeddedAsset {
  const char* path;          // "index.html", "assets/app-1a2b.js"
  const char* mime;          // with charset for text types
  const std::uint8_t* data;  // brotli stream
  std::size_t size;          // compressed size
  std::size_t raw_size;      // size after decompression
};

struct AssetTable {
  std::span<const EmbeddedAsset> assets;
  std::span<const char* const> script_hashes;  // "'sha256-…'"
};

// Produced by the build (an empty table when no front end was built).
const AssetTable& embedded_assets();

const EmbeddedAsset* find_asset(const AssetTable& table, std::string_view path);
// Decompressed bytes; empty optional when the stream is damaged.
std::optional<std::string> asset_bytes(const EmbeddedAsset& asset);
// MIME type by extension, for files served from disk.
std::string mime_for_path(std::string_view path);

}  // namespace pelmar::shell
