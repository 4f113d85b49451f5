// The "read_preview_asset" command: the preview frame's only way to the bytes of a project file,
// and only while the editor still holds the project the caller names.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent_channel/hub.h"

namespace pelmar {

class CommandTable;

inline constexpr const char* kPreviewAccessDenied = "Preview asset access was not granted.";
inline constexpr const char* kPreviewReaderBusy = "Preview asset reader is busy.";
inline constexpr const char* kPreviewContextChanged = "The Preview project context changed.";
inline constexpr const char* kPreviewBytesUnavailable = "Preview asset bytes are unavailable.";

// Managed state: two read permits, taken without waiting.
struct PreviewAssetReads {
  std::atomic<int> permits{2};
  bool try_acquire();
  void release();
};

struct AssetReadRequest {
  std::string project;
  std::uint64_t generation = 0;
  bool locked = false;
  std::string relative;
  std::uint64_t max_bytes = 0;
};
std::expected<AssetReadRequest, std::string> parse_asset_read_request(
    const nlohmann::ordered_json& value);

// What the check needs of the running program; tests give their own.
struct PreviewAssetDeps {
  std::function<agent::EditorContext()> snapshot;
  std::function<bool(const std::string& path)> granted;
  // The bounded read; defaults to read_preview_asset_file.
  std::function<std::expected<std::vector<std::uint8_t>, std::string>(
      std::string_view, std::string_view, std::uint64_t)>
      read;
};

// Blocking: check, read, check again.
std::expected<std::vector<std::uint8_t>, std::string> read_preview_asset_checked(
    const AssetReadRequest& request, const PreviewAssetDeps& deps);
// The checks run again on the asynchronous side after the read.
std::expected<void, std::string> recheck_preview_asset(const AssetReadRequest& request,
                                                       const PreviewAssetDeps& deps);

void register_preview_asset_commands(CommandTable& table);

}  // namespace pelmar
