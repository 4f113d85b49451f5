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
}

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
    const snapshot = hooks.snapshot();
    if (!snapshot.dirty) return grant(snapshot, reason, false);
    asking = true;
    try {
      for (;;) {
        const answer = await hooks.ask(reason, snapshot);
        if (answer === 'cancel') {
          epoch += 1;
          return undefined;
        }
        if (answer === 'discard') return grant(snapshot, reason, true);
        if (await hooks.save()) {
          const after = hooks.snapshot();
          if (!after.dirty) return grant(after, reason, false);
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
