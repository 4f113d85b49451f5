// Fix plans: each fix staged with the trigger-editing operations on a copy, then checked again.
import { deleteTrigger, editTrigger, reorderTrigger } from '../builders/triggers';
import { BatchRejectedError, reject } from '../errors';
import { deepCopy, pointerOf, type JsonObject, type JsonValue } from '../json';
import { AUTHOR_LIMIT, cleanBatchText, OperationLog } from '../log';
import { eventSentence, variableLabel } from '../queries/wording';
import type { DocumentOperation } from '../types';
import {
  canonical,
  clearListCache,
  FIX_LABELS,
  hasVendorData,
  slideContext,
  slideFindings,
  unsafeAfterJump,
  type CheckOptions,
  type FixId,
  type TriggerFinding,
} from './findings';
import { digest } from './digest';
import { buildTriggerLists, courseDispatchMode, list, type DispatchMode, type Obj } from './lists';
import { NAVIGATION, navigationEffect, slideData } from './simulate';

export const FIX_SERVES: Record<FixId, string[]> = {
  combineToggle: ['toggleCancels'],
  combineElse: ['toggleCancels', 'chainCascades'],
  reverseOrder: ['chainCascades'],
  moveUp: ['deadCondition'],
  moveJumpToEnd: ['jumpStopsRest', 'jumpWithinTrigger'],
  moveWriteToEnd: ['watcherChangesLater', 'watcherStopsRest'],
  deleteCopy: ['duplicateTrigger'],
};

export interface FixPlan {
  label: string;
  ops: DocumentOperation[];
  changed: string[];
  staged: JsonObject;
}

export type PlanOutcome = { ok: true; plan: FixPlan } | { ok: false; message: string; hint: string };

class Refusal extends Error {
  constructor(
    message: string,
    readonly hint: string,
  ) {
    super(message);
  }
}
const refuse = (message: string, hint: string): never => {
  throw new Refusal(message, hint);
};

// ---- verification cache ----

// A fix's plan and verification read the lists holding its triggers, the slide around them and the
// loss records; a change elsewhere on the slide leaves the answer to the cache.
const VERIFY_LIMIT = 4096;
const verified = new Map<string, boolean>();

/** Forgets every cached analysis, plan and verification. */
export function clearTriggerCheckCache(): void {
  verified.clear();
  clearListCache();
}

function verifyKey(
  course: Obj,
  slide: Obj,
  mode: DispatchMode,
  findings: readonly TriggerFinding[],
  f: TriggerFinding,
  fixId: string,
): string {
  const data = slideData(course, slide);
  const related = buildTriggerLists(slide, data.owners)
    .filter((l) => l.entries.some((e) => f.triggerIds.includes(String(e.trigger.id))))
    .map((l) => [l.key, l.entries.map((e) => [e.owner, e.trigger])]);
  const owners = data.owners.map((o) => [o.id, o.triggers.map((t) => t.id)]);
  return JSON.stringify([
    slideContext(course, slide, mode, data),
    owners,
    related,
    course.omissions ?? null,
    findings.map((x) => [x.code, x.triggerIds]),
    f.findingId,
    fixId,
  ]);
}

/** The findings of every slide in course order (or of one), without fix verification. */
export function cachedTriggerOrderIssues(course: Obj, options: CheckOptions = {}): TriggerFinding[] {
  const mode = options.dispatch ?? courseDispatchMode(course);
  return list(course.slides)
    .filter((s) => options.slideId === undefined || s.id === options.slideId)
    .flatMap((s) => slideFindings(course, s, mode));
}

// ---- planning ----

interface Place {
  slide: Obj;
  layerId?: string;
  triggers: Obj[];
}

function listOf(slide: Obj, triggerId: string): { layerId?: string; triggers: Obj[] } | 'panel' | undefined {
  if (list(slide.triggers).some((t) => t.id === triggerId)) return { triggers: list(slide.triggers) };
  for (const layer of list(slide.layers))
    if (list(layer.triggers).some((t) => t.id === triggerId))
      return { layerId: String(layer.id), triggers: list(layer.triggers) };
  return undefined;
}

