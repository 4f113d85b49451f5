// Object timing, entrance and exit animations, emphasis effects and motion paths.
import { findView, layerOf } from '@dunmarrow/zoz';
import { InvalidOperationError, reject } from '../errors';
import { deepCopy, isObject, type JsonObject, type JsonValue } from '../json';
import type { OperationLog } from '../log';
import { nextAuthoredId } from '../authored-ids';
import type { DocumentOperation, TargetRef } from '../types';
import {
  commitPlan,
  findObject,
  omissionRemovals,
  plan,
  referencingTriggers,
  round2,
  type AppliedEdit,
  type EditPlan,
  type EditSession,
  type FoundObject,
} from './frame';
import { addCaptionsAsset, addMediaAsset } from '../assets/intake';
import type { ProjectStore } from '../project/store';
import { commitStaged, scratchOf } from './from-bytes';

export const EFFECT_NAMES: Record<string, string> = {
  fade: 'Fade',
  fly: 'Fly',
  float: 'Float',
  grow: 'Grow',
  shrink: 'Shrink',
  growShrink: 'Pop',
  wipe: 'Wipe',
  split: 'Split',
  zoom: 'Zoom',
  spin: 'Spin',
  other: 'Imported effect',
};
const DIRECTIONS: Record<string, string[]> = {
  fly: ['left', 'right', 'top', 'bottom'],
  float: ['left', 'right', 'top', 'bottom'],
  wipe: ['left', 'right', 'top', 'bottom'],
  split: ['horizontalIn', 'horizontalOut', 'verticalIn', 'verticalOut'],
};
const ALL_DIRECTIONS = [...new Set([...Object.values(DIRECTIONS).flat(), 'ascending', 'descending'])];
const EASINGS = ['linear', 'easeIn', 'easeOut', 'easeInOut'];
const EMPHASIS_NAMES: Record<string, string> = {
  pulse: 'Pulse',
  bounce: 'Bounce',
  spin: 'Spin',
  other: 'Imported emphasis',
};
const PRESET_NAMES: Record<string, string> = {
  'line-left': 'Line left',
  'line-right': 'Line right',
  'line-up': 'Line up',
  'line-down': 'Line down',
  arc: 'Arc',
};

const fail = (message: string): never => {
  throw new InvalidOperationError(message);
};
const differs = (a: unknown, b: unknown) => JSON.stringify(a ?? null) !== JSON.stringify(b ?? null);

function setOp(target: TargetRef, prop: (string | number)[], before: unknown, after: unknown): DocumentOperation {
  const op: DocumentOperation = { kind: 'set', target, prop };
  if (before !== undefined) op.before = deepCopy(before as JsonValue);
  if (after !== undefined) op.after = deepCopy(after as JsonValue);
  return op;
}

function seconds(value: unknown, field: string): number | null {
  if (value === null) return null;
  if (typeof value !== 'number' || !Number.isFinite(value) || value < 0)
    fail(
      `Invalid ${field}: must be a finite, non-negative number of seconds. Try: a number such as 0.5, or null to clear.`,
    );
  return value as number;
}

// ---- timing ----

export function setObjectTiming(
  doc: JsonObject,
  input: {
    objectId: string;
    slideId?: string;
    layerId?: string;
    startSeconds?: unknown;
    durationSeconds?: unknown;
    untilEnd?: unknown;
    alwaysShow?: unknown;
  },
): EditPlan {
  const fields = ['startSeconds', 'durationSeconds', 'untilEnd', 'alwaysShow'] as const;
  if (fields.every((f) => input[f] === undefined))
    fail(
      'No timing field was supplied. Try: set startSeconds, durationSeconds, untilEnd or alwaysShow; use null to clear.',
    );
  for (const f of ['startSeconds', 'durationSeconds'] as const) {
    const v = input[f];
    if (v !== undefined && v !== null && (typeof v !== 'number' || !Number.isFinite(v) || v < 0))
      fail(`Invalid ${f}. Try: provide a finite, non-negative number of seconds, or null to clear.`);
  }
  for (const f of ['untilEnd', 'alwaysShow'] as const) {
    const v = input[f];
    if (v !== undefined && v !== null && typeof v !== 'boolean')
      fail(`Invalid ${f}. Try: provide true or false, or null to clear.`);
  }
  if (
    input.durationSeconds !== undefined &&
    input.durationSeconds !== null &&
    input.untilEnd !== undefined &&
    input.untilEnd !== null
  ) {
    fail(
      'durationSeconds and untilEnd cannot both be set (including untilEnd:false). Try: choose one end mode, or clear the other with null.',
    );
  }
  const found = findObject(doc, input.objectId, input.slideId, input.layerId);
  const old = isObject(found.object.timing) ? found.object.timing : undefined;
  const next: JsonObject = old ? deepCopy(old) : {};
  for (const f of fields) {
    const v = input[f];
    if (v === undefined) continue;
    if (v === null) delete next[f];
    else next[f] = v as JsonValue;
  }
  if (input.durationSeconds !== undefined && input.durationSeconds !== null) delete next.untilEnd;
  if (input.untilEnd !== undefined && input.untilEnd !== null) delete next.durationSeconds;
  const after = Object.keys(next).length === 0 ? undefined : next;
  const ops = differs(old, after) ? [setOp(found.target, ['timing'], old, after)] : [];
  const warnings: string[] = [];
  const length = found.slide.durationSeconds;
  if (typeof next.startSeconds === 'number' && typeof length === 'number' && next.startSeconds > length) {
    warnings.push(
      `Object "${input.objectId}" starts at ${next.startSeconds} seconds, beyond slide "${found.slide.id}" length ${length} seconds. The start was kept; adjust the timing or slide length if needed.`,
    );
  }
  return plan(`Edit object timing (${input.objectId})`, ops, [input.objectId], warnings);
}

// ---- entrance and exit ----

function animationsOf(o: JsonObject): JsonObject {
  return isObject(o.animations) ? deepCopy(o.animations) : {};
}

function animationsOp(found: FoundObject, next: JsonObject, prop: 'whole' | string): DocumentOperation {
  const current = found.object.animations;
  const empty = Object.keys(next).length === 0;
  if (!isObject(current) || empty || prop === 'whole')
    return setOp(found.target, ['animations'], current, empty ? undefined : next);
  return setOp(found.target, ['animations', prop], current[prop], next[prop]);
}

