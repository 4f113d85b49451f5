// Turns one read QTI item into a course-document question with its findings.
import type { Question } from '@dunmarrow/zoz';
import { zozId } from '../support/ids.js';
import type { QtiLimits } from './limits.js';
import { refuse, type ItemSpec, type QtiLoss, type SpecChoice } from './item.js';

export interface BuiltItem {
  sourceId: string;
  part: string;
  title?: string;
  question: Question;
  slideId: string;
  losses: QtiLoss[];
}

const TRUE_WORDS = new Set(['true', 'vrai', 'wahr', 'verdadero', 'vero', 'verdadeiro', 'waar']);
const FALSE_WORDS = new Set(['false', 'faux', 'falsch', 'falso', 'onwaar']);

function truthWord(text: string): 'true' | 'false' | null {
  const word = text.trim().toLowerCase().replace(/[.!]$/, '');
  if (TRUE_WORDS.has(word)) return 'true';
  if (FALSE_WORDS.has(word)) return 'false';
  return null;
}

function plain(text: string): { plain: string } {
  return { plain: text };
}

/** A note written as a sentence reads as a clause after the colon. */
function asClause(text: string): string {
  const clause = text.replace(/\.$/, '');
  return /^[A-Z][a-z]/.test(clause) ? clause[0]!.toLowerCase() + clause.slice(1) : clause;
}

/**
 * `scope` names the package and file the item came from: QTI identifiers are unique only within
 * one file, so the question and slide ids are made from the scope and the identifier together.
 */
