// pelmar-mcp --root <folder>... [--root <folder>...] [--author <name>] | --version | --help
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace pelmar::mcp {

struct CommandLine {
  std::vector<std::string> roots;
  std::optional<std::string> author;
  bool version = false;
  bool help = false;
};

std::expected<CommandLine, std::string> parse_command_line(const std::vector<std::string>& args);

extern const char* const kUsage;

}  // namespace pelmar::mcp