export function setObjectAnimation(
  doc: JsonObject,
  input: {
    objectId: string;
    slideId?: string;
    layerId?: string;
    kind: unknown;
    effect?: unknown;
    direction?: unknown;
    durationSeconds?: unknown;
    delaySeconds?: unknown;
    easing?: unknown;
  },
): EditPlan {
  const kind = input.kind;
  if (kind !== 'entrance' && kind !== 'exit')
    fail('kind must be "entrance" or "exit". Try: {"kind":"entrance","effect":"fade"}.');
  const k = kind as 'entrance' | 'exit';
  const fields = ['effect', 'direction', 'durationSeconds', 'delaySeconds', 'easing'] as const;
  if (fields.every((f) => input[f] === undefined))
    fail('No animation change was supplied. Try: set effect, direction, durationSeconds, delaySeconds or easing.');
  if (
    input.effect !== undefined &&
    input.effect !== null &&
    !(
      typeof input.effect === 'string' &&
      Object.prototype.hasOwnProperty.call(EFFECT_NAMES, input.effect) &&
      input.effect !== 'other'
    )
  ) {
    fail(
      `Unknown animation effect "${String(input.effect)}". Try: one of ${Object.keys(EFFECT_NAMES)
        .filter((e) => e !== 'other')
        .join(', ')}.`,
    );
  }
  if (input.direction !== undefined && input.direction !== null && !ALL_DIRECTIONS.includes(input.direction as string))
    fail(`Unknown animation direction "${String(input.direction)}".`);
  if (input.easing !== undefined && input.easing !== null && !EASINGS.includes(input.easing as string))
    fail(`Unknown easing "${String(input.easing)}". Try: one of ${EASINGS.join(', ')}.`);
  const duration = input.durationSeconds === undefined ? undefined : seconds(input.durationSeconds, 'durationSeconds');
  const delay = input.delaySeconds === undefined ? undefined : seconds(input.delaySeconds, 'delaySeconds');
  const found = findObject(doc, input.objectId, input.slideId, input.layerId);
  const id = input.objectId;
  const animations = animationsOf(found.object);
  const given = animations[k];
  const old = isObject(given) ? given : undefined;
  const ops: DocumentOperation[] = [];
  if (input.effect === null) {
    if (fields.some((f) => f !== 'effect' && input[f] !== undefined && input[f] !== null))
      fail(`Cannot set other fields while removing the ${k} animation. Try: send only {"effect":null}.`);
    if (!old) return plan(`Remove ${k} animation (${id})`, [], []);
    ops.push(...omissionRemovals(doc, [...found.path, 'animations', k]));
    delete animations[k];
    ops.push(animationsOp(found, animations, k));
    return plan(`Remove ${k} animation (${id})`, ops, [id]);
  }
  if (!old && input.effect === undefined)
    fail(`Object "${id}" has no ${k} animation yet. Try: choose an effect first, for example {"effect":"fade"}.`);
  const next: JsonObject = old ? deepCopy(old) : {};
  const changedEffect = input.effect !== undefined && input.effect !== next.effect;
  if (changedEffect) {
    next.effect = input.effect as string;
    delete next.nativeEffect;
    const allowed = DIRECTIONS[input.effect as string] ?? [];
    if (typeof next.direction === 'string' && !allowed.includes(next.direction)) delete next.direction;
  }
  const effect = String(next.effect);
  if (input.direction !== undefined) {
    if (input.direction === null) delete next.direction;
    else if (effect !== 'other') {
      const allowed = DIRECTIONS[effect];
      if (!allowed)
        fail(`${EFFECT_NAMES[effect]} has no direction. Try: omit direction, or choose Fly, Float, Wipe or Split.`);
      else if (!allowed.includes(input.direction as string))
        fail(
          `${EFFECT_NAMES[effect]} cannot use direction "${String(input.direction)}". Try: one of ${allowed.join(', ')}.`,
        );
      next.direction = input.direction as string;
    } else next.direction = input.direction as string;
  }
  for (const [f, v] of [
    ['durationSeconds', duration],
    ['delaySeconds', delay],
    ['easing', input.easing],
  ] as const) {
    if (v === undefined) continue;
    if (v === null) delete next[f];
    else next[f] = v as JsonValue;
  }
  animations[k] = next;
  if (differs(old, next)) ops.push(animationsOp(found, animations, k));
  const label = !old
    ? `Add ${k} animation ${EFFECT_NAMES[effect]} (${id})`
    : changedEffect
      ? `Change ${k} animation to ${EFFECT_NAMES[effect]} (${id})`
      : `Edit ${k} animation (${id})`;
  return plan(label, ops, [id]);
}

// ---- emphasis and motion paths ----

interface IdSource {
  history?: OperationLog;
  issued: string[];
}

function issue(doc: JsonObject, kind: string, source: IdSource): string {
  const id = source.history
    ? source.history.nextAuthoredId(doc, kind, source.issued)
    : nextAuthoredId(doc, kind, source.issued);
  source.issued.push(id);
  return id;
}

function autoPlayTrigger(doc: JsonObject, found: FoundObject, action: JsonObject, source: IdSource): DocumentOperation {
  const trigger = { id: issue(doc, 'trigger', source), event: { type: 'timelineStart' }, actions: [action] };
  const layers = Array.isArray(found.slide.layers) ? found.slide.layers : [];
  const layer =
    found.layerId !== undefined ? findView(layers, layerOf, (l) => l.id === found.layerId)?.value : undefined;
  const holder = layer ?? found.slide;
  const owner: TargetRef = layer
    ? { type: 'layer', id: layer.id, slideId: found.slide.id }
    : { type: 'slide', id: found.slide.id };
  return Array.isArray(holder.triggers)
    ? { kind: 'insert', target: owner, prop: ['triggers'], index: holder.triggers.length, value: trigger }
    : { kind: 'set', target: owner, prop: ['triggers'], after: [trigger] };
}

