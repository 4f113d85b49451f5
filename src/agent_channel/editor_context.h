// The hub steps behind the editor-context commands: what the editor has open and what it is
// doing with assistant changes. The lease steps do file work; callers run them on the blocking
// pool.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "agent_channel/hub.h"

namespace pelmar::agent {

constexpr const char* kMainWindowOnly =
    "Assistant commands are restricted to the main editor window.";
constexpr const char* kNotGranted = "The project folder was not granted by the file picker.";

// Asks the shell's file-system scope whether the page may use a path.
using ScopeAllows = std::function<bool(const std::string& path)>;

// The folder checks of `agent_set_project` and `agent_open_read_only`: the local-path rule, the
// canonical form, and the scope for both the path as passed and its canonical form. Returns the
// canonical form.
std::expected<std::string, std::string> check_project_folder(const std::string& path,
                                                             const ScopeAllows& scope_allows);

std::expected<EditorContext, std::string> hub_change_project_lease(
    EditorHub& hub, const std::optional<std::string>& folder);
std::expected<EditorContext, std::string> hub_open_read_only(EditorHub& hub,
                                                             const std::string& folder);
std::expected<EditorContext, std::string> hub_set_unsaved_project(
    EditorHub& hub, const std::string& title, const std::optional<std::string>& reuse);
EditorContext hub_set_unsaved_title(EditorHub& hub, const std::string& title);
std::expected<void, std::string> hub_assert_lease(EditorHub& hub, std::uint64_t generation);
void lease_heartbeat_step(EditorHub& hub);
std::expected<void, std::string> hub_set_applying(EditorHub& hub, std::uint64_t generation,
                                                  bool applying);
std::expected<void, std::string> hub_report_saved(EditorHub& hub, std::uint64_t generation,
                                                  bool saved);
std::expected<void, std::string> hub_prepare_close(EditorHub& hub);
void hub_cancel_close(EditorHub& hub);
// The active test of `agent_finish_close`; the command then asks the main window to close.
std::expected<void, std::string> hub_finish_close_check(EditorHub& hub);

}  // namespace pelmar::agent
