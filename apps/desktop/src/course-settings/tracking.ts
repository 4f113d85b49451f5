// Completion and reporting: the choices, their labels, and how each field becomes one tracking key.
import type { JsonObject } from '@dunmarrow/ops';

export const CRITERIA: ReadonlyArray<[string, string]> = [
  ['slidesViewed', 'View the required slides'],
  ['quizCompleted', 'Complete a quiz'],
  ['quizPassed', 'Pass a quiz'],
  ['slidesViewedOrQuizPassed', 'View the required slides or pass a quiz'],
  ['slidesViewedAndQuizPassed', 'View the required slides and pass a quiz'],
  ['manual', 'Course-defined completion'],
  ['other', 'Other completion rule'],
];

export const RESUME_MODES: ReadonlyArray<[string, string]> = [
  ['always', 'Resume the previous attempt'],
  ['prompt', 'Ask the learner'],
  ['never', 'Start a new attempt'],
];

export const LEAVE_CHOICES: ReadonlyArray<[string, string]> = [
  ['ignore', "Don't grade the answer"],
  ['remind', 'Remind the learner to submit'],
  ['submit', 'Submit the answer for them'],
];

export const TRACKING_TEXT = {
  note: 'With no completion criterion, the published package uses the default for the tool the course came from: Captivate, all slides viewed or the quiz finished; Storyline, all slides viewed; anything else, the last slide reached.',
  warning:
    'Completion tracking is not set — a published package will not report completion until a completion criterion is chosen.',
  badPercent: 'Invalid slides viewed percent: must be between 0 and 100.',
  badCount: 'Invalid slides viewed count: must be an integer greater than or equal to 1.',
  leaveLabel: 'If a learner chooses an answer but leaves without pressing Submit',
  ignoreNote:
    "Learners can skip questions without answering. Next moves on with no prompt, and an answer they chose but didn't submit scores zero.",
  leaveNote:
    'Learners often pick an answer and press Next. "Remind" asks them to submit first; "Don\'t grade" scores the question as unanswered, as Storyline and Captivate imports do by default.',
} as const;

export type TrackingKey =
  | 'criterion'
  | 'nativeCriterion'
  | 'slidesViewedPercent'
  | 'slidesViewedCount'
  | 'completionQuizId'
  | 'reportedQuizId'
  | 'successRequirePass'
  | 'resumeMode';

export type FieldResult = { ok: true; input: Partial<Record<TrackingKey, unknown>> } | { ok: false; error: string };

/** The one-key input a field's raw value sends; empty clears the key. */
export function trackingField(key: TrackingKey, raw: string): FieldResult {
  const text = raw.trim();
  const one = (v: unknown): FieldResult => ({ ok: true, input: { [key]: v } });
  if (text === '') return one(null);
  switch (key) {
    case 'slidesViewedPercent': {
      const n = Number(text);
      return Number.isFinite(n) && n >= 0 && n <= 100 ? one(n) : { ok: false, error: TRACKING_TEXT.badPercent };
    }
    case 'slidesViewedCount': {
      const n = Number(text);
      return Number.isInteger(n) && n >= 1 ? one(n) : { ok: false, error: TRACKING_TEXT.badCount };
    }
    case 'successRequirePass':
      return one(text === 'true');
    default:
      return one(text);
  }
}

const obj = (v: unknown): JsonObject => (v && typeof v === 'object' && !Array.isArray(v) ? (v as JsonObject) : {});

/** The current value of each field as the section shows it ("" when not set). */
export function trackingValues(doc: JsonObject): Record<TrackingKey, string> {
  const t = obj(doc.tracking);
  const c = obj(t.completion);
  const s = obj(t.success);
  const r = obj(t.resume);
  const str = (v: unknown) => (v === undefined || v === null ? '' : String(v));
  return {
    criterion: str(c.criterion),
    nativeCriterion: str(c.nativeCriterion),
    slidesViewedPercent: str(c.slidesViewedPercent),
    slidesViewedCount: str(c.slidesViewedCount),
    completionQuizId: str(c.quizId),
    reportedQuizId: str(t.reportedQuizId),
    successRequirePass: typeof s.requirePass === 'boolean' ? String(s.requirePass) : '',
    resumeMode: str(r.mode),
  };
}

export const hasCompletionCriterion = (doc: JsonObject | undefined): boolean =>
  !!doc && typeof obj(obj(doc.tracking).completion).criterion === 'string';

export function quizLabel(quiz: JsonObject): string {
  const title = typeof quiz.title === 'string' && quiz.title.trim() !== '' ? quiz.title : undefined;
  return title ? `${title} (${String(quiz.id)})` : String(quiz.id);
}

/** The label of a quiz's leave-unsubmitted select; the quiz is named only when there are several. */
export function leaveLabel(quiz: JsonObject, quizCount: number): string {
  if (quizCount <= 1) return TRACKING_TEXT.leaveLabel;
  const title = typeof quiz.title === 'string' && quiz.title.trim() !== '' ? quiz.title : String(quiz.id);
  return `${TRACKING_TEXT.leaveLabel} (${title})`;
}

export function leaveDefaultText(playerDefault: unknown): string {
  const hit = LEAVE_CHOICES.find(([v]) => v === playerDefault);
  return hit ? `${hit[1]} (default)` : '(not set)';
}
