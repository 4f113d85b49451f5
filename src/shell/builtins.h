// The shell's built-in operations ("<area>.<operation>", for example "fs.read_file"), each
// checked against the permission grant of the context and, for fs, against the file-system scope.
#pragma once

#include <string>
#include <string_view>

#include "shell/app.h"

namespace pelmar::shell {

void handle_builtin(App& app, InvokeCall&& call, Responder respond);

// The grant test alone: the window must be one the grant names and the operation one it lists.
bool builtin_granted(const AppContext& context, std::string_view window, std::string_view op);

// Operations this shell implements (the others in a grant are refused as unavailable).
bool builtin_implemented(std::string_view op);

// The folder a known-folder name stands for ("home", "document", "appLocalData", ...).
std::expected<std::string, std::string> resolve_known_folder(const AppContext& context,
                                                             std::string_view name);

}  // namespace pelmar::shell
