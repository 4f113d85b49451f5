// Interactions (triggers), slide layers and timeline cue points.
import { checkBatchData } from '../batch-data';
import { reject } from '../errors';
import {
  cuePointOf as cuePointView,
  findView,
  layerOf as layerView,
  slideOf as slideView,
  triggerOf as triggerView,
  type CuePointView,
  type LayerView,
  type SlideView,
  type TriggerView,
} from '@dunmarrow/zoz';
import { deepCopy, isObject, pointerOf, type JsonObject, type JsonValue } from '../json';
import type { DocumentOperation, TargetRef } from '../types';
import {
  commitPlan,
  idsInside,
  omissionRemovals,
  plan,
  referencingTriggers,
  type AppliedEdit,
  type EditPlan,
  type EditSession,
} from './frame';

export const LAYER_KINDS = ['layer', 'feedback', 'panel'];
export const FEEDBACK_ROLES = ['correct', 'incorrect', 'tryAgain', 'incomplete', 'timeout', 'pass', 'fail', 'other'];
export const LAYER_FLAGS = [
  'initiallyVisible',
  'hideBaseLayer',
  'hideOtherLayers',
  'pauseBaseTimeline',
  'modal',
  'preventBaseClicks',
  'hideOnTimelineEnd',
];
const TRIGGER_HINT = 'inspect the slide with get_slide to see its interaction (trigger) IDs.';

// ---- lookups ----

type Slide = SlideView<JsonValue>;
type Layer = LayerView<JsonValue>;
type SlideHit = { slide: Slide; index: number };

const listOf = (value: JsonValue | undefined): JsonValue[] => (Array.isArray(value) ? value : []);

/** Every slide with its place in the course's slide list, which is where paths point. */
function slidesWithPlaces(doc: JsonObject): SlideHit[] {
  return listOf(doc.slides).flatMap((entry, index) => {
    const slide = slideView(entry);
    return slide ? [{ slide, index }] : [];
  });
}

function slideOf(doc: JsonObject, slideId: unknown): SlideHit {
  if (typeof slideId !== 'string' || slideId.trim() === '')
    throw reject('/slideId', 'slideId must be a non-empty string', 'supply a slideId from get_outline.');
  const hit = findView(listOf(doc.slides), slideView, (s) => s.id === slideId);
  if (!hit)
    throw reject('/slideId', `Slide "${slideId}" does not exist`, 'choose an existing slideId from get_outline.');
  return { slide: hit.value, index: hit.index };
}

interface LayerHit {
  slide: Slide;
  slideIndex: number;
  layer: Layer;
  layerIndex: number;
}

function layerOf(doc: JsonObject, layerId: unknown, slideId?: unknown): LayerHit {
  if (typeof layerId !== 'string' || layerId.trim() === '')
    throw reject('/layerId', 'layerId must be a non-empty string', 'pass a layerId from get_slide.');
  const candidates = slideId !== undefined ? [slideOf(doc, slideId)] : slidesWithPlaces(doc);
  for (const { slide, index } of candidates) {
    const hit = findView(listOf(slide.layers), layerView, (l) => l.id === layerId);
    if (hit) return { slide, slideIndex: index, layer: hit.value, layerIndex: hit.index };
  }
  if (slideId !== undefined)
    throw reject(
      '/layerId',
      `Layer "${layerId}" does not exist on slide "${String(slideId)}"`,
      `inspect slide "${String(slideId)}" with get_slide to see its layer IDs.`,
    );
  throw reject('/layerId', `Layer "${layerId}" does not exist`, 'pass a layerId from get_slide.');
}

interface TriggerHit {
  slide: Slide;
  layer?: Layer;
  list: JsonValue[];
  index: number;
  trigger: TriggerView<JsonValue>;
  owner: TargetRef;
  path: (string | number)[];
}