function placeOf(course: Obj, finding: TriggerFinding, ids: readonly string[]): Place {
  const slide = list(course.slides).find((s) => s.id === finding.slideId);
  if (!slide) refuse(`Slide ${finding.slideId} does not exist`, 'run check_triggers again.');
  let found: { layerId?: string; triggers: Obj[] } | undefined;
  for (const id of ids) {
    const at = listOf(slide!, id);
    if (!at || at === 'panel')
      refuse('One of these triggers is not on the slide or one of its layers', 'fix it by hand with edit_trigger.');
    const here = at as { layerId?: string; triggers: Obj[] };
    if (found && found.layerId !== here.layerId)
      refuse('These triggers sit on different layers, so no single list order can fix them', 'move them by hand.');
    found = here;
  }
  return {
    slide: slide!,
    ...(found?.layerId !== undefined ? { layerId: found.layerId } : {}),
    triggers: found?.triggers ?? [],
  };
}

function pathOf(course: Obj, slide: Obj, layerId: string | undefined, triggerId: string): (string | number)[] {
  const si = list(course.slides).indexOf(slide);
  if (layerId === undefined)
    return ['slides', si, 'triggers', list(slide.triggers).findIndex((t) => t.id === triggerId)];
  const li = list(slide.layers).findIndex((l) => l.id === layerId);
  const layer = list(slide.layers)[li]!;
  return ['slides', si, 'layers', li, 'triggers', list(layer.triggers).findIndex((t) => t.id === triggerId)];
}

function lossAt(course: Obj, pointer: string): boolean {
  return list(course.omissions).some(
    (o) => typeof o.path === 'string' && (o.path === pointer || o.path.startsWith(pointer + '/')),
  );
}

/** A trigger this plan removes or rewrites (or only its actions) must carry no vendor data or loss record. */
function keepsRecords(course: Obj, place: Place, triggerId: string, actionsOnly: boolean) {
  const t = place.triggers.find((x) => x.id === triggerId)!;
  if (hasVendorData(actionsOnly ? t.actions : t))
    refuse(
      `Trigger ${triggerId} carries vendor data (vendorExtensions) that this fix would drop`,
      'fix it by hand with edit_trigger, keeping what the vendor data needs.',
    );
  const path = pathOf(course, place.slide, place.layerId, triggerId);
  const pointer = pointerOf(actionsOnly ? [...path, 'actions'] : path);
  if (lossAt(course, pointer))
    refuse(
      `Trigger ${triggerId} has an import loss recorded against it that this fix would remove`,
      'fix it by hand so the loss record stays accurate.',
    );
}

const placeText = (course: Obj, slide: Obj, trigger: Obj | undefined): string =>
  eventSentence(trigger?.event, course, slide).replace(/^When /, 'when ');

class Stage {
  readonly doc: JsonObject;
  readonly log: OperationLog;
  readonly ops: DocumentOperation[] = [];

  constructor(
    course: Obj,
    readonly slideId: string,
    readonly layerId: string | undefined,
    readonly author: string,
  ) {
    this.doc = deepCopy(course) as JsonObject;
    this.log = new OperationLog(this.doc);
  }

  private session() {
    return { doc: this.doc, log: this.log, author: this.author };
  }

  private where() {
    return { slideId: this.slideId, ...(this.layerId !== undefined ? { layerId: this.layerId } : {}) };
  }

  private run(step: () => { batch: { ops: DocumentOperation[] } }) {
    try {
      this.ops.push(...step().batch.ops);
    } catch (error) {
      if (error instanceof BatchRejectedError)
        refuse(
          'The fix would not apply: ' + error.problems.map((p) => p.message).join('; '),
          'fix the triggers by hand.',
        );
      throw error;
    }
  }

  current(): string[] {
    const slide = list(this.doc.slides).find((s) => s.id === this.slideId)!;
    const holder = this.layerId === undefined ? slide : list(slide.layers).find((l) => l.id === this.layerId)!;
    return list(holder.triggers).map((t) => String(t.id));
  }

