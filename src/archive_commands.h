// Course archives on the host side: the archive named at start-up, the check of a project folder
// before it is archived, and the check of the path an archive is written to. The commands read
// folder metadata only, never file contents.
#pragma once

#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pelmar {

class CommandTable;

inline constexpr const char* kArchiveCommandsWindowOnly =
    "Course archive commands are available only in the main editor window.";

struct ArchiveFormatConfig {
  std::string extension;
  std::vector<std::string> legacy_extensions;
  int format_version = 0;
};

// The built-in format record; a record that does not parse is a build fault and stops the process.
const ArchiveFormatConfig& archive_format_config();
std::expected<ArchiveFormatConfig, std::string> parse_archive_format_config(
    const std::string& text);

struct PendingStartupArchive {
  std::mutex mutex;
  std::optional<std::string> path;
};

// The archive extensions, current first, accepted from the command line.
const std::vector<std::string>& startup_archive_extensions();
// The first argument after the program's own path that names an existing archive file.
std::optional<std::string> pending_startup_archive_from_args(const std::vector<std::string>& args);
// Keeps an archive handed over by a later launch; false when the path is not an archive file.
bool set_pending_startup_archive(PendingStartupArchive& state, const std::string& path);
std::optional<std::string> take_pending_archive(PendingStartupArchive& state);

// One entry counter and one byte total for a whole walk.
struct SnapshotCounters {
  std::uint64_t entries = 0;
  std::uint64_t bytes = 0;
};
inline constexpr std::uint64_t kSnapshotMaxEntries = 10'000;
inline constexpr std::uint64_t kSnapshotMaxFileBytes = 268'435'456;
inline constexpr std::uint64_t kSnapshotMaxTotalBytes = 536'870'912;

// Walks a project folder as an archive would capture it: links refused, lock and temporary
// names skipped, the machine-local "recovery" folder left out, the snapshot limits kept.
std::expected<void, std::string> walk_project_snapshot(int folder_fd, const std::string& prefix,
                                                       SnapshotCounters& counters);
std::expected<void, std::string> preflight_project_folder(const std::string& folder);

// A folder holding any project marker that is not itself a plain folder.
bool is_project_folder(const std::string& folder);
// The first project folder among the target's ancestors, as given and then canonical.
std::optional<std::string> find_enclosing_project(const std::string& target);
// The canonical path to write an archive to, or the sentence that says what to choose instead.
std::expected<std::string, std::string> check_archive_save_path(
    const std::string& target, const std::optional<std::string>& active_project_dir);

void register_archive_commands(CommandTable& table);

}  // namespace pelmar