function triggerOf(doc: JsonObject, triggerId: unknown, slideId?: unknown, layerId?: unknown): TriggerHit {
  if (typeof triggerId !== 'string' || triggerId.trim() === '')
    throw reject('/triggerId', 'triggerId must be a non-empty string', TRIGGER_HINT);
  const candidates = slideId !== undefined ? [slideOf(doc, slideId)] : slidesWithPlaces(doc);
  const named = (t: TriggerView<JsonValue>) => t.id === triggerId;
  for (const { slide, index } of candidates) {
    const sid = slide.id;
    if (layerId === undefined && Array.isArray(slide.triggers)) {
      const hit = findView(slide.triggers, triggerView, named);
      if (hit)
        return {
          slide,
          list: slide.triggers,
          index: hit.index,
          trigger: hit.value,
          owner: { type: 'slide', id: sid },
          path: ['slides', index, 'triggers', hit.index],
        };
    }
    const layers = listOf(slide.layers);
    for (let li = 0; li < layers.length; li++) {
      const layer = layerView(layers[li]);
      if (!layer || (layerId !== undefined && layer.id !== layerId) || !Array.isArray(layer.triggers)) continue;
      const hit = findView(layer.triggers, triggerView, named);
      if (hit)
        return {
          slide,
          layer,
          list: layer.triggers,
          index: hit.index,
          trigger: hit.value,
          owner: { type: 'layer', id: layer.id, slideId: sid },
          path: ['slides', index, 'layers', li, 'triggers', hit.index],
        };
    }
  }
  if (slideId !== undefined && layerId !== undefined)
    throw reject(
      '/triggerId',
      `Interaction "${triggerId}" does not exist on layer "${String(layerId)}" of slide "${String(slideId)}"`,
      TRIGGER_HINT,
    );
  if (slideId !== undefined)
    throw reject('/triggerId', `Interaction "${triggerId}" does not exist on slide "${String(slideId)}"`, TRIGGER_HINT);
  throw reject('/triggerId', `Interaction "${triggerId}" does not exist`, TRIGGER_HINT);
}

// ---- checks ----

function checkEvent(event: unknown): JsonObject {
  if (!isObject(event))
    throw reject(
      '/event',
      'Trigger event must be a ZOZ Event object',
      'pass an event object such as {"type":"click","objectId":"..."} or {"type":"timelineStart"}.',
    );
  if (typeof event.type !== 'string' || event.type.trim() === '')
    throw reject(
      '/event/type',
      'Trigger event is missing required string field "type"',
      'set type, for example "click".',
    );
  checkBatchData(event, undefined, '/event');
  return deepCopy(event);
}

function checkActions(actions: unknown, path = '/actions'): JsonObject[] {
  if (!Array.isArray(actions) || actions.length === 0)
    throw reject(
      path,
      'Trigger actions must be a non-empty array of ZOZ Action objects',
      'pass at least one action such as {"type":"nextSlide"}.',
    );
  checkBatchData(actions, undefined, path);
  actions.forEach((a, i) => checkAction(a, `${path}/${i}`));
  return deepCopy(actions as JsonObject[]);
}

function checkAction(a: unknown, at: string): void {
  if (!isObject(a))
    throw reject(at, `Action at ${at} must be a JSON object with a "type" field`, 'give every action a type.');
  if (typeof a.type !== 'string' || a.type.trim() === '')
    throw reject(at, `Action at ${at} is missing required string field "type"`, 'give every action a type.');
  if (a.script !== undefined || a.javascript !== undefined)
    throw reject(at, `Action at ${at} contains unsupported script field`, 'use an executeJavaScript action with code.');
  if (a.type === 'executeJavaScript') {
    // Course scripts are stored as text for the player; nothing here runs them.
    if (typeof a.code !== 'string' || a.code.trim() === '') {
      throw reject(
        at,
        `Execute JavaScript action at ${at} requires a non-empty "code" string`,
        'enter JavaScript code (for example GetPlayer().SetVar("Name", value)) or choose another action.',
      );
    }
    for (const k of Object.keys(a))
      if (!['type', 'code', 'sourceRef'].includes(k))
        throw reject(
          at,
          `Execute JavaScript action at ${at} has unsupported field ${JSON.stringify(k)}`,
          `remove "${k}"; a script action carries only type, code and sourceRef.`,
        );
  } else if (a.code !== undefined) {
    throw reject(
      at,
      `Action at ${at} cannot carry a "code" field on action type ${JSON.stringify(a.type)}`,
      'remove code or use an executeJavaScript action.',
    );
  }
  if (a.type === 'unmapped')
    throw reject(at, 'Unmapped source placeholder actions cannot be authored in interactions', 'choose a real action.');
  if (a.type === 'if') {
    if (!isObject(a.condition))
      throw reject(
        `${at}/condition`,
        `Conditional "if" action at ${at} requires a "condition" object`,
        'pass a condition object.',
      );
    if (!Array.isArray(a.then) || a.then.length === 0)
      throw reject(
        `${at}/then`,
        `Conditional "if" action at ${at} requires a non-empty "then" action array`,
        'pass the actions to run when the condition holds.',
      );
    a.then.forEach((b, j) => checkAction(b, `${at}/then/${j}`));
    if (a.else !== undefined) {
      if (!Array.isArray(a.else))
        throw reject(
          `${at}/else`,
          `Conditional "if" action at ${at} has an invalid "else" field`,
          'pass else as a list of actions.',
        );
      a.else.forEach((b, j) => checkAction(b, `${at}/else/${j}`));
    }
  }
}

