// Plays one trigger list without a player, over the starting values worth trying, recording every step.
import {
  list,
  matchingEntries,
  TriggerCheckDefaults,
  TriggerCheckLimits as Limits,
  triggerOwners,
  type DispatchMode,
  type Obj,
  type TriggerEntry,
  type TriggerList,
  type TriggerOwner,
} from './lists';

/** A value the checker cannot know. */
export const UNKNOWN: { readonly unknown: true } = Object.freeze({ unknown: true as const });
/** A text that equals no literal of the course ("something else"). */
export const SOMETHING_ELSE: { readonly somethingElse: true } = Object.freeze({ somethingElse: true as const });
export type SimValue = boolean | number | string | undefined | typeof UNKNOWN | typeof SOMETHING_ELSE;

export type Flag =
  'unknown' | 'mayLeave' | 'budget' | 'delay' | 'eventNotModelled' | 'layerChange' | 'opaque' | 'depthCap';

export type Tri = true | false | 'unknown';

export type WriteProblem =
  | 'notANumber'
  | 'unknownVariable'
  | 'toggleNeedsBoolean'
  | 'uninitializedVariable'
  | 'operand'
  | 'arithmeticNeedsNumber'
  | 'operandNotANumber'
  | 'divideByZero'
  | 'moduloByZero'
  | 'readOnly';

interface StepBase {
  depth: number;
  triggerId?: string;
  position?: number;
}
export type Step =
  | (StepBase & { kind: 'trigger'; status: 'ran' | 'skippedLeft'; owner: string | null })
  | (StepBase & {
      kind: 'write';
      variableId: string;
      before: SimValue;
      after: SimValue;
      changed: Tri;
      guard?: number;
      path: string;
    })
  | (StepBase & { kind: 'writeSkipped'; variableId: string; problem: WriteProblem; path: string })
  | (StepBase & {
      kind: 'condition';
      condition: unknown;
      path: string;
      reads: Map<string, SimValue>;
      result: Tri;
    })
  | (StepBase & { kind: 'deferred'; path: string })
  | (StepBase & { kind: 'hideOwner'; owner: string; path: string })
  | (StepBase & { kind: 'state'; action: Obj; path: string })
  | (StepBase & { kind: 'opaque'; action: Obj; path: string })
  | (StepBase & { kind: 'navigate'; action: Obj; effect: NavEffect; path: string })
  | (StepBase & { kind: 'event'; variableId: string; status: 'dispatched' | 'otherSlide' | 'capped' });

export type NavEffect = 'leaves' | 'mayLeave' | 'stays';

export interface Run {
  start: Map<string, SimValue>;
  end: Map<string, SimValue>;
  steps: Step[];
  uncertain: Set<Flag>;
  fired: string[];
  left: 'no' | 'mayLeave' | 'leaves';
}

/** What every analysis of one slide shares, looked up once. */
export interface SlideData {
  course: Obj;
  slide: Obj;
  slideIndex: number;
  owners: TriggerOwner[];
  variables: Map<string, Obj>;
  groups: Map<string, Obj>;
  /** Enabled variable-change triggers of each variable, in owner order. */
  watchers: Map<string, TriggerEntry[]>;
  stateListeners: Set<string>;
  timelineStartOwners: Set<string | null>;
  slideIds: Set<string>;
  /** What the branches of an `if` could write, and whether they could navigate. */
  branchReach: WeakMap<object, { writes: string[]; navigates: boolean }>;
}

export function slideData(course: Obj, slide: Obj): SlideData {
  const slides = list(course.slides);
  const owners = triggerOwners(slide);
  const variables = new Map<string, Obj>();
  for (const v of list(course.variables)) if (typeof v.id === 'string' && !variables.has(v.id)) variables.set(v.id, v);
  const groups = new Map<string, Obj>();
  for (const g of list(course.actionGroups)) if (typeof g.id === 'string' && !groups.has(g.id)) groups.set(g.id, g);
  const watchers = new Map<string, TriggerEntry[]>();
  const stateListeners = new Set<string>();
  const timelineStartOwners = new Set<string | null>();
  for (const owner of owners)
    for (const t of owner.triggers) {
      const e = t.event;
      if (typeof e !== 'object' || e === null) continue;
      if (e.type === 'stateChanged' && typeof e.objectId === 'string') stateListeners.add(e.objectId);
      if (e.type === 'timelineStart') timelineStartOwners.add(owner.id);
    }
  const seen = new Set<string>();
  for (const owner of owners)
    for (const t of owner.triggers)
      if (
        t.event?.type === 'variableChanged' &&
        typeof t.event.variableId === 'string' &&
        !seen.has(t.event.variableId)
      ) {
        seen.add(t.event.variableId);
        watchers.set(
          t.event.variableId,
          matchingEntries(owners, { type: 'variableChanged', variableId: t.event.variableId }),
        );
      }
  return {
    course,
    slide,
    slideIndex: slides.indexOf(slide),
    owners,
    variables,
    groups,
    watchers,
    stateListeners,
    timelineStartOwners,
    slideIds: new Set(slides.map((s) => String(s.id))),
    branchReach: new WeakMap(),
  };
}