/** The triggers whose only job is to play an effect at timeline start, and the others that name it. */
function playingTriggers(
  doc: JsonObject,
  effectId: string,
  key: 'emphasisId' | 'motionPathId',
): { autoPlay: Array<{ id: string; path: (string | number)[]; owner: TargetRef; index: number }>; others: string[] } {
  const autoPlay: Array<{ id: string; path: (string | number)[]; owner: TargetRef; index: number }> = [];
  (Array.isArray(doc.slides) ? doc.slides : []).forEach((slide, si) => {
    if (!isObject(slide)) return;
    const lists: Array<[unknown, (string | number)[], TargetRef]> = [
      [slide.triggers, ['slides', si, 'triggers'], { type: 'slide', id: String(slide.id) }],
    ];
    (Array.isArray(slide.layers) ? slide.layers : []).forEach(
      (l, li) =>
        isObject(l) &&
        lists.push([
          l.triggers,
          ['slides', si, 'layers', li, 'triggers'],
          { type: 'layer', id: String(l.id), slideId: String(slide.id) },
        ]),
    );
    for (const [list, path, owner] of lists) {
      (Array.isArray(list) ? list : []).forEach((t, ti) => {
        if (
          !isObject(t) ||
          !isObject(t.event) ||
          t.event.type !== 'timelineStart' ||
          !Array.isArray(t.actions) ||
          t.actions.length !== 1
        )
          return;
        const a = t.actions[0];
        if (isObject(a) && a[key] === effectId)
          autoPlay.push({ id: String(t.id), path: [...path, ti], owner, index: ti });
      });
    }
  });
  // No path is excluded: every trigger anywhere that names the effect counts.
  const others = referencingTriggers(doc, [effectId], ['\u0000']).filter((id) => !autoPlay.some((a) => a.id === id));
  return { autoPlay, others };
}

function removalOps(
  doc: JsonObject,
  found: FoundObject,
  listKey: 'emphasis' | 'motionPaths',
  index: number,
  effectId: string,
  refKey: 'emphasisId' | 'motionPathId',
): DocumentOperation[] {
  const { autoPlay, others } = playingTriggers(doc, effectId, refKey);
  if (others.length > 0)
    fail(
      `This animation is played by interaction(s) ${others.join(', ')}. Try: delete or edit those interactions first, then remove the animation.`,
    );
  const ops: DocumentOperation[] = [...omissionRemovals(doc, [...found.path, 'animations', listKey, index])];
  // Triggers are removed from the highest position down so the earlier positions stay valid.
  for (const a of [...autoPlay].sort((x, y) => y.index - x.index)) {
    ops.push(...omissionRemovals(doc, a.path));
    ops.push({ kind: 'remove', target: a.owner, prop: ['triggers'], index: a.index });
  }
  const animations = animationsOf(found.object);
  const list = (animations[listKey] as JsonObject[]).filter((_, i) => i !== index);
  // A removal keeps the later entries' ids at their own places; a set of the whole list would
  // put another id at this position.
  if (list.length > 0) ops.push({ kind: 'remove', target: found.target, prop: ['animations', listKey], index });
  else {
    delete animations[listKey];
    ops.push(animationsOp(found, animations, 'whole'));
  }
  return ops;
}

export function setObjectEmphasis(
  doc: JsonObject,
  input: {
    objectId: string;
    slideId?: string;
    layerId?: string;
    emphasisId?: string;
    effect?: unknown;
    durationSeconds?: unknown;
    intensity?: unknown;
    easing?: unknown;
    playOnTimelineStart?: unknown;
  },
  history?: OperationLog,
): EditPlan & { emphasisId?: string } {
  if (
    input.effect !== undefined &&
    input.effect !== null &&
    !(typeof input.effect === 'string' && ['pulse', 'bounce', 'spin'].includes(input.effect))
  )
    fail(`Unknown emphasis effect "${String(input.effect)}". Try: pulse, bounce or spin.`);
  if (
    input.intensity !== undefined &&
    input.intensity !== null &&
    !['low', 'medium', 'high'].includes(input.intensity as string)
  )
    fail(`Unknown emphasis intensity "${String(input.intensity)}". Try: low, medium or high.`);
  if (input.easing !== undefined && input.easing !== null && !EASINGS.includes(input.easing as string))
    fail(`Unknown easing "${String(input.easing)}". Try: one of ${EASINGS.join(', ')}.`);
  const duration = input.durationSeconds === undefined ? undefined : seconds(input.durationSeconds, 'durationSeconds');
  if (input.playOnTimelineStart !== undefined && typeof input.playOnTimelineStart !== 'boolean')
    fail('playOnTimelineStart must be true or false.');
  const found = findObject(doc, input.objectId, input.slideId, input.layerId);
  const id = input.objectId;
  const animations = animationsOf(found.object);
  const list = Array.isArray(animations.emphasis) ? (animations.emphasis as JsonObject[]) : [];
  const source: IdSource = { issued: [], ...(history ? { history } : {}) };
  if (input.emphasisId === undefined) {
    if (typeof input.effect !== 'string') fail('A new emphasis needs an effect. Try: {"effect":"pulse"}.');
    const emphasisId = issue(doc, 'emphasis', source);
    const e: JsonObject = { id: emphasisId, effect: input.effect as string };
    if (duration !== undefined && duration !== null) e.durationSeconds = duration;
    if (typeof input.intensity === 'string') e.intensity = input.intensity;
    if (typeof input.easing === 'string') e.easing = input.easing;
    animations.emphasis = [...list, e];
    const ops = [animationsOp(found, animations, 'emphasis')];
    if (input.playOnTimelineStart === true)
      ops.push(autoPlayTrigger(doc, found, { type: 'emphasize', objectId: id, emphasisId }, source));
    return {
      ...plan(`Add emphasis ${EMPHASIS_NAMES[input.effect as string]} (${id})`, ops, [id, emphasisId]),
      emphasisId,
    };
  }
  if (input.playOnTimelineStart !== undefined)
    fail(
      'playOnTimelineStart applies only when adding an emphasis. Try: omit it, or use add_trigger with a timelineStart event.',
    );
  const index = list.findIndex((e) => e.id === input.emphasisId);
  if (index < 0)
    fail(`Emphasis "${input.emphasisId}" was not found on object "${id}". Try: pass an emphasisId from get_object.`);
  const old = list[index]!;
  if (input.effect === null && [input.durationSeconds, input.intensity, input.easing].every((v) => v === undefined)) {
    return {
      ...plan(
        `Remove emphasis ${EMPHASIS_NAMES[String(old.effect)] ?? old.effect} (${id})`,
        removalOps(doc, found, 'emphasis', index, String(old.id), 'emphasisId'),
        [id, String(old.id)],
      ),
      emphasisId: String(old.id),
    };
  }
  if ([input.effect, input.durationSeconds, input.intensity, input.easing].every((v) => v === undefined))
    fail('No emphasis change was supplied. Try: set effect, durationSeconds, intensity or easing.');
  const next = deepCopy(old);
  if (typeof input.effect === 'string' && input.effect !== next.effect) {
    next.effect = input.effect;
    delete next.nativeEffect;
  }
  for (const [f, v] of [
    ['durationSeconds', duration],
    ['intensity', input.intensity],
    ['easing', input.easing],
  ] as const) {
    if (v === undefined) continue;
    if (v === null) delete next[f];
    else next[f] = v as JsonValue;
  }
  const nextList = [...list];
  nextList[index] = next;
  animations.emphasis = nextList;
  const ops = differs(old, next) ? [animationsOp(found, animations, 'emphasis')] : [];
  return {
    ...plan(`Edit emphasis ${EMPHASIS_NAMES[String(next.effect)] ?? next.effect} (${id})`, ops, [id, String(old.id)]),
    emphasisId: String(old.id),
  };
}

