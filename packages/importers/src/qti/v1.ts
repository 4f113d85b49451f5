// QTI 1.2 items: response types, scoring conditions and feedback.
import { newStats, TextSink, writeMarkup, type TextStats } from './text.js';
import { attr, child, children, find, qtiName } from './xml.js';
import { refuse, type ItemSpec, type QtiLoss, type SpecChoice } from './item.js';

const RESPONSES = new Set([
  'response_lid',
  'response_str',
  'response_num',
  'response_xy',
  'response_grp',
  'response_extension',
]);
const HTML_TAG = /<[A-Za-z!/]/;

function isHtmlMaterial(el: Element, name: string): boolean {
  if (name !== 'mattext' && name !== 'matemtext') return false;
  if (/html/i.test(attr(el, 'texttype') ?? '')) return true;
  return HTML_TAG.test(el.textContent ?? '');
}

export function v1Text(el: Element, stats: TextStats, skip?: (el: Element, name: string) => boolean): string {
  const sink = new TextSink(stats);
  writeMarkup(el, sink, { htmlText: isHtmlMaterial, ...(skip ? { skip } : {}) });
  return sink.finish();
}

type Shape =
  | { kind: 'equals'; respident: string; value: string; caseSensitive: boolean }
  | { kind: 'other' }
  | { kind: 'set'; respident: string; required: string[]; excluded: string[] }
  | { kind: 'range'; respident: string; min?: number; max?: number; open: boolean }
  | { kind: 'complex' };

interface Condition {
  shape: Shape;
  award: number;
  feedback: string[];
}

const SET_PARTS = new Set(['varequal', 'not', 'vargte', 'varlte', 'vargt', 'varlt']);

function shapeOf(conditionvar: Element | undefined): Shape {
  if (!conditionvar) return { kind: 'complex' };
  let parts = children(conditionvar);
  if (parts.length === 1 && qtiName(parts[0]!) === 'varequal') {
    const eq = parts[0]!;
    return {
      kind: 'equals',
      respident: attr(eq, 'respident') ?? '',
      value: (eq.textContent ?? '').trim(),
      caseSensitive: (attr(eq, 'case') ?? '').toLowerCase() === 'yes',
    };
  }
  if (parts.length === 1 && qtiName(parts[0]!) === 'other') return { kind: 'other' };
  if (parts.length === 1 && qtiName(parts[0]!) === 'and') parts = children(parts[0]!);
  if (parts.length === 0 || !parts.every((p) => SET_PARTS.has(qtiName(p)))) return { kind: 'complex' };
  const required: string[] = [];
  const excluded: string[] = [];
  let min: number | undefined;
  let max: number | undefined;
  let open = false;
  let bounds = 0;
  const idents = new Set<string>();
  for (const part of parts) {
    const name = qtiName(part);
    if (name === 'not') {
      const inner = children(part);
      if (inner.length !== 1 || qtiName(inner[0]!) !== 'varequal') return { kind: 'complex' };
      idents.add(attr(inner[0]!, 'respident') ?? '');
      excluded.push((inner[0]!.textContent ?? '').trim());
      continue;
    }
    idents.add(attr(part, 'respident') ?? '');
    const value = (part.textContent ?? '').trim();
    if (name === 'varequal') required.push(value);
    else {
      bounds++;
      const number = Number(value);
      if (!value || !Number.isFinite(number)) return { kind: 'complex' };
      if (name === 'vargte') min = number;
      else if (name === 'varlte') max = number;
      else open = true;
    }
  }
  if (idents.size !== 1) return { kind: 'complex' };
  const respident = [...idents][0]!;
  if (bounds > 0 && required.length === 0 && excluded.length === 0) {
    const range: Shape = { kind: 'range', respident, open };
    if (min !== undefined) range.min = min;
    if (max !== undefined) range.max = max;
    return range;
  }
  if (bounds > 0) return { kind: 'complex' };
  return { kind: 'set', respident, required, excluded };
}

