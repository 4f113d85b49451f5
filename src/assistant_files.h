// The path and file rules every assistant set-up command shares: what counts as a link and as a
// plain file, path text, and the crash-safe writers that never write through a link.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace pelmar::assistant {

inline constexpr const char* kNotRepresentable = "A folder name cannot be represented.";

// The path's own metadata (links not followed) shows a symbolic link; false when unreadable.
bool path_is_link(const std::string& path);
// Readable metadata, neither a folder nor a link.
bool is_plain_file(const std::string& path);
// A folder that is not a link.
bool is_plain_folder(const std::string& path);
// Paths are bytes on Linux; only valid UTF-8 becomes text.
std::expected<std::string, std::string> path_to_text(const std::string& path);

// "pelmar-mcp", else the older "dunmarrow-mcp", when a plain file in the program folder.
std::optional<std::string> find_server_exe(const std::string& program_dir);

// The temporary sibling: the extension after the name's last dot (not a leading one) replaced
// by "dunmarrow-tmp", or ".dunmarrow-tmp" appended.
std::string temp_sibling(const std::string& target);

// Writes a temporary sibling (exclusive create, links refused), fsyncs it, renames it over the
// target and fsyncs the folder.
std::expected<void, std::string> replace_file_atomically(const std::string& target,
                                                         std::string_view bytes);
// The same, refusing a target that is a link.
std::expected<void, std::string> replace_file_no_link(const std::string& target,
                                                      std::string_view bytes);
// Creates the folder and its missing parents, refusing a folder path that is a link.
std::expected<void, std::string> create_dir_no_link(const std::string& folder);

std::string link_sentence(const std::string& path);

}  // namespace pelmar::assistant
