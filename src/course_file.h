// Course folders on disk: what counts as a course folder and a course file, which folder a chosen
// path stands for, where a new course folder goes (never inside another course), the course
// path commands, the start-up course and the record of planned import parents.
//
// Paths are Linux paths: "/"-separated, compared case-sensitively, refused when not UTF-8.
#pragma once

#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "course_file_rules.h"

namespace pelmar {

inline constexpr const char* kCourseFoldersWindowOnly =
    "Course folders are available only in the main editor window.";
inline constexpr const char* kAbsolutePathMessage = "Choose an absolute local path.";

struct CourseFolderPlan {
  std::string parent_dir;
  std::string name;
  std::optional<std::string> moved_out_of;
  std::optional<std::string> renamed_from;
};
// {"parentDir", "name", "movedOutOf"?, "renamedFrom"?}; fails with
// "path contains invalid UTF-8 characters" when a path is not UTF-8.
std::expected<Json, std::string> course_folder_plan_json(const CourseFolderPlan& plan);

struct CourseLocation {
  std::string project_dir;
  std::optional<std::string> course_file;
};
Json course_location_json(const CourseLocation& location);

// Host state: the course named at start-up (or handed over) and the planned import parents.
struct CourseFileState {
  std::mutex planned_mutex;
  std::vector<std::string> planned_import_parents;
  std::mutex pending_mutex;
  std::optional<std::string> pending_startup_course;
};

// --- Folder rules -------------------------------------------------------------------------

bool has_course_extension(std::string_view file_name);
// A course file name: ends in ".pelmar"/".course" (ASCII case-insensitive) with a stem.
bool is_course_file_name(std::string_view file_name);
// Components equal one by one ("/" only; repeated separators and "." do not count).
bool same_path(std::string_view a, std::string_view b);
std::string file_name_of(std::string_view path);
std::optional<std::string> parent_of(std::string_view path);
std::string join_path(std::string_view folder, std::string_view name);
// realpath; the error is the system's text.
std::expected<std::string, std::string> canonical_path(const std::string& path);

std::expected<void, std::string> require_absolute_local_path(std::string_view path);
bool is_course_folder(const std::string& folder);
std::optional<std::string> outermost_course_folder(const std::string& folder);
std::expected<std::string, std::string> resolve_course_path(const std::string& path);
std::expected<CourseFolderPlan, std::string> plan_course_folder(const std::string& chosen);
std::expected<CourseFolderPlan, std::string> create_planned_course_folder(
    const CourseFolderPlan& plan);
std::expected<std::string, std::string> default_projects_folder(const std::string& documents);
std::expected<CourseFolderPlan, std::string> plan_default_course_folder(const std::string& folder,
                                                                        std::string_view name);

// --- Start-up course ----------------------------------------------------------------------

// Absolute, no "..", an extension among `extensions` (ASCII case-insensitive), an entry that is
// neither a folder nor a link, whose canonical form is neither either: answers that form.
std::optional<std::string> launch_file_candidate(const std::string& path,
                                                 const std::vector<std::string>& extensions);
std::optional<std::string> startup_course_from_arg(const std::string& path);
void course_file_state_from_args(CourseFileState& state, const std::vector<std::string>& args);
bool set_pending_startup_course(CourseFileState& state, const std::string& path);
std::optional<std::string> take_pending_course(CourseFileState& state);
void add_planned_import_parent(CourseFileState& state, const std::string& folder);
// A planned parent whose components equal those of `path` or of its canonical form.
bool is_planned_import_parent(CourseFileState& state, const std::string& path);

// --- Grants -------------------------------------------------------------------------------

// Adds the folder as given and in canonical form to the scope and remembers it in the recent
// course folders; answers the canonical folder.
std::expected<std::string, std::string> grant_course_folder_access(shell::App& app,
                                                                   const std::string& folder);
CourseLocation course_location_for(const std::string& canonical_folder, const std::string& chosen);

void register_course_file_commands(CommandTable& table);

}  // namespace pelmar
