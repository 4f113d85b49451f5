// Order mistakes read off the simulated runs: toggles, chains, conditions, jumps, watchers, loops and copies.
import { variableLabel } from '../queries/wording';
import { digest } from './digest';
import {
  activeOwnerSets,
  buildTriggerLists,
  courseDispatchMode,
  eventInput,
  list,
  listKey,
  otherMode,
  TriggerCheckLimits as Limits,
  type DispatchMode,
  type Obj,
  type TriggerEntry,
  type TriggerList,
} from './lists';
import {
  analyseTriggerList,
  entryAt,
  evaluateCondition,
  NAVIGATION,
  navigationEffect,
  slideData,
  UNKNOWN,
  writtenBy,
  type Analysis,
  type Run,
  type RunEntry,
  type SimValue,
  type SlideData,
  type Step,
} from './simulate';
import {
  actionText,
  capitalise,
  eventPhrase,
  eventWord,
  joinNames,
  numberWord,
  oneEventPhrase,
  traceOf,
  TriggerNamer,
  valueJson,
  valueText,
  type TraceLine,
} from './words';

export type Certainty = 'mistake' | 'checkThis' | 'tidy';
export type FindingCode =
  | 'toggleCancels'
  | 'chainCascades'
  | 'deadCondition'
  | 'alwaysTrueCondition'
  | 'jumpStopsRest'
  | 'jumpWithinTrigger'
  | 'watcherChangesLater'
  | 'watcherStopsRest'
  | 'watcherLoops'
  | 'duplicateTrigger';
export type FixId =
  'combineToggle' | 'combineElse' | 'reverseOrder' | 'moveUp' | 'moveJumpToEnd' | 'moveWriteToEnd' | 'deleteCopy';

export interface FixOffer {
  fixId: FixId;
  label: string;
}

export const FIX_LABELS: Record<FixId, string> = {
  combineToggle: 'Combine into one toggle',
  combineElse: 'Combine into one trigger with Else',
  reverseOrder: 'Reverse their order',
  moveUp: 'Move up',
  moveJumpToEnd: 'Move the jump to the end',
  moveWriteToEnd: 'Move the write to the end',
  deleteCopy: 'Delete the copy',
};

const offer = (fixId: FixId): FixOffer => ({ fixId, label: FIX_LABELS[fixId] });

export interface TriggerFinding {
  findingId: string;
  code: FindingCode;
  certainty: Certainty;
  slideId: string;
  triggerIds: string[];
  event: unknown;
  variableIds: string[];
  message: string;
  trace: TraceLine[];
  start: Record<string, boolean | number | string | null>;
  end: Record<string, boolean | number | string | null>;
  activeOwners: Array<string | null>;
  rules: string[];
  fixes: FixOffer[];
  modes: DispatchMode[];
}

/** A finding as a detector gives it, before naming its run and modes. */
export interface RawFinding {
  code: FindingCode;
  certainty: Certainty;
  triggerIds: string[];
  variableIds: string[];
  message: string;
  key: string;
  rules: string[];
  fixes: FixOffer[];
  run?: Run;
  /** Extra identity for grouped findings (watchers). */
  group?: string;
}

const TOGGLE_RULES = ['EM-19', 'EM-20', 'EM-21', 'EM-22', 'EM-26'];
const CONDITION_RULES = ['EM-21', 'EM-22', 'EM-26'];

// ---- helpers over actions ----

function ifsOf(actions: unknown, out: Obj[] = [], depth = 0): Obj[] {
  if (depth > 200) return out;
  for (const a of list(actions))
    if (a.type === 'if') {
      out.push(a);
      ifsOf(a.then, out, depth + 1);
      ifsOf(a.else, out, depth + 1);
    }
  return out;
}

function conditionMentions(condition: unknown, v: string, depth = 0): boolean {
  if (typeof condition !== 'object' || condition === null || depth > 256) return false;
  const c = condition as Obj;
  const parts = Array.isArray(c.all) ? c.all : Array.isArray(c.any) ? c.any : 'not' in c ? [c.not] : undefined;
  if (parts) return parts.some((p: unknown) => conditionMentions(p, v, depth + 1));
  return c.left?.variableId === v || c.right?.variableId === v;
}

/** Reads w in a condition or operand, or changes it with an operator other than assign. */
function usesVariable(actions: unknown, w: string, groups: Map<string, Obj>, groupDepth = 0): boolean {
  return list(actions).some((a) => {
    if (a.type === 'setVariable')
      return a.value?.variableId === w || (a.variableId === w && (a.operator ?? 'assign') !== 'assign');
    if (a.type === 'if')
      return (
        conditionMentions(a.condition, w) ||
        usesVariable(a.then, w, groups, groupDepth) ||
        usesVariable(a.else, w, groups, groupDepth)
      );
    if (a.type === 'runActionGroup' && groupDepth < Limits.groupDepth) {
      const g = groups.get(a.actionGroupId);
      return g ? usesVariable(g.actions, w, groups, groupDepth + 1) : false;
    }
    return false;
  });
}

export function navigatesAnywhere(actions: unknown, groups: Map<string, Obj>, groupDepth = 0): boolean {
  return list(actions).some((a) => {
    if (NAVIGATION.has(a.type)) return true;
    if (a.type === 'if')
      return navigatesAnywhere(a.then, groups, groupDepth) || navigatesAnywhere(a.else, groups, groupDepth);
    if (a.type === 'runActionGroup' && groupDepth < Limits.groupDepth) {
      const g = groups.get(a.actionGroupId);
      return g ? navigatesAnywhere(g.actions, groups, groupDepth + 1) : false;
    }
    return false;
  });
}

/** An action that navigates, waits, runs a script or cannot be read; a missing or too deep group counts. */
export function unsafeAfterJump(actions: unknown, groups: Map<string, Obj>, groupDepth = 0): boolean {
  return list(actions).some((a) => {
    if (NAVIGATION.has(a.type) || a.type === 'delay' || a.type === 'executeJavaScript' || a.type === 'unmapped')
      return true;
    if (a.type === 'if')
      return unsafeAfterJump(a.then, groups, groupDepth) || unsafeAfterJump(a.else, groups, groupDepth);
    if (a.type === 'runActionGroup') {
      const g = groups.get(a.actionGroupId);
      if (!g || groupDepth >= Limits.groupDepth) return true;
      return unsafeAfterJump(g.actions, groups, groupDepth + 1);
    }
    return false;
  });
}