/** Points of a preset path of distance d. */
export function presetPoints(preset: string, d: number): Array<{ x: number; y: number }> {
  switch (preset) {
    case 'line-left':
      return [
        { x: 0, y: 0 },
        { x: -d, y: 0 },
      ];
    case 'line-right':
      return [
        { x: 0, y: 0 },
        { x: d, y: 0 },
      ];
    case 'line-up':
      return [
        { x: 0, y: 0 },
        { x: 0, y: -d },
      ];
    case 'line-down':
      return [
        { x: 0, y: 0 },
        { x: 0, y: d },
      ];
    default:
      return Array.from({ length: 9 }, (_, k) => {
        const a = Math.PI - (Math.PI * k) / 8;
        return { x: round2((d / 2) * (1 + Math.cos(a))), y: round2((-d / 2) * Math.sin(a)) };
      });
  }
}

export function setObjectMotionPath(
  doc: JsonObject,
  input: {
    objectId: string;
    slideId?: string;
    layerId?: string;
    motionPathId?: string;
    preset?: unknown;
    distance?: unknown;
    points?: unknown;
    name?: unknown;
    durationSeconds?: unknown;
    easing?: unknown;
    playOnTimelineStart?: unknown;
    remove?: unknown;
  },
  history?: OperationLog,
): EditPlan & { motionPathId?: string } {
  const found = findObject(doc, input.objectId, input.slideId, input.layerId);
  const id = input.objectId;
  if (
    input.preset !== undefined &&
    !(typeof input.preset === 'string' && Object.prototype.hasOwnProperty.call(PRESET_NAMES, input.preset))
  )
    fail(`Unknown motion path preset "${String(input.preset)}". Try: ${Object.keys(PRESET_NAMES).join(', ')}.`);
  if (input.distance !== undefined && input.preset === undefined)
    fail('distance needs a preset. Try: pass preset with distance, or points.');
  if (input.easing !== undefined && input.easing !== null && !EASINGS.includes(input.easing as string))
    fail(`Unknown easing "${String(input.easing)}".`);
  const duration = input.durationSeconds === undefined ? undefined : seconds(input.durationSeconds, 'durationSeconds');
  let path: { path: string; points: Array<{ x: number; y: number }> } | undefined;
  if (typeof input.preset === 'string') {
    const preset = input.preset;
    let d = input.distance;
    if (d !== undefined && !(typeof d === 'number' && Number.isFinite(d) && d > 0))
      fail('distance must be a positive number of canvas pixels.');
    if (d === undefined) {
      const dim = preset === 'line-up' || preset === 'line-down' ? 'height' : 'width';
      const b = found.object.bounds;
      d = isObject(b) ? b[dim] : undefined;
      if (typeof d !== 'number' || !(d > 0))
        fail(`Object "${id}" has no recorded ${dim} to size the path from. Try: pass distance in canvas pixels.`);
    }
    path = { path: preset === 'arc' ? 'arc' : 'line', points: presetPoints(preset, d as number) };
  } else if (input.points !== undefined) {
    const pts = input.points;
    if (
      !Array.isArray(pts) ||
      pts.length < 2 ||
      !pts.every((p) => isObject(p) && Number.isFinite(p.x) && Number.isFinite(p.y))
    )
      fail('Motion path points must be at least two finite {x, y} points.');
    path = {
      path: (pts as unknown[]).length === 2 ? 'line' : 'freeform',
      points: (pts as JsonObject[]).map((p) => ({ x: p.x as number, y: p.y as number })),
    };
  }
  const animations = animationsOf(found.object);
  const list = Array.isArray(animations.motionPaths) ? (animations.motionPaths as JsonObject[]) : [];
  const source: IdSource = { issued: [], ...(history ? { history } : {}) };
  if (input.motionPathId === undefined) {
    if (input.remove === true) fail('remove needs motionPathId. Try: pass the motionPathId from get_object.');
    if (!path) fail('A new motion path needs a preset or points. Try: {"preset":"line-right"}.');
    const motionPathId = issue(doc, 'motion-path', source);
    const m: JsonObject = { id: motionPathId, path: path!.path, points: path!.points as unknown as JsonValue };
    if (typeof input.name === 'string' && input.name.trim() !== '') m.name = input.name.trim();
    if (duration !== undefined && duration !== null) m.durationSeconds = duration;
    if (typeof input.easing === 'string') m.easing = input.easing;
    animations.motionPaths = [...list, m];
    const ops = [animationsOp(found, animations, 'motionPaths')];
    if (input.playOnTimelineStart === true)
      ops.push(autoPlayTrigger(doc, found, { type: 'moveAlongPath', objectId: id, motionPathId }, source));
    const presetName = typeof input.preset === 'string' ? PRESET_NAMES[input.preset] : 'custom';
    return { ...plan(`Add motion path ${presetName} (${id})`, ops, [id, motionPathId]), motionPathId };
  }
  const index = list.findIndex((m) => m.id === input.motionPathId);
  if (index < 0)
    fail(
      `Motion path "${input.motionPathId}" was not found on object "${id}". Try: pass a motionPathId from get_object.`,
    );
  const old = list[index]!;
  if (input.remove === true)
    return {
      ...plan(
        `Remove motion path (${id})`,
        removalOps(doc, found, 'motionPaths', index, String(old.id), 'motionPathId'),
        [id, String(old.id)],
      ),
      motionPathId: String(old.id),
    };
  if (!path && [input.name, input.durationSeconds, input.easing].every((v) => v === undefined))
    fail('No motion path change was supplied. Try: set preset, points, name, durationSeconds or easing.');
  const next = deepCopy(old);
  if (path) Object.assign(next, { path: path.path, points: path.points });
  if (input.name !== undefined) {
    if (input.name === null || (typeof input.name === 'string' && input.name.trim() === '')) delete next.name;
    else next.name = String(input.name).trim();
  }
  for (const [f, v] of [
    ['durationSeconds', duration],
    ['easing', input.easing],
  ] as const) {
    if (v === undefined) continue;
    if (v === null) delete next[f];
    else next[f] = v as JsonValue;
  }
  const nextList = [...list];
  nextList[index] = next;
  animations.motionPaths = nextList;
  const ops = differs(old, next) ? [animationsOp(found, animations, 'motionPaths')] : [];
  return { ...plan(`Edit motion path (${id})`, ops, [id, String(old.id)]), motionPathId: String(old.id) };
}

