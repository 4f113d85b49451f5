// What the insert dialogs check before they send anything: titles, table sizes, opacity, pass
// marks, image counts, the answer key of each question type and the status sentence afterwards.
import type { JsonObject } from '@dunmarrow/ops';

export type SlideContentMode =
  | 'table'
  | 'symbol'
  | 'caption'
  | 'hyperlink'
  | 'slide-number'
  | 'web-object'
  | 'layout'
  | 'size'
  | 'background'
  | 'master';

export const SLIDE_CONTENT_TITLES: Record<SlideContentMode, string> = {
  table: 'Insert table',
  symbol: 'Insert symbol',
  caption: 'Insert caption',
  hyperlink: 'Insert hyperlink',
  'slide-number': 'Insert slide number',
  'web-object': 'Insert web object',
  layout: 'Slide layout',
  size: 'Slide size',
  background: 'Slide background',
  master: 'Slide master',
};

export type InsertMode =
  | 'text'
  | 'image'
  | 'shape'
  | 'button'
  | 'audio'
  | 'video'
  | 'media'
  | 'question'
  | 'results-slide'
  | 'slider'
  | 'dial'
  | 'hotspot'
  | 'marker'
  | 'input'
  | 'scrolling-panel'
  | 'widget';

export const INSERT_TITLES: Record<InsertMode, string> = {
  text: 'Insert text box',
  image: 'Insert image',
  shape: 'Insert shape',
  button: 'Insert button',
  audio: 'Insert audio',
  video: 'Insert video',
  media: 'Insert media',
  question: 'Insert question',
  'results-slide': 'Insert results slide',
  slider: 'Insert slider',
  dial: 'Insert dial',
  hotspot: 'Insert hotspot',
  marker: 'Insert marker',
  input: 'Insert input field',
  'scrolling-panel': 'Insert scrolling panel',
  widget: 'Insert interactive widget',
};

export const INSERT_DESCRIPTIONS: Record<InsertMode, string> = {
  text: 'Type the text for a new text box; it is added as one change you can undo.',
  image: 'Choose pictures and describe each one; they are added as one change you can undo.',
  shape: 'Choose a shape, where it goes and its text or alt text; it is added as one change you can undo.',
  button: 'Type the button label; the button is added as one change you can undo.',
  audio: 'Choose an audio file and describe it; it is added as one change you can undo.',
  video: 'Choose a video file and describe it; it is added as one change you can undo.',
  media: 'Choose an audio or video file and describe it; it is added as one change you can undo.',
  question: 'Write one question or import several; they are added as one change you can undo.',
  'results-slide': 'Set the pass mark and quiz options; the results slide is added as one change you can undo.',
  slider: 'Name the slider, its range and its variable; it is added as one change you can undo.',
  dial: 'Name the dial, its range and its variable; it is added as one change you can undo.',
  hotspot: 'Name the hotspot and choose its shape; it is added as one change you can undo.',
  marker: 'Name the marker and write its callout; it is added as one change you can undo.',
  input: 'Name the field and choose its variable; it is added as one change you can undo.',
  'scrolling-panel': 'Name the panel and write its text; it is added as one change you can undo.',
  widget: 'Choose a pattern and write its items; the widget is added as one change you can undo.',
};

/** "Close insert image" for "Insert image". */
export const closeLabel = (title: string): string => `Close ${title.charAt(0).toLowerCase()}${title.slice(1)}`;

/** "Table added" for "Insert table". */
export const placedLabel = (title: string): string => {
  const kind = title.replace(/^Insert /, '');
  return `${kind.charAt(0).toUpperCase()}${kind.slice(1)} added`;
};

export const SNAPSHOT_CHANGED = 'The course, slide or layer changed. Close this dialog and try again.';
export const READ_ONLY_NOTE = 'Finish the current action before applying this change.';
export const APPLY_FAILED = 'That change could not be applied.';

// ---- tables ----

export const TABLE_LIMITS = { rows: 20, columns: 12 } as const;

