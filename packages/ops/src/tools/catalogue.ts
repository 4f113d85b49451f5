// The catalogue the editor runs: every tool built so far, registered once, in catalogue order.
import { READING_TOOLS } from './reading';
import { registerTool, ToolRegistry, type ToolDefinition } from './registry';
import { undoTool } from './undo';

export const COURSE_TOOL_DEFINITIONS: readonly ToolDefinition[] = [...READING_TOOLS, undoTool];

export function createToolRegistry(definitions: readonly ToolDefinition[] = COURSE_TOOL_DEFINITIONS): ToolRegistry {
  return new ToolRegistry(definitions.map(registerTool));
}

let shared: ToolRegistry | undefined;

/** The catalogue is fixed once the editor starts. */
export function courseTools(): ToolRegistry {
  shared ??= createToolRegistry();
  return shared;
}
