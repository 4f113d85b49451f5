// Countdowns for questions and quizzes with a time limit: start when shown, announce milestones, expire.
import type { CourseDocument } from '../doc';
import type { ProfileResolver } from '../profiles/profiles';

type Emit = (event: { type: string; [k: string]: unknown }) => void;
type Kind = 'question' | 'quiz';
type Status = 'running' | 'submitted' | 'expired';

const NOTICE_START = 1;
const NOTICE_HALF = 2;
const NOTICE_TEN = 4;
const TEN_SECONDS = 10_000;
const MAX_TICK_MS = 1000;
const TITLE_LIMIT = 80;

export interface AttemptTimerRow {
  kind: Kind;
  id: string;
  remainingMs: number;
  status: Status;
  notices: number;
  quizAttempt?: number;
}

export interface AttemptTimerHost {
  doc: CourseDocument;
  clock: { now(): number; setTimeout(fn: () => void, ms: number): unknown; clearTimeout(handle: unknown): void };
  resolver: ProfileResolver;
  emit: Emit;
  root(): HTMLElement | null;
  visibleQuestionIds(): string[];
  blocked(): boolean;
  locked(questionId: string): boolean;
  quizzes(): Record<string, { complete: boolean; attemptCount: number; presentedQuestionIds: string[] }>;
  quizzesOf(questionId: string): string[];
  expireQuestion(questionId: string): void;
  expireQuiz(quizId: string): void;
}

export interface AttemptTimerController {
  readonly hasAttemptLimits: boolean;
  sync(): void;
  settle(): void;
  refreshView(): void;
  snapshot(): AttemptTimerRow[];
  restore(rows: AttemptTimerRow[]): void;
  resetQuestions(ids: string[]): void;
  resetQuiz(id: string): void;
  suspend(): () => void;
  dispose(): void;
}

interface Entry {
  kind: Kind;
  id: string;
  limitMs: number;
  deadline: number;
  remainingMs: number;
  status: Status;
  notices: number;
  quizAttempt?: number;
}

const validLimit = (s: unknown): s is number => typeof s === 'number' && Number.isFinite(s) && s > 0;

/** Whether any question or quiz of the document carries a time limit. */
export function documentHasAttemptLimits(doc: CourseDocument): boolean {
  return (
    (doc.questions ?? []).some((q) => validLimit(q.timeLimitSeconds)) ||
    (Array.isArray(doc.quizzes) ? doc.quizzes : []).some((z: any) => validLimit(z?.timeLimitSeconds))
  );
}

/** Minutes, a colon and two-digit seconds, the seconds rounded up. */
export function formatRemaining(ms: number): string {
  const total = Math.max(0, Math.ceil(ms / 1000));
  return `${Math.floor(total / 60)}:${String(total % 60).padStart(2, '0')}`;
}

const plain = (t: any): string => (typeof t === 'string' ? t : typeof t?.plain === 'string' ? t.plain : '');

