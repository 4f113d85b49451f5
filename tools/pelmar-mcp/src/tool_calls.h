// One tools/call: the server's own tools, the course tools relayed to the editor, `filePath`
// arguments, and the CallToolResult each outcome becomes.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "open_project.h"
#include "relay.h"
#include "slide_render.h"

namespace pelmar::mcp {

struct ToolEnv {
  OpenProjectEnv projects;
  AllowedFolders file_folders;  // the projects folders and the start-up working folder
  RenderEnv render;
  std::string build;  // version + "+" + build id
};

// The MCP result of one call (never a JSON-RPC error).
nlohmann::json call_tool(const std::string& name, const nlohmann::json& args, Relay& relay,
                         const ToolEnv& env, CallControl& control);

// CallToolResult shapes.
nlohmann::json tool_result(const nlohmann::json& result);
nlohmann::json failure_result(const Failure& failure);

bool is_listed_tool(const std::string& name);

}  // namespace pelmar::mcp
