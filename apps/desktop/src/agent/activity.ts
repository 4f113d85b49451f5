// Runs of assistant changes: which entries belong together, the slides they touched, the marks on
// those slides, and undoing a whole run or the assistant's last change.
import type { DocumentOperation, JsonObject, OperationLog, OperationLogEntry } from '@dunmarrow/ops';
import { shallowReactive } from 'vue';

import { authorDisplayName, isAssistantAuthor, shownName } from './authors';

export const RUN_GAP_MS = 8_000;

export type RunPhase = 'working' | 'idle' | 'undone';

export interface AgentActivityRun {
  id: number;
  author: string;
  entries: OperationLogEntry[];
  slideIds: string[];
  latestLabel: string;
  phase: RunPhase;
  undoneCount: number;
}

/** The slides one entry touched. */
export function entrySlides(entry: OperationLogEntry): string[] {
  const out: string[] = [];
  const add = (id: unknown) => {
    if (typeof id === 'string' && id && !out.includes(id)) out.push(id);
  };
  for (const op of entry.ops as DocumentOperation[]) {
    const t = op.target;
    if (t.type === 'slide') add(t.id);
    else if (t.slideId) add(t.slideId);
    if (t.type === 'document' && op.prop.length === 1 && op.prop[0] === 'slides') {
      if (op.kind === 'insert') add((op.value as { id?: unknown } | null)?.id);
      if (op.kind === 'remove') add((op.value as { id?: unknown } | null)?.id);
    }
  }
  return out;
}

function labelWithoutAuthor(label: string, author: string | undefined): string {
  const name = authorDisplayName(author);
  for (const head of [`${name}: `, `${author ?? ''}: `])
    if (head.length > 2 && label.startsWith(head)) return label.slice(head.length);
  return label;
}

const entryTime = (entry: OperationLogEntry, fallback: number) => {
  const t = Date.parse(entry.t);
  return Number.isFinite(t) ? t : fallback;
};

export function createActivityTracker(options: { currentSlide(): string | undefined; now?: () => number }) {
  const now = options.now ?? (() => Date.now());
  // Shallow: the run holds the log's own entry objects, compared by identity, and every change
  // below replaces the run or the marks as a whole.
  const state = shallowReactive({
    run: null as AgentActivityRun | null,
    marks: {} as Record<string, string>,
    reason: undefined as string | undefined,
  });
  const seen = new WeakSet<OperationLogEntry>();
  let nextId = 1;
  let lastAt = 0;
  let idleTimer: ReturnType<typeof setTimeout> | undefined;

  function armIdle() {
    if (idleTimer !== undefined) clearTimeout(idleTimer);
    idleTimer = setTimeout(() => {
      idleTimer = undefined;
      if (state.run?.phase === 'working') state.run = { ...state.run, phase: 'idle' };
    }, RUN_GAP_MS);
  }

  function append(entry: OperationLogEntry) {
    const author = entry.author;
    if (!isAssistantAuthor(author)) return;
    const at = entryTime(entry, now());
    const run = state.run;
    const slides = entrySlides(entry);
    if (!run || run.phase !== 'working' || run.author !== author || at - lastAt > RUN_GAP_MS) {
      state.run = {
        id: nextId++,
        author: author!,
        entries: [entry],
        slideIds: [...slides],
        latestLabel: labelWithoutAuthor(entry.label, author),
        phase: 'working',
        undoneCount: 0,
      };
      state.marks = {};
      state.reason = undefined;
    } else {
      state.run = {
        ...run,
        entries: [...run.entries, entry],
        slideIds: [...run.slideIds, ...slides.filter((s) => !run.slideIds.includes(s))],
        latestLabel: labelWithoutAuthor(entry.label, author),
      };
    }
    lastAt = at;
    const here = options.currentSlide();
    const mark = `Changed by ${shownName(author)}`;
    const marks = { ...state.marks };
    for (const s of slides) if (s !== here) marks[s] = mark;
    state.marks = marks;
    armIdle();
  }

  /** After each applied batch or history move: the entries not seen yet, oldest first. */
  function observe(log: OperationLog) {
    const fresh: OperationLogEntry[] = [];
    for (let i = log.entries.length - 1; i >= 0; i--) {
      const e = log.entries[i]!;
      if (seen.has(e)) break;
      seen.add(e);
      fresh.push(e);
    }
    for (const e of fresh.reverse()) append(e);
  }

  /** Another log was opened: what it holds is not new activity. */
  function reset(log: OperationLog) {
    for (const e of log.entries) seen.add(e);
    clear();
  }

  function clear() {
    if (idleTimer !== undefined) clearTimeout(idleTimer);
    idleTimer = undefined;
    state.run = null;
    state.marks = {};
    state.reason = undefined;
  }

  function visit(slideId: string | undefined) {
    if (!slideId || !(slideId in state.marks)) return;
    const marks = { ...state.marks };
    delete marks[slideId];
    state.marks = marks;
  }

  function markUndone(n: number) {
    if (!state.run) return;
    state.run = { ...state.run, phase: 'undone', undoneCount: n };
    state.marks = {};
  }

  return { state, observe, reset, clear, visit, markUndone };
}

