// The roles of question and results objects on Captivate Classic slides: buttons that submit, go
// back or skip, answer controls, feedback captions, progress, review areas and result fields, each
// given a role only when exactly one match verifies.
import type { Fill, Question, Quiz, ResultsView, Run, Slide, SlideObject, Trigger, Variable } from '@dunmarrow/zoz';
import type { ObjectRecord } from '@dunmarrow/cpt-engine';
import { DB_PART } from '../cpt/context.js';
import type { ClassicImporter } from './context.js';
import type { StageResult } from './stage.js';

const SUBMIT = 91;
const BACK = 10182;
const SKIP = 10180;
const CHOICE_CONTROL = 10089;
const TEXT_ENTRY = 10094;
const LETTER_BOX = 10088;
const SELECTOR = 10098;
const SEQUENCE_ITEM = 80;
const FEEDBACK = new Set([10166, 10168, 10174]);
const PROGRESS = 92;
const QUESTION_TEXT = 79;
const TITLE = 86;
const REVIEW_AREA = 94;
const VALUE_FIELD = 111;
const REVIEW = 103;
const RETAKE = 175;
const CONTINUE = 10119;

/** Result roles by property 893, in order, with the project variable each one shows. */
const RESULT_FIELDS: Array<[string, Variable['quizProperty']]> = [
  ['cpQuizInfoPointsscored', 'scorePoints'],
  ['cpQuizInfoTotalQuizPoints', 'maxScore'],
  ['cpQuizInfoTotalCorrectAnswers', 'correctCount'],
  ['cpQuizInfoTotalQuestionsPerProject', 'questionCount'],
  ['cpInfoPercentage', 'scorePercent'],
  ['cpQuizInfoAttempts', 'attemptCount'],
];

type Placed = StageResult['placed'][number];

export interface RoleInput {
  slide: Slide;
  slideIndex: number;
  placed: Placed[];
  /** Reads a record's text as the stage does. */
  readText(o: ObjectRecord): SlideObject['text'];
}

function objectsById(
  objects: SlideObject[] | undefined,
  path: string,
  out = new Map<string, { object: SlideObject; path: string }>(),
) {
  (objects ?? []).forEach((o, i) => {
    out.set(o.id, { object: o, path: `${path}/${i}` });
    if (o.children) objectsById(o.children, `${path}/${i}/children`, out);
  });
  return out;
}

class Roles {
  readonly byId: Map<string, { object: SlideObject; path: string }>;
  constructor(
    readonly ctx: ClassicImporter,
    readonly input: RoleInput,
  ) {
    this.byId = objectsById(input.slide.objects, `/slides/${input.slideIndex}/objects`);
  }

  of(type: number): Array<Placed & { object: SlideObject; path: string }> {
    return this.input.placed
      .filter((p) => p.record.type === type && this.byId.has(p.objectId))
      .map((p) => ({ ...p, ...this.byId.get(p.objectId)! }));
  }

  /** Gives the object its role; an `other` object that takes a role loses its unsupported finding. */
  role(p: { record: ObjectRecord; object: SlideObject }, role: string, type?: SlideObject['type']): void {
    const o = p.object;
    if (type && o.type === 'other') {
      o.type = type;
      delete o.nativeKind;
    }
    o.vendorExtensions = {
      ...o.vendorExtensions,
      captivateClassic: { ...(o.vendorExtensions?.captivateClassic as object | undefined), quizRole: role },
    };
    const list = this.ctx.omissions.omissions;
    const unsupported = `classic.object-unsupported: class-${p.record.type}`;
    for (let i = list.length - 1; i >= 0; i--)
      if (list[i]!.message === unsupported && list[i]!.sourceRef?.id === String(p.record.id)) list.splice(i, 1);
  }

  finding(p: { record: ObjectRecord; path: string }, code: string, text: string): void {
    this.ctx.omit('unsupported', `${code}: ${text}`, { record: p.record, path: p.path, aspect: 'assessment' });
  }

  click(p: { record: ObjectRecord; object: SlideObject }, id: string, actions: Trigger['actions']): void {
    const slide = this.input.slide;
    slide.triggers = [
      ...(slide.triggers ?? []),
      {
        id,
        event: { type: 'click', objectId: p.object.id },
        actions,
        sourceRef: { id: String(p.record.id), kind: `class-${p.record.type}`, part: DB_PART },
      },
    ];
  }

  /** Text objects of the quiz classes are read as text, where the stage read them as `other`. */
  withText(p: { record: ObjectRecord; object: SlideObject }): void {
    if (p.object.type !== 'other' || p.object.text) return;
    const text = this.input.readText(p.record);
    if (text) p.object.text = text;
  }
}

