// The records that travel between the host's assistant channel and the editor.
import type { JsonObject, OperationLog, ProjectStore, ToolOutcome } from '@dunmarrow/ops';

import type { AgentRefusal } from './refusals';

import type { AgentStatus, EditorContext } from '../native/host-commands.generated';

/** The host's view of the course open to assistants. */
export type AgentEditorContext = EditorContext;
export type { AgentStatus };

/** The connecting process as the host read it from the socket and /proc. */
export interface AgentPeer {
  pid: number;
  startTime: number;
  program: string;
  parentProgram: string;
}

export interface AgentRequest {
  kind?: 'request';
  id: string;
  requestId: string;
  tool: string;
  args: unknown;
  author: string;
  context: AgentEditorContext;
  peer?: AgentPeer;
}

export type AgentEvent =
  AgentRequest | { kind: 'cancel'; id: string } | { kind: 'leaseLost'; message: string } | { kind: 'closing' };

/** What the handler needs of the editor's document store. */
export interface HandlerDocument {
  readonly doc: JsonObject | undefined;
  readonly log: OperationLog;
  runAgentTool(tool: string, args: unknown, author: string, store?: ProjectStore): Promise<ToolOutcome>;
  previewAgentTool(
    tool: string,
    args: unknown,
    author: string,
    store?: ProjectStore,
  ): Promise<{ doc: JsonObject; result: ToolOutcome } | AgentRefusal>;
}

export interface ReviewPermit {
  guard(): boolean;
  complete(revision: number): void;
  invalidate(): void;
}

export type ReviewAnswer = { approved: true; permit: ReviewPermit } | { approved: false; result: AgentRefusal };
