// The unsaved-work question before the open course is left: permissions hold only for the
// snapshot they were granted for.
export type LeaveReason = 'close' | 'open' | 'import' | 'close-project';

export interface LeaveSnapshot {
  document: unknown;
  log: unknown;
  revision: number;
  cursor: number;
  dirty: boolean;
  persistent: boolean;
}

export interface LeavePermission {
  readonly snapshot: LeaveSnapshot;
  readonly reason: LeaveReason;
  readonly discard: boolean;
  readonly epoch: number;
}

export type LeaveAnswer = 'save' | 'discard' | 'cancel';

export interface LeaveGuardHooks {
  snapshot(): LeaveSnapshot;
  /** Shows the question and resolves with the author's answer. */
  ask(reason: LeaveReason, snapshot: LeaveSnapshot): Promise<LeaveAnswer>;
  save(): Promise<boolean>;
  /** Shows why the answer was not taken; the question is then asked again. */
  refused?(message: string): void;
}

export const CHANGED_DURING_QUESTION = 'The course changed while this question was open. Review the current changes, then choose again.';
export const CHANGED_DURING_SAVE = 'The open project changed during Save. It was kept open; review it before leaving.';
export const STILL_IN_MEMORY = 'This project is still kept in memory. Save to a folder or cancel.';
export const NEW_CHANGES_DURING_SAVE = 'New changes arrived during Save, or Save was not confirmed. Save again or cancel.';

export function sameSnapshot(a: LeaveSnapshot, b: LeaveSnapshot): boolean {
  return (
    a.document === b.document && a.log === b.log && a.revision === b.revision && a.cursor === b.cursor &&
    a.dirty === b.dirty && a.persistent === b.persistent
  );
}

export function createLeaveGuard(hooks: LeaveGuardHooks) {
  let epoch = 0;
  let asking = false;

  const grant = (snapshot: LeaveSnapshot, reason: LeaveReason, discard: boolean): LeavePermission => ({ snapshot, reason, discard, epoch });

  async function request(reason: LeaveReason): Promise<LeavePermission | undefined> {
    if (asking) return undefined;
    let snapshot = hooks.snapshot();
    if (!snapshot.dirty) return grant(snapshot, reason, false);
    asking = true;
    try {
      for (;;) {
        const answer = await hooks.ask(reason, snapshot);
        if (answer === 'cancel') {
          epoch += 1;
          return undefined;
        }
        const now = hooks.snapshot();
        if (!sameSnapshot(now, snapshot)) {
          // The answer was given for a course that no longer looks like this one.
          snapshot = now;
          hooks.refused?.(CHANGED_DURING_QUESTION);
          if (!now.dirty) return grant(now, reason, false);
          continue;
        }
        if (answer === 'discard') return grant(snapshot, reason, true);
        if (!(await hooks.save())) continue;
        const after = hooks.snapshot();
        if (after.document !== snapshot.document || after.log !== snapshot.log) {
          snapshot = after;
          hooks.refused?.(CHANGED_DURING_SAVE);
        } else if (!after.persistent) {
          snapshot = after;
          hooks.refused?.(STILL_IN_MEMORY);
        } else if (after.dirty) {
          snapshot = after;
          hooks.refused?.(NEW_CHANGES_DURING_SAVE);
        } else {
          return grant(after, reason, false);
        }
      }
    } finally {
      asking = false;
    }
  }

  function commit(reason: LeaveReason, permission: LeavePermission | undefined): boolean {
    if (!permission || permission.epoch !== epoch || permission.reason !== reason) return false;
    if (!sameSnapshot(permission.snapshot, hooks.snapshot())) return false;
    epoch += 1;
    return true;
  }

  return {
    request,
    commit,
    cancel() {
      epoch += 1;
    },
    get asking() {
      return asking;
    },
  };
}
