// The SHA-256 of a file the page may read, computed where the file is: checking that a large saved
// file is still the one the editor knows costs a read of the disk, not a copy into the page.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "commands.h"

namespace pelmar {

// Lower-case hexadecimal; nullopt when the file does not exist. Links are not followed.
std::expected<std::optional<std::string>, std::string> sha256_of_file(const std::string& path);

// project_file_sha256 {path} -> text or null.
void register_file_hash_commands(CommandTable& table);

}  // namespace pelmar