// ---- narration ----

function narrationEntry(
  doc: JsonObject,
  slideId: string,
  audioId?: string,
): { slide: JsonObject; index: number; entry: JsonObject } {
  const slide = (Array.isArray(doc.slides) ? doc.slides : []).find((s) => isObject(s) && s.id === slideId) as
    JsonObject | undefined;
  if (!slide)
    throw reject('/slideId', `Slide "${slideId}" does not exist.`, 'choose an existing slideId from get_outline.');
  const audio = Array.isArray(slide.audio) ? (slide.audio as JsonObject[]) : [];
  if (audioId !== undefined) {
    const index = audio.findIndex((a) => a.id === audioId);
    if (index < 0)
      throw reject('/audioId', `Slide "${slideId}" has no audio "${audioId}".`, 'pass an audioId from get_slide.');
    return { slide, index, entry: audio[index]! };
  }
  const narrations = audio.map((a, i) => ({ a, i })).filter(({ a }) => a.loop !== true);
  if (narrations.length === 0)
    throw reject('/slideId', `Slide "${slideId}" has no narration.`, 'add narration first with set_slide_narration.');
  if (narrations.length > 1)
    throw reject(
      '/audioId',
      `Slide "${slideId}" has ${narrations.length} audio entries.`,
      `pass audioId, one of ${narrations.map(({ a }) => a.id).join(', ')}.`,
    );
  return { slide, index: narrations[0]!.i, entry: narrations[0]!.a };
}

/** The slide's stated length, else the latest object end or cue point. */
function slideLength(slide: JsonObject): number | undefined {
  if (typeof slide.durationSeconds === 'number') return slide.durationSeconds;
  let end: number | undefined;
  const note = (t: unknown) => {
    if (typeof t === 'number' && (end === undefined || t > end)) end = t;
  };
  for (const o of Array.isArray(slide.objects) ? (slide.objects as JsonObject[]) : []) {
    const t = isObject(o.timing) ? o.timing : undefined;
    if (t && typeof t.durationSeconds === 'number') note(((t.startSeconds as number) ?? 0) + t.durationSeconds);
  }
  for (const c of Array.isArray(slide.cuePoints) ? (slide.cuePoints as JsonObject[]) : []) note(c.timeSeconds);
  return end;
}

export function editSlideNarration(
  doc: JsonObject,
  input: {
    slideId: string;
    audioId?: string;
    startSeconds?: unknown;
    volume?: unknown;
    transcript?: unknown;
    fitSlide?: boolean;
  },
): EditPlan {
  const { slide, index, entry } = narrationEntry(doc, input.slideId, input.audioId);
  if ([input.startSeconds, input.volume, input.transcript].every((v) => v === undefined))
    throw reject('', 'No narration setting was supplied.', 'pass startSeconds, volume or transcript.');
  const next = deepCopy(entry);
  if (input.startSeconds !== undefined) {
    const v = input.startSeconds;
    if (v === null) delete next.startSeconds;
    else if (typeof v !== 'number' || !Number.isFinite(v) || v < 0)
      throw reject('/startSeconds', 'startSeconds must be a finite number of 0 or more.', 'pass seconds, or null.');
    else next.startSeconds = Math.round(v * 1000) / 1000;
  }
  if (input.volume !== undefined) {
    const v = input.volume;
    if (v === null) delete next.volume;
    else if (typeof v !== 'number' || !(v >= 0 && v <= 1))
      throw reject('/volume', 'volume must be a number from 0 to 1.', 'pass a volume such as 0.8, or null.');
    else next.volume = v;
  }
  if (input.transcript !== undefined) {
    const v = input.transcript;
    if (v === null || (typeof v === 'string' && v.trim() === '')) delete next.transcript;
    else if (typeof v !== 'string' || v.length > 100_000)
      throw reject('/transcript', 'transcript must be text of at most 100000 characters.', 'shorten the transcript.');
    else next.transcript = { plain: v };
  }
  const target: TargetRef = { type: 'slide', id: String(slide.id) };
  const ops: DocumentOperation[] = differs(entry, next) ? [setOp(target, ['audio', index], entry, next)] : [];
  const warnings: string[] = [];
  const asset = (Array.isArray(doc.assets) ? doc.assets : []).find((a) => isObject(a) && a.id === entry.assetId) as
    JsonObject | undefined;
  const length =
    typeof entry.durationSeconds === 'number'
      ? entry.durationSeconds
      : typeof asset?.durationSeconds === 'number'
        ? asset.durationSeconds - ((asset.assetOffsetSeconds as number) ?? 0)
        : undefined;
  if (length === undefined || !(length > 0)) {
    warnings.push(
      'The narration length is not known, so the slide length was not checked. Try: pass narrationSeconds (the audio length) to fit the slide to it.',
    );
  } else {
    const end = Math.round((((next.startSeconds as number) ?? 0) + length) * 1000) / 1000;
    const current = slideLength(slide);
    if (current === undefined || end > current + 1e-9) {
      if (input.fitSlide !== false) {
        const fitted = Math.ceil(end * 10 - 1e-9) / 10;
        ops.push(setOp(target, ['durationSeconds'], slide.durationSeconds, fitted));
        warnings.push(
          slide.durationSeconds === undefined
            ? `Slide "${slide.id}" had no stated timeline length; it is now ${fitted} s so the narration plays to the end.`
            : `Slide "${slide.id}" timeline length extended from ${slide.durationSeconds} s to ${fitted} s so the narration plays to the end.`,
        );
      } else {
        warnings.push(
          `The narration ends at ${end} s, after the slide's ${current} s timeline; the slide length was not changed, so the end of the narration may be cut off.`,
        );
      }
    }
  }
  return plan(`Edit narration ${entry.id} on ${slide.id}`, ops, [String(entry.id), String(slide.id)], warnings);
}