export function hasVendorData(value: unknown, depth = 0): boolean {
  if (depth > 256 || typeof value !== 'object' || value === null) return false;
  if (Array.isArray(value)) return value.some((v) => hasVendorData(v, depth + 1));
  const o = value as Obj;
  if (o.vendorExtensions !== undefined) return true;
  return Object.values(o).some((v) => hasVendorData(v, depth + 1));
}

function holdsUnmapped(actions: unknown, depth = 0): boolean {
  if (depth > 200) return false;
  return list(actions).some(
    (a) =>
      a.type === 'unmapped' ||
      (a.type === 'if' && (holdsUnmapped(a.then, depth + 1) || holdsUnmapped(a.else, depth + 1))),
  );
}

/** JSON with sorted keys, `sourceRef` left out. */
export function canonical(value: unknown, depth = 0): string {
  if (depth > 256) return 'null';
  if (Array.isArray(value)) return '[' + value.map((v) => canonical(v, depth + 1)).join(',') + ']';
  if (typeof value === 'object' && value !== null) {
    const keys = Object.keys(value)
      .filter((k) => k !== 'sourceRef')
      .sort();
    return '{' + keys.map((k) => JSON.stringify(k) + ':' + canonical((value as Obj)[k], depth + 1)).join(',') + '}';
  }
  return JSON.stringify(value) ?? 'null';
}

// ---- runs ----

export const isSure = (a: Analysis, runs: readonly Run[]): boolean =>
  a.valuations.capped.length === 0 && runs.every((r) => r.uncertain.size === 0);

type WriteStep = Extract<Step, { kind: 'write' }>;
type ConditionStep = Extract<Step, { kind: 'condition' }>;

function topWrites(run: Run, v: string): Array<{ step: WriteStep; index: number }> {
  const out: Array<{ step: WriteStep; index: number }> = [];
  run.steps.forEach((s, index) => {
    if (s.kind === 'write' && s.depth === 0 && s.variableId === v && s.changed === true) out.push({ step: s, index });
  });
  return out;
}

/** Writes that happened only because a trigger above had just changed v. */
export function cascadeCount(run: Run, v: string, data: SlideData): number {
  const writes = topWrites(run, v);
  const has = (id: string) => data.variables.has(id);
  let count = 0;
  for (let k = 1; k < writes.length; k++) {
    const w = writes[k]!.step;
    if (w.guard === undefined) continue;
    if (!writes.slice(0, k).some((e) => e.step.triggerId !== w.triggerId)) continue;
    const cond = run.steps[w.guard];
    if (!cond || cond.kind !== 'condition' || cond.result !== true || !cond.reads.has(v)) continue;
    const start = run.start.get(v);
    const again = evaluateCondition(cond.condition, (id) => (id === v ? start : cond.reads.get(id)), has);
    if (again === false) count += 1;
  }
  return count;
}

const sameKnown = (a: SimValue, b: SimValue) => a !== UNKNOWN && b !== UNKNOWN && Object.is(a, b);

function orderIds(ids: Iterable<string>, entries: readonly RunEntry[]): string[] {
  const unique = [...new Set(ids)];
  const pos = new Map(entries.map((e, i) => [String(e.trigger.id), i]));
  const inList = unique.filter((id) => pos.has(id)).sort((a, b) => pos.get(a)! - pos.get(b)!);
  return [...inList, ...unique.filter((id) => !pos.has(id))];
}

// ---- detector context ----

export interface DetectContext {
  a: Analysis;
  namer: TriggerNamer;
  handledVariables: Set<string>;
  handledTriggers: Set<string>;
  /** False when only the findings' shapes matter (re-runs of a candidate fix). */
  offers: boolean;
}

function namerFor(a: Analysis): TriggerNamer {
  const all = a.data.owners.flatMap((o) => o.triggers);
  return new TriggerNamer(a.course, a.slide, a.entries, all);
}

const vName = (a: Analysis, id: string) => variableLabel(a.course, id);
const entryOf = (a: Analysis, id: string) => a.entries.find((e) => String(e.trigger.id) === id);

// ---- detectors 1 and 2: toggles and chains ----

function conditionalWriters(a: Analysis, v: string): string[] {
  return a.entries
    .filter((e) =>
      ifsOf(e.trigger.actions).some(
        (i) =>
          conditionMentions(i.condition, v) && writtenBy([...list(i.then), ...list(i.else)], a.data.groups).includes(v),
      ),
    )
    .map((e) => String(e.trigger.id));
}

function writtenVariables(runs: readonly Run[]): string[] {
  const out = new Set<string>();
  for (const r of runs) for (const s of r.steps) if (s.kind === 'write' && s.depth === 0) out.add(s.variableId);
  return [...out];
}

function changersOf(run: Run, v: string): string[] {
  return [...new Set(topWrites(run, v).map((w) => String(w.step.triggerId)))];
}

/** The combine fixes fit: single `if` triggers on v, each assigning v, vendor data only on the first. */
function combineShape(a: Analysis, ids: readonly string[], v: string): boolean {
  return ids.every((id, i) => {
    const t = entryOf(a, id)?.trigger;
    if (!t || !Array.isArray(t.actions) || t.actions.length !== 1) return false;
    const only = t.actions[0];
    if (only?.type !== 'if' || only.else !== undefined) return false;
    const c = only.condition;
    if (!c || typeof c !== 'object' || Array.isArray(c.all) || Array.isArray(c.any) || 'not' in c) return false;
    if (c.left?.variableId !== v) return false;
    const then = list(only.then);
    if (then.length !== 1 || then[0]!.type !== 'setVariable' || then[0]!.variableId !== v) return false;
    if ((then[0]!.operator ?? 'assign') !== 'assign') return false;
    return i === 0 || !hasVendorData(t);
  });
}

function betweenNote(a: Analysis, run: Run, v: string, namer: TriggerNamer): string {
  const writes = topWrites(run, v);
  if (writes.length < 2) return '';
  const first = writes[0]!;
  const last = writes[writes.length - 1]!;
  const ran: string[] = [];
  for (let i = first.index + 1; i < last.index; i++) {
    const s = run.steps[i]!;
    if (s.kind === 'trigger' && s.depth > 0 && s.status === 'ran' && !ran.includes(String(s.triggerId)))
      ran.push(String(s.triggerId));
  }
  if (ran.length === 0) return '';
  const one = ran.length === 1;
  return ` In between, ${namer.names(ran)}${one ? ' runs' : ' run'} straight away and ${one ? 'sees' : 'see'} ${vName(a, v)} as ${valueText(first.step.after)}.`;
}

