// Checks, serialises and runs every assistant request against the open course; each request gets
// exactly one answer, refusals included, and the handler itself never rejects.
import { courseToolKind, type JsonObject, type ProjectStore, type ToolRegistry } from '@dunmarrow/ops';

import { isRequestAuthor } from './authors';
import { BoundedSet } from './bounded-set';
import { objectEditConflict } from './object-conflict';
import {
  agentRefusal,
  errorMessage,
  handlerRefusal,
  INSPECT_TAIL,
  UNCONFIRMED_PREFIX,
  UNCONFIRMED_TAIL,
  type AgentRefusal,
} from './refusals';
import type { AgentEditorContext, AgentRequest, HandlerDocument, ReviewAnswer, ReviewPermit } from './types';

export const APP_REQUESTS = new Set(['render_snapshot', 'save_project', 'open_preview']);
export const PREPARE_RENDER = 'prepare_render';
export const DEFAULT_TIMEOUT_MS = 10_000;
export const BUSY_STEP_MS = 25;
const BOUNDED = 256;
const ID_LIMIT = 128;

export const isAppRequest = (tool: unknown): boolean => typeof tool === 'string' && APP_REQUESTS.has(tool);

export interface HandlerOptions {
  document: HandlerDocument;
  context(): AgentEditorContext | null;
  store(): ProjectStore | null;
  isBusy(): boolean;
  assertLease(generation: number): Promise<void>;
  editedObject(): string | null;
  review?: (request: AgentRequest, signal: AbortSignal) => Promise<ReviewAnswer>;
  appRequest?: (request: AgentRequest, signal: AbortSignal) => Promise<unknown>;
  /** A refusal that keeps `prepare_render` from saving the person's own unsaved edits. */
  prepareRenderRefusal?: (request: AgentRequest) => AgentRefusal | null;
  persist(request: AgentRequest): Promise<void>;
  reportPersistence(saved: boolean): void | Promise<void>;
  applying(flag: boolean): void | Promise<void>;
  persistenceError(message: string): void;
  timeoutMs?: number;
  tools?: ToolRegistry;
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

function validRequest(value: unknown): value is AgentRequest {
  if (value === null || typeof value !== 'object') return false;
  const r = value as Partial<AgentRequest>;
  const idOk = (v: unknown) => typeof v === 'string' && v.length >= 1 && v.length <= ID_LIMIT;
  const project = (r.context as { project?: unknown } | undefined)?.project;
  return idOk(r.id) && idOk(r.requestId) && isRequestAuthor(r.author) && typeof project === 'string' && project !== '';
}

/**
 * One key per executed request. Two processes may present the same name and count their ids
 * from the same start, so the process (when the host named it) is part of the key too.
 */
export function doneKey(request: AgentRequest): string {
  const key: unknown[] = [request.context.project, request.author, request.requestId];
  if (request.peer) key.push(request.peer.pid, request.peer.startTime);
  return JSON.stringify(key);
}

export function createAgentRequestHandler(options: HandlerOptions) {
  const tools = options.tools;
  const timeoutMs = options.timeoutMs ?? DEFAULT_TIMEOUT_MS;
  let queue: Promise<unknown> = Promise.resolve();
  let queued = 0;
  let closed = false;
  let paused = false;
  const pending = new Map<string, AbortController>();
  const cancelled = new BoundedSet<string>(BOUNDED);
  const doneKeys = new BoundedSet<string>(BOUNDED);

  const stopped = (signal: AbortSignal) => signal.aborted || closed || paused;

  function matches(request: AgentRequest, requestDoc: JsonObject | undefined): boolean {
    const current = options.context();
    return (
      options.document.doc === requestDoc &&
      !!current &&
      current.project === request.context.project &&
      current.generation === request.context.generation
    );
  }

  const kindOf = (tool: string) => (tools ? tools.get(tool)?.kind : courseToolKind(tool));

  async function handle(raw: unknown): Promise<unknown> {
    if (closed || paused) return handlerRefusal('R1');
    if (!validRequest(raw)) return handlerRefusal('R2');
    if (pending.has(raw.id)) return handlerRefusal('R3');
    let request: AgentRequest;
    try {
      request = structuredClone(raw);
    } catch {
      return handlerRefusal('R4');
    }
    const controller = new AbortController();
    if (cancelled.has(request.id)) controller.abort();
    pending.set(request.id, controller);
    const requestDoc = options.document.doc;
    try {
      let permit: ReviewPermit | undefined;
      if (kindOf(request.tool) === 'write' && options.review) {
        const context = options.context();
        if (
          stopped(controller.signal) ||
          !options.document.doc ||
          !options.store() ||
          !matches(request, requestDoc) ||
          !context?.locked
        )
          return handlerRefusal('R15');
        const answer = await options.review(request, controller.signal);
        if (!answer.approved) return answer.result;
        permit = answer.permit;
      }
      const deadline = Date.now() + timeoutMs;
      return await enqueue(() => job(request, controller.signal, requestDoc, deadline, permit));
    } catch (error) {
      return agentRefusal(errorMessage(error, 'The editor request failed.'), INSPECT_TAIL);
    } finally {
      pending.delete(request.id);
    }
  }

  function enqueue<T>(run: () => Promise<T>): Promise<T> {
    queued += 1;
    const next = queue.then(run, run);
    queue = next.then(
      () => void (queued -= 1),
      () => void (queued -= 1),
    );
    return next;
  }

  async function job(
    request: AgentRequest,
    signal: AbortSignal,
    requestDoc: JsonObject | undefined,
    deadline: number,
    permit: ReviewPermit | undefined,
  ): Promise<unknown> {
    const key = doneKey(request);
    if (doneKeys.has(key)) return handlerRefusal('R5');
    if (stopped(signal)) return handlerRefusal('R6');
    if (!requestDoc || !options.store() || !matches(request, requestDoc)) return handlerRefusal('R7');
    if (isAppRequest(request.tool)) {
      if (!options.appRequest) return handlerRefusal('R8');
      doneKeys.add(key);
      return options.appRequest(request, signal);
    }
    const prepare = request.tool === PREPARE_RENDER;
    const kind = kindOf(request.tool);
    if (!prepare && !kind) return handlerRefusal('R9');
    const write = prepare || kind === 'write';

    let examined: string | null = null;
    const conflict = async (): Promise<AgentRefusal | null> => {
      if (prepare || !write) return null;
      const edited = options.editedObject();
      if (!edited || edited === examined || !options.document.doc) return null;
      examined = edited;
      return objectEditConflict(options.document, edited, request, options.store() ?? undefined);
    };
    if (write) {
      const first = await conflict();
      if (first) return first;
      while (options.isBusy()) {
        if (stopped(signal)) return handlerRefusal('R6');
        if (Date.now() >= deadline) return handlerRefusal('R10');
        await wait(BUSY_STEP_MS);
        const again = await conflict();
        if (again) return again;
      }
      if (Date.now() >= deadline) return handlerRefusal('R11');
      if (!options.context()?.locked) return handlerRefusal('R12');
    }

    try {
      if (write) {
        await options.applying(true);
        await options.assertLease(request.context.generation);
      }
      if (stopped(signal) || !matches(request, requestDoc) || (write && options.isBusy())) return handlerRefusal('R13');
      if (permit && !permit.guard()) return handlerRefusal('R14');
      if (prepare) {
        const refused = options.prepareRenderRefusal?.(request);
        if (refused) return refused;
      }
      const log = options.document.log;
      const before = log.revision;
      const result = prepare
        ? { ok: true as const, data: { ready: true }, summary: 'Saved the editor snapshot for rendering.' }
        : await options.document.runAgentTool(request.tool, request.args, request.author, options.store() ?? undefined);
      doneKeys.add(key);
      // Taken before saving: a change of the person's during the save must not pass as this one's.
      const after = options.document.log.revision;
      const ok = (result as { ok?: unknown }).ok === true;
      if (write && ok && (prepare || after !== before)) {
        try {
          await options.assertLease(request.context.generation);
          await options.persist(request);
          await options.reportPersistence(true);
        } catch (error) {
          permit?.invalidate();
          const message = UNCONFIRMED_PREFIX + errorMessage(error, 'unknown error');
          options.persistenceError(message);
          await Promise.resolve(options.reportPersistence(false)).catch(() => undefined);
          return agentRefusal(message, UNCONFIRMED_TAIL);
        }
      }
      if (ok) permit?.complete(after);
      return result;
    } catch (error) {
      permit?.invalidate();
      return agentRefusal(errorMessage(error, 'The editor request failed.'), INSPECT_TAIL);
    } finally {
      if (write) await Promise.resolve(options.applying(false)).catch(() => undefined);
    }
  }

  function cancel(id: string): void {
    if (typeof id !== 'string') return;
    cancelled.add(id);
    pending.get(id)?.abort();
  }

  async function drain(): Promise<void> {
    while (queued > 0) await queue;
  }

  function abortAll() {
    for (const controller of pending.values()) controller.abort();
  }

  function pause(flag: boolean): Promise<void> {
    paused = flag;
    if (!flag) return Promise.resolve();
    abortAll();
    return drain();
  }

  function close(): Promise<void> {
    closed = true;
    abortAll();
    return drain();
  }

  return {
    handle,
    cancel,
    pause,
    close,
    drain,
    get paused() {
      return paused;
    },
    get closed() {
      return closed;
    },
    /** For checks of the bounds: sizes of the pending map and the two bounded sets. */
    get sizes() {
      return { pending: pending.size, cancelled: cancelled.size, done: doneKeys.size };
    },
  };
}

export type AgentRequestHandler = ReturnType<typeof createAgentRequestHandler>;
