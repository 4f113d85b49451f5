export { cleanToolText, normaliseHint, splitHint, EMPTY_HINT } from './clean';
export { applyLimitRules, checkArguments, type InputSchema, type FieldSchema, type SchemaType } from './schema';
export { errorToRefusal, refusal as toolRefusalOf, type ToolRefusal as CourseToolRefusal } from './refusal';
export {
  CATALOGUE_ORDER,
  registerTool,
  ToolRegistry,
  commitWritePlan,
  unchangedResult,
  sessionAuthor,
  type ToolDefinition,
  type RegisteredTool,
  type ToolSession,
  type ToolResult,
  type ToolOutcome,
  type ReadResult,
  type WriteResult,
  type WritePlan,
  type WriteApplied,
  type ToolKind,
  type ToolExample,
} from './registry';
export { StagingStore, commitStagedFiles } from './staging';
export { undoTool, NOTHING_TO_UNDO } from './undo';
export { READING_TOOLS } from './reading';
export { SERVER_TOOLS, type ServerToolDefinition } from './server-tools';
export { COURSE_TOOL_DEFINITIONS, createToolRegistry, courseTools } from './catalogue';
export { COURSE_TOOL_KINDS, courseToolKind } from './kinds';
