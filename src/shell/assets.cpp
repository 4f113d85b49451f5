/*
 * Finds embedded files by path, unpacks them and names content types. A caller takes an entry from
 * find_asset and hands it to asset_bytes; mime_for_path works from the name alone and touches
 * neither the table nor the disk.
 */
#include "shell/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cctype>

namespace pelmar::shell {

// Linear search on the exact text, so case and a leading slash count. The result points into the
// table's own storage and must not outlive it; null means no match.
const EmbeddedAsset* find_asset(const AssetTable& table, std::string_view path) {
  for (const auto& a : table.assets) {
    if (path == a.path) return &a;
  }
  return nullptr;
}

std::optional<std::string> asset_bytes(const EmbeddedAsset& asset) {
  std::string out(asset.raw_size, '\0');
  std::size_t out_size = out.size();
  // An empty asset is answered before the decoder runs, so its stream is not looked at.
  if (asset.raw_size == 0) return out;
  auto rc = BrotliDecoderDecompress(asset.size, asset.data, &out_size,
                                    reinterpret_cast<std::uint8_t*>(out.data()));
  // A stream that decodes to fewer bytes than recorded counts as damaged too.
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || out_size != asset.raw_size) return std::nullopt;
  return out;
}

std::string mime_for_path(std::string_view path) {
  auto dot = path.rfind('.');
  auto slash = path.rfind('/');
  // In "v1.2/readme" the last dot (2) lies before the last slash (4), so it belongs to a folder.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  std::string ext(path.substr(dot + 1));
  // The cast to unsigned char matters: tolower is undefined for negative values.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  static const std::pair<const char*, const char*> kTypes[] = {
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"avif", "image/avif"},
      {"ico", "image/x-icon"},
      {"bmp", "image/bmp"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},
      {"ogg", "audio/ogg"},
      {"m4a", "audio/mp4"},
      {"mp4", "video/mp4"},
      {"webm", "video/webm"},
      {"vtt", "text/vtt; charset=utf-8"},
      {"txt", "text/plain; charset=utf-8"},
      {"md", "text/markdown; charset=utf-8"},
      {"xml", "application/xml"},
      {"wasm", "application/wasm"},
      {"pdf", "application/pdf"},
      {"zip", "application/zip"},
  };
  for (auto& [e, m] : kTypes) {
    if (ext == e) return m;
  }
  return "application/octet-stream";
}

}  // namespace pelmar::shell