  /** Reaches a new order position by position from the top. */
  order(wanted: readonly string[]) {
    for (let pos = 0; pos < wanted.length; pos++) {
      if (this.current()[pos] === wanted[pos]) continue;
      this.run(() => reorderTrigger(this.session(), { triggerId: wanted[pos], ...this.where(), toIndex: pos }));
    }
  }

  edit(triggerId: string, actions: JsonValue[]) {
    this.run(() => editTrigger(this.session(), { triggerId, ...this.where(), actions, conditions: null }));
  }

  remove(triggerId: string) {
    this.run(() => deleteTrigger(this.session(), { triggerId, ...this.where() }));
  }
}

function comparisonOf(action: Obj, v: string): { operator: string; literal: unknown } | undefined {
  const keys = Object.keys(action).filter((k) => k !== 'sourceRef');
  if (action.type !== 'if' || keys.some((k) => !['type', 'condition', 'then'].includes(k))) return undefined;
  const c = action.condition;
  if (typeof c !== 'object' || c === null) return undefined;
  if (Object.keys(c).some((k) => !['left', 'operator', 'right', 'caseSensitive'].includes(k))) return undefined;
  if (
    typeof c.left !== 'object' ||
    c.left === null ||
    Object.keys(c.left).join() !== 'variableId' ||
    c.left.variableId !== v
  )
    return undefined;
  if (typeof c.right !== 'object' || c.right === null || Object.keys(c.right).join() !== 'literal') return undefined;
  const then = list(action.then);
  if (!Array.isArray(action.then) || action.then.length !== 1 || then.length !== 1) return undefined;
  const set = then[0]!;
  if (Object.keys(set).some((k) => !['type', 'variableId', 'operator', 'value', 'sourceRef'].includes(k)))
    return undefined;
  if (set.type !== 'setVariable' || set.variableId !== v || (set.operator ?? 'assign') !== 'assign') return undefined;
  if (typeof set.value !== 'object' || set.value === null || Object.keys(set.value).join() !== 'literal')
    return undefined;
  return { operator: String(c.operator), literal: c.right.literal };
}

function planCombine(course: Obj, finding: TriggerFinding, fixId: FixId, author: string): FixPlan {
  if (finding.variableIds.length !== 1) refuse('This finding is not about one variable', 'fix it by hand.');
  const v = finding.variableIds[0]!;
  const ids = finding.triggerIds;
  const place = placeOf(course, finding, ids);
  const triggers = ids.map((id) => place.triggers.find((t) => t.id === id)!);
  const name = variableLabel(course, v);
  const shapes = triggers.map((t) => {
    const actions = list(t.actions);
    const shape =
      Array.isArray(t.actions) && t.actions.length === 1 && actions.length === 1
        ? comparisonOf(actions[0]!, v)
        : undefined;
    if (!shape)
      refuse(
        `Trigger ${String(t.id)} does more than set ${name} under one condition, so it cannot be combined safely`,
        'combine the triggers by hand with edit_trigger.',
      );
    return { shape: shape!, assigns: (actions[0]!.then as Obj[])[0]!.value.literal as unknown, action: actions[0]! };
  });
  if (new Set(triggers.map((t) => canonical(t.event))).size > 1)
    refuse('These triggers do not have the same event', 'combine them by hand.');
  keepsRecords(course, place, ids[0]!, true);
  for (const id of ids.slice(1)) keepsRecords(course, place, id, false);
  const stage = new Stage(course, String(place.slide.id), place.layerId, author);
  const n = ids.length;
  const where = placeText(course, place.slide, triggers[0]);
  let actions: JsonValue[];
  let label: string;
  if (fixId === 'combineToggle') {
    const variable = list(course.variables).find((x) => x.id === v);
    if (variable?.type !== 'boolean' || n !== 2)
      refuse('Only two triggers on a True/False variable can become one toggle', 'use combineElse instead.');
    const flips = [true, false].every((value) => {
      const holding = shapes.filter(({ shape }) => holds(shape, value));
      return holding.length === 1 && holding[0]!.assigns === !value;
    });
    if (!flips)
      refuse(
        'These two triggers do not flip the variable each time, so a toggle would change what they do',
        'use combineElse instead.',
      );
    actions = [{ type: 'setVariable', variableId: v, operator: 'toggle' }];
    label = `Combine ${n} triggers ${where} into one toggle`;
  } else {
    const literals = shapes.map((s) => canonical(s.shape.literal));
    if (shapes.some((s) => s.shape.operator !== 'eq') || new Set(literals).size !== literals.length)
      refuse(
        'These conditions are not "equals" tests on different values, so one trigger with Else could behave differently',
        'combine them by hand with edit_trigger.',
      );
    let nested: Obj | undefined;
    for (let i = shapes.length - 1; i >= 0; i--) {
      const copy = deepCopy(shapes[i]!.action);
      if (nested) copy.else = [nested];
      nested = copy;
    }
    actions = [nested as JsonValue];
    label = `Combine ${n} triggers ${where} into one trigger with Else`;
  }
  stage.edit(ids[0]!, actions);
  for (const id of ids.slice(1)) stage.remove(id);
  return done(stage, label, ids, place);
}

