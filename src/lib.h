// Start-up, set-up and command registration of the host.
#pragma once

#include "commands.h"

namespace pelmar {

// Every host module's commands enter the table here (one line per module).
void register_all_commands(CommandTable& table);

// The whole process from start-up to exit; answers the exit status.
int run_app(int argc, char** argv);

}  // namespace pelmar