interface CascadeVariable {
  v: string;
  involved: Run[];
  counts: Map<Run, number>;
}

function cascadeVariables(a: Analysis): CascadeVariable[] {
  const out: CascadeVariable[] = [];
  for (const v of writtenVariables(a.runs)) {
    const writers = conditionalWriters(a, v);
    if (writers.length < 2) continue;
    const involved = a.runs.filter((r) => topWrites(r, v).some((w) => writers.includes(String(w.step.triggerId))));
    const counts = new Map(involved.map((r) => [r, cascadeCount(r, v, a.data)]));
    out.push({ v, involved, counts });
  }
  return out;
}

export function detectToggles(ctx: DetectContext): RawFinding[] {
  const { a, namer } = ctx;
  const out: RawFinding[] = [];
  const type = String(a.list.input.type);
  for (const { v, involved, counts } of cascadeVariables(a)) {
    const back = involved.filter((r) => counts.get(r)! > 0 && sameKnown(r.end.get(v), r.start.get(v)));
    if (back.length === 0) continue;
    const run = back[0]!;
    const ids = changersOf(run, v);
    const n = ids.length;
    const variable = a.data.variables.get(v);
    const boolean = variable?.type === 'boolean';
    const advice = boolean && n === 2 ? 'Combine them into one toggle.' : 'Combine them into one trigger with Else.';
    const note = betweenNote(a, run, v, namer);
    const endValue = run.end.get(v);
    const always = involved.every((r) => sameKnown(r.end.get(v), endValue));
    const subject = n === 2 ? 'These two triggers' : `These ${numberWord(n)} triggers`;
    let message: string;
    let certainty: Certainty;
    if (always) {
      message =
        `${subject} undo each other ${eventPhrase(type)}, so ${vName(a, v)} always ends ${valueText(endValue)}. ` +
        (n === 2
          ? 'The second trigger sees the value the first one just set.'
          : 'Each trigger sees the value the one before it just set.') +
        note +
        ' ' +
        advice;
      certainty = isSure(a, involved) ? 'mistake' : 'checkThis';
    } else {
      message = `${subject} can undo each other, so ${vName(a, v)} can end where it started. Each trigger sees the value the one before it just set.${note} ${advice}`;
      certainty = 'checkThis';
    }
    const fixes: FixOffer[] = [];
    if (combineShape(a, ids, v)) fixes.push(offer(boolean && n === 2 ? 'combineToggle' : 'combineElse'));
    out.push({
      code: 'toggleCancels',
      certainty,
      triggerIds: orderIds(ids, a.entries),
      variableIds: [v],
      message,
      key: a.list.key,
      rules: TOGGLE_RULES,
      fixes,
      run,
    });
    ctx.handledVariables.add(v);
    ids.forEach((id) => ctx.handledTriggers.add(id));
  }
  return out;
}

function reorderEntries(
  entries: readonly RunEntry[],
  ids: readonly string[],
  order: readonly string[],
): TriggerEntry[] {
  // The named triggers take the given order among their own places; the rest keep theirs.
  const places = entries.map((e, i) => (ids.includes(String(e.trigger.id)) ? i : -1)).filter((i) => i >= 0);
  const out: TriggerEntry[] = entries.map((e) => ({ trigger: e.trigger, owner: e.owner, layer: e.layer }));
  places.forEach((place, k) => {
    const e = entries.find((x) => String(x.trigger.id) === order[k])!;
    out[place] = { trigger: e.trigger, owner: e.owner, layer: e.layer };
  });
  return out;
}

export function withOrder(a: Analysis, order: readonly TriggerEntry[]): Analysis {
  return { ...a, entries: order.map((e, i) => entryAt(e, i + 1)), runs: a.rerun(order) };
}

export function detectChains(ctx: DetectContext): RawFinding[] {
  const { a } = ctx;
  const out: RawFinding[] = [];
  const type = String(a.list.input.type);
  for (const { v, involved, counts } of cascadeVariables(a)) {
    if (ctx.handledVariables.has(v)) continue;
    const chain = involved.filter((r) => counts.get(r)! > 0 && !sameKnown(r.end.get(v), r.start.get(v)));
    if (chain.length === 0) continue;
    let run = chain[0]!;
    for (const r of chain) if (counts.get(r)! > counts.get(run)!) run = r;
    const ids = orderIds(changersOf(run, v), a.entries);
    const message = `${oneEventPhrase(type)} moves ${vName(a, v)} from ${valueText(run.start.get(v))} straight to ${valueText(run.end.get(v))}, because each trigger sees the value the one before it just set. Put the triggers in the opposite order, or use one trigger with Else.`;
    const fixes: FixOffer[] = [];
    if (ctx.offers) {
      const reversed = withOrder(a, reorderEntries(a.entries, ids, [...ids].reverse()));
      if (reversed.runs.every((r) => cascadeCount(r, v, a.data) === 0)) fixes.push(offer('reverseOrder'));
    }
    if (combineShape(a, ids, v)) fixes.push(offer('combineElse'));
    out.push({
      code: 'chainCascades',
      certainty: isSure(a, chain) ? 'mistake' : 'checkThis',
      triggerIds: ids,
      variableIds: [v],
      message,
      key: a.list.key,
      rules: TOGGLE_RULES,
      fixes,
      run,
    });
  }
  return out;
}

// ---- detector 3: conditions ----

function thenText(a: Analysis, step: ConditionStep): string {
  const t = entryOf(a, String(step.triggerId))?.trigger;
  let node: unknown = t?.actions;
  // Follow the condition's path to its `if` action.
  for (const part of step.path.split('/').filter((p) => p !== '')) {
    if (part === 'then' || part === 'else') node = (node as Obj)?.[part];
    else if (part === 'group') {
      const g = a.data.groups.get((node as Obj)?.actionGroupId);
      node = g?.actions;
    } else node = Array.isArray(node) ? node[Number(part)] : undefined;
  }
  const then = list((node as Obj | undefined)?.then);
  if (then.length === 0) return 'This condition';
  const more = then.length - 1;
  const first = JSON.stringify(actionText(then[0], a.course, a.slide));
  return more > 0 ? `${first} (and ${numberWord(more)} ${more === 1 ? 'more action' : 'more actions'})` : first;
}