export function tableSizeOk(rows: number, columns: number): boolean {
  return (
    Number.isInteger(rows) &&
    Number.isInteger(columns) &&
    rows >= 1 &&
    rows <= TABLE_LIMITS.rows &&
    columns >= 1 &&
    columns <= TABLE_LIMITS.columns
  );
}

/** A grid of the new size that keeps every entered cell still inside it. */
export function resizeCells(cells: readonly string[][], rows: number, columns: number): string[][] {
  return Array.from({ length: rows }, (_, r) => Array.from({ length: columns }, (_, c) => cells[r]?.[c] ?? ''));
}

// ---- numbers typed into forms ----

const numeric = (text: string): number | undefined => {
  const t = text.trim();
  if (t === '' || !/^[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?$/i.test(t)) return undefined;
  const n = Number(t);
  return Number.isFinite(n) ? n : undefined;
};

/** A background opacity in percent, or undefined when it is not a number from 0 to 100. */
export function opacityPercent(text: string): number | undefined {
  const n = numeric(text);
  return n !== undefined && n >= 0 && n <= 100 ? n : undefined;
}

export function passMark(mode: 'percent' | 'points', text: string): number | undefined {
  const n = numeric(text);
  if (n === undefined || n < 0 || (mode === 'percent' && n > 100)) return undefined;
  return n;
}

export const numberOrUndefined = numeric;

// ---- images ----

export interface ImageChoice {
  name: string;
  altText: string;
  decorative: boolean;
}

export const ALT_REQUIRED = 'Alt text is required: describe the image for screen readers, or mark it as decorative.';
export const CLIPBOARD_UNAVAILABLE =
  'Clipboard image reading is not available in this browser context. Try: press Ctrl+V (or Cmd+V) in this dialog after copying a screenshot, or choose an image file from disk.';
export const CLIPBOARD_EMPTY =
  'No screenshot or supported image was found on the clipboard. Try: copy a screenshot image to the clipboard first, or click Choose image files….';
export const CLIPBOARD_FAILED = 'Could not read image from clipboard.';
export const PROJECT_CHANGED_IMAGES =
  'The project changed while preparing these images. Choose the image files again to insert them in the current project.';
export const IMAGE_ACCEPT = '.png,.jpg,.jpeg,.gif,.webp,.svg,image/png,image/jpeg,image/gif,image/webp,image/svg+xml';

export function imagesProblem(images: readonly ImageChoice[], placement: string): string | undefined {
  if (images.length === 0) return 'Choose at least one image.';
  if (images.some((i) => !i.decorative && i.altText.trim() === '')) return ALT_REQUIRED;
  if (placement === 'grid' && images.length > 6) return 'A grid holds 1 to 6 images.';
  if (placement !== 'grid' && images.length > 1) return 'Several images go in a grid: choose Grid (1 to 6 images).';
  return undefined;
}

export const imagesSubmitLabel = (count: number): string => (count > 1 ? `Insert ${count} images` : 'Insert image');

// ---- questions ----

export const QUESTION_TYPES = [
  ['multiple_choice', 'Multiple choice'],
  ['multiple_response', 'Multiple response'],
  ['true_false', 'True/false'],
  ['fill_in_blank', 'Fill in the blank'],
  ['numeric', 'Numeric'],
  ['matching', 'Matching'],
  ['sequence', 'Sequence'],
  ['hotspot', 'Hotspot'],
  ['drag_and_drop', 'Drag and drop'],
  ['word_bank', 'Word bank'],
  ['categorize', 'Categorize'],
  ['likert', 'Likert'],
  ['essay', 'Essay'],
] as const;
export type QuestionTypeName = (typeof QUESTION_TYPES)[number][0];

export interface QuestionDraft {
  type: QuestionTypeName;
  prompt: string;
  choices: Array<{ text: string; correct: boolean }>;
  trueFalse: 'true' | 'false';
  answers: Array<{ text: string; caseSensitive: boolean }>;
  trimWhitespace: boolean;
  numericMode: 'equals' | 'range';
  equals: string;
  low: string;
  high: string;
  pairs: Array<{ left: string; right: string }>;
  items: string[];
  regions: Array<{ shape: 'rectangle' | 'ellipse' | 'polygon'; points: string; correct: boolean }>;
  /** The picture a hotspot question is answered on: an image already in the course. */
  imageAssetId: string;
  tokens: string[];
  categories: string[];
  categoryItems: Array<{ text: string; category: number }>;
  statements: string[];
  scale: Array<{ value: string; label: string }>;
}

export function emptyQuestion(type: QuestionTypeName = 'multiple_choice'): QuestionDraft {
  return {
    type,
    prompt: '',
    choices: [
      { text: '', correct: true },
      { text: '', correct: false },
    ],
    trueFalse: 'true',
    answers: [{ text: '', caseSensitive: false }],
    trimWhitespace: true,
    numericMode: 'equals',
    equals: '',
    low: '',
    high: '',
    pairs: [{ left: '', right: '' }],
    items: ['', ''],
    regions: [{ shape: 'rectangle', points: '40,40 160,120', correct: true }],
    imageAssetId: '',
    tokens: [''],
    categories: ['Category 1', 'Category 2'],
    categoryItems: [{ text: '', category: 0 }],
    statements: [''],
    scale: [
      { value: '1', label: 'Disagree' },
      { value: '2', label: 'Neutral' },
      { value: '3', label: 'Agree' },
    ],
  };
}

const filled = (s: string) => s.trim() !== '';
type Built = { request: Record<string, unknown> } | { problem: string };

function pointsOf(text: string): Array<{ x: number; y: number }> | undefined {
  const out: Array<{ x: number; y: number }> = [];
  for (const pair of text.trim().split(/\s+/).filter(Boolean)) {
    const [x, y, extra] = pair.split(',');
    const px = numeric(x ?? '');
    const py = numeric(y ?? '');
    if (extra !== undefined || px === undefined || py === undefined) return undefined;
    out.push({ x: px, y: py });
  }
  return out;
}

/** The answer-key fields of the question builders for one draft, or the first thing it lacks. */
export function questionRequest(d: QuestionDraft): Built {
  if (!filled(d.prompt)) return { problem: 'Write the question prompt.' };
  const base: Record<string, unknown> = { type: d.type, prompt: d.prompt.trim() };
  switch (d.type) {
    case 'multiple_choice':
    case 'multiple_response': {
      const choices = d.choices.filter((c) => filled(c.text));
      if (choices.length < 2) return { problem: 'Give at least two choices.' };
      const correct = choices.filter((c) => c.correct).length;
      if (d.type === 'multiple_choice' && correct !== 1) return { problem: 'Mark one choice correct.' };
      if (correct < 1) return { problem: 'Mark at least one choice correct.' };
      return { request: { ...base, choices: choices.map((c) => ({ text: c.text.trim(), correct: c.correct })) } };
    }
    case 'true_false':
      return { request: { ...base, correctValue: d.trueFalse === 'true' } };
    case 'fill_in_blank': {
      const answers = d.answers.filter((a) => filled(a.text));
      if (answers.length === 0) return { problem: 'Give at least one accepted answer.' };
      return {
        request: {
          ...base,
          acceptedAnswers: answers.map((a) => ({ text: a.text.trim(), caseSensitive: a.caseSensitive })),
          trimWhitespace: d.trimWhitespace,
        },
      };
    }
    case 'numeric': {
      if (d.numericMode === 'equals') {
        const equals = numeric(d.equals);
        if (equals === undefined) return { problem: 'Enter the correct number.' };
        return { request: { ...base, answer: { equals } } };
      }
      const min = numeric(d.low);
      const max = numeric(d.high);
      if (min === undefined || max === undefined || min > max)
        return { problem: 'Enter a range whose low end is at most its high end.' };
      return { request: { ...base, answer: { min, max } } };
    }
    case 'matching':
    case 'drag_and_drop': {
      const pairs = d.pairs.filter((p) => filled(p.left) || filled(p.right));
      if (pairs.length === 0 || pairs.some((p) => !filled(p.left) || !filled(p.right)))
        return { problem: 'Fill in both sides of every pair.' };
      const left = pairs.map((p, i) => ({
        id: `${d.type === 'matching' ? 'source' : 'drag'}-${i + 1}`,
        text: p.left.trim(),
      }));
      const right = pairs.map((p, i) => ({
        id: `${d.type === 'matching' ? 'target' : 'zone'}-${i + 1}`,
        text: p.right.trim(),
      }));
      if (d.type === 'matching')
        return {
          request: {
            ...base,
            sources: left,
            targets: right,
            correctPairs: left.map((l, i) => ({ sourceId: l.id, targetId: right[i]!.id })),
          },
        };
      return {
        request: {
          ...base,
          draggables: left,
          dropTargets: right,
          correctPlacements: left.map((l, i) => ({ draggableId: l.id, dropTargetId: right[i]!.id })),
        },
      };
    }
    case 'sequence': {
      const items = d.items.filter(filled);
      if (items.length < 2) return { problem: 'Give at least two items in their correct order.' };
      return { request: { ...base, items: items.map((text) => ({ text: text.trim() })) } };
    }
    case 'hotspot': {
      if (d.imageAssetId === '') return { problem: 'Choose the picture learners click on (an image in the course).' };
      if (d.regions.length === 0) return { problem: 'Add at least one region.' };
      const regions = [];
      for (const [i, r] of d.regions.entries()) {
        const points = pointsOf(r.points);
        const need = r.shape === 'polygon' ? 3 : 2;
        if (!points || (r.shape === 'polygon' ? points.length < need : points.length !== need))
          return {
            problem: `Region ${i + 1} (${r.shape}) needs ${r.shape === 'polygon' ? 'at least 3' : 'exactly 2'} x,y points.`,
          };
        regions.push({ id: `region-${i + 1}`, shape: r.shape, points });
      }
      const correct = regions.filter((_, i) => d.regions[i]!.correct).map((r) => r.id);
      if (correct.length === 0) return { problem: 'Mark at least one region correct.' };
      return { request: { ...base, imageAssetId: d.imageAssetId, regions, correctRegionIds: correct } };
    }
    case 'word_bank': {
      const tokens = d.tokens.filter(filled);
      if (tokens.length === 0) return { problem: 'Give at least one token.' };
      return {
        request: {
          ...base,
          segments: [{ text: 'Complete: ' }, { blankId: 'blank-1' }],
          tokens: tokens.map((text, i) => ({ id: `token-${i + 1}`, text: text.trim() })),
          correctTokens: [{ blankId: 'blank-1', tokenId: 'token-1' }],
        },
      };
    }
    case 'categorize': {
      const categories = d.categories.map((c, i) => ({ id: `category-${i + 1}`, text: c.trim(), keep: filled(c) }));
      if (categories.filter((c) => c.keep).length < 2) return { problem: 'Give at least two categories.' };
      const items = d.categoryItems.filter((i) => filled(i.text));
      if (items.length === 0) return { problem: 'Give at least one item.' };
      if (items.some((i) => !categories[i.category]?.keep)) return { problem: 'Put every item in a named category.' };
      const kept = categories.filter((c) => c.keep).map(({ id, text }) => ({ id, text }));
      const itemIds = items.map((_, i) => `item-${i + 1}`);
      return {
        request: {
          ...base,
          categories: kept,
          items: items.map((it, i) => ({ id: itemIds[i], text: it.text.trim() })),
          correctAssignments: items.map((it, i) => ({ itemId: itemIds[i], categoryId: categories[it.category]!.id })),
        },
      };
    }
    case 'likert': {
      const statements = d.statements.filter(filled);
      if (statements.length === 0) return { problem: 'Give at least one statement.' };
      const scale = d.scale.map((p) => ({ value: numeric(p.value), label: p.label.trim() }));
      if (scale.length < 2 || scale.some((p) => p.value === undefined || p.label === ''))
        return { problem: 'Give at least two scale points, each with a number and a label.' };
      return { request: { ...base, statements: statements.map((text) => ({ text: text.trim() })), scale } };
    }
    case 'essay':
      return { request: base };
  }
}

/** Likert and essay questions are never scored, so never join a quiz. */
export const joinsQuiz = (type: string): boolean => type !== 'likert' && type !== 'essay';

export const QTI_TYPE_LABELS: Record<string, string> = {
  multiple_choice: 'Multiple choice',
  multiple_response: 'Multiple response',
  true_false: 'True/false',
  fill_in_blank: 'Fill in the blank',
  numeric: 'Numeric',
  matching: 'Matching',
  sequence: 'Sequence',
  essay: 'Essay',
  likert: 'Likert',
};
export const ANSWER_KEY_LABELS: Record<string, string> = {
  declared: 'answer key stated in the file',
  inferred: 'answer key worked out from the scoring rules: check it',
  unresolved: 'no answer key found: set it after importing',
  none: 'not scored',
};

// ---- status after a change ----

function namesOf(doc: JsonObject | undefined): Map<string, string> {
  const names = new Map<string, string>();
  const add = (id: unknown, name: unknown) => {
    if (typeof id === 'string' && typeof name === 'string' && name.trim() !== '' && !names.has(id))
      names.set(id, name.trim());
  };
  const list = (v: unknown): JsonObject[] =>
    Array.isArray(v) ? (v as unknown[]).filter((x): x is JsonObject => typeof x === 'object' && x !== null) : [];
  for (const s of list(doc?.slides)) {
    add(s.id, s.title);
    for (const o of list(s.objects)) add(o.id, o.name);
    for (const l of list(s.layers)) {
      add(l.id, l.name);
      for (const o of list(l.objects)) add(o.id, o.name);
    }
  }
  for (const q of list(doc?.quizzes)) add(q.id, q.title);
  for (const p of list(doc?.questionPools)) add(p.id, p.title);
  return names;
}

/** A summary or batch label for the status line: no "user:" prefix, course ids by their names. */
export function statusSentence(text: string, doc: JsonObject | undefined): string {
  const names = namesOf(doc);
  return text
    .replace(/^user:\s*/, '')
    .replace(/[A-Za-z0-9][A-Za-z0-9_.:-]*/g, (word) => (names.has(word) ? `“${names.get(word)}”` : word));
}

// ---- block slides ----

export type BlockMode = 'hotspot' | 'marker' | 'button' | 'widget';

export const BLOCK_TITLES: Record<BlockMode, string> = {
  hotspot: 'Insert hotspot',
  marker: 'Insert marker',
  button: 'Insert button',
  widget: 'Insert interactive widget',
};

export const BLOCK_EXPLANATIONS: Record<BlockMode, string> = {
  hotspot:
    'Hotspots need an image. This slide uses the responsive block layout, so Pelmar adds an image with a hotspot on it. Learners open the hotspot to read your text.',
  marker:
    'This slide uses the responsive block layout, so the marker is added as a click-to-reveal block: learners select the label to show the callout.',
  button:
    'This slide uses the responsive block layout, so the button is added as a button block that goes to the slide you choose.',
  widget: 'This slide uses the responsive block layout, so the widget is added as a block that fits the page width.',
};

/** The next slide, else the first other slide, else the slide itself. */
export function defaultButtonTarget(slideIds: readonly string[], current: string): string {
  const at = slideIds.indexOf(current);
  if (at >= 0 && at + 1 < slideIds.length) return slideIds[at + 1]!;
  return slideIds.find((id) => id !== current) ?? current;
}

export function blockPlace(where: { selectedBlock: boolean; layerName?: string }): string {
  if (where.selectedBlock) return 'below the selected block';
  if (where.layerName !== undefined) return `to layer “${where.layerName}”`;
  return 'at the end of the slide';
}

export function blockStatus(mode: BlockMode, label: string, place: string, widgetKind = ''): string {
  switch (mode) {
    case 'hotspot':
      return `Added an image with a hotspot (“${label}”) ${place}. Hotspots on this slide sit on an image because it uses the responsive block layout. Undo removes it.`;
    case 'marker':
      return `Added the marker as a click-to-reveal block (“${label}”) ${place}. Undo removes it.`;
    case 'button':
      return `Added a button block (“${label}”) ${place}. Undo removes it.`;
    case 'widget':
      return `Added a ${widgetKind.toLowerCase()} block (“${label}”) ${place}. Undo removes it.`;
  }
}