// ---- values ----

/** The player's number reading: booleans as 1 and 0, text trimmed ("" is 0). */
function asNumber(value: unknown): number | undefined {
  if (value === true) return 1;
  if (value === false) return 0;
  if (typeof value === 'number') return Number.isNaN(value) ? undefined : value;
  if (typeof value === 'string') {
    const n = Number(value.trim());
    return Number.isNaN(n) ? undefined : n;
  }
  return undefined;
}

const textForm = (value: SimValue): string => (value === undefined ? '' : String(value));

/** Converts a written value to the variable's type; undefined when it cannot (text that is no number). */
function convert(type: unknown, value: SimValue): SimValue | undefined {
  if (value === UNKNOWN) return UNKNOWN;
  if (type === 'number') {
    if (value === SOMETHING_ELSE) return UNKNOWN;
    return asNumber(value === undefined ? '' : value);
  }
  if (type === 'boolean') {
    if (value === SOMETHING_ELSE) return UNKNOWN;
    if (typeof value === 'boolean') return value;
    if (typeof value === 'number') return value !== 0;
    const t = textForm(value).trim().toLowerCase();
    if (t === 'true' || t === '1') return true;
    if (t === 'false' || t === '0' || t === '') return false;
    return true;
  }
  if (value === SOMETHING_ELSE) return SOMETHING_ELSE;
  return textForm(value);
}

// ---- conditions ----

type Resolved = { kind: 'value'; value: SimValue } | { kind: 'unresolved' } | { kind: 'unknown' };

export type Getter = (variableId: string) => SimValue;

const CONDITION_DEPTH = 256;

function resolveOperand(operand: unknown, get: Getter, has: (id: string) => boolean): Resolved {
  if (typeof operand !== 'object' || operand === null) return { kind: 'unresolved' };
  const o = operand as Obj;
  if ('literal' in o) return { kind: 'value', value: o.literal };
  if (typeof o.variableId === 'string') {
    if (!has(o.variableId)) return { kind: 'unresolved' };
    const value = get(o.variableId);
    return value === UNKNOWN ? { kind: 'unknown' } : { kind: 'value', value };
  }
  if (typeof o.objectStateOf === 'string' || typeof o.target?.object === 'string') return { kind: 'unknown' };
  return { kind: 'unresolved' };
}

function compare(a: SimValue, b: SimValue, op: string, caseSensitive: boolean): Tri {
  if (a === SOMETHING_ELSE || b === SOMETHING_ELSE) {
    const other = a === SOMETHING_ELSE ? b : a;
    if (other === SOMETHING_ELSE || typeof other !== 'string') return 'unknown';
    if (op === 'eq') return false;
    if (op === 'neq') return true;
    return 'unknown';
  }
  let x: unknown = a;
  let y: unknown = b;
  if (typeof x === 'boolean' && typeof y === 'boolean') {
    x = x ? 1 : 0;
    y = y ? 1 : 0;
  }
  if (typeof x === 'number' && typeof y === 'number') {
    switch (op) {
      case 'eq':
        return x === y;
      case 'neq':
        return x !== y;
      case 'gt':
        return x > y;
      case 'gte':
        return x >= y;
      case 'lt':
        return x < y;
      case 'lte':
        return x <= y;
      default:
        return false;
    }
  }
  const textual = op === 'contains' || op === 'notContains' || typeof a !== typeof b || typeof a === 'string';
  if (!textual) return false;
  let s = textForm(a);
  let t = textForm(b);
  if (!caseSensitive) {
    s = s.toLowerCase();
    t = t.toLowerCase();
  }
  switch (op) {
    case 'eq':
      return s === t;
    case 'neq':
      return s !== t;
    case 'gt':
      return s > t;
    case 'gte':
      return s >= t;
    case 'lt':
      return s < t;
    case 'lte':
      return s <= t;
    case 'contains':
      return s.includes(t);
    case 'notContains':
      return !s.includes(t);
    default:
      return false;
  }
}