function readConditions(item: Element): Condition[] {
  const out: Condition[] = [];
  for (const processing of children(item, 'resprocessing')) {
    for (const rc of children(processing, 'respcondition')) {
      let award = 0;
      for (const setvar of children(rc, 'setvar')) {
        const action = (attr(setvar, 'action') ?? 'Set').trim().toLowerCase();
        const value = Number((setvar.textContent ?? '').trim());
        if ((action === 'set' || action === 'add') && Number.isFinite(value) && value > award) award = value;
      }
      const feedback = children(rc, 'displayfeedback')
        .map((d) => attr(d, 'linkrefid'))
        .filter((v): v is string => !!v);
      out.push({ shape: shapeOf(child(rc, 'conditionvar')), award, feedback });
    }
  }
  return out;
}

function metadata(item: Element): Map<string, string> {
  const out = new Map<string, string>();
  // Blackboard writes its question type as an element of its own.
  const bbType = find(item, 'bbmd_questiontype')[0];
  if (bbType) out.set('bbmd_questiontype', (bbType.textContent ?? '').trim());
  for (const field of find(item, 'qtimetadatafield')) {
    const label = (child(field, 'fieldlabel')?.textContent ?? '').trim().toLowerCase();
    const entry = (child(field, 'fieldentry')?.textContent ?? '').trim();
    if (label && !out.has(label)) out.set(label, entry);
  }
  return out;
}

export function readV1Item(item: Element): ItemSpec {
  const stats = newStats();
  const sourceId = (attr(item, 'ident') ?? '').trim();
  if (!sourceId) refuse('The item has no ident, so it cannot be given a stable id.');
  const meta = metadata(item);
  const exportType = `${meta.get('question_type') ?? ''} ${meta.get('bbmd_questiontype') ?? ''}`.toLowerCase();
  if (/file_upload|file upload/.test(exportType))
    refuse('The item asks the learner to upload a file, which Pelmar does not import yet.');
  if (/text_only/.test(exportType)) refuse('The item is a page of text with nothing to answer, not a question.');
  const presentation = child(item, 'presentation');
  if (!presentation) refuse('The item has no presentation (no question text).');
  const responses = find(presentation, (n) => RESPONSES.has(n));
  if (responses.length === 0) refuse('The item has nothing to answer (no response).');
  const names = responses.map(qtiName);
  if (names.includes('response_xy')) refuse('The item uses a hotspot (response_xy), which Pelmar does not import yet.');
  if (names.includes('response_grp'))
    refuse('The item uses a grouped response (response_grp), which Pelmar does not import yet.');
  if (names.includes('response_extension'))
    refuse('The item uses a custom response, which Pelmar does not import yet.');
  if (new Set(names).size > 1) refuse('The item mixes several kinds of answer, which a Pelmar question cannot hold.');
  const blanks = names.filter((n) => n === 'response_str' || n === 'response_num').length;
  if (blanks > 1) refuse(`The item has ${blanks} blanks; a Pelmar fill-in question has one.`);

  const losses: QtiLoss[] = [];
  const prompt = v1Text(presentation, stats, (_el, name) => RESPONSES.has(name));
  let points: number | undefined;
  for (const key of ['points_possible', 'qmd_weighting']) {
    const value = meta.get(key);
    if (points === undefined && value !== undefined && value !== '' && Number(value) >= 0) points = Number(value);
  }
  const conditions = readConditions(item);
  if (conditions.some((c) => c.shape.kind === 'complex')) {
    losses.push({
      path: '/scoring',
      reason: 'lossy',
      aspect: 'assessment',
      message: "Some of the item's scoring rules were too complex to read and were left out.",
    });
  }
  const feedbackTexts = new Map<string, string>();
  for (const fb of children(item, 'itemfeedback')) {
    const ident = attr(fb, 'ident');
    if (ident && !feedbackTexts.has(ident)) feedbackTexts.set(ident, v1Text(fb, stats));
  }
  const used = new Set<string>();
  const feedbackOf = (refs: string[]) => {
    const texts: string[] = [];
    for (const ref of refs) {
      const text = feedbackTexts.get(ref);
      if (text !== undefined) {
        used.add(ref);
        if (text && !texts.includes(text)) texts.push(text);
      }
    }
    return texts.join('\n');
  };
  const awarding = conditions.filter((c) => c.award > 0);
  const correctFeedback = feedbackOf(awarding.flatMap((c) => c.feedback));
  const incorrectFeedback = feedbackOf(
    conditions.filter((c) => c.award <= 0 && c.shape.kind === 'other').flatMap((c) => c.feedback),
  );

  const base = {
    sourceId,
    prompt,
    losses,
    stats,
    keyStatus: 'declared' as const,
    ...(attr(item, 'title') ? { title: attr(item, 'title')! } : {}),
    ...(points !== undefined ? { points } : {}),
  };
  let spec: ItemSpec;
  const kind = names[0]!;
  if (kind === 'response_lid' && responses.length === 1) {
    spec = readChoiceResponse(responses[0]!, base, conditions, awarding, stats, feedbackOf);
  } else if (kind === 'response_lid' && isCategorization(responses, meta)) {
    spec = readCategorization(responses, base, awarding, stats, losses);
  } else if (kind === 'response_lid') {
    spec = readMatching(responses, base, awarding, stats, losses);
  } else if (kind === 'response_str') {
    spec = readTextResponse(responses[0]!, base, awarding, meta, losses);
  } else {
    spec = readNumericResponse(base, awarding);
  }
  if (correctFeedback) spec.correctFeedback = correctFeedback;
  if (incorrectFeedback) spec.incorrectFeedback = incorrectFeedback;

  const unused = [...feedbackTexts].filter(([ident]) => !used.has(ident));
  if (unused.length) {
    spec.vendor = { itemFeedback: unused.map(([ident, text]) => ({ ident, text })) };
    losses.push({
      path: '/feedback',
      reason: 'unmapped',
      aspect: 'assessment',
      message:
        unused.length === 1
          ? 'One feedback message could not be tied to a right or wrong answer; it was kept with the question data but is not shown.'
          : `${unused.length} feedback messages could not be tied to a right or wrong answer; they were kept with the question data but are not shown.`,
    });
  }
  return spec;
}

