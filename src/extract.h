// The defensive archive extractor: the host's only reader of untrusted zip input.
//
// It scans the end-of-central-directory record and the central directory itself before the zip
// reader sees the file, refuses names that could leave the destination, counts inflated bytes
// instead of trusting headers, streams through one 64 KiB buffer and can be cancelled between
// any two steps. Failures are single message texts; the front end classifies them by their
// wording, so the texts here are part of the contract.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmar {

struct ExtractLimits {
  std::optional<std::uint64_t> max_total_bytes;
  std::optional<std::uint64_t> max_entries;
  std::optional<std::uint64_t> max_archive_bytes;
  std::optional<std::uint64_t> max_file_bytes;
  std::optional<std::uint64_t> max_compression_ratio;
  std::optional<bool> project_archive;
  std::optional<bool> hash_source;
};

struct ResolvedLimits {
  std::uint64_t max_total_bytes = 0;
  std::uint64_t max_entries = 0;
  std::uint64_t max_archive_bytes = 0;
  std::optional<std::uint64_t> max_file_bytes;
  std::optional<std::uint64_t> max_compression_ratio;
  bool project_archive = false;
  bool hash_source = false;
};

struct ExtractedEntry {
  std::string path;
  std::uint64_t size = 0;
};

struct ExtractionResult {
  std::vector<ExtractedEntry> entries;  // sorted by path, byte order
  std::uint64_t total_bytes = 0;
  std::optional<std::string> source_sha256;
  std::vector<std::string> accepted_crc_mismatches;  // sorted
};

// Called with (total if known, completed bytes) on the engine's thread; must return quickly.
using ExtractProgressSink = std::function<void(std::optional<std::uint64_t>, std::uint64_t)>;

inline constexpr const char* kImportCancelled = "Import cancelled.";

ResolvedLimits resolve_extract_limits(const ExtractLimits& limits);

std::expected<ExtractionResult, std::string> extract_archive_to_dir(
    const std::string& source, const std::string& destination, const ExtractLimits& limits,
    const std::atomic<bool>& cancel, const ExtractProgressSink& progress);

// One central-directory entry as the pre-scan read it (name bytes kept raw).
struct CentralEntry {
  std::string raw_name;
  std::uint16_t made_by = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint32_t external_attributes = 0;
};

// Leaves the file positioned at offset 0. When `entries` is given it receives the walked headers.
std::expected<void, std::string> prescan_zip_central_directory(int fd, std::uint64_t size,
                                                               std::uint64_t max_entries,
                                                               std::vector<CentralEntry>* entries);

std::expected<void, std::string> check_entry_limits(std::uint64_t bytes, std::uint64_t compressed,
                                                    const ResolvedLimits& limits);

// nullopt: the name denotes a folder (skip it).
std::expected<std::optional<std::string>, std::string> sanitize_entry_path(std::string_view raw);

// Reads the entry list only (names and kinds, never data).
struct LayoutEntry {
  std::string name;  // as decoded for the caller
  bool is_link = false;
  std::optional<std::string> open_error;  // the reader's text when the entry cannot be opened
};
std::expected<void, std::string> check_project_archive_layout(
    const std::vector<LayoutEntry>& entries);

std::expected<void, std::string> verify_nested_zip_checksums(const std::string& path,
                                                             const ResolvedLimits& limits);

std::expected<std::string, std::string> hash_archive_sha256(const std::string& source,
                                                            const std::atomic<bool>& cancel);

std::expected<void, std::string> check_extraction_cancelled(const std::atomic<bool>& cancel);

// Whether the entry is a symbolic link by its made-by system and external attributes.
bool zip_entry_is_link(std::uint16_t made_by, std::uint32_t external_attributes);

}  // namespace pelmar
