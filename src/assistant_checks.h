// The host's checks of the texts the page sends for assistant set-up: each connection file must
// start exactly the installed server with the projects folder, the permission file may allow
// only Pelmar tools, and a marketplace update may touch only the Pelmar entry.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmar::assistant {

inline constexpr std::size_t kMaxProjectsFolderBytes = 1024;
inline constexpr std::size_t kMaxPermissionEntries = 500;
inline constexpr std::size_t kMaxCheckedJsonDepth = 64;
inline constexpr const char* kServerName = "pelmar";
inline constexpr const char* kTemplateCommand = "./server/pelmar-mcp";
inline constexpr const char* kPluginPath = "./.codex/plugins/pelmar";

// JSON from outside: repeated keys, a byte-order mark and nesting past 64 levels are refused,
// since an assistant app may read a repeated key differently from this check.
std::optional<nlohmann::json> read_checked_json(std::string_view text);

// At most 1,024 bytes, not blank, no NUL, line break or double quote, absolute.
bool projects_folder_ok(std::string_view folder);
std::string projects_folder_sentence();

std::expected<void, std::string> check_connection_file(std::string_view text,
                                                       const std::string& top_key,
                                                       const std::string& command,
                                                       const std::vector<std::string>& args);
std::expected<void, std::string> check_claude_settings(std::string_view text);
std::expected<void, std::string> check_marketplace_update(const std::optional<std::string>& current,
                                                          std::string_view next);
std::expected<void, std::string> check_plugin_settings(std::string_view template_text,
                                                       std::string_view next,
                                                       const std::string& server_path);

}  // namespace pelmar::assistant