/** Whether a single comparison of v with a literal holds when v has a Boolean value. */
function holds(shape: { operator: string; literal: unknown }, value: boolean): boolean {
  const l = shape.literal;
  const lit = typeof l === 'boolean' ? l : typeof l === 'string' ? l.trim().toLowerCase() === 'true' : l !== 0;
  const same =
    typeof l === 'boolean' || typeof l === 'number' ? lit === value : String(l).toLowerCase() === String(value);
  if (shape.operator === 'eq') return same;
  if (shape.operator === 'neq') return !same;
  return false;
}

function done(stage: Stage, label: string, ids: readonly string[], place: Place): FixPlan {
  const changed = [...ids, ...(place.layerId !== undefined ? [place.layerId] : []), String(place.slide.id)];
  return { label, ops: stage.ops, changed: [...new Set(changed)], staged: stage.doc };
}

function planReorder(course: Obj, finding: TriggerFinding, fixId: FixId, author: string): FixPlan {
  const ids = finding.triggerIds;
  const place = placeOf(course, finding, ids);
  const current = place.triggers.map((t) => String(t.id));
  const stage = new Stage(course, String(place.slide.id), place.layerId, author);
  const trigger = (id: string) => place.triggers.find((t) => t.id === id);
  let wanted: string[];
  let label: string;
  let acted: string[] = ids;
  switch (fixId) {
    case 'reverseOrder': {
      const places = current.map((id, i) => (ids.includes(id) ? i : -1)).filter((i) => i >= 0);
      const reversed = places.map((i) => current[i]!).reverse();
      wanted = [...current];
      places.forEach((p, k) => (wanted[p] = reversed[k]!));
      label = `Reverse the order of ${ids.length} triggers ${placeText(course, place.slide, trigger(ids[0]!))}`;
      break;
    }
    case 'moveUp': {
      if (ids.length !== 2)
        refuse('This finding does not name one trigger and the one above it', 'move the trigger by hand.');
      const [above, checking] = ids as [string, string];
      wanted = current.filter((id) => id !== checking);
      wanted.splice(wanted.indexOf(above), 0, checking);
      const t = trigger(checking);
      const named = typeof t?.name === 'string' && t.name.trim() !== '' ? JSON.stringify(t.name) : checking;
      label = `Move trigger ${named} up ${placeText(course, place.slide, t)}`;
      acted = [checking];
      break;
    }
    case 'moveJumpToEnd': {
      if (ids.length < 2)
        refuse('This finding does not name a jump and the triggers after it', 'move the trigger by hand.');
      const jumper = ids[0]!;
      const lowest = Math.max(...ids.slice(1).map((id) => current.indexOf(id)));
      const below = current[lowest]!;
      wanted = current.filter((id) => id !== jumper);
      wanted.splice(wanted.indexOf(below) + 1, 0, jumper);
      label = `Move the jump to the end ${placeText(course, place.slide, trigger(jumper))}`;
      acted = [jumper];
      break;
    }
    default: {
      const causing = ids[0];
      if (causing === undefined || !current.includes(causing))
        refuse('This finding does not name the trigger that changes the variable', 'move the trigger by hand.');
      if (current[current.length - 1] === causing)
        refuse('That trigger is already last in its list', 'change the variable last inside that trigger by hand.');
      wanted = [...current.filter((id) => id !== causing), causing!];
      label = `Move the trigger that changes the variable to the end ${placeText(course, place.slide, trigger(causing!))}`;
      acted = [causing!];
    }
  }
  stage.order(wanted);
  return done(stage, label, acted, place);
}

