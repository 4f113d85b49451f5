// open_project: hands a course folder under a projects folder to the editor, never replacing the
// course the person has open.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>

#include "relay.h"
#include "safe_path.h"

namespace pelmar::mcp {

struct OpenProjectEnv {
  AllowedFolders roots;
  std::string working_dir;
  std::string editor_program;  // the `pelmar` beside this server
  Millis wait{60'000};
  Millis poll{500};
};

// The course folder and course file a `project` argument names.
struct CourseTarget {
  std::string folder;
  std::string course_file;
};
std::expected<CourseTarget, Failure> resolve_course(const std::string& project,
                                                    const OpenProjectEnv& env);

// Whether a process of this user runs `program` (read from /proc; nothing is signalled).
bool program_running(const std::string& program);

std::expected<nlohmann::json, Failure> open_project(const nlohmann::json& args, Relay& relay,
                                                    const OpenProjectEnv& env,
                                                    CallControl& control);

}  // namespace pelmar::mcp
