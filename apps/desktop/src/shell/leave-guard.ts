// The unsaved-work question before the open course is left: permissions hold only for the
// snapshot and reason they were granted for, and each one is used at most once.
export type LeaveReason = 'close' | 'open' | 'import' | 'close-project';

export interface LeaveSnapshot {
  document: unknown;
  log: unknown;
  revision: number;
  cursor: number;
  dirty: boolean;
  persistent: boolean;
  /** An assistant change whose save was not confirmed. */
  unconfirmed?: boolean;
  /** A recovery copy of this course exists. */
  recovery?: boolean;
  /** Display names of assistants whose changes were saved for them. */
  agentNames?: readonly string[];
  earlierEditsSaved?: boolean;
  canDiscard?: boolean;
  /** Batches in the history; a course without a folder that has any always asks. */
  history?: number;
}

export interface LeavePermission {
  readonly snapshot: LeaveSnapshot;
  readonly reason: LeaveReason;
  readonly discard: boolean;
  readonly epoch: number;
}

export type LeaveAnswer = 'save' | 'discard' | 'discard-unconfirmed' | 'cancel';

/** What the unsaved-work dialog shows. */
export interface LeaveDialogState {
  open: boolean;
  busy: boolean;
  reason: LeaveReason;
  error: string;
  persistent: boolean;
  recovery: boolean;
  canDiscard: boolean;
  agentNames: readonly string[];
  earlierEditsSaved: boolean;
  /** An assistant change's save is unconfirmed and saving failed again here: it may be discarded. */
  discardUnconfirmed: boolean;
}

/** The editor's save as the question runs it: cancelled when neither saved nor failed. */
export interface LeaveSaveOutcome {
  saved: boolean;
  error?: string;
}

export interface LeaveGuardHooks {
  snapshot(): LeaveSnapshot;
  save(): Promise<LeaveSaveOutcome>;
  /** Drops the recovery copy when the author chose not to save. */
  discardRecovery?(): Promise<void>;
  /** The author chose to discard an assistant change whose save could not be confirmed. */
  discardUnconfirmed?(): Promise<void>;
  onState?(state: LeaveDialogState): void;
}

export const CHANGED_DURING_QUESTION =
  'The course changed while this question was open. Review the current changes, then choose again.';
export const CHANGED_DURING_SAVE = 'The open project changed during Save. It was kept open; review it before leaving.';
export const STILL_IN_MEMORY = 'This project is still kept in memory. Save to a folder or cancel.';
export const NEW_CHANGES_DURING_SAVE =
  'New changes arrived during Save, or Save was not confirmed. Save again or cancel.';
export const DISCARD_NOT_SAFE =
  'An earlier Save was not confirmed. Save successfully or cancel; its recovery data cannot be discarded safely.';
export const CHANGED_BEFORE_LEAVING =
  'The course changed before leaving. It was kept open; save or review the new changes.';

/** "A", "A and B", "A, B and C". */
export function joinNames(names: readonly string[]): string {
  if (names.length <= 1) return names[0] ?? '';
  return `${names.slice(0, -1).join(', ')} and ${names[names.length - 1]}`;
}

export function sameSnapshot(a: LeaveSnapshot, b: LeaveSnapshot): boolean {
  const names = (s: LeaveSnapshot) => (s.agentNames ?? []).join('\u0000');
  return (
    a.document === b.document &&
    a.log === b.log &&
    a.revision === b.revision &&
    a.cursor === b.cursor &&
    a.dirty === b.dirty &&
    a.persistent === b.persistent &&
    !!a.unconfirmed === !!b.unconfirmed &&
    !!a.recovery === !!b.recovery &&
    names(a) === names(b) &&
    !!a.earlierEditsSaved === !!b.earlierEditsSaved &&
    (a.canDiscard ?? true) === (b.canDiscard ?? true) &&
    (a.history ?? 0) === (b.history ?? 0)
  );
}

function needsQuestion(s: LeaveSnapshot): boolean {
  return s.dirty || !!s.unconfirmed || (!s.persistent && (s.history ?? 0) > 0);
}

const closedState = (reason: LeaveReason): LeaveDialogState => ({
  open: false,
  busy: false,
  reason,
  error: '',
  persistent: true,
  recovery: false,
  canDiscard: true,
  agentNames: [],
  earlierEditsSaved: false,
  discardUnconfirmed: false,
});

