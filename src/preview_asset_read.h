// The bounded read of one project file for the preview: a walk of open folder handles from "/"
// that follows no link, refuses anything but a plain, singly linked, local file, and never
// returns more than the caller's limit.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmar {

inline constexpr std::uint64_t kPreviewAssetMaxBytes = 50'000'000;
inline constexpr std::size_t kPreviewAssetPathMaxBytes = 4'096;

// One "/"-free path segment that is safe on every system the course may travel to.
bool check_portable_segment(std::string_view segment);
// 1 to 4,096 bytes of valid UTF-8, every "/"-separated segment portable.
bool check_preview_asset_path(std::string_view relative);

// Opens one folder of the chain below `parent_fd` (or the root when `name` is "/"), never
// following a link; the caller owns the descriptor. The reason is internal only.
std::expected<int, std::string> open_preview_project_folder(int parent_fd, std::string_view name);
// The open object must lie on a local file system (network file systems are refused).
std::expected<void, std::string> check_local_final_path(int fd);
// The file-system type that /proc/self/mountinfo text gives for a device ("fuse.sshfs", "ext4").
std::optional<std::string> mount_type_of(dev_t dev, std::string_view mountinfo);
// A user-space file system counts as a local drive only when a local block device backs it.
bool fuse_type_is_local(std::string_view type);

std::expected<std::vector<std::uint8_t>, std::string> read_preview_asset_file(
    std::string_view project, std::string_view relative, std::uint64_t limit);

}  // namespace pelmar
