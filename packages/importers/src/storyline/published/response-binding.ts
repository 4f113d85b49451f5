// Which slide controls answer a question: checked decisions and text entries found in the payload.
import type { SourceRef } from '@dunmarrow/zoz';
import { type Json, arr, isObj } from './values.js';
import { type SlideScope, controlOf } from './objects.js';
import { Ctx } from './context.js';

const walked = new WeakMap<object, Json[]>();

/** Every object inside a payload value, walked without recursion (payload depth is bounded but large). */
function payloadObjects(roots: unknown[]): Json[] {
  // A slide's payload is searched once per question; its walk is kept for the next one.
  if (roots.length > 1) return roots.flatMap((r) => payloadObjects([r]));
  const root = roots[0];
  const known = root && typeof root === 'object' ? walked.get(root) : undefined;
  if (known) return known;
  const out: Json[] = [];
  const stack = [...roots].reverse();
  while (stack.length) {
    const x = stack.pop();
    if (Array.isArray(x)) for (let k = x.length - 1; k >= 0; k--) stack.push(x[k]);
    else if (isObj(x)) {
      out.push(x);
      const values = Object.values(x);
      for (let k = values.length - 1; k >= 0; k--) if (typeof values[k] === 'object') stack.push(values[k]);
    }
  }
  if (root && typeof root === 'object') walked.set(root, out);
  return out;
}

/** The texts of a payload value, in document order. */
const stringsOf = new WeakMap<object, string[]>();
function payloadStrings(roots: unknown[]): string[] {
  if (roots.length !== 1 || !roots[0] || typeof roots[0] !== 'object')
    return roots.flatMap((r) => (r && typeof r === 'object' ? payloadStrings([r]) : []));
  const root = roots[0] as object;
  const known = stringsOf.get(root);
  if (known) return known;
  const out = payloadObjects(roots).flatMap((o) => Object.values(o).filter((v): v is string => typeof v === 'string'));
  stringsOf.set(root, out);
  return out;
}

const decisionsOf = new WeakMap<object, Array<{ control: Json; texts: string[] }>>();

/** The if_actions of a payload that test one control's "#_checked", with the texts of their then-branches. */
function checkedDecisions(roots: unknown[], scope: SlideScope): Array<{ control: Json; texts: string[] }> {
  return roots.flatMap((root) => {
    if (!root || typeof root !== 'object') return [];
    const known = decisionsOf.get(root);
    if (known) return known;
    const out: Array<{ control: Json; texts: string[] }> = [];
    for (const node of payloadObjects([root])) {
      if (String(node.kind ?? '').toLowerCase() !== 'if_action') continue;
      const controls = new Set(
        payloadStrings([node.condition])
          .map((t) => controlOf(scope, t, '#_checked'))
          .filter((o): o is Json => !!o && (o.type === 'radioButton' || o.type === 'checkbox')),
      );
      if (controls.size !== 1) continue;
      out.push({
        control: [...controls][0]!,
        texts: arr(node.thenActions)
          .filter(isObj)
          .flatMap((a) => payloadStrings([a])),
      });
    }
    decisionsOf.set(root, out);
    return out;
  });
}

const CHOICE_BINDING_AMBIGUOUS =
  'Published choice binding is incomplete or ambiguous; authored controls and the full question are retained without guessing from labels.';

/**
 * Binds the radio buttons and check boxes that the response definition names to the question's choices:
 * an if_action testing one control's "#_checked" whose then-branch adds one of this question's choices.
 */
export function bindChoiceControls(
  ctx: Ctx,
  question: Json,
  choices: Array<{ raw: Json; id: string; text: string }>,
  roots: unknown[],
  scope: SlideScope,
  qpath: string,
  ref: SourceRef,
): void {
  const names = choices.map((c) => {
    const written = String(c.raw.id ?? '');
    const bare = written.replace(/^choices\./, '');
    return new Set([written, bare, `choices.${bare}`].filter(Boolean));
  });
  const choicesNamedBy = (text: string): number[] =>
    names.map((set, k) => ([...set].some((n) => text === n || text.endsWith(`.${n}`)) ? k : -1)).filter((k) => k >= 0);
  const byControl = new Map<Json, Set<number>>();
  for (const { control, texts } of checkedDecisions(roots, scope)) {
    const picked = new Set(texts.flatMap(choicesNamedBy));
    if (!picked.size) continue;
    byControl.set(control, new Set([...(byControl.get(control) ?? []), ...picked]));
  }
  const perChoice = choices.map((_c, k) => [...byControl].filter(([, set]) => set.has(k)).map(([o]) => o));
  const complete =
    choices.length > 0 &&
    perChoice.every((l) => l.length === 1) &&
    [...byControl.values()].every((set) => set.size === 1);
  if (!complete) {
    ctx.add('ambiguous', qpath, CHOICE_BINDING_AMBIGUOUS, 'assessment', ref);
    return;
  }
  perChoice.forEach(([control], k) => {
    const vendor = control!.vendorExtensions.storyline as Json;
    vendor.questionId = question.id;
    if (question.type === 'true_false') vendor.trueFalseValue = choices[k]!.text.toLowerCase() === 'true';
    else vendor.choiceId = choices[k]!.id;
    if (control!.type === 'radioButton') control!.input.groupName = question.id;
  });
}

/** Binds a fill-in question to the one text entry whose "$Text" its response names. */
export function bindTextEntry(
  ctx: Ctx,
  question: Json,
  roots: unknown[],
  scope: SlideScope,
  qpath: string,
  ref: SourceRef,
): void {
  const entries = new Set(
    payloadStrings(roots)
      .map((t) => controlOf(scope, t, '$Text'))
      .filter((o): o is Json => !!o && o.type === 'textEntry' && typeof o.input?.variableId === 'string'),
  );
  if (entries.size === 1) question.responseVariableId = [...entries][0]!.input.variableId;
  else
    ctx.add(
      'ambiguous',
      qpath,
      'Published fill-in response does not name exactly one text entry with an input variable; the question is not bound to a control.',
      'assessment',
      ref,
    );
}
