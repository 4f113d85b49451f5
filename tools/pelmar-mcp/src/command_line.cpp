/*
 * Parses the arguments from left to right into a CommandLine and stops at the first error. The
 * version and help flags are only recorded, so a bad argument after them still fails.
 */
#include "command_line.h"

namespace pelmar::mcp {

// The extern declaration in the header gives this constant external linkage; a namespace-scope
// const would otherwise be private to its file.
const char* const kUsage =
    "Usage: pelmar-mcp --root <folder>... [--root <folder>...] [--author <name>]\n"
    "       pelmar-mcp --version | --help\n"
    "Connects an assistant application to Pelmar over standard input and output (MCP).\n"
    "  --root <folder>...  projects folders whose courses list_projects and open_project may use\n"
    "  --author <name>     the name Pelmar shows for this assistant\n";

std::expected<CommandLine, std::string> parse_command_line(const std::vector<std::string>& args) {
  CommandLine cl;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto& a = args[i];
    if (a == "--version") {
      cl.version = true;
    } else if (a == "--help" || a == "-h") {
      cl.help = true;
    } else if (a == "--root") {
      // Folders add up over several --root options, so the count before this one shows whether it
      // brought any.
      std::size_t before = cl.roots.size();
      // One --root takes every folder up to the next option.
      while (i + 1 < args.size() && !args[i + 1].starts_with("--")) cl.roots.push_back(args[++i]);
      if (cl.roots.size() == before) return std::unexpected(std::string("--root needs a folder."));
    } else if (a == "--author") {
      if (i + 1 >= args.size()) return std::unexpected(std::string("--author needs a name."));
      // The next argument is taken whatever it looks like, and a repeated --author replaces the
      // earlier name.
      cl.author = args[++i];
    } else {
      return std::unexpected("Unknown argument \"" + a + "\".");
    }
  }
  return cl;
}

}  // namespace pelmar::mcp