export function createAttemptTimerController(host: AttemptTimerHost): AttemptTimerController {
  const { doc, clock, resolver, emit } = host;
  const questions = new Map((doc.questions ?? []).map((q) => [q.id, q]));
  const quizDefs = new Map<string, any>(
    (Array.isArray(doc.quizzes) ? doc.quizzes : [])
      .filter((z: any) => typeof z?.id === 'string')
      .map((z: any) => [z.id, z]),
  );
  const hasLimits = documentHasAttemptLimits(doc);
  const entries = new Map<string, Entry>();
  const views = new Map<string, HTMLElement>();
  let container: HTMLElement | null = null;
  let live: HTMLElement | null = null;
  let pending: unknown = null;
  let holds = 0;
  let heldAt = 0;
  let disposed = false;
  let settling = false;

  const key = (kind: Kind, id: string) => `${kind}\u0000${id}`;
  const now = () => (holds > 0 ? heldAt : clock.now());
  const limitOf = (kind: Kind, id: string): number | null => {
    const s = kind === 'quiz' ? quizDefs.get(id)?.timeLimitSeconds : questions.get(id)?.timeLimitSeconds;
    return validLimit(s) ? s * 1000 : null;
  };
  const remaining = (e: Entry) => (e.status === 'running' ? Math.max(0, e.deadline - now()) : e.remainingMs);
  const freeze = (e: Entry, status: Status) => {
    e.remainingMs = status === 'expired' ? 0 : remaining(e);
    e.status = status;
  };
  const finished = (e: Entry) => {
    const quizzes = host.quizzes();
    if (e.kind === 'quiz') return quizzes[e.id]?.complete === true;
    if (host.locked(e.id)) return true;
    const owners = host.quizzesOf(e.id);
    return owners.length > 0 && owners.every((z) => quizzes[z]?.complete === true);
  };

  const start = (kind: Kind, id: string, quizAttempt?: number) => {
    const limitMs = limitOf(kind, id);
    if (limitMs === null) return;
    const existing = entries.get(key(kind, id));
    if (existing && (kind === 'question' || existing.quizAttempt === quizAttempt)) return;
    resolver.resolve('attempt.clock');
    const e: Entry = {
      kind,
      id,
      limitMs,
      deadline: now() + limitMs,
      remainingMs: limitMs,
      status: 'running',
      notices: 0,
    };
    if (kind === 'quiz') e.quizAttempt = quizAttempt ?? 0;
    entries.set(key(kind, id), e);
  };

  const startVisible = () => {
    const visible = new Set(host.visibleQuestionIds());
    const quizzes = host.quizzes();
    for (const [id, st] of Object.entries(quizzes)) {
      if (!st.complete && st.presentedQuestionIds.some((q) => visible.has(q))) start('quiz', id, st.attemptCount);
    }
    for (const qid of visible) {
      if (host.locked(qid)) continue;
      const owners = host.quizzesOf(qid);
      if (owners.length === 0 || owners.some((z) => quizzes[z]?.complete !== true)) start('question', qid);
    }
  };

  const labelOf = (e: Entry): string => {
    const base = String(resolver.resolve(e.kind === 'quiz' ? 'attempt.labels.quiz' : 'attempt.labels.question').value);
    const raw = e.kind === 'quiz' ? String(quizDefs.get(e.id)?.title ?? '') : plain(questions.get(e.id)?.prompt);
    const title = raw.replace(/\s+/g, ' ').trim();
    if (!title) return base;
    return `${base} — ${title.length > TITLE_LIMIT ? `${title.slice(0, TITLE_LIMIT)}…` : title}`;
  };

  const relevant = (e: Entry, visible: Set<string>) => {
    if (e.kind === 'question') return visible.has(e.id);
    return (host.quizzes()[e.id]?.presentedQuestionIds ?? []).some((q) => visible.has(q));
  };

  const ensureUi = (): boolean => {
    const root = host.root();
    if (!root) return false;
    if (container && container.isConnected) return true;
    const d = root.ownerDocument;
    container = d.createElement('div');
    container.setAttribute('data-ccf-attempt-timers', '');
    container.className = 'dm-attempt-timers';
    Object.assign(container.style, {
      display: 'flex',
      flexDirection: 'row',
      flexWrap: 'wrap',
      gap: '0.75rem',
      padding: '0.25rem 0.5rem',
      flexShrink: '0',
    });
    live = d.createElement('div');
    live.setAttribute('data-ccf-attempt-announcement', '');
    live.setAttribute('role', 'status');
    live.setAttribute('aria-live', 'polite');
    live.setAttribute('aria-atomic', 'true');
    Object.assign(live.style, {
      position: 'absolute',
      width: '1px',
      height: '1px',
      overflow: 'hidden',
      clip: 'rect(0 0 0 0)',
      whiteSpace: 'nowrap',
    });
    root.prepend(container);
    root.append(live);
    return true;
  };

  const render = (forView = false) => {
    if (disposed) return;
    if (entries.size === 0) {
      if (container) container.hidden = true;
      for (const v of views.values()) v.remove();
      views.clear();
      return;
    }
    if (!ensureUi()) return;
    const blocked = host.blocked();
    const messages: string[] = [];
    if (holds === 0 && !blocked) {
      for (const e of entries.values()) {
        if (e.status !== 'running') continue;
        const left = remaining(e);
        const texts: string[] = [];
        if (!(e.notices & NOTICE_START)) {
          e.notices |= NOTICE_START;
          texts.push(String(resolver.resolve('attempt.labels.started').value));
        }
        if (!(e.notices & NOTICE_HALF) && left <= e.limitMs / 2) {
          e.notices |= NOTICE_HALF;
          texts.push(String(resolver.resolve('attempt.labels.half').value));
        }
        if (!(e.notices & NOTICE_TEN) && left <= TEN_SECONDS) {
          e.notices |= NOTICE_TEN;
          if (e.limitMs > TEN_SECONDS) texts.push(String(resolver.resolve('attempt.labels.ten').value));
        }
        if (texts.length) messages.push(`${labelOf(e)}: ${texts.join('. ')} (${formatRemaining(left)})`);
      }
    }
    const visible = new Set(host.visibleQuestionIds());
    const d = container!.ownerDocument;
    const shown = new Set<string>();
    for (const [k, e] of entries) {
      if (!relevant(e, visible) || e.status === 'submitted' || (blocked && !forView)) continue;
      shown.add(k);
      let view = views.get(k);
      if (!view) {
        view = d.createElement('div');
        view.setAttribute('role', 'timer');
        view.setAttribute('aria-live', 'off');
        view.setAttribute('data-ccf-attempt-timer', e.kind);
        view.className = 'dm-attempt-timer';
        views.set(k, view);
        container!.append(view);
      }
      const label = labelOf(e);
      view.setAttribute('aria-label', label);
      view.textContent = `${label}: ${formatRemaining(remaining(e))}`;
    }
    for (const [k, v] of views) {
      if (shown.has(k)) continue;
      v.remove();
      views.delete(k);
    }
    container!.hidden = shown.size === 0;
    if (messages.length && live) live.textContent = messages.join('. ');
  };

  const cancelTick = () => {
    if (pending !== null) clock.clearTimeout(pending);
    pending = null;
  };

  const schedule = () => {
    cancelTick();
    if (disposed || holds > 0) return;
    const running = [...entries.values()].filter((e) => e.status === 'running');
    if (!running.length) return;
    let delay = MAX_TICK_MS;
    if (host.blocked()) delay = MAX_TICK_MS;
    else {
      for (const e of running) {
        const left = remaining(e);
        delay = Math.min(delay, left);
        // Wake at the milestones too, so they are announced when they happen.
        if (!(e.notices & NOTICE_HALF) && left > e.limitMs / 2) delay = Math.min(delay, left - e.limitMs / 2);
        if (!(e.notices & NOTICE_TEN) && left > TEN_SECONDS) delay = Math.min(delay, left - TEN_SECONDS);
      }
      delay = Math.max(1, Math.min(MAX_TICK_MS, Math.ceil(delay)));
    }
    pending = clock.setTimeout(() => {
      pending = null;
      api.settle();
    }, delay);
  };

  const api: AttemptTimerController = {
    hasAttemptLimits: hasLimits,
    sync() {
      if (!hasLimits || disposed) return;
      if (!host.blocked()) startVisible();
      api.settle();
    },
    settle() {
      if (!hasLimits || disposed || settling) return;
      settling = true;
      try {
        if (holds === 0 && !host.blocked()) {
          const order = [...entries.values()]
            .filter((e) => e.status === 'running')
            .sort((a, b) => a.deadline - b.deadline || (a.kind === b.kind ? 0 : a.kind === 'quiz' ? -1 : 1));
          for (const e of order) {
            if (disposed) return;
            if (e.status !== 'running') continue;
            if (finished(e)) {
              freeze(e, 'submitted');
              continue;
            }
            if (remaining(e) > 0) continue;
            freeze(e, 'expired');
            if (e.kind === 'quiz') host.expireQuiz(e.id);
            else host.expireQuestion(e.id);
            emit({ type: 'attemptTimedOut', kind: e.kind, id: e.id });
          }
        }
        render();
        schedule();
      } finally {
        settling = false;
      }
    },
    refreshView() {
      if (hasLimits) render(true);
    },
    snapshot() {
      return [...entries.values()].map((e) => {
        const status: Status = e.status === 'running' && finished(e) ? 'submitted' : e.status;
        const left = Math.max(0, Math.min(e.limitMs, Math.round(remaining(e))));
        const row: AttemptTimerRow = {
          kind: e.kind,
          id: e.id,
          remainingMs: status === 'expired' ? 0 : left,
          status,
          notices: e.notices,
        };
        if (e.kind === 'quiz') row.quizAttempt = e.quizAttempt ?? 0;
        return row;
      });
    },
    restore(rows) {
      entries.clear();
      for (const r of rows ?? []) {
        const limitMs = limitOf(r.kind, r.id);
        if (limitMs === null) continue;
        resolver.resolve('attempt.clock');
        const e: Entry = {
          kind: r.kind,
          id: r.id,
          limitMs,
          deadline: now() + r.remainingMs,
          remainingMs: r.remainingMs,
          status: r.status,
          notices: r.notices,
        };
        if (r.kind === 'quiz') e.quizAttempt = r.quizAttempt ?? 0;
        entries.set(key(r.kind, r.id), e);
      }
      cancelTick();
    },
    resetQuestions(ids) {
      for (const id of ids) entries.delete(key('question', id));
    },
    resetQuiz(id) {
      entries.delete(key('quiz', id));
    },
    suspend() {
      holds += 1;
      if (holds === 1) {
        heldAt = clock.now();
        cancelTick();
      }
      let released = false;
      return () => {
        if (released) return;
        released = true;
        holds -= 1;
        if (holds > 0) return;
        const shift = clock.now() - heldAt;
        for (const e of entries.values()) if (e.status === 'running') e.deadline += shift;
        api.settle();
      };
    },
    dispose() {
      if (disposed) return;
      for (const e of entries.values()) if (e.status === 'running') freeze(e, 'submitted');
      disposed = true;
      cancelTick();
      container?.remove();
      live?.remove();
      views.clear();
    },
  };
  return api;
}