export function buildQuestion(spec: ItemSpec, part: string, limits: QtiLimits, scope = part): BuiltItem {
  const prompt = spec.prompt.trim();
  if (!prompt) refuse('The item has no question text.');
  if (prompt.length > limits.textChars) refuse(`The question text is longer than ${limits.textChars} characters.`);
  const lists: SpecChoice[][] =
    spec.kind === 'choice' || spec.kind === 'order'
      ? [spec.choices]
      : spec.kind === 'match'
        ? [spec.sources, spec.targets]
        : [];
  for (const list of lists) {
    if (list.length > limits.choices) refuse(`The item has more than ${limits.choices} choices.`);
    const seen = new Set<string>();
    for (const choice of list) {
      if (choice.text.length > limits.textChars || (choice.feedback?.length ?? 0) > limits.textChars) {
        refuse(`A choice or its feedback is longer than ${limits.textChars} characters.`);
      }
      if (seen.has(choice.ident)) refuse('Two choices in the item share one identifier.');
      seen.add(choice.ident);
      if (!choice.text.trim()) refuse('A choice in the item has no text.');
    }
  }
  for (const text of [spec.correctFeedback, spec.incorrectFeedback]) {
    if ((text?.length ?? 0) > limits.textChars)
      refuse(`A choice or its feedback is longer than ${limits.textChars} characters.`);
  }
  if (spec.kind === 'choice' && spec.choices.length < 2) refuse('The item has fewer than two choices.');
  if (spec.kind === 'order' && spec.choices.length < 2) refuse('The ordering item has fewer than two items to order.');
  if (spec.kind === 'match' && (spec.sources.length < 1 || spec.targets.length < 1)) {
    refuse('The matching item needs at least one item on each side.');
  }

  const id = spec.sourceId;
  const losses = [...spec.losses];
  const subId = (kind: string, ident: string) => zozId({ kind: `qti-${kind}`, id: `${id}/${ident}` });
  const makeChoice = (kind: string, choice: SpecChoice) => {
    const out: Record<string, unknown> = { id: subId(kind, choice.ident), content: plain(choice.text) };
    if (choice.feedback?.trim()) out.feedback = { text: plain(choice.feedback.trim()) };
    out.sourceRef = { id: choice.ident, kind };
    return out;
  };

  let status = spec.keyStatus;
  let note = spec.keyNote;
  const unresolve = (why: string) => {
    if (status !== 'unresolved') {
      status = 'unresolved';
      note = why;
    }
  };

  const scopedId = `${scope}#${id}`;
  const q: Record<string, unknown> = { id: zozId({ kind: 'qti-item', id: scopedId }) };
  if (spec.title?.trim()) q.title = spec.title.trim();
  const typed: Record<string, unknown> = {};
  let essay = false;

  switch (spec.kind) {
    case 'choice': {
      const ids = new Set(spec.choices.map((c) => c.ident));
      const correct = [...new Set(spec.correct)];
      const missing = correct.filter((c) => !ids.has(c));
      if (status !== 'unresolved') {
        if (missing.length)
          unresolve(`The stated correct response names a choice the item does not have ("${missing[0]}").`);
        else if (correct.length === 0) unresolve('The item states no correct choice.');
        else if (!spec.multiple && correct.length > 1)
          unresolve('The item allows one answer but its key names several choices.');
      }
      const roles = spec.choices.map((c) => truthWord(c.text));
      if (!spec.multiple && spec.choices.length === 2 && roles.includes('true') && roles.includes('false')) {
        const trueChoice = spec.choices[roles.indexOf('true')]!;
        const falseChoice = spec.choices[roles.indexOf('false')]!;
        typed.type = 'true_false';
        typed.trueLabel = plain(trueChoice.text);
        typed.falseLabel = plain(falseChoice.text);
        if (status !== 'unresolved') typed.correctValue = correct[0] === trueChoice.ident;
        if (spec.choices.some((c) => c.feedback?.trim())) {
          losses.push({
            path: '',
            reason: 'lossy',
            aspect: 'assessment',
            message:
              'Feedback written for the True and False choices was not kept: a true or false question has no per-choice feedback.',
          });
        }
      } else {
        typed.type = spec.multiple ? 'multiple_response' : 'multiple_choice';
        typed.choices = spec.choices.map((c) => makeChoice('choice', c));
        if (status !== 'unresolved') {
          if (spec.multiple) typed.correctChoiceIds = correct.map((c) => subId('choice', c));
          else typed.correctChoiceId = subId('choice', correct[0]!);
        }
      }
      break;
    }
    case 'order': {
      typed.type = 'sequence';
      typed.items = spec.choices.map((c) => makeChoice('order', c));
      const ids = spec.choices.map((c) => c.ident);
      const order = spec.correct;
      if (status !== 'unresolved') {
        const exact =
          order.length === ids.length && new Set(order).size === order.length && order.every((o) => ids.includes(o));
        if (!exact) unresolve('The stated correct order does not list every item exactly once.');
        else typed.correctOrder = order.map((o) => subId('order', o));
      }
      break;
    }
    case 'match': {
      typed.type = 'matching';
      typed.sources = spec.sources.map((c) => makeChoice('source', c));
      typed.targets = spec.targets.map((c) => makeChoice('target', c));
      if (status !== 'unresolved') {
        const sources = new Set(spec.sources.map((c) => c.ident));
        const targets = new Set(spec.targets.map((c) => c.ident));
        const pairs = uniquePairs(spec.pairs);
        if (pairs.length === 0) unresolve('The item states no correct pairs.');
        else if (pairs.some(([s, t]) => !sources.has(s) || !targets.has(t)))
          unresolve('A stated pair names an item the question does not have.');
        else if (new Set(pairs.map(([s]) => s)).size !== pairs.length) {
          unresolve('The key pairs one item with more than one match, which a matching question cannot hold.');
        } else
          typed.correctPairs = pairs.map(([s, t]) => ({ sourceId: subId('source', s), targetId: subId('target', t) }));
      }
      break;
    }
    case 'text': {
      typed.type = 'fill_in_blank';
      const answers: Array<{ text: string; caseSensitive?: boolean }> = [];
      const seen = new Set<string>();
      for (const answer of spec.answers) {
        if (!answer.text.trim()) continue;
        const key = `${answer.caseSensitive ?? ''}\u0000${answer.text}`;
        if (seen.has(key)) continue;
        seen.add(key);
        answers.push(
          answer.caseSensitive === undefined
            ? { text: answer.text }
            : { text: answer.text, caseSensitive: answer.caseSensitive },
        );
      }
      if (status !== 'unresolved') {
        if (answers.length === 0) unresolve('The item states no accepted answer.');
        else typed.acceptedAnswers = answers;
      }
      break;
    }
    case 'numeric': {
      typed.type = 'numeric';
      if (status !== 'unresolved') {
        const answer = spec.answer;
        if (!answer) unresolve('The item states no correct number.');
        else if ('min' in answer && answer.min > answer.max)
          unresolve('The stated range has its lowest value above its highest.');
        else typed.answer = answer;
      }
      break;
    }
    case 'essay':
      typed.type = 'essay';
      essay = true;
      break;
  }

  q.type = typed.type;
  q.prompt = plain(prompt);
  q.sourceRef = { id, kind: 'qti-item', part };
  q.scoring = essay
    ? { mode: 'survey' }
    : spec.points !== undefined && spec.points >= 0
      ? { mode: 'graded', correctPoints: spec.points }
      : { mode: 'graded' };
  if (!essay && status !== 'declared') q.answerKeyStatus = status;
  if (spec.shuffle !== undefined && spec.kind !== 'text' && spec.kind !== 'essay' && spec.kind !== 'numeric')
    q.shuffle = spec.shuffle;
  const feedback: Record<string, unknown> = {};
  if (spec.correctFeedback?.trim()) feedback.correct = { text: plain(spec.correctFeedback.trim()) };
  if (spec.incorrectFeedback?.trim()) feedback.incorrect = { text: plain(spec.incorrectFeedback.trim()) };
  if (Object.keys(feedback).length) q.feedback = feedback;
  for (const [key, value] of Object.entries(typed)) if (key !== 'type') q[key] = value;
  if (spec.vendor && Object.keys(spec.vendor).length) q.vendorExtensions = { qti: spec.vendor };

  if (essay) {
    losses.push({
      path: '/scoring',
      reason: 'lossy',
      aspect: 'assessment',
      message: 'QTI leaves essay answers to be marked by a person; the essay was added unscored.',
    });
  } else if (status === 'unresolved') {
    losses.push({
      path: '',
      reason: 'ambiguous',
      aspect: 'assessment',
      message: `The answer key could not be read: ${asClause(note ?? 'the item does not state it')}. Set the correct answer before publishing.`,
    });
  } else if (status === 'inferred') {
    losses.push({
      path: '/answerKeyStatus',
      reason: 'unverified',
      aspect: 'assessment',
      message: `The answer key was worked out, not stated: ${asClause(note ?? 'it comes from the scoring rules')}. Check it before publishing.`,
    });
  }

  const question = q as unknown as Question;
  const checked = losses.map((loss) => (loss.path === '' || loss.path.slice(1) in q ? loss : { ...loss, path: '' }));
  const built: BuiltItem = {
    sourceId: id,
    part,
    question,
    slideId: zozId({ kind: 'qti-slide', id: scopedId }),
    losses: checked,
  };
  if (spec.title?.trim()) built.title = spec.title.trim();
  return built;
}

function uniquePairs(pairs: Array<[string, string]>): Array<[string, string]> {
  const seen = new Set<string>();
  const out: Array<[string, string]> = [];
  for (const [s, t] of pairs) {
    const key = `${s}\u0000${t}`;
    if (!seen.has(key)) {
      seen.add(key);
      out.push([s, t]);
    }
  }
  return out;
}