export function detectConditions(ctx: DetectContext): RawFinding[] {
  const { a, namer } = ctx;
  const out: RawFinding[] = [];
  const has = (id: string) => a.data.variables.has(id);
  const seen = new Map<string, Array<{ run: Run; index: number; step: ConditionStep }>>();
  for (const run of a.runs) {
    const first = new Set<string>();
    run.steps.forEach((s, index) => {
      if (s.kind !== 'condition' || s.depth !== 0) return;
      const id = `${s.triggerId}|${s.path}`;
      if (first.has(id)) return;
      first.add(id);
      const l = seen.get(id) ?? [];
      l.push({ run, index, step: s });
      seen.set(id, l);
    });
  }
  for (const evaluations of seen.values()) {
    const step0 = evaluations[0]!.step;
    const checking = String(step0.triggerId);
    if (ctx.handledTriggers.has(checking)) continue;
    const dead = evaluations.every((e) => e.step.result === false);
    const alwaysTrue = evaluations.every((e) => e.step.result === true);
    if (!dead && !alwaysTrue) continue;
    let culprit: { run: Run; step: WriteStep } | undefined;
    for (const { run, index, step } of evaluations) {
      const changes = run.steps
        .slice(0, index)
        .filter(
          (s): s is WriteStep =>
            s.kind === 'write' &&
            s.depth === 0 &&
            s.changed === true &&
            String(s.triggerId) !== checking &&
            step.reads.has(s.variableId),
        );
      if (changes.length === 0) continue;
      const touched = new Set(changes.map((c) => c.variableId));
      const again = evaluateCondition(
        step.condition,
        (id) => (touched.has(id) ? run.start.get(id) : step.reads.get(id)),
        has,
      );
      if (again === (dead ? true : false)) {
        culprit = { run, step: changes[changes.length - 1]! };
        break;
      }
    }
    if (!culprit) continue;
    const culpritId = String(culprit.step.triggerId);
    const variable = vName(a, culprit.step.variableId);
    const value = valueText(culprit.step.after);
    const key = `${a.list.key}#${step0.path}`;
    const runs = evaluations.map((e) => e.run);
    if (dead) {
      const word = eventWord(String(a.list.input.type)) ?? 'event';
      const message = `${thenText(a, step0)} can never run: ${namer.name(culpritId)} above it has already set ${variable} to ${value} when this one checks it. Move this trigger above the other one if it should check the value from before the ${word}.`;
      out.push({
        code: 'deadCondition',
        certainty: isSure(a, runs) ? 'mistake' : 'checkThis',
        triggerIds: [culpritId, checking],
        variableIds: [...step0.reads.keys()],
        message,
        key,
        rules: CONDITION_RULES,
        fixes: ctx.offers && moveUpFits(ctx, culpritId, checking, step0.path) ? [offer('moveUp')] : [],
        run: culprit.run,
      });
    } else {
      out.push({
        code: 'alwaysTrueCondition',
        certainty: 'tidy',
        triggerIds: [culpritId, checking],
        variableIds: [...step0.reads.keys()],
        message: `This condition is always true here: ${namer.name(culpritId)} above has already set ${variable} to ${value} when ${namer.name(checking)} checks it.`,
        key,
        rules: CONDITION_RULES,
        fixes: [],
        run: culprit.run,
      });
    }
  }
  return out;
}

const findingShape = (f: RawFinding) => `${f.code}|${[...f.triggerIds].sort().join(',')}`;

const shapesOf = new WeakMap<Analysis, Set<string>>();

function orderFindings(a: Analysis): Set<string> {
  const known = shapesOf.get(a);
  if (known) return known;
  const ctx: DetectContext = {
    a,
    namer: namerFor(a),
    handledVariables: new Set(),
    handledTriggers: new Set(),
    offers: false,
  };
  const shapes = new Set([...detectToggles(ctx), ...detectChains(ctx), ...detectJumps(ctx)].map(findingShape));
  shapesOf.set(a, shapes);
  return shapes;
}

/** No toggle, chain or jump finding that the current order does not show. */
function addsNoOrderFinding(before: Analysis, after: Analysis): boolean {
  const old = orderFindings(before);
  return [...orderFindings(after)].every((s) => old.has(s));
}

function moveUpFits(ctx: DetectContext, culprit: string, checking: string, path: string): boolean {
  const { a } = ctx;
  const from = a.entries.findIndex((e) => String(e.trigger.id) === checking);
  const to = a.entries.findIndex((e) => String(e.trigger.id) === culprit);
  if (to < 0 || from < 0 || to >= from) return false;
  const order: TriggerEntry[] = a.entries.map((e) => ({ trigger: e.trigger, owner: e.owner, layer: e.layer }));
  const [moved] = order.splice(from, 1);
  order.splice(to, 0, moved!);
  const moved2 = withOrder(a, order);
  const trueSomewhere = moved2.runs.some((r) =>
    r.steps.some(
      (s) =>
        s.kind === 'condition' &&
        s.depth === 0 &&
        String(s.triggerId) === checking &&
        s.path === path &&
        s.result === true,
    ),
  );
  return trueSomewhere && addsNoOrderFinding(a, moved2);
}

// ---- detector 4: jumps that stop the rest of the list ----