function planJumpWithin(course: Obj, finding: TriggerFinding, author: string): FixPlan {
  if (finding.triggerIds.length !== 1)
    refuse('This finding does not name one trigger', 'move the jump by hand with edit_trigger.');
  const id = finding.triggerIds[0]!;
  const place = placeOf(course, finding, [id]);
  const t = place.triggers.find((x) => x.id === id)!;
  const data = slideData(course, place.slide);
  const actions = list(t.actions);
  const at = actions.findIndex((a) => NAVIGATION.has(a.type) && navigationEffect(a, data) === 'leaves');
  if (at < 0 || at >= actions.length - 1)
    refuse('This trigger has no jump with actions after it', 'run check_triggers again.');
  const after = actions.slice(at + 1);
  if (unsafeAfterJump(after, data.groups))
    refuse(
      'An action after the jump navigates, waits or runs a script, so moving the jump could change what the trigger does',
      'move the jump by hand with edit_trigger.',
    );
  keepsRecords(course, place, id, true);
  const stage = new Stage(course, String(place.slide.id), place.layerId, author);
  stage.edit(id, [...actions.slice(0, at), ...after, actions[at]!] as JsonValue[]);
  return done(stage, `Move the jump to the end of the trigger ${placeText(course, place.slide, t)}`, [id], place);
}

function planDeleteCopy(course: Obj, finding: TriggerFinding, author: string): FixPlan {
  if (finding.triggerIds.length !== 2)
    refuse('This finding does not name a trigger and its copy', 'delete the copy by hand with delete_trigger.');
  const [first, copy] = finding.triggerIds as [string, string];
  const place = placeOf(course, finding, [first, copy]);
  const a = place.triggers.find((t) => t.id === first)!;
  const b = place.triggers.find((t) => t.id === copy)!;
  if (canonical(a.event) !== canonical(b.event))
    refuse('These triggers do not have the same event', 'delete the copy by hand.');
  keepsRecords(course, place, copy, false);
  const stage = new Stage(course, String(place.slide.id), place.layerId, author);
  stage.remove(copy);
  return done(stage, `Delete a copy of a trigger ${placeText(course, place.slide, b)}`, [copy], place);
}

function notOffered(fixId: unknown, finding: TriggerFinding): { ok: false; message: string; hint: string } {
  const ids = finding.fixes.map((f) => f.fixId);
  return {
    ok: false,
    message: `Fix ${JSON.stringify(fixId)} is not offered for this finding`,
    hint: `use one of the finding's fixes: ${ids.length > 0 ? ids.join(', ') : 'none (fix it by hand)'}.`,
  };
}

const isFixId = (id: unknown): id is FixId =>
  typeof id === 'string' && Object.prototype.hasOwnProperty.call(FIX_LABELS, id);