function responseVariable(ctx: ClassicImporter, question: Question, id: string): string {
  if (!ctx.variables.some((v) => v.id === id))
    ctx.variables.push({ id, name: id, type: 'text', kind: 'user', defaultValue: '' });
  return id;
}

const plainOf = (o: SlideObject) => (o.text?.plain ?? '').trim();

/** Roles of the objects on a question slide. */
export function assignQuestionRoles(
  ctx: ClassicImporter,
  input: RoleInput,
  question: Question | undefined,
  settings: ObjectRecord | undefined,
): void {
  const r = new Roles(ctx, input);
  const navigation: Array<[number, string, string, Trigger['actions'] | undefined]> = [
    [
      SUBMIT,
      'submit',
      'classic-quiz-submit-',
      question ? [{ type: 'submitQuestion', questionId: question.id }] : undefined,
    ],
    [BACK, 'back', 'classic-quiz-back-', [{ type: 'previousSlide' }]],
    [SKIP, 'skip', 'classic-quiz-skip-', [{ type: 'nextSlide' }]],
  ];
  for (const [type, role, prefix, actions] of navigation) {
    const found = r.of(type);
    if (found.length !== 1 || !actions) continue;
    r.withText(found[0]!);
    r.role(found[0]!, role, 'button');
    r.click(found[0]!, `${prefix}${found[0]!.record.id}`, actions);
  }
  // Answer buttons: matched one to one with the choices by their text.
  const controls = r.of(CHOICE_CONTROL);
  if (controls.length) {
    for (const c of controls) r.withText(c);
    const choices =
      question && (question.type === 'multiple_choice' || question.type === 'multiple_response')
        ? question.choices
        : undefined;
    if (!choices) {
      for (const c of controls)
        r.finding(
          c,
          'classic.quiz-choice-control',
          `Answer buttons of a ${question?.type ?? 'unread'} question are not mapped; the learner answers in the question panel instead.`,
        );
    } else {
      const used = new Set<string>();
      let matchedAny = false;
      for (const c of controls) {
        const same = choices.filter((ch) => ch.content.plain.trim() === plainOf(c.object) && !used.has(ch.id));
        if (same.length !== 1 || !plainOf(c.object)) {
          r.finding(
            c,
            'classic.quiz-choice-control',
            'This answer button could not be matched to one answer; the learner answers in the question panel instead.',
          );
          continue;
        }
        used.add(same[0]!.id);
        matchedAny = true;
        r.role(c, 'choice', 'button');
        c.object.vendorExtensions!.captivateClassic = {
          ...(c.object.vendorExtensions!.captivateClassic as object),
          choiceId: same[0]!.id,
        };
      }
      if (matchedAny && question)
        question.responseVariableId = responseVariable(ctx, question, `${question.id}_response`);
    }
  }
  // The text-entry box of a fill-in-the-blank question.
  const entries = r.of(TEXT_ENTRY);
  for (const e of entries) {
    const names = settings && e.record.value(518, 2) === settings.id;
    if (entries.length === 1 && names && question?.type === 'fill_in_blank') {
      r.role(e, 'textEntry');
      const variableId = responseVariable(ctx, question, `${question.id}_response`);
      e.object.type = 'textEntry';
      delete e.object.nativeKind;
      delete e.object.shape;
      e.object.input = { variableId } as SlideObject['input'];
      e.object.accessibility = { ...e.object.accessibility, altText: question.prompt.plain };
      question.responseVariableId = variableId;
    } else
      r.finding(
        e,
        'classic.quiz-text-entry',
        'This answer box could not be matched to the question; the learner answers in the question panel instead.',
      );
  }
  for (const box of [...r.of(LETTER_BOX), ...r.of(SELECTOR)])
    r.finding(
      box,
      'classic.quiz-matching-control',
      'This letter box could not be matched to one row; the learner matches in the question panel instead.',
    );
  // Sequence items: matched one to one with the question's items by their text.
  const items = question?.type === 'sequence' ? question.items : undefined;
  const usedItems = new Set<string>();
  for (const s of r.of(SEQUENCE_ITEM)) {
    const same = (items ?? []).filter((i) => i.content.plain.trim() === plainOf(s.object) && !usedItems.has(i.id));
    if (same.length === 1 && plainOf(s.object)) {
      usedItems.add(same[0]!.id);
      r.role(s, 'sequenceItem');
      r.finding(
        s,
        'classic.quiz-sequence-method',
        'Captivate’s answer method for this sequence (drag or drop-down) is not read; the learner moves the items on the slide by dragging them or with the keyboard.',
      );
    } else if (question?.type === 'sequence')
      r.finding(
        s,
        'classic.quiz-sequence-control',
        'This item could not be matched to one answer; the learner orders the items in the question panel instead.',
      );
  }
  feedbackAndReview(r);
  // The question text and title draw their own box: with a fill they become shapes that carry it.
  for (const t of [...r.of(QUESTION_TEXT), ...r.of(TITLE)]) {
    const fill = (t.object.vendorExtensions?.captivateClassic as { fill?: Fill } | undefined)?.fill;
    if (t.object.type !== 'text' || !fill) continue;
    t.object.type = 'shape';
    t.object.shape = { kind: 'rectangle', fill };
  }
  for (const p of r.of(PROGRESS)) {
    r.role(p, 'progress');
    if (p.object.type === 'text')
      p.object.textBox = { ...p.object.textBox, wrap: false, autoFit: 'resizeShape' } as never;
  }
}

