// The person's answer to each connecting assistant: allow, read only or deny, asked once per
// process. Every client of this user holds the same session token and names itself, so the
// answer belongs to the process that asked (its id and start time), not to the name alone.
import { courseToolKind, type ToolRegistry } from '@dunmarrow/ops';
import { reactive } from 'vue';

import { authorDisplayName, isRequestAuthor } from './authors';
import { agentRefusal, handlerRefusal, type AgentRefusal } from './refusals';
import type { AgentPeer } from './types';

export type ConsentDecision = 'allow' | 'read-only' | 'deny';
export type ConsentAnswer = ConsentDecision | 'cancelled';
export type SeenAccess = 'pending' | ConsentDecision;

export const CONSENT_DENIED_CODE = 'consent-denied';
const READ_TOOLS_TAIL =
  'use read tools only (such as get_outline, get_slide, get_object, render_slide, accessibility_scan, or validate), or ask the user to reopen Pelmar and allow changes.';

export interface ConsentDialogState {
  open: boolean;
  author: string;
  name: string;
  /** "pelmar-mcp, started by codex": the program behind the request. */
  program: string;
  queueCount: number;
}

export interface LastSeen {
  author: string;
  access: SeenAccess;
  seenAt: number;
}

interface Waiting {
  key: string;
  author: string;
  name: string;
  program: string;
  promise: Promise<ConsentAnswer>;
  resolve(answer: ConsentAnswer): void;
}

export function consentKey(author: string, peer: AgentPeer | undefined): string {
  return JSON.stringify([author, peer?.pid ?? 0, peer?.startTime ?? 0]);
}

export function programLine(peer: AgentPeer | undefined): string {
  if (!peer?.program) return '';
  return peer.parentProgram ? `${peer.program}, started by ${peer.parentProgram}` : peer.program;
}

export function createAssistantConsent(options: { tools?: ToolRegistry; now?: () => number } = {}) {
  const tools = options.tools;
  const kindOf = (tool: string) => (tools ? tools.get(tool)?.kind : courseToolKind(tool));
  const now = options.now ?? (() => Date.now());
  const decisions = new Map<string, ConsentDecision>();
  const queue: Waiting[] = [];
  const state = reactive<ConsentDialogState>({ open: false, author: '', name: '', program: '', queueCount: 0 });
  const seen = reactive<{ last: LastSeen | null }>({ last: null });

  function showFirst() {
    const first = queue[0];
    state.open = !!first;
    state.author = first?.author ?? '';
    state.name = first?.name ?? '';
    state.program = first?.program ?? '';
    state.queueCount = queue.length;
  }

  function decide(author: string, peer?: AgentPeer): Promise<ConsentAnswer> {
    const key = consentKey(author, peer);
    const stored = decisions.get(key);
    if (stored) return Promise.resolve(stored);
    const queued = queue.find((w) => w.key === key);
    if (queued) return queued.promise;
    let resolve!: (answer: ConsentAnswer) => void;
    const promise = new Promise<ConsentAnswer>((r) => (resolve = r));
    queue.push({ key, author, name: authorDisplayName(author), program: programLine(peer), promise, resolve });
    showFirst();
    return promise;
  }

  async function authorize(author: unknown, tool: string, peer?: AgentPeer): Promise<AgentRefusal | null> {
    if (!isRequestAuthor(author)) return handlerRefusal('R2');
    const key = consentKey(author, peer);
    seen.last = { author, access: decisions.get(key) ?? 'pending', seenAt: now() };
    const answer = await decide(author, peer);
    seen.last = { author, access: answer === 'cancelled' ? 'deny' : answer, seenAt: now() };
    const quoted = JSON.stringify(authorDisplayName(author));
    switch (answer) {
      case 'cancelled':
        return agentRefusal(
          'Assistant access was cancelled while the app was closing.',
          'wait for the person, then request access again.',
        );
      case 'deny':
        return agentRefusal(
          `Access denied by the user for assistant ${quoted}.`,
          'ask the user to reopen Pelmar if they want to grant access in a new session.',
          CONSENT_DENIED_CODE,
        );
      case 'read-only': {
        const write = tool === 'save_project' || kindOf(tool) === 'write';
        if (!write) return null;
        return agentRefusal(
          `Assistant ${quoted} has read-only access for this session; write tool ${JSON.stringify(tool)} was refused.`,
          READ_TOOLS_TAIL,
        );
      }
      default:
        return null;
    }
  }

  function answerFirst(decision: ConsentDecision) {
    const first = queue.shift();
    if (!first) return;
    decisions.set(first.key, decision);
    showFirst();
    first.resolve(decision);
  }

  function reset() {
    decisions.clear();
    for (const w of queue.splice(0)) w.resolve('deny');
    showFirst();
  }

  function cancelPending() {
    for (const w of queue.splice(0)) w.resolve('cancelled');
    showFirst();
  }

  return {
    state,
    seen,
    decide,
    authorize,
    allow: () => answerFirst('allow'),
    readOnly: () => answerFirst('read-only'),
    deny: () => answerFirst('deny'),
    reset,
    cancelPending,
    getDecision: (author: string, peer?: AgentPeer) => decisions.get(consentKey(author, peer)),
    /** Turning assistants off forgets who was seen last too. */
    forgetSeen: () => void (seen.last = null),
  };
}

export type AssistantConsent = ReturnType<typeof createAssistantConsent>;
