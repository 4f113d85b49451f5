// Course archives named at start-up or handed over by a later launch: the pending start-up
// archive and the command that gives it to the page.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pelmar {

class CommandTable;

inline constexpr const char* kArchiveCommandsWindowOnly =
    "Course archive commands are available only in the main editor window.";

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

void register_archive_commands(CommandTable& table);

}  // namespace pelmar
