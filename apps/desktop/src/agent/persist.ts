// Every applied assistant change, and every undo or redo of one, is saved at once: to the
// project folder, or as a recovery checkpoint for a course that has no folder yet.
import type { OperationLog, OperationLogEntry } from '@dunmarrow/ops';

import { authorDisplayName, isAssistantAuthor } from './authors';
import { agentRefusal, type AgentRefusal } from './refusals';
import type { AgentEditorContext } from './types';

export type ChangeKind = 'change' | 'render' | 'undo' | 'redo';

export const KEPT_IN_MEMORY = 'Kept in memory for this session only';
export const EARLIER_EDITS_TAIL = ', and so were your earlier unsaved edits. Do not save can no longer discard them.';
export const UNSAVED_EDITS_CODE = 'unsaved-edits';
export const UNDO_NOT_CONFIRMED =
  'Your undo of the assistant change was applied in the editor, but saving it was not confirmed: ';
export const UNDO_WAIT_CHECKS = 400;
const UNDO_WAIT_STEP_MS = 25;

export function isUnsavedAssistantCourse(context: AgentEditorContext | null): boolean {
  return !!context?.unsaved && typeof context.project === 'string' && context.project.startsWith('unsaved:');
}

/**
 * True when saving now would also store edits of the person (or the command line) that were not
 * saved yet: after the common prefix of the log below its cursor and the entries of the last
 * save, any entry left on either side that is not an assistant's.
 */
export function storesPersonEdits(log: OperationLog, savedEntries: readonly OperationLogEntry[]): boolean {
  const below = log.entries.slice(0, log.cursor);
  let common = 0;
  while (common < below.length && common < savedEntries.length && below[common] === savedEntries[common]) common++;
  const others = (e: OperationLogEntry) => !isAssistantAuthor(e.author);
  return savedEntries.slice(common).some(others) || below.slice(common).some(others);
}

export function earlierEditsNotice(kind: ChangeKind, author: string): string {
  const name = authorDisplayName(author);
  const head =
    kind === 'change'
      ? `${name}'s change was saved`
      : kind === 'render'
        ? `The course was saved so ${name} could render a slide`
        : `Your ${kind} of ${name}'s change was saved`;
  return head + EARLIER_EDITS_TAIL;
}

export interface PersistDeps {
  documents: {
    readonly log: OperationLog;
    readonly savedEntries: readonly OperationLogEntry[];
    readonly persistent: boolean;
  };
  context(): AgentEditorContext | null;
  /** The editor's save step; resolves false when nothing was saved, throws its error. */
  save(): Promise<boolean>;
  scheduleCheckpoint(): void;
  status(text: string): void;
  /** The save also stored the person's earlier edits; the unsaved-work question says so. */
  earlierEditsSaved(): void;
}

/** Saved to a folder: a persistent folder project that is not an unsaved assistant course. */
export function savesToFolder(deps: Pick<PersistDeps, 'documents' | 'context'>): boolean {
  return deps.documents.persistent && !isUnsavedAssistantCourse(deps.context());
}

export async function persistAgentChange(deps: PersistDeps, kind: ChangeKind, author: string): Promise<void> {
  const folder = savesToFolder(deps);
  const alsoPersonEdits = folder && storesPersonEdits(deps.documents.log, deps.documents.savedEntries);
  if (isUnsavedAssistantCourse(deps.context())) {
    deps.scheduleCheckpoint();
  } else if (!(await deps.save())) {
    throw new Error(KEPT_IN_MEMORY);
  }
  if (alsoPersonEdits) {
    deps.earlierEditsSaved();
    deps.status(earlierEditsNotice(kind, author));
  }
}

/**
 * `prepare_render` never commits the person's own unsaved work for them: with only read access,
 * or while review is on, it refuses and the client renders from `render_snapshot` instead.
 */
export function prepareRenderRefusal(
  deps: Pick<PersistDeps, 'documents' | 'context'>,
  facts: { readOnly: boolean; reviewOn: boolean },
): AgentRefusal | null {
  if (!facts.readOnly && !facts.reviewOn) return null;
  if (!savesToFolder(deps) || !storesPersonEdits(deps.documents.log, deps.documents.savedEntries)) return null;
  return agentRefusal(
    'Pelmar did not save: the course has changes the person has not saved yet.',
    'render from render_snapshot instead, or ask the person to save first.',
    UNSAVED_EDITS_CODE,
  );
}

export interface UndoSaverDeps {
  /** A save, an assistant change or another saving step runs. */
  busy(): boolean;
  /** The save running now, to wait for; undefined when none. */
  runningSave(): Promise<unknown> | undefined;
  /** Dirty, and either a folder project or an unsaved assistant course. */
  shouldSave(): boolean;
  persist(direction: 'undo' | 'redo', author: string): Promise<void>;
  failed(message: string): void;
}

/**
 * Saves each undo or redo over an assistant batch, one at a time. It never saves into a running
 * save (which would refuse and leave the change marked unconfirmed though nothing failed): it
 * waits behind it and saves again only when the course is still dirty.
 */
export function createAgentUndoSaver(deps: UndoSaverDeps) {
  let chain: Promise<void> = Promise.resolve();
  const pause = () => new Promise<void>((r) => setTimeout(r, UNDO_WAIT_STEP_MS));

  async function settle() {
    for (let i = 0; i < UNDO_WAIT_CHECKS && deps.busy(); i++) {
      const running = deps.runningSave();
      if (running) await running.catch(() => undefined);
      else await pause();
    }
    for (let running = deps.runningSave(); running; running = deps.runningSave()) await running.catch(() => undefined);
  }

  function schedule(move: { author: string; direction: 'undo' | 'redo' }): Promise<void> {
    chain = chain.then(async () => {
      await settle();
      if (!deps.shouldSave()) return;
      try {
        await deps.persist(move.direction, move.author);
      } catch (error) {
        const message = error instanceof Error && error.message ? error.message : String(error);
        deps.failed(`${UNDO_NOT_CONFIRMED}${message}. Save before closing.`);
      }
    });
    return chain;
  }

  return { schedule, idle: () => chain };
}
