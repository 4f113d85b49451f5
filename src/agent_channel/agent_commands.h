// The assistant channel's named commands and its hooks into the application shell: the
// registered `AgentManager`, the set-up step, the held window close and the exit handling.
#pragma once

#include <memory>

#include "agent_channel/manager.h"
#include "commands.h"

namespace pelmar {

void register_agent_commands(CommandTable& table);

// The state record, registered at start-up; its runtime is attached by `agent_setup`.
std::shared_ptr<agent::AgentManager> make_agent_manager_record();

// Set-up: attaches the app's runtime, removes a stale private session of a crashed run (a
// failure is one line on standard error) and installs the editor-event sink.
void agent_setup(shell::App& app);

// Holds the close of window "main" while assistant work is active.
void agent_window_event(shell::App& app, shell::Window& window, shell::WindowEventKind kind,
                        shell::CloseRequest* close);

// Holds an exit while assistant work is active; the first free exit runs the shutdown task.
void agent_run_event(shell::App& app, shell::RunEventKind kind, shell::ExitRequest* request);

// "<local data folder>/<identifier>/agent".
std::expected<std::string, std::string> agent_channel_folder(const shell::App& app);

}  // namespace pelmar