export function planTriggerFix(
  course: Obj,
  findings: readonly TriggerFinding[],
  finding: TriggerFinding,
  fixId: unknown,
  author: string,
  options: CheckOptions = {},
): PlanOutcome {
  if (!isFixId(fixId) || !FIX_SERVES[fixId].includes(finding.code)) return notOffered(fixId, finding);
  let plan: FixPlan;
  try {
    if (fixId === 'combineToggle' || fixId === 'combineElse') plan = planCombine(course, finding, fixId, author);
    else if (fixId === 'deleteCopy') plan = planDeleteCopy(course, finding, author);
    else if (fixId === 'moveJumpToEnd' && finding.code === 'jumpWithinTrigger')
      plan = planJumpWithin(course, finding, author);
    else plan = planReorder(course, finding, fixId, author);
  } catch (error) {
    if (error instanceof Refusal) return { ok: false, message: error.message, hint: error.hint };
    throw error;
  }
  if (!finding.fixes.some((f) => f.fixId === fixId)) return notOffered(fixId, finding);
  const mode = options.dispatch ?? courseDispatchMode(course);
  const slide = list(plan.staged.slides).find((s) => s.id === finding.slideId);
  const after = slide ? slideFindings(plan.staged, slide, mode, slideData(plan.staged, slide), false) : [];
  const hint = 'fix the triggers by hand.';
  if (after.some((f) => f.findingId === finding.findingId))
    return { ok: false, message: 'The checker still reports this finding after the fix', hint };
  const fresh = after.find(
    (f) => !findings.some((old) => old.code === f.code && f.triggerIds.every((id) => old.triggerIds.includes(id))),
  );
  if (fresh) return { ok: false, message: 'The fix would cause a new problem: ' + fresh.message, hint };
  return { ok: true, plan };
}

/** The findings with only the fixes that plan and verify. */
export function checkTriggerOrder(course: Obj, options: CheckOptions = {}): TriggerFinding[] {
  const mode = options.dispatch ?? courseDispatchMode(course);
  const out: TriggerFinding[] = [];
  for (const slide of list(course.slides)) {
    if (options.slideId !== undefined && slide.id !== options.slideId) continue;
    const findings = slideFindings(course, slide, mode);
    for (const f of findings) {
      const fixes = f.fixes.filter((fix) => {
        const key = digest(verifyKey(course, slide, mode, findings, f, fix.fixId));
        let ok = verified.get(key);
        if (ok === undefined) {
          ok = planTriggerFix(course, findings, f, fix.fixId, 'user', { dispatch: mode }).ok;
          verified.set(key, ok);
          if (verified.size > VERIFY_LIMIT) verified.delete(verified.keys().next().value!);
        }
        return ok;
      });
      out.push(fixes.length === f.fixes.length ? f : { ...f, fixes });
    }
  }
  return out;
}

export interface FixSession {
  doc: JsonObject;
  log: OperationLog;
  author: string;
}

/** The body of fix_trigger_finding: every refusal is a validation rejection under /findingId or /fixId. */
export function applyTriggerFix(
  session: FixSession,
  input: { findingId?: unknown; fixId?: unknown },
): { batch: ReturnType<OperationLog['applyBatch']>; changed: string[]; warnings: string[] } {
  const { findingId, fixId } = input ?? {};
  if (typeof findingId !== 'string' || findingId.trim() === '')
    throw reject('/findingId', 'findingId must be a non-empty string', 'use a findingId from check_triggers.');
  if (typeof fixId !== 'string' || fixId.trim() === '')
    throw reject('/fixId', 'fixId must be a non-empty string', "use a fixId from the finding's fixes.");
  const course = session.doc;
  const finding = cachedTriggerOrderIssues(course).find((f) => f.findingId === findingId);
  if (!finding)
    throw reject(
      '/findingId',
      `Finding ${findingId} is not in the course any more`,
      'run check_triggers again and use a findingId from its result.',
    );
  const author = cleanBatchText(
    typeof session.author === 'string' && session.author.trim() !== '' ? session.author : 'agent',
    AUTHOR_LIMIT,
  );
  const findings = cachedTriggerOrderIssues(course, { slideId: finding.slideId });
  const outcome = planTriggerFix(course, findings, finding, fixId, author);
  if (!outcome.ok) throw reject('/fixId', outcome.message, outcome.hint);
  const batch = session.log.applyBatch(
    { author, label: `${author}: ${outcome.plan.label}`, ops: outcome.plan.ops },
    course,
  );
  return { batch, changed: [...new Set(outcome.plan.changed)], warnings: [] };
}