/** undefined keeps, null or [] clears, a list becomes one condition or {all}. */
function checkConditions(value: unknown): JsonObject | null | undefined {
  if (value === undefined) return undefined;
  if (value === null || (Array.isArray(value) && value.length === 0)) return null;
  if (Array.isArray(value)) {
    value.forEach((c, i) => {
      if (!isObject(c))
        throw reject(
          `/conditions/${i}`,
          `Condition at /conditions/${i} must be a ZOZ Condition object`,
          'pass condition objects.',
        );
    });
    checkBatchData(value, undefined, '/conditions');
    return value.length === 1 ? deepCopy(value[0] as JsonObject) : { all: deepCopy(value as JsonValue) };
  }
  if (isObject(value)) {
    checkBatchData(value, undefined, '/conditions');
    return deepCopy(value);
  }
  throw reject(
    '/conditions',
    'Trigger conditions must be a ZOZ Condition object or array of Condition objects',
    'pass a condition object or a list of them.',
  );
}

// A kept condition is carried over from the course as it stands.
const wrap = (actions: JsonObject[], condition: JsonValue | undefined): JsonObject[] =>
  condition ? [{ type: 'if', condition, then: actions }] : actions;

function soleIf(actions: unknown): JsonObject | undefined {
  const only: unknown = Array.isArray(actions) && actions.length === 1 ? actions[0] : undefined;
  return isObject(only) && only.type === 'if' ? only : undefined;
}

function checkName(value: unknown, message: string): string {
  if (typeof value !== 'string' || value.trim() === '')
    throw reject('/name', message, 'pass a short name, or omit it.');
  return value;
}

// ---- triggers ----

export interface TriggerInput {
  slideId?: unknown;
  layerId?: unknown;
  name?: unknown;
  enabled?: unknown;
  event?: unknown;
  conditions?: unknown;
  actions?: unknown;
}

export function addTrigger(session: EditSession, input: TriggerInput): AppliedEdit & { triggerId: string } {
  const doc = session.doc;
  const { slide } = slideOf(doc, input?.slideId);
  const layer = input.layerId !== undefined ? layerOf(doc, input.layerId, slide.id) : undefined;
  const event = checkEvent(input.event);
  const actions = checkActions(input.actions);
  const condition = checkConditions(input.conditions);
  const id = session.log.nextAuthoredId(doc, 'trigger');
  const trigger: JsonObject = { id };
  if (input.name !== undefined)
    trigger.name = checkName(input.name, 'Trigger name must be non-empty text when supplied');
  if (input.enabled !== undefined) {
    if (typeof input.enabled !== 'boolean')
      throw reject('/enabled', 'Trigger enabled flag must be a boolean when supplied', 'pass true or false.');
    trigger.enabled = input.enabled;
  }
  trigger.event = event;
  trigger.actions = wrap(actions, condition);
  const holder = layer ? layer.layer : slide;
  const owner: TargetRef = layer
    ? { type: 'layer', id: String(layer.layer.id), slideId: String(slide.id) }
    : { type: 'slide', id: String(slide.id) };
  const op: DocumentOperation = Array.isArray(holder.triggers)
    ? { kind: 'insert', target: owner, prop: ['triggers'], index: holder.triggers.length, value: trigger }
    : { kind: 'set', target: owner, prop: ['triggers'], after: [trigger] };
  const where = layer ? `on layer ${layer.layer.id} of slide ${slide.id}` : `on slide ${slide.id}`;
  const changed = [id, ...(layer ? [String(layer.layer.id)] : []), String(slide.id)];
  return { ...commitPlan(session, plan(`Add trigger ${id} ${where}`, [op], changed)), triggerId: id };
}