type Base = Omit<
  ItemSpec,
  'kind' | 'choices' | 'multiple' | 'correct' | 'sources' | 'targets' | 'pairs' | 'answers' | 'answer'
>;

function labelsOf(response: Element, stats: TextStats): SpecChoice[] {
  return find(response, 'response_label').map((label) => ({
    ident: (attr(label, 'ident') ?? '').trim(),
    text: v1Text(label, stats),
  }));
}

function shuffleOf(response: Element): boolean | undefined {
  const render = find(response, 'render_choice')[0];
  const value = render ? attr(render, 'shuffle') : undefined;
  if (value === undefined) return undefined;
  return value.trim().toLowerCase() === 'yes';
}

function readChoiceResponse(
  response: Element,
  base: Base,
  conditions: Condition[],
  awarding: Condition[],
  stats: TextStats,
  feedbackOf: (refs: string[]) => string,
): ItemSpec {
  const choices = labelsOf(response, stats);
  const respident = attr(response, 'ident') ?? '';
  const onThis = (s: Shape) => !('respident' in s) || s.respident === respident || s.respident === '';
  for (const cond of conditions) {
    if (cond.award > 0 || cond.shape.kind !== 'equals' || !onThis(cond.shape)) continue;
    const text = feedbackOf(cond.feedback);
    const choice = choices.find((c) => c.ident === (cond.shape as { value: string }).value);
    if (choice && text) choice.feedback = choice.feedback ? `${choice.feedback}\n${text}` : text;
  }
  const shuffle = shuffleOf(response);
  const cardinality = (attr(response, 'rcardinality') ?? 'Single').trim().toLowerCase();
  const spec = { ...base, ...(shuffle !== undefined ? { shuffle } : {}) };
  if (cardinality === 'ordered') {
    return {
      ...spec,
      kind: 'order',
      choices,
      correct: [],
      keyStatus: 'unresolved',
      keyNote: 'the correct order of a QTI 1.2 ordering item is not read yet',
    };
  }
  const relevant = awarding.filter((c) => onThis(c.shape));
  if (cardinality === 'multiple') {
    const sets = relevant.filter((c) => c.shape.kind === 'set');
    if (sets.length === 1) {
      return {
        ...spec,
        kind: 'choice',
        choices,
        multiple: true,
        correct: (sets[0]!.shape as { required: string[] }).required,
      };
    }
    const equals = relevant.filter((c) => c.shape.kind === 'equals');
    if (sets.length === 0 && equals.length > 0) {
      spec.losses.push({
        path: '/scoring',
        reason: 'lossy',
        aspect: 'assessment',
        message: 'The item gives part marks for each right choice; the question is scored right or wrong instead.',
      });
      const values = [...new Set(equals.map((c) => (c.shape as { value: string }).value))];
      return { ...spec, kind: 'choice', choices, multiple: true, correct: values };
    }
    const note = sets.length > 1 ? 'more than one combination of choices scores points' : 'no condition awards points';
    return { ...spec, kind: 'choice', choices, multiple: true, correct: [], keyStatus: 'unresolved', keyNote: note };
  }
  if (relevant.length === 0) {
    return {
      ...spec,
      kind: 'choice',
      choices,
      multiple: false,
      correct: [],
      keyStatus: 'unresolved',
      keyNote: 'no condition awards points',
    };
  }
  const values = new Set<string>();
  let plainEquals = true;
  for (const cond of relevant) {
    const shape = cond.shape;
    if (shape.kind === 'equals') values.add(shape.value);
    else if (shape.kind === 'set' && shape.required.length === 1) values.add(shape.required[0]!);
    else plainEquals = false;
  }
  if (plainEquals && values.size === 1) {
    return { ...spec, kind: 'choice', choices, multiple: false, correct: [...values] };
  }
  return {
    ...spec,
    kind: 'choice',
    choices,
    multiple: false,
    correct: [],
    keyStatus: 'unresolved',
    keyNote: 'more than one choice scores points',
  };
}

