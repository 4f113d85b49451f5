// The Player properties dialog's working copy: builders run on it, and their operations wait to be applied as one batch.
import { applyOperation, deepCopy, type DocumentOperation, type EditPlan, type JsonObject } from '@dunmarrow/ops';

export const STALE_SENTENCE =
  'The course changed while Player properties was open. Discard and reopen to edit the current course.';
export const NOT_APPLIED = 'That player change could not be applied.';
export const MIXED_LABEL = 'Updated player properties';

export interface CourseIdentity {
  doc: JsonObject | undefined;
  revision: number;
}

export class PlayerStaging {
  working: JsonObject;
  readonly ops: DocumentOperation[] = [];
  readonly labels: string[] = [];
  error = '';
  private readonly opened: CourseIdentity;

  constructor(
    course: JsonObject,
    revision: number,
    private readonly now: () => CourseIdentity,
  ) {
    this.working = deepCopy(course);
    this.opened = { doc: course, revision };
  }

  get stale(): boolean {
    const now = this.now();
    return now.doc !== this.opened.doc || now.revision !== this.opened.revision;
  }

  /** Runs one builder on the working copy; false (with the error set) when it refuses or the course moved on. */
  stage(build: (doc: JsonObject) => EditPlan): boolean {
    if (this.stale) {
      this.error = STALE_SENTENCE;
      return false;
    }
    let plan: EditPlan;
    let next: JsonObject;
    try {
      plan = build(this.working);
      next = deepCopy(this.working);
      for (const op of plan.ops) applyOperation(next, op);
    } catch (error) {
      this.error = error instanceof Error && error.message ? error.message : NOT_APPLIED;
      return false;
    }
    // The latest staging decides: a good one clears an earlier refusal.
    this.error = '';
    if (plan.ops.length === 0) return true;
    this.working = next;
    this.ops.push(...plan.ops);
    this.labels.push(plan.label);
    return true;
  }

  /** A local refusal (a field's own check) counts as a failed staging. */
  refuse(message: string): false {
    this.error = message;
    return false;
  }

  get count(): number {
    return this.labels.length;
  }

  get label(): string {
    const first = this.labels[0];
    return first !== undefined && this.labels.every((l) => l === first) ? first : MIXED_LABEL;
  }

  footer(): string {
    if (this.stale) return '';
    const n = this.count;
    return n === 0 ? 'No changes yet' : n === 1 ? '1 change not applied yet' : `${n} changes not applied yet`;
  }

  get canApply(): boolean {
    return !this.stale && this.error === '';
  }
}