export function editTrigger(session: EditSession, input: TriggerInput & { triggerId: unknown }): AppliedEdit {
  const doc = session.doc;
  const hit = triggerOf(doc, input?.triggerId, input.slideId, input.layerId);
  const t = hit.trigger;
  const id = String(t.id);
  if (
    ['name', 'enabled', 'event', 'conditions', 'actions'].every(
      (k) => (input as unknown as Record<string, unknown>)[k] === undefined,
    )
  ) {
    throw reject('', 'No trigger fields were supplied to edit', 'pass name, enabled, event, conditions or actions.');
  }
  const target: TargetRef = {
    type: 'trigger',
    id,
    slideId: hit.slide.id,
    ...(hit.layer ? { layerId: hit.layer.id } : {}),
  };
  const ops: DocumentOperation[] = [];
  const set = (field: string, after: unknown) => {
    const op: DocumentOperation = { kind: 'set', target, prop: [field] };
    const before = t[field];
    if (before !== undefined) op.before = deepCopy(before);
    if (after !== undefined) op.after = after as JsonValue;
    ops.push(op);
  };
  if (input.name !== undefined)
    set(
      'name',
      input.name === null ? undefined : checkName(input.name, 'Trigger name must be non-empty text or null to clear'),
    );
  if (input.enabled !== undefined) {
    if (input.enabled !== null && typeof input.enabled !== 'boolean')
      throw reject('/enabled', 'Trigger enabled must be a boolean or null to clear', 'pass true, false or null.');
    set('enabled', input.enabled ?? undefined);
  }
  if (input.event !== undefined) set('event', checkEvent(input.event));
  const condition = checkConditions(input.conditions);
  const oldIf = soleIf(t.actions);
  if (input.actions !== undefined) {
    const actions = checkActions(input.actions);
    let keep: JsonValue | undefined = condition;
    if (condition === undefined) keep = !soleIf(actions) && oldIf && oldIf.else === undefined ? oldIf.condition : null;
    set('actions', wrap(actions, keep));
  } else if (condition !== undefined) {
    if (condition === null) {
      if (oldIf) {
        if (oldIf.else !== undefined) {
          throw reject(
            '/conditions',
            `Cannot clear conditions on interaction "${id}" because its conditional action has an "else" branch`,
            'pass actions explicitly in edit_trigger to choose which actions to keep when clearing conditions.',
          );
        }
        set('actions', checkActions(oldIf.then));
      }
    } else if (oldIf) {
      set('actions', [{ ...deepCopy(oldIf), condition }]);
    } else {
      set('actions', wrap(checkActions(t.actions), condition));
    }
  }
  const changed = [id, ...(hit.layer ? [hit.layer.id] : []), hit.slide.id];
  return commitPlan(session, plan(`Edit trigger ${id}`, ops, changed));
}

export function deleteTrigger(
  session: EditSession,
  input: { triggerId: unknown; slideId?: unknown; layerId?: unknown },
): AppliedEdit {
  const doc = session.doc;
  const hit = triggerOf(doc, input?.triggerId, input.slideId, input.layerId);
  const ops = [
    ...omissionRemovals(doc, hit.path),
    { kind: 'remove', target: hit.owner, prop: ['triggers'], index: hit.index } as DocumentOperation,
  ];
  const changed = [hit.trigger.id, ...(hit.layer ? [hit.layer.id] : []), hit.slide.id];
  return commitPlan(session, plan(`Delete trigger ${hit.trigger.id}`, ops, changed));
}

export function reorderTrigger(
  session: EditSession,
  input: { triggerId: unknown; slideId?: unknown; layerId?: unknown; toIndex: unknown },
): AppliedEdit {
  const doc = session.doc;
  const hit = triggerOf(doc, input?.triggerId, input.slideId, input.layerId);
  const n = hit.list.length;
  const to = input.toIndex;
  if (typeof to !== 'number' || !Number.isInteger(to) || to < 0 || to >= n)
    throw reject(
      '/toIndex',
      `Index ${String(to)} is outside the interaction list (length ${n})`,
      `use an integer from 0 to ${n - 1}.`,
    );
  if (to === hit.index)
    throw reject(
      '/toIndex',
      `Interaction "${hit.trigger.id}" is already at index ${to}.`,
      n > 1 ? `use another integer from 0 to ${n - 1}.` : 'add another interaction to the list before reordering.',
    );
  const ops: DocumentOperation[] = [
    { kind: 'move', target: hit.owner, prop: ['triggers'], fromIndex: hit.index, toIndex: to },
  ];
  const changed = [hit.trigger.id, ...(hit.layer ? [hit.layer.id] : []), hit.slide.id];
  return commitPlan(session, plan(`Reorder trigger ${hit.trigger.id}`, ops, changed));
}

