// Course folder naming rules shared by course folders, import destinations and the assistant
// workspace: the project-name rule, numbered free names and the older/newer default folder.
// Written by the import-destination module before course_file landed; course_file should call
// these rather than keep a second copy.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace pelmar {

inline constexpr const char* kProjectNameMessage =
    "Choose a project name of 1\u2013120 characters without path separators, reserved names or "
    "leading/trailing spaces or a trailing dot.";

// Nothing, or kProjectNameMessage.
std::expected<void, std::string> check_project_name(std::string_view name);

// Candidate 1 is the name, candidate n (2..99) is "name (n)".
std::string numbered_project_name(std::string_view name, int n);

// The first candidate that passes the name rule and does not exist in parent (looked at without
// following links); a failing candidate ends the search with the rule's message.
std::expected<std::string, std::string> first_free_project_name(const std::string& parent,
                                                                std::string_view name);

// base/older when that is a plain folder (not a link), else base/newer; creates nothing.
std::string prefer_existing_folder(const std::string& base, std::string_view older,
                                   std::string_view newer);

}  // namespace pelmar
