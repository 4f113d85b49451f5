// "Show in folder" for a package the author just saved: only a plain .zip file
// at an absolute path is shown, selected in the file manager.
#pragma once

#include <expected>
#include <string>

namespace pelmar {

class CommandTable;

inline constexpr const char* kRevealWindowOnly =
    "Show in folder is available only in the main editor window.";
inline constexpr const char* kRevealBadPath = "That file path cannot be shown.";
inline constexpr const char* kRevealNotPackage = "Only a saved package can be shown.";
inline constexpr const char* kRevealGone = "The saved file is no longer there.";
inline constexpr const char* kRevealFailed = "Could not open the folder.";

bool is_zip_extension(const std::string& path);
// The path rules of a saved package; the error is the sentence for the author.
std::expected<void, std::string> check_saved_package_path(const std::string& path);

void register_reveal_saved_package_command(CommandTable& table);

}  // namespace pelmar