// ---- layers ----

export interface AddLayerInput {
  slideId: unknown;
  kind?: unknown;
  feedbackRole?: unknown;
  name?: unknown;
  durationSeconds?: unknown;
  [flag: string]: unknown;
}

export function addLayer(session: EditSession, input: AddLayerInput): AppliedEdit & { layerId: string } {
  const doc = session.doc;
  const { slide } = slideOf(doc, input?.slideId);
  const kind = input.kind ?? 'layer';
  if (typeof kind !== 'string' || !LAYER_KINDS.includes(kind))
    throw reject('/kind', `Invalid layer kind ${JSON.stringify(kind)}`, 'use layer, feedback or panel.');
  if (kind === 'feedback' && !FEEDBACK_ROLES.includes(input.feedbackRole as string))
    throw reject(
      '/feedbackRole',
      'Feedback layers require a valid feedbackRole',
      `use one of ${FEEDBACK_ROLES.join(', ')}.`,
    );
  if (kind !== 'feedback' && input.feedbackRole !== undefined)
    throw reject(
      '/feedbackRole',
      `feedbackRole is only valid when kind is "feedback" (got kind "${kind}")`,
      'omit feedbackRole or use kind "feedback".',
    );
  const id = session.log.nextAuthoredId(doc, 'layer');
  const layer: JsonObject = { id };
  if (input.name !== undefined)
    layer.name = checkName(input.name, 'Layer name must be non-empty text when supplied').trim();
  layer.kind = kind;
  if (kind === 'feedback') layer.feedbackRole = input.feedbackRole as string;
  for (const flag of LAYER_FLAGS) {
    if (input[flag] === undefined) continue;
    if (typeof input[flag] !== 'boolean')
      throw reject(`/${flag}`, `Layer ${flag} must be a boolean when supplied`, 'pass true or false.');
    layer[flag] = input[flag] as boolean;
  }
  if (input.durationSeconds !== undefined) {
    const d = input.durationSeconds;
    if (typeof d !== 'number' || !Number.isFinite(d) || d < 0)
      throw reject(
        '/durationSeconds',
        'Layer durationSeconds must be a finite non-negative number',
        'pass seconds of 0 or more.',
      );
    layer.durationSeconds = d;
  }
  if (slide.layout === 'blocks') layer.blocks = [];
  const target: TargetRef = { type: 'slide', id: String(slide.id) };
  const op: DocumentOperation = Array.isArray(slide.layers)
    ? { kind: 'insert', target, prop: ['layers'], index: slide.layers.length, value: layer }
    : { kind: 'set', target, prop: ['layers'], after: [layer] };
  const label =
    typeof layer.name === 'string'
      ? `Add layer ${layer.name} (${id}) on slide ${slide.id}`
      : `Add layer ${id} on slide ${slide.id}`;
  return { ...commitPlan(session, plan(label, [op], [id, String(slide.id)])), layerId: id };
}

