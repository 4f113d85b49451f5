// Import destinations: a private staging folder ".dunmarrow-import-<64 hex>" beside the chosen
// project folder, written by the front end and then committed by one rename that never replaces
// anything, or discarded.
//
// Folders are held through O_PATH | O_NOFOLLOW descriptors and every later step works relative
// to them, with (st_dev, st_ino) identity re-checks. Linux cannot stop another process of the
// same user from renaming a held folder; the dirfd-relative steps and the identity checks before
// each destructive step are what stand in for the delete-and-rename-through-a-handle of other
// systems, so a swapped folder makes clean-up and commit refuse instead of acting on the wrong
// tree.
#pragma once

#include <sys/types.h>

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace pelmar {

struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileIdentity&) const = default;
};

// What the commands need of the shell and of course folders.
struct ImportDestinationHost {
  std::function<std::expected<std::string, std::string>()> documents_folder;
  std::function<bool(const std::string&)> scope_allows_path;
  std::function<std::expected<void, std::string>(const std::string&)>
      scope_allow_folder;  // recursive
  std::function<std::expected<void, std::string>(const std::string&)>
      scope_forbid_folder;  // recursive
  std::function<bool(const std::string&)> media_allows_path;
  std::function<std::expected<void, std::string>(const std::string&)>
      media_allow_folder;  // recursive
  // Parents accepted by plan_course_import_location in this session.
  std::function<bool(const std::string&)> is_planned_parent;
  std::function<void(const std::string&)> remember_recent_course_folder;
};

struct ImportDestinationEntry {
  std::string token;
  std::string staging_dir;
  std::string destination_dir;
  std::vector<int> held_folders;  // root first; the last one is the parent
  int staging_handle = -1;
  FileIdentity staging_identity;
  bool committed = false;
  bool project_archive = false;

  ImportDestinationEntry() = default;
  ImportDestinationEntry(const ImportDestinationEntry&) = delete;
  ImportDestinationEntry& operator=(const ImportDestinationEntry&) = delete;
  ~ImportDestinationEntry();  // closes held_folders, then staging_handle
  int parent_fd() const { return held_folders.empty() ? -1 : held_folders.back(); }
  std::string staging_name() const;
  std::string destination_name() const;
};

struct ImportDestinations {
  std::mutex mutex;
  std::unordered_map<std::string, std::unique_ptr<ImportDestinationEntry>> entries;
};

struct ImportDestination {
  std::string token, staging_dir, destination_dir, project_name;
};
struct ImportCommitResult {
  std::string destination_dir;
  std::optional<std::string> cleanup_warning;
};

nlohmann::ordered_json import_destination_json(const ImportDestination& d);
nlohmann::ordered_json import_commit_result_json(const ImportCommitResult& r);

std::expected<ImportDestination, std::string> begin_import_destination(
    ImportDestinations& state, const ImportDestinationHost& host, const std::string& window_label,
    const std::string& project_name, const std::optional<std::string>& parent_dir,
    bool project_archive);
std::expected<void, std::string> rename_import_staging_file(
    ImportDestinations& state, const ImportDestinationHost& host, const std::string& window_label,
    const std::string& token, const std::string& old_path, const std::string& new_path);
// Copies an open file (an extracted package file) to `target_path` inside the staging folder:
// through a temporary sibling that is synced and then renamed, as the page's own writes are, with
// missing folders made on the way. Several may run at once; a discard or commit meanwhile makes
// the copy fail and leaves nothing of it behind.
std::expected<void, std::string> copy_into_import_staging(ImportDestinations& state,
                                                          const ImportDestinationHost& host,
                                                          const std::string& window_label,
                                                          const std::string& token, int source_fd,
                                                          const std::string& target_path);
std::expected<ImportCommitResult, std::string> commit_import_destination(
    ImportDestinations& state, const ImportDestinationHost& host, const std::string& window_label,
    const std::string& token);
std::expected<void, std::string> discard_import_destination(ImportDestinations& state,
                                                            const ImportDestinationHost& host,
                                                            const std::string& window_label,
                                                            const std::string& token);
// {parentDir}
std::expected<std::string, std::string> import_default_location(const ImportDestinationHost& host,
                                                                const std::string& window_label);

// A "/"-separated relative path that is safe on every supported file system.
bool portable_staging_path(std::string_view path);

}  // namespace pelmar

namespace pelmar {
class CommandTable;
// The import-destination commands and the copy of an extracted file into a staging folder; they
// use the ImportDestinations state record.
void register_import_destination_commands(CommandTable& table);
}  // namespace pelmar