function readMatching(
  responses: Element[],
  base: Base,
  awarding: Condition[],
  stats: TextStats,
  losses: QtiLoss[],
): ItemSpec {
  const targets = labelsOf(responses[0]!, stats);
  const targetIds = targets
    .map((t) => t.ident)
    .sort()
    .join('\u0000');
  const sources: SpecChoice[] = [];
  for (const response of responses) {
    const offered = labelsOf(response, newStats())
      .map((t) => t.ident)
      .sort()
      .join('\u0000');
    if (offered !== targetIds) {
      refuse(
        'The item has several answer lists that offer different choices; Pelmar reads that only as a matching question whose lists are the same.',
      );
    }
    sources.push({
      ident: (attr(response, 'ident') ?? '').trim(),
      text: v1Text(response, stats, (_el, name) => name === 'render_choice' || name === 'response_label'),
    });
  }
  const pairs: Array<[string, string]> = [];
  for (const cond of awarding) {
    if (cond.shape.kind === 'equals') pairs.push([cond.shape.respident, cond.shape.value]);
  }
  const shuffle = shuffleOf(responses[0]!);
  const spec = { ...base, ...(shuffle !== undefined ? { shuffle } : {}) };
  if (pairs.length === 0) {
    return {
      ...spec,
      kind: 'match',
      sources,
      targets,
      pairs,
      keyStatus: 'unresolved',
      keyNote: 'no condition awards points for a pair',
    };
  }
  if (pairs.length > 1) {
    losses.push({
      path: '/scoring',
      reason: 'lossy',
      aspect: 'assessment',
      message: 'The item gives part marks for each right pair; the question is scored right or wrong instead.',
    });
  }
  return { ...spec, kind: 'match', sources, targets, pairs };
}

/**
 * A quiz export's categorisation: one answer list per category, each offering every item, the
 * category's items scored together. The question type in the export's metadata says so; without
 * it, lists that all take several answers read the same way.
 */
function isCategorization(responses: Element[], meta: Map<string, string>): boolean {
  const type = `${meta.get('question_type') ?? ''} ${meta.get('interaction_type') ?? ''}`.toLowerCase();
  if (/categori[sz]/.test(type)) return true;
  if (/match/.test(type)) return false;
  return responses.every((r) => (attr(r, 'rcardinality') ?? '').trim().toLowerCase() === 'multiple');
}