export function deleteLayer(session: EditSession, input: { layerId: unknown; slideId?: unknown }): AppliedEdit {
  const doc = session.doc;
  const hit = layerOf(doc, input?.layerId, input.slideId);
  const layerPath = ['slides', hit.slideIndex, 'layers', hit.layerIndex];
  const inside = idsInside(hit.layer);
  const triggers = referencingTriggers(doc, inside, layerPath);
  const parts: string[] = [];
  if (triggers.length > 0) parts.push(`interactions (${triggers.join(', ')})`);
  const layerId = hit.layer.id;
  const results =
    isObject(hit.slide.results) &&
    (hit.slide.results.passLayerId === layerId || hit.slide.results.failLayerId === layerId);
  if (results) parts.push(`results slide "${hit.slide.id}"`);
  const questions = listOf(doc.questions).filter(
    (q): q is JsonObject =>
      isObject(q) &&
      JSON.stringify([
        q.feedback,
        ...(Array.isArray(q.choices) ? q.choices.map((c) => (isObject(c) ? c.feedback : undefined)) : []),
      ]).includes(`"layerId":${JSON.stringify(layerId)}`),
  );
  for (const q of questions) parts.push(`question "${String(q.id)}"`);
  if (parts.length > 0) {
    const hint =
      triggers.length > 0 && parts.length === 1
        ? `delete or edit the referencing interactions (${triggers.join(', ')}) first, then call delete_layer.`
        : 'delete or edit the referencing items first, then call delete_layer.';
    throw reject(
      pointerOf(layerPath),
      `Cannot delete layer "${layerId}" because it is still referenced by ${parts.join(' and ')}`,
      hint,
    );
  }
  const ops = [
    ...omissionRemovals(doc, layerPath),
    {
      kind: 'remove',
      target: { type: 'slide', id: hit.slide.id },
      prop: ['layers'],
      index: hit.layerIndex,
    } as DocumentOperation,
  ];
  return commitPlan(session, plan(`Delete layer ${layerId}`, ops, [...inside, hit.slide.id]));
}

export function setLayerFlag(
  doc: JsonObject,
  input: { layerId: unknown; slideId?: unknown; flag: unknown; value: unknown },
): EditPlan {
  if (typeof input.flag !== 'string' || !LAYER_FLAGS.includes(input.flag))
    throw reject(
      '/flag',
      `Unknown layer behaviour flag "${String(input.flag)}".`,
      `use one of ${LAYER_FLAGS.join(', ')}.`,
    );
  if (typeof input.value !== 'boolean')
    throw reject('/value', `Layer ${input.flag} must be a boolean when supplied`, 'pass true or false.');
  const hit = layerOf(doc, input.layerId, input.slideId);
  const target: TargetRef = { type: 'layer', id: hit.layer.id, slideId: hit.slide.id };
  const before = hit.layer[input.flag];
  const ops: DocumentOperation[] =
    before === input.value
      ? []
      : [
          {
            kind: 'set',
            target,
            prop: [input.flag],
            ...(before !== undefined ? { before } : {}),
            after: input.value,
          },
        ];
  return plan(`Edit layer ${input.flag} (${hit.layer.id})`, ops, [hit.layer.id]);
}

export function editLayerProperties(
  doc: JsonObject,
  input: { layerId: unknown; slideId?: unknown; name?: unknown; durationSeconds?: unknown },
): EditPlan {
  const hit = layerOf(doc, input.layerId, input.slideId);
  const target: TargetRef = { type: 'layer', id: hit.layer.id, slideId: hit.slide.id };
  const ops: DocumentOperation[] = [];
  const given: string[] = [];
  const set = (field: string, after: unknown) => {
    const before = hit.layer[field];
    if (before === after) return;
    const op: DocumentOperation = { kind: 'set', target, prop: [field] };
    if (before !== undefined) op.before = before;
    if (after !== undefined) op.after = after as JsonValue;
    ops.push(op);
  };
  if (input.name !== undefined) {
    given.push('name');
    const name = typeof input.name === 'string' ? input.name.trim() : '';
    set('name', name === '' ? undefined : name);
  }
  if (input.durationSeconds !== undefined) {
    given.push('duration');
    const d = input.durationSeconds;
    if (d !== null && (typeof d !== 'number' || !Number.isFinite(d) || d < 0))
      throw reject(
        '/durationSeconds',
        'Invalid layer durationSeconds: must be a non-negative finite number.',
        'pass seconds of 0 or more, or null.',
      );
    set('durationSeconds', d ?? undefined);
  }
  const label = given.length === 1 ? `Edit layer ${given[0]} (${hit.layer.id})` : `Edit layer (${hit.layer.id})`;
  return plan(label, ops, [hit.layer.id]);
}

// ---- cue points ----

function cuePointOf(
  doc: JsonObject,
  cuePointId: unknown,
  slideId?: unknown,
): { slide: Slide; slideIndex: number; index: number; cue: CuePointView<JsonValue> } {
  if (typeof cuePointId !== 'string' || cuePointId.trim() === '')
    throw reject('/cuePointId', 'cuePointId must be a non-empty string', 'pass a cuePointId from get_slide.');
  const candidates = slideId !== undefined ? [slideOf(doc, slideId)] : slidesWithPlaces(doc);
  for (const { slide, index } of candidates) {
    const hit = findView(listOf(slide.cuePoints), cuePointView, (c) => c.id === cuePointId);
    if (hit) return { slide, slideIndex: index, index: hit.index, cue: hit.value };
  }
  throw reject(
    '/cuePointId',
    slideId !== undefined
      ? `Cue point "${cuePointId}" does not exist on slide "${String(slideId)}"`
      : `Cue point "${cuePointId}" does not exist`,
    'pass a cuePointId from get_slide.',
  );
}

