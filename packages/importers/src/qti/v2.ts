// QTI 2.1, 2.2 and 3.0 items: one interaction, its response declaration and feedback.
import { newStats, TextSink, writeMarkup, type TextStats } from './text.js';
import { attr, child, children, find, qtiName } from './xml.js';
import { refuse, type ItemSpec, type KeyStatus, type QtiLoss, type SpecChoice } from './item.js';

const SUPPORTED = new Set([
  'choiceInteraction',
  'orderInteraction',
  'matchInteraction',
  'textEntryInteraction',
  'extendedTextInteraction',
]);
const LEFT_OUT = new Set([
  'feedbackInline',
  'feedbackBlock',
  'modalFeedback',
  'rubricBlock',
  'templateBlock',
  'templateInline',
  'printedVariable',
  'stylesheet',
]);
// Common Cartridge's copies of the IMS templates score the same way.
const STANDARD_TEMPLATES = new Map([
  ['match_correct', 'match_correct'],
  ['map_response', 'map_response'],
  ['cc2_match', 'match_correct'],
  ['cc2_match_basic', 'match_correct'],
  ['cc2_map_response', 'map_response'],
]);
/** Standard IMS templates a question here cannot score with. */
const POINT_TEMPLATE = 'map_response_point';

function withArticle(label: string): string {
  return `${/^[aeiou]/i.test(label) ? 'an' : 'a'} ${label}`;
}

/** The feedback is shown when its identifier is (show) or is not (hide) the outcome's value. */
function showsWhenMatched(el: Element): boolean {
  return (attr(el, 'showHide') ?? 'show').trim().toLowerCase() !== 'hide';
}

function interactionLabel(name: string): string {
  return name
    .replace(/Interaction$/, '')
    .replace(/[A-Z]/g, (c) => ` ${c.toLowerCase()}`)
    .trim();
}

function textOf(el: Element, stats: TextStats, skip?: (el: Element, name: string) => boolean): string {
  const sink = new TextSink(stats);
  writeMarkup(el, sink, { skip: (e, n) => LEFT_OUT.has(n) || (skip?.(e, n) ?? false) });
  return sink.finish();
}

function templateName(template: string): string {
  const last = template.trim().split('/').pop() ?? '';
  return last.replace(/\.xml$/i, '').toLowerCase();
}

interface Declaration {
  cardinality?: string;
  baseType?: string;
  correct: string[];
  mapping: Array<{ key: string; value: number; caseSensitive?: boolean }>;
}

function readDeclaration(item: Element, id: string | undefined): Declaration | undefined {
  if (!id) return undefined;
  const decl = children(item, 'responseDeclaration').find((d) => attr(d, 'identifier') === id);
  if (!decl) return undefined;
  const correctEl = child(decl, 'correctResponse');
  const correct = correctEl ? children(correctEl, 'value').map((v) => (v.textContent ?? '').trim()) : [];
  const mappingEl = child(decl, 'mapping');
  const mapping = mappingEl
    ? children(mappingEl, 'mapEntry').map((e) => {
        const entry: { key: string; value: number; caseSensitive?: boolean } = {
          key: (attr(e, 'mapKey') ?? '').trim(),
          value: Number(attr(e, 'mappedValue') ?? '0'),
        };
        const cs = attr(e, 'caseSensitive');
        if (cs !== undefined) entry.caseSensitive = cs.trim() === 'true';
        return entry;
      })
    : [];
  const out: Declaration = { correct, mapping };
  const cardinality = attr(decl, 'cardinality');
  const baseType = attr(decl, 'baseType');
  if (cardinality) out.cardinality = cardinality;
  if (baseType) out.baseType = baseType;
  return out;
}

function feedbackRecord(el: Element, text: string): Record<string, string> {
  const record: Record<string, string> = { identifier: (attr(el, 'identifier') ?? '').trim(), text };
  const outcome = attr(el, 'outcomeIdentifier');
  const showHide = attr(el, 'showHide');
  if (outcome) record.outcomeIdentifier = outcome;
  if (showHide) record.showHide = showHide;
  return record;
}

