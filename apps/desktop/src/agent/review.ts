// Review of assistant writes: each write is dry-run and held as a proposal until the person
// accepts or rejects it; an accepted change still runs in the handler's queue, guarded again.
import type { JsonObject, OperationLog, ProjectStore } from '@dunmarrow/ops';
import { reactive } from 'vue';

import { authorDisplayName } from './authors';
import { agentRefusal, errorMessage, isRefusal, type AgentRefusal } from './refusals';
import { changedSlides, newScripts, proposalDetail, type PendingSlide } from './review-describe';
import type { AgentEditorContext, AgentRequest, HandlerDocument, ReviewAnswer, ReviewPermit } from './types';

export const REVIEW_KEY = 'dunmarrow.review-assistant-changes';
export const REVIEW_LIMIT = 16;
export const REVIEW_TIMEOUT_MS = 300_000;
export const REASON_LIMIT = 500;
const REVIEW_TAIL = 'read the current course and send a new request when ready.';

export const REVIEW_TEXT = {
  waiting: 'This request is already waiting for approval.',
  full: 'The assistant review list is full; nothing was applied.',
  notCurrent: 'The request was cancelled or the course changed; nothing was applied.',
  changedWhileChecking: 'The course changed while the request was being checked; nothing was applied.',
  aborted: 'The request was cancelled before approval; nothing was applied.',
  expired: 'Not approved in time; nothing changed.',
  changedWhileWaiting: 'The course changed while waiting for approval; nothing was applied.',
  rejected: 'The person rejected this change; nothing was applied.',
  rejectAll: 'The course or connection changed; nothing was applied.',
  turnedOff: 'Review mode was turned off; this pending request was not applied.',
  checkFailed: 'The request could not be checked: ',
} as const;

export interface PendingEntry {
  id: string;
  author: string;
  name: string;
  description: string;
  detail?: string;
  scripts: string[];
  slides: PendingSlide[];
}

interface Token {
  doc: JsonObject;
  log: OperationLog;
  revision: number;
  valid: boolean;
}

interface Waiting {
  doc: JsonObject;
  log: OperationLog;
  revision: number;
  context: AgentEditorContext;
  settle(answer: ReviewAnswer): void;
}

export interface ReviewOptions {
  document: Pick<HandlerDocument, 'doc' | 'log' | 'previewAgentTool'>;
  context(): AgentEditorContext | null;
  store(): ProjectStore | null;
  storage?: Pick<Storage, 'getItem' | 'setItem'> | undefined;
}

const refuse = (error: string): AgentRefusal => agentRefusal(error, REVIEW_TAIL);

function readSetting(storage: ReviewOptions['storage']): boolean {
  try {
    return storage?.getItem(REVIEW_KEY) === 'true';
  } catch {
    return false;
  }
}

