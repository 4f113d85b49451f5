// Course folders under the projects folders: what list_projects reports and open_project accepts.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "safe_path.h"

namespace pelmar::mcp {

constexpr int kProjectDepth = 3;
constexpr std::size_t kProjectLimit = 1000;

struct CourseFolder {
  std::string name;
  std::string folder;
  std::string course_file;
  std::string modified_at;  // RFC 3339, UTC
  bool in_use = false;      // a live lock names a holder other than `editor_pid`
};

struct ProjectListing {
  std::vector<CourseFolder> projects;
  bool truncated = false;
};

// Walks each folder at most three levels deep; hidden folders and links are skipped.
ProjectListing find_course_folders(const AllowedFolders& roots, std::uint32_t editor_pid);

// The course file inside an open course folder (".pelmar", else an older ".course"), if the
// folder is a course folder.
std::optional<std::string> course_file_in(int folder_fd);

}  // namespace pelmar::mcp
