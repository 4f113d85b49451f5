import type { WorkspaceLaunch } from './clients';

export interface ToolEntry {
  name: string;
  kind: 'read' | 'write';
}

/** What the workspace files are built from. */
export interface WorkspaceInput {
  workspaceDir: string;
  projectsFolder: string;
  launch: WorkspaceLaunch;
  guide: string;
  /** The workflow files, sorted by name. */
  skills: ReadonlyArray<{ name: string; text: string }>;
  /** The connection server's own tools, then the course-tool catalogue. */
  tools: readonly ToolEntry[];
}