export function createLeaveGuard(hooks: LeaveGuardHooks) {
  let epoch = 0;
  let last: LeavePermission | undefined;
  let dialog = closedState('open');
  let asked: LeaveSnapshot | undefined;
  let answer: ((permission: LeavePermission | undefined) => void) | undefined;

  const show = (next: Partial<LeaveDialogState>) => {
    dialog = { ...dialog, ...next };
    hooks.onState?.({ ...dialog });
  };
  const fromSnapshot = (s: LeaveSnapshot): Partial<LeaveDialogState> => ({
    persistent: s.persistent,
    recovery: !!s.recovery,
    canDiscard: (s.canDiscard ?? true) && !s.unconfirmed,
    agentNames: [...(s.agentNames ?? [])],
    earlierEditsSaved: !!s.earlierEditsSaved,
  });

  function grant(snapshot: LeaveSnapshot, reason: LeaveReason, discard: boolean): LeavePermission {
    epoch += 1;
    last = { snapshot, reason, discard, epoch };
    return last;
  }

  function finish(permission: LeavePermission | undefined) {
    const resolve = answer;
    answer = undefined;
    asked = undefined;
    show({ ...closedState(dialog.reason) });
    resolve?.(permission);
  }

  function request(reason: LeaveReason): Promise<LeavePermission | undefined> {
    if (dialog.open) return Promise.resolve(undefined);
    const snapshot = hooks.snapshot();
    if (!needsQuestion(snapshot)) return Promise.resolve(grant(snapshot, reason, false));
    if (last && last.epoch === epoch && last.reason === reason && sameSnapshot(last.snapshot, snapshot)) {
      return Promise.resolve(last);
    }
    asked = snapshot;
    return new Promise((resolve) => {
      answer = resolve;
      show({ ...closedState(reason), ...fromSnapshot(snapshot), open: true });
    });
  }

  /** The author's answer in the dialog. */
  async function choose(choice: LeaveAnswer): Promise<void> {
    if (!dialog.open || !asked) return;
    if (choice === 'cancel') {
      if (dialog.busy) return;
      epoch += 1;
      last = undefined;
      finish(undefined);
      return;
    }
    if (dialog.busy) return;
    const now = hooks.snapshot();
    if (!sameSnapshot(now, asked)) {
      // The answer was given for a course that no longer looks like this one.
      asked = now;
      show({ ...fromSnapshot(now), error: CHANGED_DURING_QUESTION });
      return;
    }
    const reason = dialog.reason;
    if (choice === 'discard-unconfirmed') {
      if (!dialog.discardUnconfirmed || !hooks.discardUnconfirmed) return;
      show({ busy: true, error: '' });
      try {
        await hooks.discardUnconfirmed();
      } catch (error) {
        show({ busy: false, error: error instanceof Error ? error.message : String(error) });
        return;
      }
      if (!dialog.open) return;
      finish(grant(hooks.snapshot(), reason, true));
      return;
    }
    if (choice === 'discard') {
      if (!dialog.canDiscard) {
        show({ error: DISCARD_NOT_SAFE });
        return;
      }
      finish(grant(now, reason, true));
      return;
    }
    const before = now;
    show({ busy: true, error: '' });
    let outcome: LeaveSaveOutcome;
    try {
      outcome = await hooks.save();
    } catch (error) {
      outcome = { saved: false, error: error instanceof Error ? error.message : String(error) };
    }
    if (!dialog.open) return;
    const after = hooks.snapshot();
    if (!outcome.saved) {
      asked = after;
      // A save that keeps failing must not trap the author with a change nobody can confirm.
      const offer = !!after.unconfirmed && outcome.error !== undefined && !!hooks.discardUnconfirmed;
      show({ busy: false, ...fromSnapshot(after), error: outcome.error ?? '', discardUnconfirmed: offer });
      return;
    }
    let problem: string | undefined;
    if (after.document !== before.document || after.log !== before.log) problem = CHANGED_DURING_SAVE;
    else if (!after.persistent) problem = STILL_IN_MEMORY;
    else if (after.revision !== before.revision || after.cursor !== before.cursor || after.dirty || after.unconfirmed) {
      problem = NEW_CHANGES_DURING_SAVE;
    }
    if (problem) {
      asked = after;
      show({ busy: false, ...fromSnapshot(after), error: problem });
      return;
    }
    finish(grant(after, reason, false));
  }

  /** True when the course may be left now; a stale permission asks again. */
  async function commit(reason: LeaveReason, permission: LeavePermission | undefined): Promise<boolean> {
    if (!permission) return false;
    if (
      permission.epoch !== epoch ||
      permission.reason !== reason ||
      !sameSnapshot(permission.snapshot, hooks.snapshot())
    ) {
      const again = await request(reason);
      if (!again || again === permission) return false;
      return commit(reason, again);
    }
    if (permission.discard && hooks.discardRecovery) {
      await hooks.discardRecovery();
      const now = hooks.snapshot();
      if (!sameSnapshot({ ...permission.snapshot, recovery: now.recovery }, now))
        throw new Error(CHANGED_BEFORE_LEAVING);
    }
    epoch += 1;
    last = undefined;
    return true;
  }

  return {
    request,
    choose,
    commit,
    clear() {
      epoch += 1;
      last = undefined;
    },
    cancel() {
      epoch += 1;
      last = undefined;
      if (dialog.open) finish(undefined);
    },
    state: (): LeaveDialogState => ({ ...dialog }),
    get asking() {
      return dialog.open;
    },
  };
}

export type LeaveGuard = ReturnType<typeof createLeaveGuard>;