/** Three-valued: unknown where a value the condition needs cannot be known. */
export function evaluateCondition(condition: unknown, get: Getter, has: (id: string) => boolean, depth = 0): Tri {
  if (typeof condition !== 'object' || condition === null || depth > CONDITION_DEPTH) return 'unknown';
  const c = condition as Obj;
  if (Array.isArray(c.all)) {
    const parts = c.all.map((p: unknown) => evaluateCondition(p, get, has, depth + 1));
    return parts.includes(false) ? false : parts.includes('unknown') ? 'unknown' : true;
  }
  if (Array.isArray(c.any)) {
    const parts = c.any.map((p: unknown) => evaluateCondition(p, get, has, depth + 1));
    return parts.includes(true) ? true : parts.includes('unknown') ? 'unknown' : false;
  }
  if ('not' in c) {
    const r = evaluateCondition(c.not, get, has, depth + 1);
    return r === 'unknown' ? r : !r;
  }
  const op = String(c.operator);
  const left = resolveOperand(c.left, get, has);
  if (left.kind === 'unknown') return 'unknown';
  if (op === 'isEmpty' || op === 'isNotEmpty') {
    const empty = left.kind === 'unresolved' || left.value === undefined || left.value === '';
    return op === 'isEmpty' ? empty : !empty;
  }
  const right = resolveOperand(c.right, get, has);
  if (left.kind === 'unresolved' || right.kind === 'unresolved') return false;
  if (right.kind === 'unknown') return 'unknown';
  const cs = typeof c.caseSensitive === 'boolean' ? c.caseSensitive : TriggerCheckDefaults.comparisonCaseSensitive;
  return compare(left.value, right.value, op, cs);
}

/** The variables a condition reads, in order. */
export function conditionReads(condition: unknown, out: string[] = [], depth = 0): string[] {
  if (typeof condition !== 'object' || condition === null || depth > CONDITION_DEPTH) return out;
  const c = condition as Obj;
  const parts = Array.isArray(c.all) ? c.all : Array.isArray(c.any) ? c.any : 'not' in c ? [c.not] : undefined;
  if (parts) {
    for (const p of parts) conditionReads(p, out, depth + 1);
    return out;
  }
  for (const side of [c.left, c.right])
    if (typeof side?.variableId === 'string' && !out.includes(side.variableId)) out.push(side.variableId);
  return out;
}

// ---- reads, writes and literals ----

export interface Uses {
  reads: string[];
  writes: string[];
  literals: Map<string, unknown[]>;
}

function addLiteral(uses: Uses, id: string, literal: unknown) {
  const l = uses.literals.get(id);
  if (l) l.push(literal);
  else uses.literals.set(id, [literal]);
}
const addTo = (items: string[], id: unknown) => {
  if (typeof id === 'string' && !items.includes(id)) items.push(id);
};

function conditionUses(condition: unknown, uses: Uses, depth = 0) {
  if (typeof condition !== 'object' || condition === null || depth > CONDITION_DEPTH) return;
  const c = condition as Obj;
  const parts = Array.isArray(c.all) ? c.all : Array.isArray(c.any) ? c.any : 'not' in c ? [c.not] : undefined;
  if (parts) {
    for (const p of parts) conditionUses(p, uses, depth + 1);
    return;
  }
  const l = c.left;
  const r = c.right;
  addTo(uses.reads, l?.variableId);
  addTo(uses.reads, r?.variableId);
  if (c.operator === 'isEmpty' || c.operator === 'isNotEmpty') {
    if (typeof l?.variableId === 'string') addLiteral(uses, l.variableId, '');
    return;
  }
  if (typeof l?.variableId === 'string' && r && 'literal' in r) addLiteral(uses, l.variableId, r.literal);
  if (typeof r?.variableId === 'string' && l && 'literal' in l) addLiteral(uses, r.variableId, l.literal);
}

export function actionUses(actions: unknown, groups: Map<string, Obj>, uses: Uses, groupDepth = 0) {
  for (const a of list(actions)) {
    if (a.type === 'setVariable') {
      addTo(uses.writes, a.variableId);
      addTo(uses.reads, a.variableId);
      if (typeof a.value?.variableId === 'string') addTo(uses.reads, a.value.variableId);
      else if (typeof a.variableId === 'string' && a.value && typeof a.value === 'object' && 'literal' in a.value)
        addLiteral(uses, a.variableId, a.value.literal);
    } else if (a.type === 'if') {
      conditionUses(a.condition, uses);
      actionUses(a.then, groups, uses, groupDepth);
      actionUses(a.else, groups, uses, groupDepth);
    } else if (a.type === 'runActionGroup' && groupDepth < Limits.groupDepth) {
      const g = typeof a.actionGroupId === 'string' ? groups.get(a.actionGroupId) : undefined;
      if (g) actionUses(g.actions, groups, uses, groupDepth + 1);
    }
  }
}