export function removeSlideNarration(doc: JsonObject, input: { slideId: string; audioId?: string }): EditPlan {
  const { slide, index, entry } = narrationEntry(doc, input.slideId, input.audioId);
  const target: TargetRef = { type: 'slide', id: String(slide.id) };
  const audio = slide.audio as JsonObject[];
  const op: DocumentOperation =
    audio.length === 1
      ? setOp(target, ['audio'], audio, undefined)
      : { kind: 'remove', target, prop: ['audio'], index };
  return plan(`Remove narration ${entry.id} from ${slide.id}`, [op], [String(entry.id), String(slide.id)]);
}

// ---- copying animations ----

interface ObjectRef {
  objectId: string;
  slideId?: string;
  layerId?: string;
}

export function copyObjectAnimations(
  doc: JsonObject,
  input: { source: ObjectRef; targets: ObjectRef[] },
  history?: OperationLog,
): EditPlan {
  if (!isObject(input?.source) || !Array.isArray(input.targets) || input.targets.length === 0) {
    fail('Choose a source object and at least one target. Try: pass source {objectId} and targets [{objectId}, ...].');
  }
  const source = findObject(doc, input.source.objectId, input.source.slideId, input.source.layerId);
  const seen = new Set<string>();
  const targets = input.targets.map((t) => {
    const found = findObject(doc, t.objectId, t.slideId, t.layerId);
    const key = JSON.stringify(found.path);
    if (JSON.stringify(found.path) === JSON.stringify(source.path))
      fail('The source object cannot also be a target. Try: remove it from targets.');
    if (seen.has(key)) fail(`Object "${t.objectId}" is listed twice in targets. Try: list each target once.`);
    seen.add(key);
    return found;
  });
  const src = isObject(source.object.animations) ? source.object.animations : undefined;
  const ids: IdSource = { issued: [], ...(history ? { history } : {}) };
  const ops: DocumentOperation[] = [];
  const changed: string[] = [];
  const warnings: string[] = [];
  const autoPlayOf = (effectId: string, key: 'emphasisId' | 'motionPathId') =>
    playingTriggers(doc, effectId, key).autoPlay.length > 0;
  for (const t of targets) {
    const old = isObject(t.object.animations) ? t.object.animations : undefined;
    // The target's own emphasis and paths go; triggers that only auto-play them go too.
    const tail: DocumentOperation[] = [];
    for (const [listKey, refKey] of [
      ['emphasis', 'emphasisId'],
      ['motionPaths', 'motionPathId'],
    ] as const) {
      const list = old && Array.isArray(old[listKey]) ? (old[listKey] as JsonObject[]) : [];
      list.forEach((e) => {
        const { autoPlay, others } = playingTriggers(doc, String(e.id), refKey);
        if (others.length > 0)
          fail(
            `This animation is played by interaction(s) ${others.join(', ')}. Try: delete or edit those interactions first, then remove the animation.`,
          );
        for (const a of [...autoPlay].sort((x, y) => y.index - x.index))
          tail.push({ kind: 'remove', target: a.owner, prop: ['triggers'], index: a.index });
      });
    }
    let next: JsonObject | undefined;
    const autoPlays: DocumentOperation[] = [];
    if (src) {
      next = {};
      if (src.entrance !== undefined) next.entrance = deepCopy(src.entrance as JsonValue);
      if (src.exit !== undefined) next.exit = deepCopy(src.exit as JsonValue);
      for (const [listKey, kind, refKey, action] of [
        ['emphasis', 'emphasis', 'emphasisId', 'emphasize'],
        ['motionPaths', 'motion-path', 'motionPathId', 'moveAlongPath'],
      ] as const) {
        const list = Array.isArray(src[listKey]) ? (src[listKey] as JsonObject[]) : [];
        if (list.length === 0) continue;
        next[listKey] = list.map((e) => {
          const copy = deepCopy(e);
          delete copy.sourceRef;
          copy.id = issue(doc, kind, ids);
          if (autoPlayOf(String(e.id), refKey))
            autoPlays.push(
              autoPlayTrigger(doc, t, { type: action, objectId: String(t.object.id), [refKey]: copy.id }, ids),
            );
          return copy;
        }) as unknown as JsonValue;
      }
      if (Object.keys(next).length === 0) next = undefined;
    }
    const sameShape = (a: unknown, b: unknown) => JSON.stringify(stripIds(a)) === JSON.stringify(stripIds(b));
    if (sameShape(old, next) && tail.length === 0) continue;
    ops.push(
      ...omissionRemovals(doc, [...t.path, 'animations']),
      ...tail,
      setOp(t.target, ['animations'], old, next),
      ...autoPlays,
    );
    changed.push(String(t.object.id));
  }
  if (!src) warnings.push(`Object "${source.object.id}" has no animations, so the targets' animations were removed.`);
  const label =
    targets.length === 1
      ? `Copy animations from ${source.object.id} to ${targets[0]!.object.id}`
      : `Copy animations from ${source.object.id} to ${targets.length} objects`;
  return plan(label, ops, changed, warnings);
}