export function addCuePoint(
  session: EditSession,
  input: { slideId: unknown; timeSeconds: unknown; name?: unknown },
): AppliedEdit & { cuePointId: string } {
  const doc = session.doc;
  const { slide } = slideOf(doc, input?.slideId);
  const t = input.timeSeconds;
  if (typeof t !== 'number' || !Number.isFinite(t) || t < 0)
    throw reject(
      '/timeSeconds',
      'Cue point timeSeconds must be a finite non-negative number',
      'provide timeSeconds >= 0 (in seconds).',
    );
  const id = session.log.nextAuthoredId(doc, 'cue-point');
  const cue: JsonObject = { id };
  if (input.name !== undefined) cue.name = checkName(input.name, 'Cue point name must be non-empty text when supplied');
  cue.timeSeconds = t;
  const target: TargetRef = { type: 'slide', id: String(slide.id) };
  const op: DocumentOperation = Array.isArray(slide.cuePoints)
    ? { kind: 'insert', target, prop: ['cuePoints'], index: slide.cuePoints.length, value: cue }
    : { kind: 'set', target, prop: ['cuePoints'], after: [cue] };
  const label =
    typeof cue.name === 'string'
      ? `Add cue point ${cue.name} (${id}) at ${t}s on slide ${slide.id}`
      : `Add cue point ${id} at ${t}s on slide ${slide.id}`;
  return { ...commitPlan(session, plan(label, [op], [id, String(slide.id)])), cuePointId: id };
}

export function renameCuePoint(
  session: EditSession,
  input: { cuePointId: unknown; slideId?: unknown; name: unknown },
): AppliedEdit {
  const hit = cuePointOf(session.doc, input?.cuePointId, input.slideId);
  if (input.name !== null && (typeof input.name !== 'string' || input.name.trim() === ''))
    throw reject('/name', 'Cue point name must be non-empty text or null to clear', 'pass a name or null.');
  if (input.name === null ? hit.cue.name === undefined : hit.cue.name === input.name) {
    throw reject(
      '/name',
      input.name === null
        ? `Cue point "${hit.cue.id}" already has no name.`
        : `Cue point "${hit.cue.id}" is already named "${String(input.name)}".`,
      'pass a different name, or null to clear it.',
    );
  }
  const op: DocumentOperation = {
    kind: 'set',
    target: { type: 'slide', id: hit.slide.id },
    prop: ['cuePoints', hit.index, 'name'],
  };
  if (hit.cue.name !== undefined) op.before = hit.cue.name;
  if (input.name !== null) op.after = input.name as string;
  const label =
    input.name === null ? `Clear cue point name (${hit.cue.id})` : `Rename cue point ${hit.cue.id} to ${input.name}`;
  return commitPlan(session, plan(label, [op], [hit.cue.id, hit.slide.id]));
}

export function deleteCuePoint(session: EditSession, input: { cuePointId: unknown; slideId?: unknown }): AppliedEdit {
  const doc = session.doc;
  const hit = cuePointOf(doc, input?.cuePointId, input.slideId);
  const path = ['slides', hit.slideIndex, 'cuePoints', hit.index];
  const triggers = referencingTriggers(doc, [hit.cue.id], path);
  if (triggers.length > 0) {
    throw reject(
      '/cuePointId',
      `Cannot delete cue point "${hit.cue.id}" because it is referenced by interaction(s): ${triggers.join(', ')}`,
      `delete or edit referencing interaction(s) (${triggers.join(', ')}) first, then call delete_cue_point.`,
    );
  }
  const ops = [
    ...omissionRemovals(doc, path),
    {
      kind: 'remove',
      target: { type: 'slide', id: hit.slide.id },
      prop: ['cuePoints'],
      index: hit.index,
    } as DocumentOperation,
  ];
  return commitPlan(session, plan(`Delete cue point ${hit.cue.id}`, ops, [hit.cue.id, hit.slide.id]));
}