export type ActivityTracker = ReturnType<typeof createActivityTracker>;

export interface UndoFacts {
  /** A change applies or a save runs. */
  busySaving: boolean;
  readOnly: boolean;
}

export const WAIT_FOR_SAVE = 'Wait for the current change to finish saving.';
export const READ_ONLY = 'This project is read-only.';

const otherName = (author: string | undefined) => (author === 'cli' ? 'The command line' : authorDisplayName(author));

/** Why "Undo all" is off for this run, first match wins; undefined when it may run. */
export function agentRunUndoRefusal(
  run: AgentActivityRun | null,
  log: OperationLog,
  facts: UndoFacts & { previousError?: string | undefined },
): string | undefined {
  if (facts.previousError) return facts.previousError;
  if (facts.busySaving) return WAIT_FOR_SAVE;
  if (facts.readOnly) return READ_ONLY;
  if (!run || run.entries.length === 0) return 'There is no assistant run to undo.';
  if (run.phase === 'undone') return 'This run is already undone.';
  const indices = run.entries.map((e) => log.entries.indexOf(e));
  if (indices.some((i) => i < 0))
    return 'Some of these changes are no longer in Edit history, so they cannot be undone together. Use Show changes to review them.';
  const below = indices.filter((i) => i < log.cursor);
  if (below.length === 0) return 'These changes are already undone.';
  const members = new Set(run.entries);
  const name = shownName(run.author);
  for (let i = Math.min(...below); i < log.cursor; i++) {
    const e = log.entries[i]!;
    if (members.has(e)) continue;
    if (!isAssistantAuthor(e.author) && e.author !== 'cli')
      return `You made changes after ${name} started, so Undo all is off: it would remove your changes too. Use Show changes to undo step by step in Edit history.`;
    return `${otherName(e.author)} made changes after ${name} started, so Undo all is off. Use Show changes to undo step by step in Edit history.`;
  }
  return undefined;
}

/** Undoes the run's entries below the cursor, top first; stops at the first that will not go. */
export function undoAgentRun(
  run: AgentActivityRun,
  log: OperationLog,
  undoEntry: (entry: OperationLogEntry) => boolean,
): { undone: number; reason?: string } {
  const members = new Set(run.entries);
  const total = run.entries.filter((e) => {
    const i = log.entries.indexOf(e);
    return i >= 0 && i < log.cursor;
  }).length;
  let done = 0;
  while (done < total) {
    const top = log.entries[log.cursor - 1];
    if (!top || !members.has(top) || !undoEntry(top)) {
      return {
        undone: done,
        reason: `Stopped after undoing ${done} of ${total} changes. Use Show changes to see what is left.`,
      };
    }
    done += 1;
  }
  return { undone: done };
}