/** Variables that actions write, with their groups and branches. */
export function writtenBy(actions: unknown, groups: Map<string, Obj>): string[] {
  const uses: Uses = { reads: [], writes: [], literals: new Map() };
  actionUses(actions, groups, uses);
  return uses.writes;
}

// ---- starting valuations ----

export interface Valuations {
  variables: string[];
  capped: string[];
  rows: Array<Map<string, SimValue>>;
}

const initialOf = (v: Obj): SimValue | undefined => {
  if (v.kind !== 'user') return undefined;
  const d = v.defaultValue;
  if (v.type === 'number' && typeof d === 'number') return d;
  if (v.type === 'boolean' && typeof d === 'boolean') return d;
  if (v.type === 'text' && typeof d === 'string') return d;
  return undefined;
};

export function candidates(v: Obj, literals: readonly unknown[]): SimValue[] {
  if (v.kind !== 'user' && v.kind !== 'random') return [];
  let out: SimValue[];
  if (v.type === 'boolean') out = [false, true];
  else if (v.type === 'number') {
    const base: number[] = [];
    for (const l of literals) {
      const n = asNumber(l);
      if (n === undefined || !Number.isFinite(n)) continue;
      for (const m of [n - 1, n, n + 1]) if (!base.some((b) => b === m)) base.push(m === 0 ? 0 : m);
    }
    base.sort((a, b) => a - b);
    out = [...base, base.length > 0 ? base[base.length - 1]! + 1000 : 0];
  } else if (v.type === 'text') {
    const texts: string[] = [];
    for (const l of literals) {
      const t = textForm(l as SimValue);
      if (!texts.includes(t)) texts.push(t);
    }
    out = [...texts, SOMETHING_ELSE];
  } else return [];
  const initial = initialOf(v);
  if (initial !== undefined) out = [initial, ...out.filter((c) => !(c === initial || (c === 0 && initial === 0)))];
  return out;
}

export function buildValuations(variables: string[], data: SlideData, uses: Uses): Valuations {
  const kept: Array<{ id: string; values: SimValue[] }> = [];
  const capped: string[] = [];
  let product = 1;
  for (const id of variables) {
    const v = data.variables.get(id);
    if (!v) continue;
    const values = candidates(v, uses.literals.get(id) ?? []);
    if (values.length === 0) continue;
    if (product * values.length > Limits.valuations) {
      capped.push(id);
      continue;
    }
    product *= values.length;
    kept.push({ id, values });
  }
  let rows: Array<Map<string, SimValue>> = [new Map()];
  for (const { id, values } of kept) {
    const next: Array<Map<string, SimValue>> = [];
    for (const row of rows)
      for (const value of values) {
        const m = new Map(row);
        m.set(id, value);
        next.push(m);
      }
    rows = next;
  }
  for (const row of rows) for (const id of variables) if (!row.has(id)) row.set(id, UNKNOWN);
  return { variables, capped, rows };
}

// ---- one run ----

const withCtx = (c: Ctx, groupDepth: number, guard: number | undefined): Ctx => ({
  triggerId: c.triggerId,
  position: c.position,
  depth: c.depth,
  owner: c.owner,
  layer: c.layer,
  groupDepth,
  guard,
});

interface Ctx {
  triggerId: string;
  position: number;
  depth: number;
  owner: string | null;
  layer: string | null;
  groupDepth: number;
  guard: number | undefined;
}

type Outcome = 'ok' | 'deferred' | 'stop';

const PASSING = new Set([
  'completeCourse',
  'printSlide',
  'showObject',
  'hideObject',
  'enableObject',
  'disableObject',
  'playMedia',
  'pauseMedia',
  'stopMedia',
  'emphasize',
  'moveAlongPath',
  'submitQuestion',
  'openUrl',
  'showMediaOverlay',
  'pauseTimeline',
  'resumeTimeline',
  'seekTimeline',
  'downloadAsset',
]);
export const NAVIGATION = new Set([
  'goToSlide',
  'nextSlide',
  'previousSlide',
  'goToSection',
  'exitCourse',
  'lightboxSlide',
  'submitQuiz',
  'reviewQuiz',
  'retryQuiz',
]);

/** Where a navigation action goes from this slide (the slide not yet left). */
export function navigationEffect(action: Obj, data: Pick<SlideData, 'course' | 'slideIndex' | 'slideIds'>): NavEffect {
  const slides = list(data.course.slides);
  switch (action.type) {
    case 'goToSlide':
      return typeof action.slideId === 'string' && data.slideIds.has(action.slideId) ? 'leaves' : 'stays';
    case 'nextSlide':
      return data.slideIndex >= 0 && data.slideIndex < slides.length - 1 ? 'leaves' : 'stays';
    case 'previousSlide':
      return data.slideIndex > 0 ? 'leaves' : 'stays';
    case 'goToSection': {
      const section = list(data.course.sections).find((s) => s.id === action.sectionId);
      const first = section && Array.isArray(section.slideIds) ? section.slideIds[0] : undefined;
      return typeof first === 'string' && data.slideIds.has(first) ? 'leaves' : 'stays';
    }
    case 'exitCourse':
      return 'leaves';
    case 'lightboxSlide':
    case 'submitQuiz':
    case 'reviewQuiz':
    case 'retryQuiz':
      return 'mayLeave';
    default:
      return 'stays';
  }
}

