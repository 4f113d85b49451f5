// The fixed texts the workspace documents are built from: the Agent Guide the connection server
// also serves, the four workflow files, and the tool list (the server's own tools, then the
// course-tool catalogue).
import { COURSE_TOOL_KINDS, SERVER_TOOLS } from '@dunmarrow/ops';

import guide from '../../../../../packages/ops/src/tools/agent-guide.md?raw';
import type { ToolEntry } from '../workspace-input';

const skillFiles = import.meta.glob<string>('./skills/*/SKILL.md', { query: '?raw', import: 'default', eager: true });

export const WORKSPACE_SKILLS: ReadonlyArray<{ name: string; text: string }> = Object.entries(skillFiles)
  .map(([path, text]) => ({ name: path.split('/').at(-2)!, text }))
  .sort((a, b) => (a.name < b.name ? -1 : 1));

export const WORKSPACE_TOOLS: readonly ToolEntry[] = [
  ...SERVER_TOOLS.map((t) => ({ name: t.name, kind: t.kind })),
  ...COURSE_TOOL_KINDS.map((t) => ({ name: t.name, kind: t.kind })),
];

export const AGENT_GUIDE: string = guide;

export function workspaceDocumentSources() {
  return { guide: AGENT_GUIDE, skills: WORKSPACE_SKILLS, tools: WORKSPACE_TOOLS };
}