export function detectJumps(ctx: DetectContext): RawFinding[] {
  const { a, namer } = ctx;
  const out: RawFinding[] = [];
  const byJumper = new Map<string, { runs: Run[]; skipped: string[]; action: Obj }>();
  for (const run of a.runs) {
    const jump = run.steps.find(
      (s): s is Extract<Step, { kind: 'navigate' }> => s.kind === 'navigate' && s.depth === 0 && s.effect === 'leaves',
    );
    if (!jump) continue;
    const skipped = run.steps
      .filter((s) => s.kind === 'trigger' && s.depth === 0 && s.status === 'skippedLeft')
      .map((s) => String(s.triggerId));
    if (skipped.length === 0) continue;
    const id = String(jump.triggerId);
    const g = byJumper.get(id) ?? { runs: [], skipped: [], action: jump.action };
    g.runs.push(run);
    for (const s of skipped) if (!g.skipped.includes(s)) g.skipped.push(s);
    byJumper.set(id, g);
  }
  for (const [jumper, g] of byJumper) {
    const skipped = orderIds(g.skipped, a.entries);
    const n = skipped.length;
    const fixes = skipped.some((id) => navigatesAnywhere(entryOf(a, id)?.trigger.actions, a.data.groups))
      ? []
      : [offer('moveJumpToEnd')];
    const subject = n === 1 ? 'This trigger' : `These ${numberWord(n)} triggers`;
    const every = g.runs.length === a.runs.length && a.valuations.capped.length === 0;
    const message = every
      ? `${subject} never ${n === 1 ? 'runs' : 'run'}: the trigger above jumps to another slide first, and Pelmar (like Storyline) stops the rest of the old slide's triggers when it leaves. Move the jump to the end.`
      : `${subject} can be skipped: when ${namer.name(jumper)} jumps to another slide (${actionText(g.action, a.course, a.slide)}), Pelmar (like Storyline) stops the rest of the old slide's triggers. Move the jump to the end if they should run first.`;
    out.push({
      code: 'jumpStopsRest',
      certainty: every ? 'mistake' : 'checkThis',
      triggerIds: orderIds([jumper, ...skipped], a.entries),
      variableIds: [],
      message,
      key: a.list.key,
      rules: ['EM-22'],
      fixes,
      run: g.runs[0]!,
    });
  }
  const mayLeave = new Set<string>();
  const last = a.entries.length > 0 ? String(a.entries[a.entries.length - 1]!.trigger.id) : undefined;
  for (const run of a.runs)
    for (const s of run.steps) {
      if (s.kind !== 'navigate' || s.depth !== 0 || s.effect !== 'mayLeave') continue;
      const id = String(s.triggerId);
      if (id === last || byJumper.has(id) || mayLeave.has(id)) continue;
      mayLeave.add(id);
      const at = a.entries.findIndex((e) => String(e.trigger.id) === id);
      const later = a.entries.slice(at + 1).map((e) => String(e.trigger.id));
      const n = later.length;
      out.push({
        code: 'jumpStopsRest',
        certainty: 'checkThis',
        triggerIds: [id, ...later],
        variableIds: [],
        message: `${capitalise(numberWord(n))} ${n === 1 ? 'later trigger' : 'later triggers'} may not run: ${namer.name(id)} can leave this slide first (${actionText(s.action, a.course, a.slide)}). Move it to the end if they should run first.`,
        key: a.list.key,
        rules: ['EM-22'],
        fixes: later.some((l) => navigatesAnywhere(entryOf(a, l)?.trigger.actions, a.data.groups))
          ? []
          : [offer('moveJumpToEnd')],
        run,
      });
    }
  return out;
}

// ---- detector 5: jumps within a trigger ----

export function detectJumpsWithin(ctx: DetectContext): RawFinding[] {
  const { a, namer } = ctx;
  const out: RawFinding[] = [];
  for (const e of a.entries) {
    const t = e.trigger;
    const id = String(t.id);
    const actions = list(t.actions);
    const key = listKey(eventInput(t.event, e.owner));
    const at = actions.findIndex((x) => NAVIGATION.has(x.type) && navigationEffect(x, a.data) === 'leaves');
    const T = capitalise(namer.name(id));
    if (at >= 0 && at < actions.length - 1) {
      const jump = actions[at]!;
      const after = actions.slice(at + 1);
      const n = after.length;
      const reload = jump.type === 'goToSlide' && jump.slideId === a.slide.id;
      const how =
        jump.type === 'exitCourse' ? 'exits the course' : reload ? 'reloads this slide' : 'jumps to another slide';
      const why =
        jump.type === 'exitCourse' || reload
          ? "Pelmar stops a trigger's actions there"
          : "Pelmar, like Storyline, stops a trigger's actions once it leaves the slide";
      out.push({
        code: 'jumpWithinTrigger',
        certainty: 'mistake',
        triggerIds: [id],
        variableIds: [],
        message: `${T} ${how} (${actionText(jump, a.course, a.slide)}) before its other actions, so ${n === 1 ? 'the action after it never runs' : `the ${numberWord(n)} actions after it never run`}: ${why}. Move the jump to the end of this trigger.`,
        key,
        rules: ['EM-26'],
        fixes: unsafeAfterJump(after, a.data.groups) ? [] : [offer('moveJumpToEnd')],
      });
      continue;
    }
    const inner = branchLeave(actions, a.data, false);
    if (inner)
      out.push({
        code: 'jumpWithinTrigger',
        certainty: 'checkThis',
        triggerIds: [id],
        variableIds: [],
        message: `${T} can leave this slide (${actionText(inner, a.course, a.slide)}) and then has more actions. When it leaves, they do not run: Pelmar, like Storyline, stops a trigger's actions once it leaves the slide. Put the jump last in this trigger if they should run first.`,
        key,
        rules: ['EM-26'],
        fixes: [],
      });
  }
  return out;
}

/** A leaving action inside a branch with more actions after it (in the branch, or after its `if`). */
function branchLeave(
  actions: unknown,
  data: SlideData,
  followed: boolean,
  inBranch = false,
  depth = 0,
): Obj | undefined {
  const items = list(actions);
  for (let i = 0; i < items.length; i++) {
    const a = items[i]!;
    const more = followed || i < items.length - 1;
    if (inBranch && more && NAVIGATION.has(a.type) && navigationEffect(a, data) === 'leaves') return a;
    if (a.type === 'if' && depth < 200) {
      const hit = branchLeave(a.then, data, more, true, depth + 1) ?? branchLeave(a.else, data, more, true, depth + 1);
      if (hit) return hit;
    }
  }
  return undefined;
}

// ---- detector 6: variable-change triggers ----

interface WatcherEffect {
  run: Run;
  affected: string[];
  before?: SimValue;
  after?: SimValue;
  unknownWrite?: boolean;
  nav?: Obj;
  navEffect?: 'leaves' | 'mayLeave';
  flips: boolean;
}

interface WatcherGroup {
  code: 'watcherChangesLater' | 'watcherStopsRest';
  causing: string;
  v: string;
  watcher: string;
  w?: string;
  effects: WatcherEffect[];
  runs: Set<Run>;
}