export interface RunEntry extends TriggerEntry {
  position: number;
}

export const entryAt = (e: TriggerEntry, position: number): RunEntry => ({
  trigger: e.trigger,
  owner: e.owner,
  layer: e.layer,
  position,
});

class Runner {
  values: Map<string, SimValue>;
  steps: Step[] = [];
  flags = new Set<Flag>();
  fired: string[] = [];
  left: Run['left'] = 'no';
  actions = 0;
  events = 1;
  stopped = false;
  hiding: string[] = [];
  queue: Array<{ variableId: string; depth: number }> = [];

  constructor(
    readonly data: SlideData,
    readonly mode: DispatchMode,
    readonly active: Set<string | null>,
    start: Map<string, SimValue>,
  ) {
    this.values = new Map(start);
  }

  get = (id: string): SimValue => {
    if (this.values.has(id)) return this.values.get(id);
    const v = this.data.variables.get(id);
    if (!v || v.kind !== 'user') return UNKNOWN;
    return initialOf(v);
  };
  has = (id: string) => this.data.variables.has(id);

  private stop() {
    this.stopped = true;
    this.flags.add('budget');
  }

  run(entries: RunEntry[]) {
    this.runList(entries, 0);
    if (this.mode === 'afterEvent')
      while (this.queue.length > 0 && !this.stopped) {
        const next = this.queue.shift()!;
        this.dispatch(next.variableId, next.depth);
      }
  }

  runList(entries: RunEntry[], depth: number) {
    for (const entry of entries) {
      if (this.stopped) return;
      const t = entry.trigger;
      const base = { triggerId: String(t.id), position: entry.position, depth };
      if (this.left === 'leaves') {
        this.steps.push({
          triggerId: base.triggerId,
          position: base.position,
          depth: base.depth,
          kind: 'trigger',
          status: 'skippedLeft',
          owner: entry.owner,
        });
        continue;
      }
      if (entry.layer !== null && this.hiding.some((l) => l !== entry.layer)) this.flags.add('layerChange');
      this.steps.push({
        triggerId: base.triggerId,
        position: base.position,
        depth: base.depth,
        kind: 'trigger',
        status: 'ran',
        owner: entry.owner,
      });
      this.fired.push(String(t.id));
      const ctx: Ctx = {
        triggerId: base.triggerId,
        position: base.position,
        depth,
        owner: entry.owner,
        layer: entry.layer,
        groupDepth: 0,
        guard: undefined,
      };
      this.runActions(t.actions, ctx, '');
    }
  }

  private runActions(actions: unknown, ctx: Ctx, prefix: string): Outcome {
    const items = Array.isArray(actions) ? actions : [];
    for (let i = 0; i < items.length; i++) {
      if (this.stopped) return 'stop';
      if (this.actions >= Limits.actions) {
        this.stop();
        return 'stop';
      }
      this.actions += 1;
      const a = items[i];
      const path = `${prefix}/${i}`;
      const outcome = typeof a === 'object' && a !== null ? this.runAction(a as Obj, ctx, path) : 'ok';
      if (this.stopped || this.left === 'leaves') return 'stop';
      if (outcome === 'deferred') {
        const nested = (a as Obj).type !== 'delay';
        if (nested && i < items.length - 1)
          this.steps.push({
            triggerId: ctx.triggerId,
            position: ctx.position,
            depth: ctx.depth,
            kind: 'deferred',
            path: prefix || '/',
          });
        return 'deferred';
      }
      if (outcome === 'stop') return 'stop';
    }
    return 'ok';
  }

  private base(ctx: Ctx) {
    return { triggerId: ctx.triggerId, position: ctx.position, depth: ctx.depth };
  }

