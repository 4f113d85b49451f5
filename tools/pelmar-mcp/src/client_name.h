// The name the editor shows for this assistant: from --author, else the MCP client's own name.
#pragma once

#include <optional>
#include <string>

namespace pelmar::mcp {

constexpr std::size_t kClientNameLimit = 128;
constexpr const char* kDefaultClientName = "MCP client";

// Control characters (and the bidirectional overrides that could make it read differently in
// the consent dialog) become spaces; cut to 128 bytes at a character boundary; trimmed.
// Text that is not UTF-8, or nothing left, gives "MCP client".
std::string clean_client_name(const std::string& name);

std::string choose_client_name(const std::optional<std::string>& author,
                               const std::optional<std::string>& client_info_name);

}  // namespace pelmar::mcp