/** A rubric block that shows the candidate a text to read with the item, such as a passage. */
function isPassage(el: Element): boolean {
  if ((attr(el, 'use') ?? '').trim().toLowerCase() === 'context') return true;
  return find(el, (n) => n === 'object').length > 0 && (attr(el, 'view') ?? 'candidate').includes('candidate');
}

export function readV2Item(item: Element): ItemSpec {
  const stats = newStats();
  const losses: QtiLoss[] = [];
  const sourceId = (attr(item, 'identifier') ?? '').trim();
  if (!sourceId) refuse('The item has no identifier, so it cannot be given a stable id.');
  const processing = child(item, 'responseProcessing');
  const template = processing ? attr(processing, 'template') : undefined;
  const location = processing ? attr(processing, 'templateLocation') : undefined;
  const standard = template ? STANDARD_TEMPLATES.get(templateName(template)) : undefined;
  if (template && !standard && templateName(template) !== POINT_TEMPLATE) {
    refuse(`The item is scored by a custom response-processing template (${template}), which Pelmar cannot read.`);
  }
  if (!template && location) {
    refuse(
      `The item is scored by a response-processing template stored in another file (${location}), which Pelmar cannot read.`,
    );
  }
  if ((attr(item, 'adaptive') ?? '').trim() === 'true') {
    refuse('The item is adaptive (it changes as the learner answers), which a Pelmar question cannot do.');
  }
  const templateVariables = children(item, 'templateDeclaration')
    .map((d) => attr(d, 'identifier') ?? '')
    .filter(Boolean);
  if (templateVariables.length) {
    refuse(
      `The item fills in randomised values from template variables (${templateVariables.slice(0, 5).join(', ')}${templateVariables.length > 5 ? ', …' : ''}), which Pelmar cannot work out; its text and answers would show the variable names instead.`,
    );
  }
  const body = child(item, 'itemBody');
  if (!body) refuse('The item has no item body (no question text).');
  const interactions = find(body, (n) => n.endsWith('Interaction'));
  if (interactions.length === 0) refuse('The item has nothing to answer (no interaction).');
  if (interactions.length > 1) {
    const names = interactions.map((i) => interactionLabel(qtiName(i))).join(', ');
    refuse(`The item has ${interactions.length} answer areas (${names}); a Pelmar question has one.`);
  }
  const interaction = interactions[0]!;
  const iname = qtiName(interaction);
  if (!SUPPORTED.has(iname)) {
    const extra =
      iname === 'associateInteraction'
        ? ' (its pairs have no fixed left and right side, which a matching question needs)'
        : '';
    refuse(
      `The item uses ${withArticle(interactionLabel(iname))} interaction${extra}, which Pelmar does not import yet.`,
    );
  }
  if (template && templateName(template) === POINT_TEMPLATE) {
    refuse(
      `The item is scored by the standard template ${POINT_TEMPLATE}, which scores points on a picture; Pelmar cannot read it.`,
    );
  }
  const matchSets = iname === 'matchInteraction' ? children(interaction, 'simpleMatchSet') : [];
  if (iname === 'matchInteraction' && matchSets.length !== 2) {
    refuse(`The matching item has ${matchSets.length} sets of choices instead of two.`);
  }
  const responseId = attr(interaction, 'responseIdentifier');
  const decl = readDeclaration(item, responseId);
  const baseType = decl?.baseType ?? 'string';
  if (iname === 'textEntryInteraction' && !['string', 'integer', 'float'].includes(baseType)) {
    refuse(`The text entry expects a ${baseType} answer, which Pelmar does not import.`);
  }

  if (processing && !template && children(processing).length > 0) {
    losses.push({
      path: '/scoring',
      reason: 'lossy',
      aspect: 'assessment',
      message:
        'The item has its own scoring rules; they were not imported. The question is scored right or wrong against its correct answer.',
    });
  }
  if (standard === 'map_response') {
    losses.push({
      path: '/scoring',
      reason: 'lossy',
      aspect: 'assessment',
      message: 'The item gives points per answer (a score map); the question is scored right or wrong instead.',
    });
  }
  const rubrics = find(item, 'rubricBlock');
  const passages = rubrics.filter(isPassage);
  if (passages.length) {
    const files = [
      ...new Set(
        passages.flatMap((r) =>
          find(r, (n) => n === 'object' || n === 'img').map((m) => (attr(m, 'data') ?? attr(m, 'src') ?? '').trim()),
        ),
      ),
    ].filter(Boolean);
    losses.push({
      path: '',
      reason: 'unmapped',
      aspect: 'content',
      message: files.length
        ? `The reading passage shown with the item (${files.slice(0, 5).join(', ')}${files.length > 5 ? ', …' : ''}) was not imported; add the passage to the question slide by hand.`
        : 'The reading passage shown with the item (a context rubric block) was not imported; add the passage to the question slide by hand.',
    });
  }
  if (rubrics.length > passages.length) {
    losses.push({
      path: '',
      reason: 'unmapped',
      aspect: 'content',
      message: 'Scorer or candidate guidance (a rubric block) in the item was not imported.',
    });
  }
  if (find(item, (n) => n === 'templateBlock' || n === 'templateInline' || n === 'printedVariable').length) {
    losses.push({
      path: '',
      reason: 'unsupported',
      aspect: 'content',
      message: 'The item fills in values from a template; those parts of the text were left out.',
    });
  }

  // The prompt: the body with the interaction standing in for its own prompt.
  const sink = new TextSink(stats);
  writeMarkup(body, sink, {
    skip: (_e, n) => LEFT_OUT.has(n),
    replace: (el, _n, s) => {
      if (el !== interaction) return false;
      if (iname === 'textEntryInteraction') s.text('_____');
      else {
        const prompt = child(el, 'prompt');
        if (prompt) {
          s.block();
          writeMarkup(prompt, s, { skip: (_e, n) => LEFT_OUT.has(n) });
          s.block();
        }
      }
      return true;
    },
  });
  const prompt = sink.finish();

  let points: number | undefined;
  const score = children(item, 'outcomeDeclaration').find((o) => attr(o, 'identifier') === 'SCORE');
  const max = score ? attr(score, 'normalMaximum') : undefined;
  if (max !== undefined && max.trim() !== '' && Number(max) >= 0 && iname !== 'extendedTextInteraction')
    points = Number(max);
  let shuffle: boolean | undefined;
  const shuffleAttr = attr(interaction, 'shuffle');
  if (shuffleAttr !== undefined && iname !== 'textEntryInteraction' && iname !== 'extendedTextInteraction') {
    shuffle = shuffleAttr.trim() === 'true';
  }

  // The key: stated, else worked out from the score map, else unresolved.
  let keyStatus: KeyStatus = 'declared';
  let keyNote: string | undefined;
  let values: string[] = decl?.correct ?? [];
  if (values.length === 0) {
    const mapped = (decl?.mapping ?? []).filter((m) => m.value > 0).map((m) => m.key);
    if (mapped.length > 0 && iname !== 'extendedTextInteraction') {
      keyStatus = 'inferred';
      keyNote =
        iname === 'matchInteraction'
          ? 'it was taken from the pairs the score map gives points to'
          : 'it was taken from the answers the score map gives points to';
      values = mapped;
    } else if (iname !== 'extendedTextInteraction') {
      keyStatus = 'unresolved';
      keyNote = decl
        ? 'the item states no correct response'
        : `the answer area points at a response "${responseId ?? ''}" the item does not declare`;
    }
  }

  const base = {
    sourceId,
    prompt,
    losses,
    stats,
    keyStatus,
    ...(keyNote ? { keyNote } : {}),
    ...(attr(item, 'title') ? { title: attr(item, 'title')! } : {}),
    ...(points !== undefined ? { points } : {}),
    ...(shuffle !== undefined ? { shuffle } : {}),
  };
  const aside: Array<Record<string, string>> = [];
  const choiceOf = (el: Element): SpecChoice => {
    const inline = children(el, 'feedbackInline');
    for (const f of inline.filter((f) => !showsWhenMatched(f))) {
      const text = textOf(f, stats, () => false);
      if (text) aside.push(feedbackRecord(f, text));
    }
    const feedback = inline
      .filter(showsWhenMatched)
      .map((f) => textOf(f, stats, () => false))
      .filter(Boolean)
      .join('\n');
    const choice: SpecChoice = { ident: (attr(el, 'identifier') ?? '').trim(), text: textOf(el, stats) };
    // feedbackInline is left out of the choice text and kept as its feedback.
    if (feedback) choice.feedback = feedback;
    return choice;
  };

  let spec: ItemSpec;
  switch (iname) {
    case 'choiceInteraction': {
      const choices = children(interaction, 'simpleChoice').map(choiceOf);
      const maxChoices = attr(interaction, 'maxChoices');
      const multiple =
        decl?.cardinality === 'multiple' ||
        (decl?.cardinality !== 'single' && maxChoices !== undefined && maxChoices.trim() !== '1');
      if (shuffle && children(interaction, 'simpleChoice').some((c) => (attr(c, 'fixed') ?? '').trim() === 'true')) {
        losses.push({
          path: '/shuffle',
          reason: 'lossy',
          aspect: 'assessment',
          message: 'Some choices are pinned in place while the rest are shuffled; every choice is shuffled now.',
        });
      }
      spec = { ...base, kind: 'choice', choices, multiple, correct: values };
      break;
    }
    case 'orderInteraction':
      spec = { ...base, kind: 'order', choices: children(interaction, 'simpleChoice').map(choiceOf), correct: values };
      break;
    case 'matchInteraction': {
      const [left, right] = matchSets as [Element, Element];
      const pairs = values
        .map((v) => v.split(/\s+/))
        .filter((p) => p.length === 2)
        .map((p) => [p[0]!, p[1]!] as [string, string]);
      spec = {
        ...base,
        kind: 'match',
        sources: children(left, 'simpleAssociableChoice').map(choiceOf),
        targets: children(right, 'simpleAssociableChoice').map(choiceOf),
        pairs,
      };
      break;
    }
    case 'textEntryInteraction': {
      if (baseType === 'integer' || baseType === 'float') {
        const numbers = (decl?.correct ?? []).filter((v) => v !== '' && Number.isFinite(Number(v)));
        if (numbers.length === 1) spec = { ...base, kind: 'numeric', answer: { equals: Number(numbers[0]) } };
        else spec = { ...base, kind: 'numeric' };
      } else {
        const caseOf = new Map((decl?.mapping ?? []).map((m) => [m.key, m.caseSensitive]));
        const answers = values.map((text) => {
          const cs = caseOf.get(text);
          return cs === undefined ? { text } : { text, caseSensitive: cs };
        });
        spec = { ...base, kind: 'text', answers };
      }
      break;
    }
    default:
      spec = { ...base, kind: 'essay' };
  }

  // Modal feedback: a choice's own when it is shown as that choice is picked, else kept aside.
  // "hide" feedback is shown when the identifier is not picked, so it is never the choice's.
  const kept: Array<Record<string, string>> = [...aside];
  const choiceList = spec.kind === 'choice' || spec.kind === 'order' ? spec.choices : [];
  for (const modal of children(item, 'modalFeedback')) {
    const identifier = (attr(modal, 'identifier') ?? '').trim();
    const text = textOf(modal, stats, () => false);
    // Exports often carry an empty feedback per choice; there is nothing to keep.
    if (!text) continue;
    const target = showsWhenMatched(modal) ? choiceList.find((c) => c.ident === identifier) : undefined;
    if (target) {
      target.feedback = target.feedback ? `${target.feedback}\n${text}` : text;
      continue;
    }
    kept.push(feedbackRecord(modal, text));
  }
  if (kept.length) {
    spec.vendor = { modalFeedback: kept };
    losses.push({
      path: '/feedback',
      reason: 'unmapped',
      aspect: 'assessment',
      message:
        kept.length === 1
          ? "One feedback message shown by the item's own rules was kept with the question data but is not shown. Copy it into the question feedback if needed."
          : `${kept.length} feedback messages shown by the item's own rules were kept with the question data but are not shown. Copy them into the question feedback if needed.`,
    });
  }
  return spec;
}
