// The tool list and the Agent Guide, generated at build time from packages/ops.
#pragma once

namespace pelmar::mcp {

// The MCP `tools` array: the server tools, then the course-tool catalogue.
const char* tool_list_json();
// {name: "read" | "write"} for every listed tool.
const char* tool_kinds_json();
// {tool: [fields]}: the fields whose contents a `filePath` may stand in for.
const char* file_fields_json();
// The Agent Guide served as "pelmar://guide".
const char* agent_guide_markdown();

}  // namespace pelmar::mcp
