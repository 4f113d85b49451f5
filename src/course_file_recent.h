// The host's list of course folders the author granted before, in
// "recent-course-folders.json", so a remembered folder reopens without a dialog.
#pragma once

#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"

namespace pelmar {

inline constexpr const char* kRecentFileName = "recent-course-folders.json";
inline constexpr std::size_t kMaxRecentFolders = 16;
inline constexpr std::size_t kMaxRecentFileBytes = 65536;
inline constexpr std::size_t kMaxRecentPathChars = 4096;

struct RecentCourseFolders {
  explicit RecentCourseFolders(std::string path) : file(std::move(path)) {}
  std::string file;
  std::mutex mutex;  // held for each whole load, change and write
};

bool check_recent_folder_path(std::string_view path);
// Linux: the text with trailing "/" removed, compared case-sensitively.
std::string recent_folder_key(std::string_view path);

// Parses the file text; any problem (duplicate or missing key, wrong type, trailing text, other
// version) gives an empty list. Entries are filtered and de-duplicated.
std::vector<std::string> parse_recent_course_folders(std::string_view text);
std::string serialize_recent_course_folders(const std::vector<std::string>& folders);
std::vector<std::string> load_recent_course_folders(const std::string& file);
std::expected<void, std::string> write_recent_course_folders(
    const std::string& file, const std::vector<std::string>& folders);
std::vector<std::string> add_recent_course_folder(std::vector<std::string> list,
                                                  const std::string& folder);
void remember_recent_course_folder(RecentCourseFolders& store, const std::string& folder);
void forget_recent_course_folder(RecentCourseFolders& store, const std::string& path);
std::vector<std::string> list_recent_course_folders(RecentCourseFolders& store);

enum class RecentMiss { missing, not_remembered };
std::expected<std::string, RecentMiss> find_recent_course_folder(
    const std::vector<std::string>& list, const std::string& path);

void register_recent_course_commands(CommandTable& table);

}  // namespace pelmar