function watcherGroups(a: Analysis): Map<string, WatcherGroup> {
  const groups = new Map<string, WatcherGroup>();
  const has = (id: string) => a.data.variables.has(id);
  for (const run of a.runs) {
    const steps = run.steps;
    for (let i = 0; i < steps.length; i++) {
      const s = steps[i]!;
      if (s.kind !== 'write' || s.depth !== 0 || s.changed === false) continue;
      if (!steps[i + 1] || steps[i + 1]!.depth < 1) continue;
      let end = i + 1;
      while (end < steps.length && steps[end]!.depth >= 1) end++;
      if (end >= steps.length) continue;
      const causing = String(s.triggerId);
      const later = steps.slice(end);
      const laterRan = later
        .filter((x) => x.kind === 'trigger' && x.depth === 0 && x.status === 'ran')
        .map((x) => String(x.triggerId));
      const laterSkipped = later
        .filter((x) => x.kind === 'trigger' && x.depth === 0 && x.status === 'skippedLeft')
        .map((x) => String(x.triggerId));
      let watcher: string | undefined;
      for (let j = i + 1; j < end; j++) {
        const d = steps[j]!;
        if (d.kind === 'trigger' && d.depth === 1 && d.status === 'ran') watcher = String(d.triggerId);
        if (watcher === undefined) continue;
        if (d.kind === 'write' && d.changed !== false) {
          const w = d.variableId;
          const affected = laterRan.filter((id) => usesVariable(entryOf(a, id)?.trigger.actions, w, a.data.groups));
          const ownLater = later.some(
            (x) => x.kind === 'condition' && x.depth === 0 && String(x.triggerId) === causing && x.reads.has(w),
          );
          if (ownLater && !affected.includes(causing)) affected.unshift(causing);
          if (affected.length === 0) continue;
          const flips = later.some(
            (x) =>
              x.kind === 'condition' &&
              x.depth === 0 &&
              x.reads.has(w) &&
              x.result !== 'unknown' &&
              evaluateCondition(x.condition, (id) => (id === w ? d.before : x.reads.get(id)), has) !== x.result,
          );
          add(groups, 'watcherChangesLater', causing, s.variableId, watcher, w, {
            run,
            affected,
            before: d.before,
            after: d.after,
            unknownWrite: d.after === UNKNOWN || d.changed === 'unknown',
            flips,
          });
        } else if (d.kind === 'navigate' && d.effect !== 'stays') {
          const affected = d.effect === 'leaves' ? laterSkipped : laterRan;
          if (affected.length === 0) continue;
          add(groups, 'watcherStopsRest', causing, s.variableId, watcher, undefined, {
            run,
            affected,
            nav: d.action,
            navEffect: d.effect,
            flips: false,
          });
        }
      }
    }
  }
  return groups;
}

function add(
  groups: Map<string, WatcherGroup>,
  code: WatcherGroup['code'],
  causing: string,
  v: string,
  watcher: string,
  w: string | undefined,
  effect: WatcherEffect,
) {
  const key = [code, causing, v, watcher, w ?? 'nav:' + canonical(effect.nav)].join('|');
  const g = groups.get(key) ?? {
    code,
    causing,
    v,
    watcher,
    effects: [],
    runs: new Set<Run>(),
    ...(w !== undefined ? { w } : {}),
  };
  g.effects.push(effect);
  g.runs.add(effect.run);
  groups.set(key, g);
}

export function detectWatchers(ctx: DetectContext): RawFinding[] {
  const { a, namer } = ctx;
  const out: RawFinding[] = [];
  const groups = watcherGroups(a);
  for (const [groupKey, g] of groups) {
    const effect = g.effects.find((e) => e.flips) ?? g.effects[0]!;
    const affected = orderIds(
      g.effects.flatMap((e) => e.affected),
      a.entries,
    );
    const onlyCausing = affected.length === 1 && affected[0] === g.causing;
    const joined = joinNames(
      affected.map((id) => (id === g.causing ? 'the rest of ' + namer.name(id) : namer.name(id))),
    );
    const v = vName(a, g.v);
    const head = `Changing ${v} runs ${namer.name(g.watcher)} straight away, before the rest of this list.`;
    const advice = onlyCausing
      ? `Change ${v} last in that trigger`
      : `Move ${namer.name(g.causing)} to the end of the list`;
    let message: string;
    if (g.code === 'watcherChangesLater') {
      const w = vName(a, g.w!);
      const body = effect.unknownWrite
        ? `That trigger may change ${w}, so ${joined} may not see the value ${w} had.`
        : `That trigger sets ${w} to ${valueText(effect.after)}, so ${joined}${affected.length === 1 ? ' sees ' : ' see '}${w} as ${valueText(effect.after)}, not ${valueText(effect.before)}.`;
      message = `${head} ${body} ${advice}, or check ${w} before changing ${v}.`;
    } else {
      const leaves = effect.navEffect === 'leaves';
      const every = leaves && g.runs.size === a.runs.length;
      const verb = every ? (affected.length === 1 ? 'never runs' : 'never run') : 'may not run';
      message = `${head} That trigger ${leaves ? 'jumps to another slide (' : 'can leave this slide ('}${actionText(effect.nav, a.course, a.slide)}), so ${joined} ${verb}. ${advice}.`;
    }
    const fixes: FixOffer[] = [];
    if (!onlyCausing && ctx.offers) {
      const order: TriggerEntry[] = a.entries
        .filter((e) => String(e.trigger.id) !== g.causing)
        .map((e) => ({ trigger: e.trigger, owner: e.owner, layer: e.layer }));
      const moved = a.entries.find((e) => String(e.trigger.id) === g.causing);
      if (moved && a.entries[a.entries.length - 1] !== moved) {
        order.push({ trigger: moved.trigger, owner: moved.owner, layer: moved.layer });
        const after = withOrder(a, order);
        if (!watcherGroups(after).has(groupKey) && addsNoOrderFinding(a, after)) fixes.push(offer('moveWriteToEnd'));
      }
    }
    out.push({
      code: g.code,
      certainty: 'checkThis',
      triggerIds: orderIds([g.causing, ...affected, g.watcher], a.entries),
      variableIds: g.code === 'watcherChangesLater' ? [g.v, g.w!] : [g.v],
      message,
      key: a.list.key,
      rules: ['EM-22', 'EM-24'],
      fixes,
      run: effect.run,
      group: groupKey,
    });
  }
  return out;
}