function stripIds(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(stripIds);
  if (!isObject(value)) return value;
  const out: JsonObject = {};
  for (const [k, v] of Object.entries(value)) if (k !== 'id' && k !== 'sourceRef') out[k] = stripIds(v) as JsonValue;
  return out;
}

// ---- adding or replacing narration ----

export interface NarrationInput {
  slideId: unknown;
  assetId?: unknown;
  bytes?: unknown;
  fileName?: unknown;
  audioId?: unknown;
  startSeconds?: unknown;
  volume?: unknown;
  narrationSeconds?: unknown;
  transcript?: unknown;
  captionsBytes?: unknown;
  captionsFileName?: unknown;
  fitSlide?: unknown;
}

const round3 = (v: number) => Math.round(v * 1000) / 1000;

/** The audio length a WAV file states: data chunk size over byte rate, looking at no more than 64 chunks. */
export function wavSeconds(bytes: Uint8Array): number | undefined {
  if (bytes.length < 12) return undefined;
  const tag = (at: number) => String.fromCharCode(bytes[at]!, bytes[at + 1]!, bytes[at + 2]!, bytes[at + 3]!);
  if (tag(0) !== 'RIFF' || tag(8) !== 'WAVE') return undefined;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  // Bytes per second from the format itself: a header that lies about any of it gives no length.
  let perSecond: number | undefined;
  let at = 12;
  for (let n = 0; n < 64 && at + 8 <= bytes.length; n++) {
    const id = tag(at);
    const size = view.getUint32(at + 4, true);
    const body = at + 8;
    if (size > bytes.length - body) return undefined;
    if (id === 'fmt ') {
      if (size < 16) return undefined;
      const channels = view.getUint16(body + 2, true);
      const rate = view.getUint32(body + 4, true);
      const bits = view.getUint16(body + 14, true);
      if (channels === 0 || rate === 0 || bits === 0) return undefined;
      perSecond = rate * channels * Math.ceil(bits / 8);
    }
    if (id === 'data') return perSecond ? round3(size / perSecond) : undefined;
    at = body + size + (size % 2);
  }
  return undefined;
}

function narrationSecondsOf(value: unknown, path: string, field: string): number | undefined {
  if (value === undefined) return undefined;
  if (typeof value !== 'number' || !Number.isFinite(value) || value < 0)
    throw reject(
      path,
      `${field} must be a finite number of seconds, 0 or more.`,
      `pass ${field} as seconds, for example 2.5.`,
    );
  return round3(value);
}

/** The slide-length rule shared by the narration builders: fit the slide or warn. */
function narrationFit(
  slide: JsonObject,
  start: number,
  length: number | undefined,
  fitSlide: boolean,
): { ops: DocumentOperation[]; warnings: string[]; durationSeconds?: number } {
  const target: TargetRef = { type: 'slide', id: String(slide.id) };
  if (length === undefined || !(length > 0)) {
    return {
      ops: [],
      warnings: [
        'The narration length is not known, so the slide length was not checked. Try: pass narrationSeconds (the audio length) to fit the slide to it.',
      ],
    };
  }
  const end = round3(start + length);
  const current = slideLength(slide);
  if (current !== undefined && !(end > current + 1e-9)) return { ops: [], warnings: [] };
  if (!fitSlide) {
    return {
      ops: [],
      warnings: [
        `The narration ends at ${end} s, after the slide's ${current} s timeline; the slide length was not changed, so the end of the narration may be cut off.`,
      ],
    };
  }
  const fitted = Math.ceil(end * 10 - 1e-9) / 10;
  const warning =
    slide.durationSeconds === undefined
      ? `Slide "${slide.id}" had no stated timeline length; it is now ${fitted} s so the narration plays to the end.`
      : `Slide "${slide.id}" timeline length extended from ${slide.durationSeconds} s to ${fitted} s so the narration plays to the end.`;
  return {
    ops: [setOp(target, ['durationSeconds'], slide.durationSeconds, fitted)],
    warnings: [warning],
    durationSeconds: fitted,
  };
}