export function createAssistantReview(options: ReviewOptions) {
  const state = reactive({ enabled: readSetting(options.storage), pending: [] as PendingEntry[] });
  const waiting = new Map<string, Waiting>();
  const occupancy = new Set<string>();
  let epoch = 0;

  const isCurrent = (context: AgentEditorContext) => {
    const now = options.context();
    return !!now && now.locked && now.project === context.project && now.generation === context.generation;
  };

  function permitOver(token: Token, context: AgentEditorContext): ReviewPermit {
    return {
      guard: () =>
        token.valid &&
        options.document.doc === token.doc &&
        options.document.log === token.log &&
        token.log.revision === token.revision &&
        isCurrent(context),
      complete: (revision) => void (token.revision = revision),
      invalidate: () => void (token.valid = false),
    };
  }

  async function review(request: AgentRequest, signal: AbortSignal): Promise<ReviewAnswer> {
    if (!state.enabled) {
      const at = epoch;
      return {
        approved: true,
        permit: { guard: () => !state.enabled && epoch === at, complete: () => {}, invalidate: () => {} },
      };
    }
    const id = request.id;
    if (occupancy.has(id)) return { approved: false, result: refuse(REVIEW_TEXT.waiting) };
    if (occupancy.size >= REVIEW_LIMIT) return { approved: false, result: refuse(REVIEW_TEXT.full) };
    const doc = options.document.doc;
    const log = options.document.log;
    const revision = log.revision;
    const context = { ...request.context };
    const store = options.store();
    if (!doc || !store || !isCurrent(context) || signal.aborted)
      return { approved: false, result: refuse(REVIEW_TEXT.notCurrent) };
    occupancy.add(id);
    const at = epoch;
    try {
      const dry = await options.document.previewAgentTool(request.tool, request.args, request.author, store);
      if (isRefusal(dry)) return { approved: false, result: dry };
      if (isRefusal(dry.result)) return { approved: false, result: dry.result };
      const changed =
        signal.aborted ||
        epoch !== at ||
        !state.enabled ||
        options.document.doc !== doc ||
        options.document.log !== log ||
        log.revision !== revision ||
        !isCurrent(context);
      if (changed) return { approved: false, result: refuse(REVIEW_TEXT.changedWhileChecking) };
      const detail = proposalDetail(request.args);
      const entry: PendingEntry = {
        id,
        author: request.author,
        name: authorDisplayName(request.author),
        description: String((dry.result as { summary?: unknown }).summary ?? ''),
        ...(detail !== undefined ? { detail } : {}),
        scripts: newScripts(doc, dry.doc),
        slides: changedSlides(doc, dry.doc),
      };
      return await new Promise<ReviewAnswer>((resolve) => {
        let timer: ReturnType<typeof setTimeout> | undefined;
        const onAbort = () => settle({ approved: false, result: refuse(REVIEW_TEXT.aborted) });
        function settle(answer: ReviewAnswer) {
          if (!waiting.has(id)) return;
          if (timer !== undefined) clearTimeout(timer);
          signal.removeEventListener('abort', onAbort);
          waiting.delete(id);
          const index = state.pending.findIndex((p) => p.id === id);
          if (index >= 0) state.pending.splice(index, 1);
          resolve(answer);
        }
        waiting.set(id, { doc, log, revision, context, settle });
        state.pending.push(entry);
        timer = setTimeout(() => settle({ approved: false, result: refuse(REVIEW_TEXT.expired) }), REVIEW_TIMEOUT_MS);
        signal.addEventListener('abort', onAbort);
        if (signal.aborted) onAbort();
      });
    } catch (error) {
      return { approved: false, result: refuse(REVIEW_TEXT.checkFailed + errorMessage(error, 'unknown error')) };
    } finally {
      occupancy.delete(id);
    }
  }

  function accept(id: string) {
    const w = waiting.get(id);
    if (!w) return;
    const doc = options.document.doc;
    if (doc !== w.doc || options.document.log !== w.log || w.log.revision !== w.revision || !isCurrent(w.context)) {
      w.settle({ approved: false, result: refuse(REVIEW_TEXT.changedWhileWaiting) });
      return;
    }
    const token: Token = { doc: w.doc, log: w.log, revision: w.revision, valid: true };
    w.settle({ approved: true, permit: permitOver(token, w.context) });
  }

  function acceptAll() {
    const doc = options.document.doc;
    if (!doc) {
      rejectAll();
      return;
    }
    const log = options.document.log;
    const token: Token = { doc, log, revision: log.revision, valid: true };
    for (const w of [...waiting.values()]) w.settle({ approved: true, permit: permitOver(token, w.context) });
  }

  function reject(id: string, reason = '') {
    const w = waiting.get(id);
    if (!w) return;
    const cut = String(reason).trim().slice(0, REASON_LIMIT);
    w.settle({ approved: false, result: refuse(REVIEW_TEXT.rejected + (cut ? ` Reason: ${cut}` : '')) });
  }

  function rejectAll(message: string = REVIEW_TEXT.rejectAll) {
    epoch += 1;
    for (const w of [...waiting.values()]) w.settle({ approved: false, result: refuse(message) });
  }

  function setEnabled(flag: boolean) {
    state.enabled = flag;
    if (!flag) rejectAll(REVIEW_TEXT.turnedOff);
    try {
      options.storage?.setItem(REVIEW_KEY, flag ? 'true' : 'false');
    } catch {
      // The setting holds for this session.
    }
  }

  return {
    state,
    get enabled() {
      return state.enabled;
    },
    get pending() {
      return state.pending;
    },
    get occupancy() {
      return occupancy.size;
    },
    setEnabled,
    review,
    accept,
    acceptAll,
    reject,
    rejectAll,
    close: () => rejectAll(),
  };
}

export type AssistantReview = ReturnType<typeof createAssistantReview>;