  private runAction(a: Obj, ctx: Ctx, path: string): Outcome {
    const base = this.base(ctx);
    switch (a.type) {
      case 'setVariable':
        this.setVariable(a, ctx, path);
        return 'ok';
      case 'if':
        return this.runIf(a, ctx, path);
      case 'runActionGroup': {
        const g = typeof a.actionGroupId === 'string' ? this.data.groups.get(a.actionGroupId) : undefined;
        if (!g || ctx.groupDepth >= Limits.groupDepth) return 'ok';
        return this.runActions(g.actions, withCtx(ctx, ctx.groupDepth + 1, ctx.guard), `${path}/group`);
      }
      case 'delay': {
        const d = a.durationSeconds;
        if (typeof d !== 'number' || !Number.isFinite(d) || d <= 0) return 'ok';
        this.steps.push({
          triggerId: base.triggerId,
          position: base.position,
          depth: base.depth,
          kind: 'deferred',
          path,
        });
        this.flags.add('delay');
        return 'deferred';
      }
      case 'hideLayer': {
        if (typeof a.slideId === 'string' && a.slideId !== String(this.data.slide.id)) return 'ok';
        const layer = typeof a.layerId === 'string' ? a.layerId : ctx.layer;
        if (layer === null || !this.active.has(layer)) return 'ok';
        this.active.delete(layer);
        for (const o of this.data.owners) if (o.kind === 'panel' && o.layerId === layer) this.active.delete(o.id);
        this.steps.push({
          triggerId: base.triggerId,
          position: base.position,
          depth: base.depth,
          kind: 'hideOwner',
          owner: layer,
          path,
        });
        return 'ok';
      }
      case 'showLayer': {
        if (typeof a.slideId === 'string' && a.slideId !== String(this.data.slide.id)) return 'ok';
        const layer = list(this.data.slide.layers).find((l) => l.id === a.layerId);
        if (!layer) return 'ok';
        const id = String(layer.id);
        this.active.add(id);
        for (const o of this.data.owners) if (o.kind === 'panel' && o.layerId === id) this.active.add(o.id);
        if (layer.hideOtherLayers !== false && !this.hiding.includes(id)) this.hiding.push(id);
        if (this.data.timelineStartOwners.has(id)) this.flags.add('eventNotModelled');
        return 'ok';
      }
      case 'setState':
      case 'cycleState': {
        this.steps.push({
          triggerId: base.triggerId,
          position: base.position,
          depth: base.depth,
          kind: 'state',
          action: a,
          path,
        });
        const objectId = a.target?.object ?? a.objectId;
        if (typeof objectId === 'string' && this.data.stateListeners.has(objectId)) this.flags.add('eventNotModelled');
        return 'ok';
      }
      case 'executeJavaScript':
      case 'unmapped':
        this.steps.push({
          triggerId: base.triggerId,
          position: base.position,
          depth: base.depth,
          kind: 'opaque',
          action: a,
          path,
        });
        this.flags.add('opaque');
        return 'ok';
      default:
        if (NAVIGATION.has(a.type)) {
          this.navigate(a, ctx, path);
          return 'ok';
        }
        if (PASSING.has(a.type)) return 'ok';
        this.steps.push({
          triggerId: base.triggerId,
          position: base.position,
          depth: base.depth,
          kind: 'opaque',
          action: a,
          path,
        });
        this.flags.add('opaque');
        return 'ok';
    }
  }

  private navigate(a: Obj, ctx: Ctx, path: string) {
    const effect: NavEffect = this.left === 'leaves' ? 'stays' : navigationEffect(a, this.data);
    this.steps.push({
      triggerId: ctx.triggerId,
      position: ctx.position,
      depth: ctx.depth,
      kind: 'navigate',
      action: a,
      effect,
      path,
    });
    if (a.type === 'exitCourse' || (a.type === 'goToSlide' && a.slideId === this.data.slide.id && effect === 'leaves'))
      this.flags.add('mayLeave');
    if (effect === 'leaves') this.left = 'leaves';
    else if (effect === 'mayLeave') {
      this.flags.add('mayLeave');
      if (this.left === 'no') this.left = 'mayLeave';
    }
  }

  private runIf(a: Obj, ctx: Ctx, path: string): Outcome {
    const reads = new Map<string, SimValue>();
    for (const id of conditionReads(a.condition)) reads.set(id, this.has(id) ? this.get(id) : undefined);
    const result = evaluateCondition(a.condition, this.get, this.has);
    if (result === 'unknown') this.flags.add('unknown');
    const index = this.steps.length;
    this.steps.push({
      triggerId: ctx.triggerId,
      position: ctx.position,
      depth: ctx.depth,
      kind: 'condition',
      condition: a.condition,
      path,
      reads,
      result,
    });
    if (result === true) return this.runActions(a.then, withCtx(ctx, ctx.groupDepth, index), `${path}/then`);
    if (result === false)
      return a.else === undefined ? 'ok' : this.runActions(a.else, withCtx(ctx, ctx.groupDepth, index), `${path}/else`);
    // Neither branch can be chosen: whatever they could write is unknown afterwards.
    let reach = this.data.branchReach.get(a);
    if (!reach) {
      const branches = [...list(a.then), ...list(a.else)];
      reach = { writes: writtenBy(branches, this.data.groups), navigates: this.navigatesAnywhere(branches, 0) };
      this.data.branchReach.set(a, reach);
    }
    for (const id of reach.writes) {
      const v = this.data.variables.get(id);
      if (!v || v.kind !== 'user') continue;
      const before = this.get(id);
      this.values.set(id, UNKNOWN);
      this.steps.push({
        triggerId: ctx.triggerId,
        position: ctx.position,
        depth: ctx.depth,
        kind: 'write',
        variableId: id,
        before,
        after: UNKNOWN,
        changed: 'unknown',
        guard: index,
        path,
      });
    }
    if (reach.navigates) {
      this.flags.add('mayLeave');
      if (this.left === 'no') this.left = 'mayLeave';
    }
    return 'ok';
  }