export function detectLoops(ctx: DetectContext): RawFinding[] {
  const { a, namer } = ctx;
  const out: RawFinding[] = [];
  const groups = new Map<string, { members: string[]; runs: Run[]; variable: string }>();
  for (const run of a.runs) {
    const capped = run.steps.find((s) => s.kind === 'event' && s.status === 'capped') as
      Extract<Step, { kind: 'event' }> | undefined;
    if (!capped) continue;
    const members = [
      ...new Set(
        run.steps
          .filter((s) => s.kind === 'trigger' && s.status === 'ran' && s.depth >= 6)
          .map((s) => String(s.triggerId)),
      ),
    ].sort();
    const key = members.join(',');
    const g = groups.get(key) ?? { members, runs: [], variable: capped.variableId };
    g.runs.push(run);
    groups.set(key, g);
  }
  for (const [key, g] of groups) {
    const firedAny = a.runs.filter((r) => r.fired.some((id) => g.members.includes(id)));
    const clean =
      firedAny.every((r) => g.runs.includes(r)) &&
      a.valuations.capped.length === 0 &&
      g.runs.every((r) => [...r.uncertain].every((f) => f === 'depthCap'));
    const ids = orderIds(g.members, a.entries);
    const v = vName(a, g.variable);
    const lead =
      ids.length === 1
        ? `${capitalise(namer.name(ids[0]!))} changes ${v} again, so it keeps triggering itself.`
        : `${capitalise(namer.names(ids))} keep triggering each other.`;
    out.push({
      code: 'watcherLoops',
      certainty: clean ? 'mistake' : 'checkThis',
      triggerIds: ids,
      variableIds: [g.variable],
      message: `${lead} Pelmar stops it after 10 rounds; Storyline's limit is not known. Change a different variable, or add a condition that stops it.`,
      key: 'loop:' + key,
      rules: ['EM-24'],
      fixes: [],
      run: g.runs[0]!,
    });
  }
  return out;
}

// ---- detector 7: duplicates ----

const REPEATABLE = new Set([
  'showLayer',
  'hideLayer',
  'showObject',
  'hideObject',
  'enableObject',
  'disableObject',
  'setState',
  'goToSlide',
  'goToSection',
  'completeCourse',
]);

function repeatable(actions: unknown, depth = 0): boolean {
  if (depth > 200) return false;
  return list(actions).every((a) => {
    if (a.type === 'setVariable')
      return (
        (a.operator ?? 'assign') === 'assign' && typeof a.value === 'object' && a.value !== null && 'literal' in a.value
      );
    if (a.type === 'if') return repeatable(a.then, depth + 1) && repeatable(a.else, depth + 1);
    return REPEATABLE.has(a.type);
  });
}

export function detectDuplicates(ctx: DetectContext): RawFinding[] {
  const { a } = ctx;
  const out: RawFinding[] = [];
  if (a.runs.length === 0) return out;
  const type = String(a.list.input.type);
  const phrase = eventPhrase(type);
  const shapes = a.entries.map((e) => canonical([e.trigger.event, e.trigger.actions]));
  for (let i = 1; i < a.entries.length; i++) {
    const copy = a.entries[i]!;
    const j = a.entries.findIndex((e, k) => k < i && e.owner === copy.owner && shapes[k] === shapes[i]);
    if (j < 0) continue;
    const original = a.entries[j]!;
    if (holdsUnmapped(copy.trigger.actions) || holdsUnmapped(original.trigger.actions)) continue;
    const without = withOrder(
      a,
      a.entries.filter((_, k) => k !== i).map((e) => ({ trigger: e.trigger, owner: e.owner, layer: e.layer })),
    );
    let sureCompare = true;
    let differs: Run | undefined;
    a.runs.forEach((run, r) => {
      const other = without.runs[r]!;
      for (const v of a.valuations.variables) {
        const x = run.end.get(v);
        const y = other.end.get(v);
        if (x === UNKNOWN || y === UNKNOWN) {
          sureCompare = false;
          continue;
        }
        if (!Object.is(x, y) && !differs) differs = run;
      }
    });
    const sure = sureCompare && isSure(a, a.runs) && isSure(without, without.runs);
    const copyId = String(copy.trigger.id);
    const written = writtenBy(copy.trigger.actions, a.data.groups);
    const actions = list(copy.trigger.actions);
    const single = actions.length === 1 && actions[0]!.type === 'setVariable' ? actions[0]! : undefined;
    let certainty: Certainty;
    let message: string;
    if (differs) {
      certainty = sure ? 'mistake' : 'checkThis';
      if (
        single &&
        single.operator === 'add' &&
        typeof single.value?.literal === 'number' &&
        a.data.variables.get(single.variableId)?.type === 'number'
      )
        message = `These two triggers are the same, so ${vName(a, single.variableId)} goes up by ${single.value.literal * 2} ${phrase}.`;
      else if (single && single.operator === 'toggle')
        message = `These two triggers are the same, so ${vName(a, single.variableId)} flips twice ${phrase} and ends where it started.`;
      else
        message = `These two triggers are the same, so their actions run twice ${phrase} and change the result. Delete the copy.`;
    } else if (sure && repeatable(actions)) {
      certainty = 'tidy';
      message = 'These two triggers are the same; the second does nothing. You can delete it.';
    } else {
      certainty = 'checkThis';
      message = `These two triggers are the same, so their actions run twice ${phrase}. Check that this is meant; otherwise delete the copy.`;
    }
    out.push({
      code: 'duplicateTrigger',
      certainty,
      triggerIds: [String(original.trigger.id), copyId],
      variableIds: written,
      message,
      key: a.list.key,
      rules: ['EM-22', 'EM-26'],
      fixes: hasVendorData(copy.trigger) ? [] : [offer('deleteCopy')],
      run: differs ?? a.runs[0]!,
    });
  }
  return out;
}

/** Every detector on one analysis, in order. */
export function detectAll(a: Analysis, offers = true): RawFinding[] {
  const ctx: DetectContext = { a, namer: namerFor(a), handledVariables: new Set(), handledTriggers: new Set(), offers };
  return [
    ...detectToggles(ctx),
    ...detectChains(ctx),
    ...detectConditions(ctx),
    ...detectJumps(ctx),
    ...detectJumpsWithin(ctx),
    ...detectWatchers(ctx),
    ...detectLoops(ctx),
    ...detectDuplicates(ctx),
  ];
}