export async function setSlideNarration(
  session: EditSession,
  input: NarrationInput,
  store?: ProjectStore,
): Promise<AppliedEdit & { audioId: string; assetId: string; slideDurationSeconds?: number }> {
  const doc = session.doc;
  const slideId = input?.slideId;
  if (typeof slideId !== 'string' || slideId.trim() === '')
    throw reject('/slideId', 'slideId is required.', 'pass an existing slideId from get_outline.');
  const slide = (Array.isArray(doc.slides) ? doc.slides : []).find((s) => isObject(s) && s.id === slideId) as
    JsonObject | undefined;
  if (!slide)
    throw reject('/slideId', `Slide "${slideId}" does not exist.`, 'choose an existing slideId from get_outline.');
  const hasBytes = input.bytes !== undefined;
  if (hasBytes && input.assetId !== undefined)
    throw reject(
      '/assetId',
      'Pass either assetId or audio bytes, not both.',
      'send an existing audio assetId, or the audio bytes with a fileName.',
    );
  if (!hasBytes && input.assetId === undefined)
    throw reject('/assetId', 'assetId is required.', 'pass an audio assetId, or the audio bytes with a fileName.');
  const assets = Array.isArray(doc.assets) ? (doc.assets as JsonObject[]) : [];
  if (!hasBytes) {
    const asset = assets.find((a) => isObject(a) && a.id === input.assetId);
    if (!asset)
      throw reject(
        '/assetId',
        `Asset "${String(input.assetId)}" does not exist.`,
        'pass an audio assetId from the course assets.',
      );
    if (asset.type !== 'audio')
      throw reject(
        '/assetId',
        `Asset "${String(input.assetId)}" is "${String(asset.type)}", not audio.`,
        'choose an audio asset.',
      );
  } else {
    if (!(input.bytes instanceof Uint8Array) || input.bytes.length === 0)
      throw reject('/bytes', 'Narration audio is empty.', 'pass the bytes of an MP3, WAV or Ogg file.');
    if (typeof input.fileName !== 'string' || input.fileName.trim() === '')
      throw reject('/fileName', 'fileName is required.', 'pass the audio file name, for example narration.mp3.');
  }
  if (input.captionsBytes !== undefined && !(input.captionsBytes instanceof Uint8Array))
    throw reject('/captionsBytes', 'Captions must be file bytes.', 'pass the bytes of a WebVTT file.');
  if ((hasBytes || input.captionsBytes !== undefined) && !store)
    throw reject(
      '/bytes',
      'This course has no project folder to store audio files in.',
      'save the course to a folder first, or pass an existing assetId.',
    );

  // The entry to replace.
  const audio = Array.isArray(slide.audio) ? (slide.audio as JsonObject[]) : [];
  let index = -1;
  if (input.audioId !== undefined) {
    index = audio.findIndex((a) => isObject(a) && a.id === input.audioId);
    if (index < 0)
      throw reject(
        '/audioId',
        `Slide "${slideId}" has no audio "${String(input.audioId)}".`,
        'pass an audioId from get_slide.',
      );
  } else {
    const narrations = audio.map((a, i) => ({ a, i })).filter(({ a }) => isObject(a) && a.loop !== true);
    if (narrations.length > 1)
      throw reject(
        '/audioId',
        `Slide "${slideId}" has ${narrations.length} audio entries.`,
        `pass audioId, one of ${narrations.map(({ a }) => a.id).join(', ')}.`,
      );
    if (narrations.length === 1) index = narrations[0]!.i;
  }
  const old = index >= 0 ? audio[index]! : undefined;

  const start = narrationSecondsOf(input.startSeconds, '/startSeconds', 'startSeconds');
  let given = narrationSecondsOf(input.narrationSeconds, '/narrationSeconds', 'narrationSeconds');
  if (given === 0) given = undefined;
  const volume = input.volume;
  if (volume !== undefined && (typeof volume !== 'number' || !Number.isFinite(volume) || volume < 0 || volume > 1))
    throw reject('/volume', 'volume must be a number from 0 to 1.', 'pass a volume such as 0.8.');
  let transcript: string | undefined;
  if (input.transcript !== undefined) {
    if (typeof input.transcript !== 'string' || input.transcript.length > 100_000)
      throw reject('/transcript', 'transcript must be text of at most 100000 characters.', 'shorten the transcript.');
    transcript = input.transcript.trim() === '' ? undefined : input.transcript;
  }
  if (input.fitSlide !== undefined && typeof input.fitSlide !== 'boolean')
    throw reject('/fitSlide', 'fitSlide must be true or false.', 'pass true or false.');

  const revision = session.log.revision;
  const scratch = store ? scratchOf(session, store) : undefined;
  const work = scratch ? scratch.doc : doc;
  let assetId = String(input.assetId ?? '');
  const changedAssets: string[] = [];
  let length = given;
  if (scratch && hasBytes) {
    const bytes = input.bytes as Uint8Array;
    const added = await addMediaAsset({
      doc: scratch.doc,
      store: scratch.store,
      bytes,
      name: String(input.fileName).trim(),
      kind: 'audio',
      edit: scratch.edit,
    });
    assetId = added.assetId;
    if (!added.deduplicated) changedAssets.push(assetId);
    if (length === undefined) length = wavSeconds(bytes);
  }
  let captionsAssetId: string | undefined;
  if (scratch && input.captionsBytes instanceof Uint8Array) {
    const name =
      typeof input.captionsFileName === 'string' && input.captionsFileName.trim() !== ''
        ? input.captionsFileName.trim()
        : 'narration.vtt';
    const captions = await addCaptionsAsset({
      doc: scratch.doc,
      store: scratch.store,
      bytes: input.captionsBytes,
      name,
      edit: scratch.edit,
    });
    captionsAssetId = captions.assetId;
    if (!captions.deduplicated) changedAssets.push(captionsAssetId);
  }
  const workAssets = Array.isArray(work.assets) ? (work.assets as JsonObject[]) : [];
  const assetIndex = workAssets.findIndex((a) => isObject(a) && a.id === assetId);
  const asset = workAssets[assetIndex];
  const ops: DocumentOperation[] = [];
  if (length === undefined && typeof asset?.durationSeconds === 'number') length = asset.durationSeconds;
  else if (length !== undefined && asset && asset.durationSeconds !== length) {
    ops.push(setOp({ type: 'document' }, ['assets', assetIndex, 'durationSeconds'], asset.durationSeconds, length));
  }

  const id = old && typeof old.id === 'string' ? old.id : (scratch?.log ?? session.log).nextAuthoredId(work, 'audio');
  const entry: JsonObject = { id, assetId };
  const startSeconds = start ?? (typeof old?.startSeconds === 'number' ? old.startSeconds : undefined);
  if (startSeconds !== undefined) entry.startSeconds = startSeconds;
  const vol = volume ?? old?.volume;
  if (typeof vol === 'number') entry.volume = vol;
  if (typeof old?.loop === 'boolean') entry.loop = old.loop;
  if (captionsAssetId !== undefined) entry.captionsAssetId = captionsAssetId;
  if (transcript !== undefined) entry.transcript = { plain: transcript };
  const slideTarget: TargetRef = { type: 'slide', id: slideId };
  if (old) ops.push(setOp(slideTarget, ['audio', index], old, entry));
  else if (Array.isArray(slide.audio))
    ops.push({ kind: 'insert', target: slideTarget, prop: ['audio'], index: audio.length, value: entry });
  else ops.push(setOp(slideTarget, ['audio'], undefined, [entry]));
  const fit = narrationFit(slide, startSeconds ?? 0, length, input.fitSlide !== false);
  ops.push(...fit.ops);

  const label = `${old ? 'Replace' : 'Add'} narration on ${slideId}`;
  const changed = [id, slideId, ...changedAssets];
  let applied: AppliedEdit;
  if (scratch) {
    // The asset batch and the narration commit together with the staged files.
    const inner = commitPlan(scratch.session, plan(label, ops, changed));
    applied = await commitStaged(session, store!, revision, scratch, inner, label, changed, fit.warnings);
  } else {
    applied = commitPlan(session, plan(label, ops, changed, fit.warnings));
  }
  const out: AppliedEdit & { audioId: string; assetId: string; slideDurationSeconds?: number } = {
    ...applied,
    audioId: id,
    assetId,
  };
  if (fit.durationSeconds !== undefined) out.slideDurationSeconds = fit.durationSeconds;
  return out;
}
