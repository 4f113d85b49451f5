// The catalogue the editor runs: every tool built so far, registered once, in catalogue order.
import { READING_TOOLS } from './reading';
import { registerTool, ToolRegistry, type ToolDefinition } from './registry';
import { undoTool } from './undo';
import { BANK_TOOLS } from './write/banks';
import { IMAGE_TOOLS } from './write/images';
import { LAYER_TOOLS } from './write/layers';
import { LOOK_TOOLS } from './write/looks';
import { MEDIA_TOOLS } from './write/media';
import { NARRATION_TOOLS } from './write/narration';
import { OBJECT_TOOLS } from './write/objects';
import { applyOpsTool } from './write/operations';
import { QUESTION_TOOLS } from './write/questions';
import { SETTINGS_TOOLS } from './write/settings';
import { STATE_TOOLS } from './write/states';
import { STRUCTURE_TOOLS } from './write/structure';
import { TEXT_TOOLS } from './write/text';
import { THEME_TOOLS } from './write/theme';
import { TRIGGER_TOOLS } from './write/triggers';
import { VARIABLE_TOOLS } from './write/variables';
import { WIDGET_TOOLS } from './write/widgets';

export const COURSE_TOOL_DEFINITIONS: readonly ToolDefinition[] = [
  ...READING_TOOLS,
  ...STRUCTURE_TOOLS,
  ...OBJECT_TOOLS,
  ...LAYER_TOOLS,
  ...TRIGGER_TOOLS,
  ...STATE_TOOLS,
  ...THEME_TOOLS,
  ...TEXT_TOOLS,
  ...LOOK_TOOLS,
  ...MEDIA_TOOLS,
  ...VARIABLE_TOOLS,
  ...SETTINGS_TOOLS,
  ...BANK_TOOLS,
  ...QUESTION_TOOLS,
  ...WIDGET_TOOLS,
  ...NARRATION_TOOLS,
  ...IMAGE_TOOLS,
  applyOpsTool,
  undoTool,
];

export function createToolRegistry(definitions: readonly ToolDefinition[] = COURSE_TOOL_DEFINITIONS): ToolRegistry {
  return new ToolRegistry(definitions.map(registerTool));
}

let shared: ToolRegistry | undefined;

/** The catalogue is fixed once the editor starts. */
export function courseTools(): ToolRegistry {
  shared ??= createToolRegistry();
  return shared;
}
