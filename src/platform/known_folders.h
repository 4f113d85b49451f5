// The per-user folders the host uses, as Linux names them.
#pragma once

#include <expected>
#include <string>

namespace pelmar::platform {

// $XDG_DATA_HOME, else ~/.local/share: the local application data folder of a plain session.
std::expected<std::string, std::string> local_app_data_dir();
// $XDG_DOCUMENTS_DIR, else the XDG user-dirs entry, else ~/Documents.
std::expected<std::string, std::string> downloads_dir();
std::expected<std::string, std::string> documents_dir();
std::expected<std::string, std::string> home_dir();
// $XDG_CONFIG_HOME, else ~/.config.
std::expected<std::string, std::string> roaming_data_dir();
// The folder of /proc/self/exe.
std::expected<std::string, std::string> program_dir();

}  // namespace pelmar::platform