/** Feedback captions and review areas, on question and results slides alike. */
function feedbackAndReview(r: Roles): void {
  for (const type of FEEDBACK)
    for (const f of r.of(type)) {
      r.withText(f);
      r.role(f, 'feedback', f.object.text ? 'text' : undefined);
      f.object.initiallyHidden = true;
      r.finding(
        f,
        'classic.quiz-feedback-caption',
        'This feedback caption is shown by the player’s own question feedback with the same text; the caption’s own box and colours are not used.',
      );
    }
  for (const a of r.of(REVIEW_AREA)) {
    r.role(a, 'reviewArea');
    a.object.initiallyHidden = true;
    r.finding(
      a,
      'classic.quiz-review-area',
      'The review area shows the player’s own review messages after the quiz; its box is hidden here.',
    );
  }
}

/** Roles of the objects on a results slide with a verified results view. */
export function assignResultRoles(ctx: ClassicImporter, input: RoleInput, view: ResultsView, quiz: Quiz): void {
  const r = new Roles(ctx, input);
  for (const field of r.of(VALUE_FIELD)) {
    const index = ctx.number(field.record, 893, 3);
    const [name, quizProperty] = (index !== undefined ? RESULT_FIELDS[index] : undefined) ?? [];
    const source = name ? ctx.variablesByName.get(name) : undefined;
    if (!source || !quizProperty) {
      r.finding(
        field,
        'classic.quiz-result-field',
        'This result value could not be linked to the quiz; it shows its placeholder text.',
      );
      continue;
    }
    const bound: Variable = {
      id: source.id,
      name: source.name,
      type: 'number',
      kind: 'quizProperty',
      quizId: quiz.id,
      quizProperty,
      ...(source.sourceRef ? { sourceRef: source.sourceRef } : {}),
    };
    const at = ctx.variables.findIndex((v) => v.id === source.id);
    if (at >= 0) ctx.variables[at] = bound;
    else ctx.variables.push(bound);
    const o = field.object;
    const first = o.text?.paragraphs?.[0];
    const styled = first?.runs.find(
      (run): run is Extract<Run, { text: string }> => 'text' in run && run.text.trim() !== '',
    );
    const stored = o.text?.plain;
    o.text = {
      plain: `{{${bound.id}}}`,
      paragraphs: [
        {
          ...(first?.align ? { align: first.align } : {}),
          runs: [{ variableId: bound.id, ...(styled?.style ? { style: styled.style } : {}) }],
        },
      ],
    };
    r.role(field, 'resultValue', 'text');
    if (stored !== undefined)
      o.vendorExtensions!.captivateClassic = {
        ...(o.vendorExtensions!.captivateClassic as object),
        storedText: stored,
      };
  }
  const buttons: Array<[number, 'review' | 'retry' | 'continue', string, Trigger['actions']]> = [
    [REVIEW, 'review', 'classic-quiz-review-', [{ type: 'reviewQuiz', quizId: quiz.id }]],
    [RETAKE, 'retry', 'classic-quiz-retake-', [{ type: 'retryQuiz', quizId: quiz.id }]],
    [CONTINUE, 'continue', 'classic-quiz-continue-', [{ type: 'nextSlide' }]],
  ];
  for (const [type, key, prefix, actions] of buttons) {
    const found = r.of(type);
    if (found.length !== 1 || !view.buttons?.[key]) continue;
    r.withText(found[0]!);
    r.role(found[0]!, key, 'button');
    r.click(found[0]!, `${prefix}${found[0]!.record.id}`, actions);
  }
  feedbackAndReview(r);
}