  private navigatesAnywhere(actions: Obj[], groupDepth: number): boolean {
    return actions.some((a) => {
      if (NAVIGATION.has(a.type)) return true;
      if (a.type === 'if') return this.navigatesAnywhere([...list(a.then), ...list(a.else)], groupDepth);
      if (a.type === 'runActionGroup' && groupDepth < Limits.groupDepth) {
        const g = this.data.groups.get(a.actionGroupId);
        return g ? this.navigatesAnywhere(list(g.actions), groupDepth + 1) : false;
      }
      return false;
    });
  }

  private skip(ctx: Ctx, variableId: unknown, problem: WriteProblem, path: string) {
    this.steps.push({
      triggerId: ctx.triggerId,
      position: ctx.position,
      depth: ctx.depth,
      kind: 'writeSkipped',
      variableId: String(variableId),
      problem,
      path,
    });
  }

  private setVariable(a: Obj, ctx: Ctx, path: string) {
    const id = a.variableId;
    const v = typeof id === 'string' ? this.data.variables.get(id) : undefined;
    if (!v) return this.skip(ctx, id, 'unknownVariable', path);
    const current = this.get(id);
    let result: SimValue;
    if (a.operator === 'toggle') {
      if (v.type !== 'boolean') return this.skip(ctx, id, 'toggleNeedsBoolean', path);
      if (current === UNKNOWN) result = UNKNOWN;
      else if (typeof current !== 'boolean') return this.skip(ctx, id, 'uninitializedVariable', path);
      else result = !current;
    } else {
      let operand: SimValue;
      const o = a.value;
      if (typeof o === 'object' && o !== null && 'literal' in o) operand = o.literal;
      else if (typeof o?.variableId === 'string') {
        if (!this.has(o.variableId)) return this.skip(ctx, id, 'operand', path);
        operand = this.get(o.variableId);
        if (operand === undefined) return this.skip(ctx, id, 'operand', path);
      } else operand = UNKNOWN;
      const op = a.operator ?? 'assign';
      if (op === 'assign') result = operand;
      else if (op === 'add' && v.type === 'text') {
        if (current === UNKNOWN || operand === UNKNOWN) result = UNKNOWN;
        else if (typeof current !== 'string' && current !== SOMETHING_ELSE)
          return this.skip(ctx, id, 'uninitializedVariable', path);
        else if (current === SOMETHING_ELSE || operand === SOMETHING_ELSE) result = SOMETHING_ELSE;
        else result = current + textForm(operand);
      } else {
        if (v.type !== 'number') return this.skip(ctx, id, 'arithmeticNeedsNumber', path);
        if (current === UNKNOWN || operand === UNKNOWN || operand === SOMETHING_ELSE) result = UNKNOWN;
        else if (typeof current !== 'number') return this.skip(ctx, id, 'uninitializedVariable', path);
        else {
          const n = asNumber(operand);
          if (n === undefined) return this.skip(ctx, id, 'operandNotANumber', path);
          switch (op) {
            case 'add':
              result = current + n;
              break;
            case 'subtract':
              result = current - n;
              break;
            case 'multiply':
              result = current * n;
              break;
            case 'divide':
              if (n === 0) return this.skip(ctx, id, 'divideByZero', path);
              result = current / n;
              break;
            case 'modulo':
              if (n === 0) return this.skip(ctx, id, 'moduloByZero', path);
              result = current % n;
              break;
            default:
              result = UNKNOWN;
          }
        }
      }
    }
    if (v.kind !== 'user') return this.skip(ctx, id, 'readOnly', path);
    const value = convert(v.type, result);
    if (value === undefined) return this.skip(ctx, id, 'notANumber', path);
    let changed: Tri;
    if (value === UNKNOWN || current === UNKNOWN) changed = 'unknown';
    else if (value === SOMETHING_ELSE && current === SOMETHING_ELSE) changed = 'unknown';
    else changed = !Object.is(current, value);
    if (changed === 'unknown') this.flags.add('unknown');
    this.values.set(id, value);
    const step: Step = {
      triggerId: ctx.triggerId,
      position: ctx.position,
      depth: ctx.depth,
      kind: 'write',
      variableId: id,
      before: current,
      after: value,
      changed,
      path,
    };
    if (ctx.guard !== undefined) step.guard = ctx.guard;
    this.steps.push(step);
    if (changed === true) {
      if (this.mode === 'afterAction') this.dispatch(id, ctx.depth + 1);
      else this.queue.push({ variableId: id, depth: ctx.depth + 1 });
    }
  }