/** Categories become the targets of a matching question and the items its sources. */
function readCategorization(
  responses: Element[],
  base: Base,
  awarding: Condition[],
  stats: TextStats,
  losses: QtiLoss[],
): ItemSpec {
  const items = labelsOf(responses[0]!, stats);
  const itemIds = items
    .map((t) => t.ident)
    .sort()
    .join('\u0000');
  const categories: SpecChoice[] = [];
  for (const response of responses) {
    const offered = labelsOf(response, newStats())
      .map((t) => t.ident)
      .sort()
      .join('\u0000');
    if (offered !== itemIds) {
      refuse(
        'The item is a categorisation whose categories offer different items; Pelmar reads a categorisation only when every category offers the same items.',
      );
    }
    categories.push({
      ident: (attr(response, 'ident') ?? '').trim(),
      text: v1Text(response, stats, (_el, name) => name === 'render_choice' || name === 'response_label'),
    });
  }
  const categoryOf = new Map<string, string>();
  const pairs: Array<[string, string]> = [];
  for (const cond of awarding) {
    const shape = cond.shape;
    const members = shape.kind === 'set' ? shape.required : shape.kind === 'equals' ? [shape.value] : [];
    const category = shape.kind === 'set' || shape.kind === 'equals' ? shape.respident : '';
    for (const member of members) {
      const known = categoryOf.get(member);
      if (known !== undefined && known !== category) {
        refuse(
          'The item is a categorisation that puts one item into several categories, which a matching question cannot hold.',
        );
      }
      if (known === undefined) {
        categoryOf.set(member, category);
        pairs.push([member, category]);
      }
    }
  }
  const spec = { ...base };
  if (pairs.length === 0) {
    return {
      ...spec,
      kind: 'match',
      sources: items,
      targets: categories,
      pairs,
      keyStatus: 'unresolved',
      keyNote: 'no condition awards points for a category',
    };
  }
  const loose = items.filter((i) => !categoryOf.has(i.ident));
  if (loose.length) {
    refuse(
      `The item is a categorisation with ${loose.length === 1 ? 'an item' : `${loose.length} items`} that belong${loose.length === 1 ? 's' : ''} to no category, which a matching question cannot hold.`,
    );
  }
  losses.push({
    path: '',
    reason: 'lossy',
    aspect: 'interactions',
    message: 'The categorisation question became a matching question: each item is matched with its category.',
  });
  if (awarding.length > 1) {
    losses.push({
      path: '/scoring',
      reason: 'lossy',
      aspect: 'assessment',
      message: 'The item gives part marks for each category; the question is scored right or wrong instead.',
    });
  }
  return { ...spec, kind: 'match', sources: items, targets: categories, pairs };
}

function readTextResponse(
  response: Element,
  base: Base,
  awarding: Condition[],
  meta: Map<string, string>,
  losses: QtiLoss[],
): ItemSpec {
  const answers: Array<{ text: string; caseSensitive?: boolean }> = [];
  let complex = false;
  for (const cond of awarding) {
    if (cond.shape.kind === 'equals') answers.push({ text: cond.shape.value, caseSensitive: cond.shape.caseSensitive });
    else complex = true;
  }
  if (answers.length) {
    if (complex) {
      losses.push({
        path: '/acceptedAnswers',
        reason: 'lossy',
        aspect: 'assessment',
        message: 'Answers matched by a pattern or part of a word were not imported; only exact answers were.',
      });
    }
    return { ...base, kind: 'text', answers };
  }
  const profile = `${meta.get('question_type') ?? ''} ${meta.get('cc_profile') ?? ''} ${meta.get('bbmd_questiontype') ?? ''}`;
  const fib = find(response, 'render_fib')[0];
  const rows = Number(fib ? (attr(fib, 'rows') ?? '1') : '1');
  if (/essay/i.test(profile) || rows > 1 || awarding.length === 0) return { ...base, kind: 'essay' };
  return {
    ...base,
    kind: 'text',
    answers,
    keyStatus: 'unresolved',
    keyNote: 'the scoring rules give points for answers that are not plain text',
  };
}

function readNumericResponse(base: Base, awarding: Condition[]): ItemSpec {
  if (awarding.length === 1) {
    const shape = awarding[0]!.shape;
    if (shape.kind === 'equals' && shape.value !== '' && Number.isFinite(Number(shape.value))) {
      return { ...base, kind: 'numeric', answer: { equals: Number(shape.value) } };
    }
    if (shape.kind === 'range' && shape.min !== undefined && shape.max !== undefined && !shape.open) {
      return { ...base, kind: 'numeric', answer: { min: shape.min, max: shape.max } };
    }
  }
  const note =
    awarding.length > 1
      ? 'more than one number or range scores points'
      : 'no single number or closed range scores points';
  return { ...base, kind: 'numeric', keyStatus: 'unresolved', keyNote: note };
}
