// Assistant workspace set-up: the program folder's connection server, extension and plug-in
// template, the installed assistant apps, the AI workspace folder in Documents and the reviewed
// ChatGPT and Codex plug-in install. Every command runs on the main thread.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "commands.h"

namespace pelmar {

inline constexpr const char* kAssistantWindowSentence =
    "Assistant setup is available only in the main editor window.";

void register_assistant_workspace_commands(CommandTable& table);

namespace assistant {

// Reads a small regular file whole without following a link; nothing when it is missing, a
// link, not a regular file, larger than `max_bytes` or unreadable.
std::optional<std::string> read_small_file(const std::string& path, std::size_t max_bytes);

std::expected<Json, std::string> connector_info();
Json detect_apps();
std::expected<Json, std::string> workspace_info();
std::expected<Json, std::string> write_workspace(const std::string& projects_folder,
                                                 const std::string& fingerprint, const Json& files);
std::expected<Json, std::string> openai_plugin_state();
std::expected<Json, std::string> install_openai_plugin(const std::optional<std::string>& before,
                                                       const std::string& after,
                                                       const std::string& mcp_json);
// "marketplace.json.backup-<seconds>[-n]" created exclusively beside the file; nothing after 100
// taken names.
std::optional<std::string> save_marketplace_backup(const std::string& folder,
                                                   const std::string& text, long long seconds);

}  // namespace assistant
}  // namespace pelmar