// ---- checking a course ----

const identity = (f: { code: string; triggerIds: string[]; variableIds: string[] }) =>
  `${f.code}|${[...f.triggerIds].sort().join(',')}|${[...f.variableIds].sort().join(',')}`;

const MODE_SENTENCE: Record<DispatchMode, string> = {
  afterAction:
    ' A course made in Pelmar runs variable-change triggers after the whole list instead, and there this does not happen.',
  afterEvent:
    ' A course imported from Storyline runs variable-change triggers straight after the change instead, and there this does not happen.',
};

const CERTAINTY_ORDER: Certainty[] = ['mistake', 'checkThis', 'tidy'];

function finish(raw: RawFinding, a: Analysis, modes: DispatchMode[], sentence: string): TriggerFinding {
  const slideId = String(a.slide.id);
  const namer = namerFor(a);
  const start: TriggerFinding['start'] = {};
  const end: TriggerFinding['end'] = {};
  if (raw.run)
    for (const v of raw.variableIds) {
      start[v] = valueJson(raw.run.start.get(v));
      end[v] = valueJson(raw.run.end.get(v));
    }
  return {
    findingId: `${raw.code}:${slideId}:${raw.key}:${[...raw.triggerIds].sort().join(',')}`,
    code: raw.code,
    certainty: raw.certainty,
    slideId,
    triggerIds: raw.triggerIds,
    event: a.entries[0]?.trigger.event ?? null,
    variableIds: raw.variableIds,
    message: raw.message + sentence,
    trace: raw.code === 'jumpWithinTrigger' || !raw.run ? [] : traceOf(raw.run, raw.variableIds, namer),
    start,
    end,
    activeOwners: a.activeOwners,
    rules: raw.rules,
    fixes: raw.fixes,
    modes,
  };
}

export interface CheckOptions {
  slideId?: string;
  dispatch?: DispatchMode;
}

// Findings of one list under one owner set, kept by everything the analysis reads, so a change to
// one trigger list leaves the other lists of the slide to the cache.
const LIST_CACHE_LIMIT = 2048;
const listCache = new Map<string, Array<{ finding: TriggerFinding; identity: string }>>();

/** Forgets every cached analysis, plan and verification. */
export function clearListCache(): void {
  listCache.clear();
}

function withoutTriggers(value: unknown, depth = 0): unknown {
  if (depth > 64 || typeof value !== 'object' || value === null) return value;
  if (Array.isArray(value)) return value.map((v) => withoutTriggers(v, depth + 1));
  const out: Obj = {};
  for (const [k, v] of Object.entries(value)) {
    if (k === 'triggers') out[k] = null;
    else out[k] = withoutTriggers(v, depth + 1);
  }
  return out;
}

/** What every list of a slide reads besides its own entries: the slide without its triggers, the watchers and the course around it. */
export function slideContext(course: Obj, slide: Obj, mode: DispatchMode, data: SlideData): string {
  const watchers = [...data.watchers].map(([v, entries]) => [v, entries.map((e) => [e.owner, e.trigger])]);
  return JSON.stringify([
    mode,
    data.slideIndex,
    list(course.slides).map((s) => [s.id, s.title ?? null, s.kind ?? null]),
    course.sections ?? null,
    course.variables ?? null,
    course.actionGroups ?? null,
    course.quizzes ?? null,
    course.questions ?? null,
    watchers,
    [...data.stateListeners],
    [...data.timelineStartOwners],
    withoutTriggers(slide),
  ]);
}

function listFindings(
  course: Obj,
  slide: Obj,
  tl: TriggerList,
  owners: Array<string | null>,
  mode: DispatchMode,
  data: SlideData,
  context: string,
  offers: boolean,
): Array<{ finding: TriggerFinding; identity: string }> {
  const key = digest(context + JSON.stringify([offers, owners, tl.key, tl.entries.map((e) => [e.owner, e.trigger])]));
  const hit = listCache.get(key);
  if (hit) {
    listCache.delete(key);
    listCache.set(key, hit);
    return hit;
  }
  const out: Array<{ finding: TriggerFinding; identity: string }> = [];
  const { analysis, watchers } = analyseTriggerList(course, slide, tl, owners, mode, data);
  if (analysis.entries.length > 0) {
    const raws = detectAll(analysis, offers);
    let others: Set<string> | undefined;
    if (watchers) {
      const other = analyseTriggerList(course, slide, tl, owners, otherMode(mode), data).analysis;
      others = new Set(detectAll(other, false).map(identity));
    }
    for (const raw of raws) {
      const id = identity(raw);
      const both = !others || others.has(id);
      out.push({
        finding: finish(raw, analysis, both ? [mode, otherMode(mode)] : [mode], both ? '' : MODE_SENTENCE[mode]),
        identity: id,
      });
    }
  }
  listCache.set(key, out);
  if (listCache.size > LIST_CACHE_LIMIT) listCache.delete(listCache.keys().next().value!);
  return out;
}

/** The findings of one slide, ordered by certainty; without offers when only the findings themselves matter. */
export function slideFindings(
  course: Obj,
  slide: Obj,
  mode: DispatchMode,
  data: SlideData = slideData(course, slide),
  offers = true,
): TriggerFinding[] {
  const found: TriggerFinding[] = [];
  const seen = new Set<string>();
  // The slide's context is large (the whole slide but its triggers): hashed once, not once per list.
  const context = digest(slideContext(course, slide, mode, data));
  for (const tl of buildTriggerLists(slide, data.owners))
    for (const owners of activeOwnerSets(tl.entries))
      for (const { finding, identity: id } of listFindings(course, slide, tl, owners, mode, data, context, offers)) {
        if (seen.has(id)) continue;
        seen.add(id);
        found.push(structuredClone(finding));
      }
  return CERTAINTY_ORDER.flatMap((c) => found.filter((f) => f.certainty === c));
}

export function findTriggerOrderIssues(course: Obj, options: CheckOptions = {}): TriggerFinding[] {
  const mode = options.dispatch ?? courseDispatchMode(course);
  const out: TriggerFinding[] = [];
  for (const slide of list(course.slides)) {
    if (options.slideId !== undefined && slide.id !== options.slideId) continue;
    out.push(...slideFindings(course, slide, mode));
  }
  return out;
}
