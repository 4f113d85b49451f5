// pelmar-mcp: the connection server that assistant applications start.
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "agent_channel/pipe_client.h"
#include "agent_channel/user_only.h"
#include "command_line.h"
#include "mcp_server.h"

using namespace pelmar::mcp;

namespace {

std::string program_folder() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  // Helper paths built from "." are resolved against the working folder when the link cannot be
  // read.
  if (n <= 0) return ".";
  // readlink adds no terminating null, so the length comes from its result.
  std::string exe(buf, static_cast<std::size_t>(n));
  return exe.substr(0, exe.rfind('/'));
}

std::string working_folder() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string("/");
}

}  // namespace

// Exit code 2 means bad arguments and 1 that the channel folder could not be determined. Once the
// server runs, standard output carries only protocol messages, so the warnings here go to standard
// error.
int main(int argc, char** argv) {
  auto cl = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
  if (!cl) {
    std::cerr << "pelmar-mcp: " << cl.error() << "\n" << kUsage;
    return 2;
  }
  const std::string build = std::string(PELMAR_VERSION) + "+" + PELMAR_BUILD_ID;
  // Help and version are answered before the channel folder is looked up, so they work even where
  // that fails; help wins if both are given.
  if (cl->help) {
    std::cout << kUsage;
    return 0;
  }
  if (cl->version) {
    std::cout << "pelmar-mcp " << build << "\n";
    return 0;
  }
  auto channel = pelmar::agent::default_channel_folder();
  if (!channel) {
    std::cerr << "pelmar-mcp: " << channel.error() << "\n";
    return 1;
  }
  ServerConfig config;
  config.author = cl->author;
  config.channel_folder = *channel;
  config.runtime_dir = pelmar::private_runtime_dir(*channel);
  config.tools.build = build;
  config.tools.projects.roots = allowed_folders(cl->roots);
  config.tools.projects.working_dir = working_folder();
  config.tools.projects.editor_program = program_folder() + "/pelmar";
  config.tools.render.renderer = program_folder() + "/pelmar-mcp-render";
  config.tools.render.script = program_folder() + "/mcp-render/render.js";
  // File access covers the working folder as well as the projects folders, while the project roots
  // above hold only the folders from --root.
  auto files = cl->roots;
  files.push_back(config.tools.projects.working_dir);
  config.tools.file_folders = allowed_folders(files);
  // Each root is tested alone, because the combined result would not tell which one was dropped.
  for (const auto& r : cl->roots)
    if (allowed_folders({r}).folders.empty())
      std::cerr << "pelmar-mcp: the projects folder " << r << " does not exist; it is left out.\n";
  McpServer server(std::move(config), STDOUT_FILENO);
  return server.run(STDIN_FILENO);
}