/** The newest batch by an assistant below the cursor. */
export function latestAssistantEntry(log: OperationLog): OperationLogEntry | undefined {
  for (let i = log.cursor - 1; i >= 0; i--) if (isAssistantAuthor(log.entries[i]!.author)) return log.entries[i];
  return undefined;
}

export function undoAgentLabel(entry: OperationLogEntry | undefined): string {
  return `Undo ${entry ? shownName(entry.author) : 'assistant'}'s last change`;
}

/** Why `undo-agent` is off; undefined when it may run. */
export function agentUndoRefusal(
  entry: OperationLogEntry | undefined,
  log: OperationLog,
  facts: UndoFacts,
): string | undefined {
  if (facts.busySaving) return WAIT_FOR_SAVE;
  if (facts.readOnly) return READ_ONLY;
  if (!entry) return 'No active assistant change is available.';
  const index = log.entries.indexOf(entry);
  if (index < 0) return 'This change is no longer in the current history.';
  if (index >= log.cursor) return 'This change is already undone.';
  if (index !== log.cursor - 1) {
    const top = log.entries[log.cursor - 1];
    return `A later change by ${authorDisplayName(top?.author)} sits on top; undo that first.`;
  }
  return undefined;
}

export type ChangedPlace =
  | { slideId: string; layerId?: string; objectId?: string; stateName?: string; tab?: string }
  | { tab: 'variables' | 'course' };

export const ITEM_GONE = 'The changed item is no longer present. Its record remains in Edit history.';

const list = (v: unknown): JsonObject[] =>
  Array.isArray(v) ? (v as JsonObject[]).filter((x) => x && typeof x === 'object') : [];

/** Where the first changed id that still exists lives, for the edit history's reveal. */
export function locateChangedItem(doc: JsonObject, ids: readonly string[]): ChangedPlace | { message: string } {
  const slides = list(doc.slides);
  const findObject = (id: string): ChangedPlace | undefined => {
    for (const slide of slides) {
      const sid = String(slide.id);
      const search = (objects: JsonObject[], layerId?: string): ChangedPlace | undefined => {
        for (const o of objects) {
          const where = layerId ? { slideId: sid, layerId } : { slideId: sid };
          if (o.id === id) return { ...where, objectId: id, tab: 'properties' };
          const state = list(o.states).find((s) => s.id === id);
          if (state) return { ...where, objectId: String(o.id), stateName: String(state.name ?? ''), tab: 'states' };
          const inner = search(list(o.children), layerId);
          if (inner) return inner;
        }
        return undefined;
      };
      const found = search(list(slide.objects));
      if (found) return found;
      for (const layer of list(slide.layers)) {
        const inLayer = search(list(layer.objects), String(layer.id));
        if (inLayer) return inLayer;
      }
    }
    return undefined;
  };
  for (const id of ids) {
    const place = findObject(id);
    if (place) return place;
  }
  for (const id of ids) {
    for (const slide of slides) {
      const sid = String(slide.id);
      if (slide.id === id || (slide.question as JsonObject | undefined)?.id === id) return { slideId: sid };
      const layer = list(slide.layers).find((l) => l.id === id);
      if (layer) return { slideId: sid, layerId: id };
      const inTriggers = (triggers: unknown, layerId?: string): ChangedPlace | undefined =>
        list(triggers).some((t) => t.id === id)
          ? { slideId: sid, ...(layerId ? { layerId } : {}), tab: 'triggers' }
          : undefined;
      const trig = inTriggers(slide.triggers);
      if (trig) return trig;
      for (const l of list(slide.layers)) {
        const t = inTriggers(l.triggers, String(l.id));
        if (t) return t;
      }
    }
    if (list(doc.variables).some((v) => v.id === id || v.name === id)) return { tab: 'variables' };
    if (doc.id === id || list(doc.sections).some((s) => s.id === id) || list(doc.assets).some((a) => a.id === id))
      return { tab: 'course' };
  }
  return { message: ITEM_GONE };
}