  private dispatch(variableId: string, depth: number) {
    if (this.stopped) return;
    if (this.events >= Limits.events) return this.stop();
    this.events += 1;
    if (this.left === 'leaves') {
      this.steps.push({ depth, kind: 'event', variableId, status: 'otherSlide' });
      return;
    }
    if (depth > Limits.eventDepth) {
      this.steps.push({ depth, kind: 'event', variableId, status: 'capped' });
      this.flags.add('depthCap');
      return;
    }
    this.steps.push({ depth, kind: 'event', variableId, status: 'dispatched' });
    const entries = (this.data.watchers.get(variableId) ?? [])
      .map((e, i) => entryAt(e, i + 1))
      .filter((e) => this.active.has(e.owner));
    this.runList(entries, depth);
  }

  result(start: Map<string, SimValue>): Run {
    return {
      start,
      end: this.values,
      steps: this.steps,
      uncertain: this.flags,
      fired: this.fired,
      left: this.left,
    };
  }
}

export function runTriggerList(
  course: Obj,
  slide: Obj,
  entries: readonly (TriggerEntry | RunEntry)[],
  start: Map<string, SimValue>,
  activeOwners: Iterable<string | null>,
  mode: DispatchMode,
  data: SlideData = slideData(course, slide),
): Run {
  const runner = new Runner(data, mode, new Set(activeOwners), start);
  runner.run(entries.map((e, i) => entryAt(e, 'position' in e ? e.position : i + 1)));
  return runner.result(start);
}

// ---- analysis ----

export interface Analysis {
  course: Obj;
  slide: Obj;
  list: TriggerList;
  entries: RunEntry[];
  activeOwners: Array<string | null>;
  valuations: Valuations;
  runs: Run[];
  mode: DispatchMode;
  data: SlideData;
  /** The same rows run again with the entries in another order. */
  rerun(entries: readonly TriggerEntry[]): Run[];
}

export function listUses(entries: readonly TriggerEntry[], data: SlideData): Uses {
  const uses: Uses = { reads: [], writes: [], literals: new Map() };
  for (const e of entries) actionUses(e.trigger.actions, data.groups, uses);
  const done = new Set<string>();
  for (;;) {
    const next = uses.writes.find((w) => !done.has(w));
    if (next === undefined) break;
    done.add(next);
    for (const w of data.watchers.get(next) ?? []) actionUses(w.trigger.actions, data.groups, uses);
  }
  return uses;
}

export function analyseTriggerList(
  course: Obj,
  slide: Obj,
  triggerList: TriggerList,
  activeOwners: Array<string | null>,
  mode: DispatchMode,
  data: SlideData = slideData(course, slide),
): { analysis: Analysis; watchers: boolean } {
  const active = new Set(activeOwners);
  const entries = triggerList.entries.filter((e) => active.has(e.owner)).map((e, i) => entryAt(e, i + 1));
  const uses = listUses(entries, data);
  const variables = [...uses.reads, ...uses.writes.filter((w) => !uses.reads.includes(w))];
  const valuations = buildValuations(variables, data, uses);
  const direct: Uses = { reads: [], writes: [], literals: new Map() };
  for (const e of entries) actionUses(e.trigger.actions, data.groups, direct);
  const watchers = direct.writes.some((w) => (data.watchers.get(w) ?? []).length > 0);
  const runAll = (order: readonly TriggerEntry[]) =>
    valuations.rows.map((row) =>
      runTriggerList(
        course,
        slide,
        order.map((e, i) => entryAt(e, i + 1)),
        row,
        activeOwners,
        mode,
        data,
      ),
    );
  const runs = entries.length >= 2 || (entries.length === 1 && watchers) ? runAll(entries) : [];
  const analysis: Analysis = {
    course,
    slide,
    list: triggerList,
    entries,
    activeOwners,
    valuations,
    runs,
    mode,
    data,
    rerun: runAll,
  };
  return { analysis, watchers };
}
