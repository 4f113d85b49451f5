// Object states, accessibility settings, focus order and script names.
import { InvalidOperationError, UnknownEntityError, reject } from '../errors';
import { actionOf, findView, layerOf, stateOf, viewsOf, type StateView } from '@dunmarrow/zoz';
import { deepCopy, isContainer, isObject, setKey, type JsonObject, type JsonValue } from '../json';
import type { DocumentOperation, TargetRef } from '../types';
import { findObject, omissionRemovals, plan, type EditPlan, type FoundObject } from './frame';
import { applyOperation } from '../operations';
import { slidesOf } from './structure-common';
import { suggestVariableName } from './variables';

export const BUILT_IN_STATES: Record<string, string> = {
  normal: 'Normal',
  hover: 'Hover',
  down: 'Down',
  selected: 'Selected',
  visited: 'Visited',
  focus: 'Focus',
  disabled: 'Disabled',
  hidden: 'Hidden',
  dragOver: 'Drag Over',
  dropCorrect: 'Drop Correct',
  dropIncorrect: 'Drop Incorrect',
  correct: 'Correct',
  incorrect: 'Incorrect',
  hint: 'Hint',
  incomplete: 'Incomplete',
  retry: 'Retry',
  timeout: 'Timeout',
};
const APPEARANCE_FIELDS = ['text', 'fill', 'stroke', 'shadow', 'glow', 'opacity', 'image'];
const SCRIPT_NAME = /^[A-Za-z][A-Za-z0-9_]*$/;
const fail = (message: string, hint: string): never => {
  throw new InvalidOperationError(`${message}. Try: ${hint}`);
};
const nameOf = (o: JsonObject) => (typeof o.name === 'string' && o.name.trim() !== '' ? o.name.trim() : String(o.id));
const differs = (a: unknown, b: unknown) => JSON.stringify(a ?? null) !== JSON.stringify(b ?? null);

function stateObject(doc: JsonObject, objectId: string, slideId?: string, layerId?: string): FoundObject {
  if (slideId !== undefined && !slidesOf(doc).some((s) => s.id === slideId))
    fail(`Slide "${slideId}" does not exist`, 'choose a slide id from get_outline');
  let found: FoundObject;
  try {
    found = findObject(doc, objectId, slideId, layerId);
  } catch (e) {
    if (e instanceof UnknownEntityError)
      fail(`Object "${objectId}" does not exist`, 'choose an object id from get_slide or get_object');
    throw e;
  }
  if (found!.inState) fail(`Object "${objectId}" only exists inside a state`, 'choose the object that owns the state');
  return found!;
}

const listOf = (value: JsonValue | undefined): JsonValue[] => (Array.isArray(value) ? value : []);

/** The object's states as records, whether or not they carry a name. */
function recordsOf(o: JsonObject): JsonObject[] {
  return listOf(o.states).filter(isObject);
}

/** The states a name can find. */
function statesOf(o: JsonObject): StateView<JsonValue>[] {
  return viewsOf(listOf(o.states), stateOf);
}

const stateNames = (o: JsonObject) =>
  recordsOf(o)
    .map((s) => `"${String(s.name)}"`)
    .join(', ') || 'none';

/** The named state and its place in the object's state list, which is where edits write. */
function namedState(o: JsonObject, name: string): { state: StateView<JsonValue>; at: number } {
  const hit = findView(listOf(o.states), stateOf, (s) => s.name === name);
  if (!hit)
    return fail(
      `State "${name}" does not exist on object "${o.id}"`,
      `choose one of its states (${stateNames(o)}); inspect them with get_object`,
    );
  return { state: hit.value, at: hit.index };
}

/** The named state of an object, refused in the builders' words when either is missing. */
export function objectState(
  doc: JsonObject,
  input: { objectId: string; slideId?: string; layerId?: string; stateName: string },
): JsonObject {
  const found = stateObject(doc, input.objectId, input.slideId, input.layerId);
  return namedState(found.object, input.stateName).state;
}

function checkStateName(o: JsonObject, raw: string, except?: number): string {
  const name = raw.trim();
  if (name.length < 1 || name.length > 80) fail('A state name must be 1 to 80 characters', 'choose a shorter name');
  if (listOf(o.states).some((s, i) => i !== except && stateOf(s)?.name === name))
    fail(`Object "${o.id}" already has a state called "${name}"`, 'choose a different name');
  return name;
}

function setOp(
  target: TargetRef,
  prop: (string | number)[],
  before: JsonValue | undefined,
  after: JsonValue | undefined,
): DocumentOperation {
  const op: DocumentOperation = { kind: 'set', target, prop };
  if (before !== undefined) op.before = deepCopy(before);
  if (after !== undefined) op.after = deepCopy(after);
  return op;
}

// ---- states ----

export function addObjectState(
  doc: JsonObject,
  input: { objectId: string; slideId?: string; layerId?: string; builtIn?: unknown; name?: unknown },
): EditPlan {
  const found = stateObject(doc, input.objectId, input.slideId, input.layerId);
  const o = found.object;
  const builtIn = input.builtIn;
  if (
    builtIn !== undefined &&
    (typeof builtIn !== 'string' || !Object.prototype.hasOwnProperty.call(BUILT_IN_STATES, builtIn))
  ) {
    fail(
      `"${String(builtIn)}" is not a built-in state`,
      `use one of ${Object.keys(BUILT_IN_STATES).join(', ')}, or leave builtIn out for a custom state`,
    );
  }
  if (builtIn === undefined && (typeof input.name !== 'string' || input.name.trim() === ''))
    fail('A custom state needs a name', 'pass a name, or a builtIn state');
  const states = recordsOf(o);
  if (typeof builtIn === 'string') {
    const existing = states.find((s) => s.builtIn === builtIn);
    if (existing)
      fail(
        `Object "${o.id}" already has a ${BUILT_IN_STATES[builtIn]} state ("${existing.name}")`,
        'edit that state, or add a custom state instead',
      );
  }
  const name = checkStateName(
    o,
    typeof input.name === 'string' && input.name.trim() !== '' ? input.name : BUILT_IN_STATES[builtIn as string]!,
  );
  const normal = states.find((s) => s.builtIn === 'normal');
  const state: JsonObject = { name };
  if (typeof builtIn === 'string') state.builtIn = builtIn;
  for (const f of APPEARANCE_FIELDS) {
    const look = normal?.[f];
    if (look !== undefined) state[f] = deepCopy(look);
  }
  const warnings: string[] = [];
  const next = deepCopy(states);
  let label = `Add state "${name}" to ${nameOf(o)}`;
  if (!normal && builtIn !== 'normal') {
    if (states.some((s) => s.name === 'Normal') || name === 'Normal') {
      warnings.push(
        `Object "${o.id}" has no built-in Normal state, and the name "Normal" is taken, so none was added. Hover, Focus and Down only show from a Normal state.`,
      );
    } else {
      next.unshift({ name: 'Normal', builtIn: 'normal' });
      label = `Add states "Normal" and "${name}" to ${nameOf(o)}`;
    }
  }
  next.push(state);
  return plan(label, [setOp(found.target, ['states'], o.states, next)], [String(o.id)], warnings);
}

export function setObjectStateAppearance(
  doc: JsonObject,
  input: {
    objectId: string;
    slideId?: string;
    layerId?: string;
    stateName: string;
    appearance: unknown;
    label?: string;
  },
): EditPlan {
  const found = stateObject(doc, input.objectId, input.slideId, input.layerId);
  const { state, at } = namedState(found.object, input.stateName);
  const appearance = input.appearance;
  if (!isObject(appearance) || Object.keys(appearance).length === 0)
    return fail('No appearance was given', `state at least one of ${APPEARANCE_FIELDS.join(', ')}`);
  const ops: DocumentOperation[] = [];
  const fields: string[] = [];
  for (const [k, v] of Object.entries(appearance)) {
    if (!APPEARANCE_FIELDS.includes(k))
      fail(
        `"${k}" is not part of a state's appearance`,
        `use ${APPEARANCE_FIELDS.join(', ')}; position, size and other settings are shared by every state`,
      );
    if (
      k === 'image' &&
      isObject(v) &&
      typeof v.assetId === 'string' &&
      !(Array.isArray(doc.assets) && doc.assets.some((a) => isObject(a) && a.id === v.assetId))
    ) {
      fail(`Image asset "${v.assetId}" is not in the course`, 'add the image first');
    }
    const next = v === null ? undefined : v;
    if (differs(state[k], next)) {
      ops.push(setOp(found.target, ['states', at, k], state[k], next));
      fields.push(k);
    }
  }
  return plan(
    input.label ?? `Edit ${fields.join(', ') || 'appearance'} of state "${input.stateName}" on ${nameOf(found.object)}`,
    ops,
    [String(found.object.id)],
  );
}

type StateReference = { path: (string | number)[]; key: string; triggerId?: string };

/** Every place that names an object's state, as absolute paths. */
export function stateReferences(doc: JsonObject, objectId: string, name: string): StateReference[] {
  return stateUses(doc, objectId, name).references;
}

/** The references to an object's state and whether course JavaScript quotes its name, in one walk. */
function stateUses(
  doc: JsonObject,
  objectId: string,
  name: string,
): { references: StateReference[]; inScript: boolean } {
  const out: StateReference[] = [];
  const quoted = [`"${name}"`, `'${name}'`, `\`${name}\``];
  let inScript = false;
  // One path stack for the whole walk, copied only where a reference is found.
  const path: (string | number)[] = [];
  const visit = (v: unknown, trigger: string | undefined) => {
    if (Array.isArray(v)) {
      for (let i = 0; i < v.length; i++) {
        if (!isContainer(v[i])) continue;
        path.push(i);
        visit(v[i], trigger);
        path.pop();
      }
    } else if (isObject(v)) {
      const here = path[path.length - 2] === 'triggers' && typeof v.id === 'string' ? v.id : trigger;
      if (actionOf(v, ['setState'])?.objectId === objectId && v.state === name)
        out.push({ path: [...path], key: 'state', triggerId: here });
      if (v.type === 'stateChanged' && v.objectId === objectId && v.state === name)
        out.push({ path: [...path], key: 'state', triggerId: here });
      if (quotesIn(v, quoted)) inScript = true;
      const sides = ['left', 'right'];
      const side = (s: string) => {
        const operand = v[s];
        return isObject(operand) ? operand : undefined;
      };
      if (sides.some((s) => side(s)?.objectStateOf === objectId)) {
        for (const s of sides)
          if (side(s)?.literal === name) out.push({ path: [...path, s], key: 'literal', triggerId: here });
      }
      for (const k of Object.keys(v)) {
        const m = v[k];
        // Texts and bounds hold no actions, conditions or events: the bulk of a course is passed over.
        if (!isContainer(m) || k === 'bounds' || (isObject(m) && typeof m.plain === 'string')) continue;
        // Scripts are looked for everywhere; references outside native data are not references.
        if (k === 'vendorExtensions' || k === 'sourceRef') {
          if (!inScript) inScript = mentionsInScript(m, quoted);
          continue;
        }
        path.push(k);
        visit(m, here);
        path.pop();
      }
    }
  };
  visit(doc, undefined);
  return { references: out, inScript };
}

/** Whether the value is a script action whose code quotes one of the spellings. */
function quotesIn(value: unknown, quoted: string[]): boolean {
  const code = actionOf(value, ['executeJavaScript'])?.code;
  return typeof code === 'string' && quoted.some((q) => code.includes(q));
}

function mentionsInScript(value: unknown, quoted: string[]): boolean {
  let found = false;
  const visit = (v: unknown) => {
    if (found) return;
    if (Array.isArray(v)) {
      for (const e of v) if (isContainer(e)) visit(e);
    } else if (isObject(v)) {
      if (quotesIn(v, quoted)) found = true;
      for (const k of Object.keys(v)) if (isContainer(v[k])) visit(v[k]);
    }
  };
  visit(value);
  return found;
}

export function renameObjectState(
  doc: JsonObject,
  input: { objectId: string; slideId?: string; layerId?: string; stateName: string; newName: string },
): EditPlan {
  const found = stateObject(doc, input.objectId, input.slideId, input.layerId);
  const o = found.object;
  const { state, at } = namedState(o, input.stateName);
  if (typeof state.builtIn === 'string')
    fail(
      `"${state.name}" is the built-in ${BUILT_IN_STATES[state.builtIn] ?? state.builtIn} state and keeps its name`,
      'add a custom state to use another name',
    );
  const name = checkStateName(o, String(input.newName ?? ''), at);
  const ops: DocumentOperation[] = [setOp(found.target, ['states', at, 'name'], state.name, name)];
  const changed = [String(o.id)];
  if (o.initialState === input.stateName) ops.push(setOp(found.target, ['initialState'], o.initialState, name));
  const uses = stateUses(doc, String(o.id), input.stateName);
  for (const ref of uses.references) {
    ops.push({
      kind: 'set',
      target: { type: 'document' },
      prop: [...ref.path, ref.key],
      before: input.stateName,
      after: name,
    });
    if (ref.triggerId) changed.push(ref.triggerId);
  }
  const warnings = uses.inScript
    ? [`Course JavaScript mentions "${input.stateName}". Scripts are not changed; update them to "${name}" yourself.`]
    : [];
  return plan(`Rename state "${input.stateName}" to "${name}" on ${nameOf(o)}`, ops, changed, warnings);
}

export function deleteObjectState(
  doc: JsonObject,
  input: { objectId: string; slideId?: string; layerId?: string; stateName: string },
): EditPlan {
  const found = stateObject(doc, input.objectId, input.slideId, input.layerId);
  const o = found.object;
  const { state, at } = namedState(o, input.stateName);
  const uses = stateUses(doc, String(o.id), input.stateName);
  const users = [...new Set(uses.references.map((r) => r.triggerId).filter((t): t is string => !!t))];
  if (users.length > 0)
    fail(
      `State "${input.stateName}" is used by an interaction (${users.join(', ')})`,
      'change or delete those interactions first, then delete the state',
    );
  const ops: DocumentOperation[] = [...omissionRemovals(doc, [...found.path, 'states', at])];
  const warnings: string[] = [];
  if (o.initialState === input.stateName) {
    ops.push(setOp(found.target, ['initialState'], o.initialState, undefined));
    warnings.push(`"${input.stateName}" was the initial state of ${nameOf(o)}; it now starts in its Normal state.`);
  }
  if (recordsOf(o).length === 1) ops.push(setOp(found.target, ['states'], o.states, undefined));
  else ops.push({ kind: 'remove', target: found.target, prop: ['states'], index: at });
  if (state.builtIn === 'normal')
    warnings.push(`${nameOf(o)} has no Normal state now: Hover, Focus and Down will not show.`);
  if (uses.inScript)
    warnings.push(`Course JavaScript mentions "${input.stateName}"; that script will no longer find it.`);
  return plan(`Delete state "${input.stateName}" from ${nameOf(o)}`, ops, [String(o.id)], warnings);
}

export function setObjectInitialState(
  doc: JsonObject,
  input: { objectId: string; slideId?: string; layerId?: string; stateName: string },
): EditPlan {
  const found = stateObject(doc, input.objectId, input.slideId, input.layerId);
  const o = found.object;
  if (!statesOf(o).some((s) => s.name === input.stateName)) {
    throw new InvalidOperationError(
      `State "${input.stateName}" does not exist on object "${o.id}". Try: choose one of its recorded states (${stateNames(o)}).`,
    );
  }
  const ops =
    o.initialState === input.stateName ? [] : [setOp(found.target, ['initialState'], o.initialState, input.stateName)];
  return plan(`Set initial state of ${nameOf(o)}`, ops, [String(o.id)]);
}

// ---- identity and accessibility ----

export function setObjectName(doc: JsonObject, input: { objectId: string; slideId?: string; name: unknown }): EditPlan {
  const found = findObject(doc, input.objectId, input.slideId);
  const name = typeof input.name === 'string' && input.name.trim() !== '' ? input.name.trim() : undefined;
  const ops = differs(found.object.name, name) ? [setOp(found.target, ['name'], found.object.name, name)] : [];
  return plan(`Edit object name (${input.objectId})`, ops, [input.objectId]);
}

export function setInitiallyHidden(
  doc: JsonObject,
  input: { objectId: string; slideId?: string; initiallyHidden: unknown },
): EditPlan {
  if (typeof input.initiallyHidden !== 'boolean')
    throw new InvalidOperationError('initiallyHidden must be true or false. Try: choose true or false explicitly.');
  const found = findObject(doc, input.objectId, input.slideId);
  const ops = differs(found.object.initiallyHidden, input.initiallyHidden)
    ? [setOp(found.target, ['initiallyHidden'], found.object.initiallyHidden, input.initiallyHidden)]
    : [];
  return plan(`Edit initiallyHidden (${input.objectId})`, ops, [input.objectId]);
}

function accessibilityOp(found: FoundObject, next: JsonObject): DocumentOperation[] {
  const after = Object.keys(next).length === 0 ? undefined : next;
  return differs(found.object.accessibility, after)
    ? [setOp(found.target, ['accessibility'], found.object.accessibility, after)]
    : [];
}

export function setAltText(doc: JsonObject, input: { objectId: string; slideId?: string; altText: unknown }): EditPlan {
  const found = findObject(doc, input.objectId, input.slideId);
  const alt = typeof input.altText === 'string' ? input.altText.trim() : '';
  const next: JsonObject = isObject(found.object.accessibility) ? deepCopy(found.object.accessibility) : {};
  if (alt) next.altText = alt;
  else delete next.altText;
  return plan(`${alt ? 'Edit' : 'Clear'} alt text (${input.objectId})`, accessibilityOp(found, next), [input.objectId]);
}

export function setDecorative(
  doc: JsonObject,
  input: { objectId: string; slideId?: string; decorative: unknown },
): EditPlan {
  if (typeof input.decorative !== 'boolean')
    throw new InvalidOperationError('Decorative must be a boolean. Try: choose true or false explicitly.');
  const found = findObject(doc, input.objectId, input.slideId);
  if (!['image', 'vector', 'shape'].includes(String(found.object.type)))
    throw new InvalidOperationError(
      'Only an image, vector, or shape can be marked decorative. Try: select an image, vector, or shape.',
    );
  const next: JsonObject = isObject(found.object.accessibility) ? deepCopy(found.object.accessibility) : {};
  next.hidden = input.decorative;
  if (input.decorative) delete next.altText;
  return plan(
    input.decorative ? `Mark image decorative (${input.objectId})` : `Describe image (${input.objectId})`,
    accessibilityOp(found, next),
    [input.objectId],
  );
}

export function setHeadingLevel(
  doc: JsonObject,
  input: { objectId: string; slideId?: string; headingLevel: unknown },
): EditPlan {
  const found = findObject(doc, input.objectId, input.slideId);
  const o = found.object;
  if (!(o.type === 'text' || o.type === 'shape' || o.text !== undefined)) {
    throw new InvalidOperationError(
      `Only a text or shape object can have a heading level ("${o.id}" is "${String(o.type)}"). Try: select a text object.`,
    );
  }
  const level = input.headingLevel;
  if (level !== null && !(typeof level === 'number' && Number.isInteger(level) && level >= 1 && level <= 6)) {
    throw new InvalidOperationError(
      'Heading level must be an integer from 1 to 6, or null to clear. Try: pass headingLevel: 1..6 or null.',
    );
  }
  const next: JsonObject = isObject(o.accessibility) ? deepCopy(o.accessibility) : {};
  if (level === null) {
    delete next.role;
    delete next.headingLevel;
  } else {
    next.role = 'heading';
    next.headingLevel = level as number;
  }
  return plan(
    level === null ? `Clear heading level (${input.objectId})` : `Set heading level H${level} (${input.objectId})`,
    accessibilityOp(found, next),
    [input.objectId],
  );
}

export function setFocusOrder(
  doc: JsonObject,
  input: { slideId: string; layerId?: string; objectIds: unknown },
): EditPlan {
  const slide = slidesOf(doc).find((s) => s.id === input.slideId);
  if (!slide)
    throw new UnknownEntityError(
      { type: 'slide', id: input.slideId },
      `Slide "${input.slideId}" not found. Try: call get_outline to list slide IDs.`,
    );
  let objects = listOf(slide.objects).filter(isObject);
  let where = String(slide.id);
  let layer: JsonObject | undefined;
  if (input.layerId !== undefined) {
    layer = findView(listOf(slide.layers), layerOf, (l) => l.id === input.layerId)?.value;
    if (!layer)
      throw new UnknownEntityError(
        { type: 'layer', id: input.layerId, slideId: input.slideId },
        `Layer "${input.layerId}" not found on slide "${input.slideId}". Try: call get_slide to list layers.`,
      );
    objects = listOf(layer.objects).filter(isObject);
    where = `${slide.id}/${layer.id}`;
  }
  const ids = input.objectIds === null ? [] : input.objectIds;
  if (!Array.isArray(ids))
    throw new InvalidOperationError('Focus order objectIds must be non-empty strings. Try: pass a list of object ids.');
  ids.forEach((id, k) => {
    if (typeof id !== 'string' || id.trim() === '')
      throw new InvalidOperationError(
        'Focus order objectIds must be non-empty strings. Try: pass a list of object ids.',
      );
    if (ids.indexOf(id) !== k)
      throw new InvalidOperationError(`Duplicate objectId "${id}" in focus order list. Try: list each object once.`);
    if (!objects.some((o) => o.id === id))
      throw new InvalidOperationError(
        `Object "${id}" is not on ${layer ? `layer "${layer.id}" of ` : ''}slide "${slide.id}". Try: choose objects of this slide.`,
      );
  });
  const ops: DocumentOperation[] = [];
  const changed: string[] = [];
  for (const o of objects) {
    const k = (ids as string[]).indexOf(String(o.id));
    const next: JsonObject = isObject(o.accessibility) ? deepCopy(o.accessibility) : {};
    if (k >= 0) next.tabOrder = k + 1;
    else delete next.tabOrder;
    const after = Object.keys(next).length === 0 ? undefined : next;
    if (!differs(o.accessibility, after)) continue;
    const target: TargetRef = {
      type: 'object',
      id: String(o.id),
      slideId: String(slide.id),
      ...(layer ? { layerId: String(layer.id) } : {}),
    };
    ops.push(setOp(target, ['accessibility'], o.accessibility, after));
    changed.push(String(o.id));
  }
  return plan(`${ids.length === 0 ? 'Reset' : 'Set'} focus order (${where})`, ops, changed);
}

/** Script names of every object on a slide, at any depth. */
function slideScriptNames(slide: JsonObject, except: string): Set<string> {
  const names = new Set<string>();
  const visit = (v: unknown) => {
    if (Array.isArray(v)) v.forEach(visit);
    else if (isObject(v)) {
      if (typeof v.scriptName === 'string' && v.id !== except) names.add(v.scriptName);
      Object.values(v).forEach(visit);
    }
  };
  visit(slide.objects);
  visit(slide.layers);
  return names;
}

export function setObjectScriptName(
  doc: JsonObject,
  input: { objectId: string; slideId?: string; layerId?: string; scriptName: unknown },
): EditPlan {
  const found = findObject(doc, input.objectId, input.slideId, input.layerId);
  const o = found.object;
  const raw = input.scriptName;
  if (raw !== null && typeof raw !== 'string')
    throw reject(
      '/scriptName',
      'Script name must be a string or null.',
      'pass a name such as HeroImage, or null to clear.',
    );
  const name = raw === null || raw === '' ? undefined : (raw as string);
  if (name !== undefined) {
    const taken = slideScriptNames(found.slide, String(o.id));
    // Script names follow the variable name rule, suggestion included.
    const suggestion = `use "${suggestVariableName(name, taken)}" instead.`;
    if (name.length > 128) throw reject('/scriptName', 'Script name is longer than 128 characters.', suggestion);
    if (!SCRIPT_NAME.test(name)) {
      throw reject(
        '/scriptName',
        `Script name "${name}" is not allowed. Script names use letters, digits and underscores and start with a letter (for example HeroImage or Next_2); no spaces; unique on the slide.`,
        suggestion,
      );
    }
    if (taken.has(name))
      throw reject('/scriptName', `Another object on this slide already has the script name "${name}".`, suggestion);
  }
  const ops = differs(o.scriptName, name) ? [setOp(found.target, ['scriptName'], o.scriptName, name)] : [];
  return plan(name ? `Set script name of ${nameOf(o)} to ${name}` : `Clear script name of ${nameOf(o)}`, ops, [
    String(o.id),
  ]);
}

// ---- missing alt text ----

export interface MissingAltText {
  slideId: string;
  slideNumber: number;
  slideTitle: string;
  layerId?: string;
  layerName?: string;
  objectId: string;
  objectName: string;
  objectType: string;
}

function hasText(value: unknown): boolean {
  return typeof value === 'string' && value.trim() !== '';
}

/** Pictures and text-less shapes that a screen reader would announce with nothing, in slide order. */
export function missingAltText(doc: JsonObject): MissingAltText[] {
  const assetAlt = new Map<string, unknown>();
  for (const asset of Array.isArray(doc.assets) ? doc.assets : []) {
    if (isObject(asset) && typeof asset.id === 'string') assetAlt.set(asset.id, asset.altText);
  }
  const found: MissingAltText[] = [];
  slidesOf(doc).forEach((slide, si) => {
    const slideTitle = hasText(slide.title) ? String(slide.title) : `Slide ${si + 1}`;
    const visit = (objects: unknown, layer?: JsonObject) => {
      if (!Array.isArray(objects)) return;
      for (const object of objects) {
        if (!isObject(object)) continue;
        const access = isObject(object.accessibility) ? object.accessibility : {};
        const skipped = access.hidden === true || access.role === 'none';
        if (!skipped && !hasText(access.altText)) {
          const picture = object.type === 'image' || object.type === 'vector';
          const assetId =
            typeof object.assetId === 'string'
              ? object.assetId
              : isObject(object.image) && typeof object.image.assetId === 'string'
                ? object.image.assetId
                : undefined;
          const missing = picture
            ? !(assetId !== undefined && hasText(assetAlt.get(assetId)))
            : object.type === 'shape' && !(isObject(object.text) && hasText(object.text.plain));
          if (missing) {
            const entry: MissingAltText = {
              slideId: String(slide.id),
              slideNumber: si + 1,
              slideTitle,
              objectId: String(object.id),
              objectName: hasText(object.name) ? String(object.name).trim() : String(object.id),
              objectType: String(object.type),
            };
            if (layer) {
              entry.layerId = String(layer.id);
              entry.layerName = hasText(layer.name) ? String(layer.name) : String(layer.id);
            }
            found.push(entry);
          }
        }
        visit(object.children, layer);
      }
    };
    visit(slide.objects);
    for (const layer of Array.isArray(slide.layers) ? slide.layers : [])
      if (isObject(layer)) visit(layer.objects, layer);
  });
  return found;
}

// ---- editing in a state ----

const SHAPE_LOOK = ['fill', 'stroke', 'shadow', 'glow'] as const;

/** The object as it shows in a state: overlaid with Normal's appearance, then the state's own. */
export function effectiveLook(object: JsonObject, stateName: string): JsonObject {
  const look = deepCopy(object);
  const states = recordsOf(object);
  const normal = states.find((s) => s.builtIn === 'normal') ?? states.find((s) => s.name === 'Normal');
  const state = states.find((s) => s.name === stateName);
  for (const layer of [normal, state]) {
    if (!layer) continue;
    if (layer.text !== undefined) look.text = deepCopy(layer.text);
    if (layer.opacity !== undefined) look.opacity = layer.opacity;
    if (isObject(layer.image)) look.image = { ...(isObject(look.image) ? look.image : {}), ...deepCopy(layer.image) };
    for (const key of SHAPE_LOOK) {
      const part = layer[key];
      if (part === undefined) continue;
      look.shape = { ...(isObject(look.shape) ? look.shape : {}), [key]: deepCopy(part) };
    }
  }
  return look;
}

function isVariableOp(op: DocumentOperation): boolean {
  return op.target?.type === 'variable' || (op.target?.type === 'document' && op.prop[0] === 'variables');
}

/** Every top-level and shape field that differs between two looks, as dotted names. */
function lookDifferences(before: JsonObject, after: JsonObject): string[] {
  const names: string[] = [];
  for (const key of new Set([...Object.keys(before), ...Object.keys(after)])) {
    if (key === 'states') continue;
    const a = before[key];
    const b = after[key];
    if (!differs(a, b)) continue;
    if ((key === 'shape' || key === 'image') && (isObject(a) || isObject(b))) {
      const ao = isObject(a) ? a : {};
      const bo = isObject(b) ? b : {};
      for (const sub of new Set([...Object.keys(ao), ...Object.keys(bo)]))
        if (differs(ao[sub], bo[sub])) names.push(`${key}.${sub}`);
    } else {
      names.push(key);
    }
  }
  return names;
}

/**
 * Turns a plan built against the state's look into state appearance edits: the same builders serve
 * the Normal appearance and any other state.
 */
export function editInState(
  doc: JsonObject,
  input: { objectId: string; slideId?: string; layerId?: string; stateName: string },
  build: (look: JsonObject) => EditPlan,
): EditPlan {
  const found = stateObject(doc, input.objectId, input.slideId, input.layerId);
  const { state, at } = namedState(found.object, input.stateName);
  const scratch = deepCopy(doc);
  const look = effectiveLook(found.object, input.stateName);
  setAt(scratch, found.path, look);
  const edit = build(scratch);
  const label = `${edit.label} (state "${state.name}")`;
  const passThrough: DocumentOperation[] = [];
  const own: DocumentOperation[] = [];
  for (const op of edit.ops) {
    if (isVariableOp(op)) passThrough.push(op);
    else if (
      op.target?.type === 'object' &&
      op.target.id === found.object.id &&
      (op.target.slideId === undefined || op.target.slideId === found.target.slideId)
    )
      own.push(op);
    else
      fail(
        `"${edit.label}" changes more than the "${state.name}" state`,
        'choose Normal to make changes that apply to every state',
      );
  }
  const changedDoc = deepCopy(scratch);
  for (const op of own) applyOperation(changedDoc, deepCopy(op));
  const after = getAt(changedDoc, found.path);
  // An edit that takes the object itself away is more than a state can hold.
  if (!isObject(after))
    return fail(
      `"${edit.label}" changes more than the "${state.name}" state`,
      'choose Normal to make changes that apply to every state',
    );
  const fields: Record<string, JsonValue> = {};
  const shared: string[] = [];
  for (const name of lookDifferences(look, after)) {
    if (name === 'text') fields.text = after.text ?? null;
    else if (name === 'opacity') fields.opacity = after.opacity ?? null;
    else if (name === 'image.assetId')
      fields.image =
        isObject(after.image) && typeof after.image.assetId === 'string' ? { assetId: after.image.assetId } : null;
    else if (name.startsWith('shape.') && (SHAPE_LOOK as readonly string[]).includes(name.slice(6))) {
      const key = name.slice(6);
      fields[key] = isObject(after.shape) && after.shape[key] !== undefined ? after.shape[key] : null;
    } else shared.push(name);
  }
  if (shared.length > 0) {
    fail(
      `${shared.join(', ')} ${shared.length === 1 ? 'is' : 'are'} shared by every state and cannot be set for "${state.name}" alone`,
      'choose Normal in the banner to change it for the object',
    );
  }
  const ops: DocumentOperation[] = [...passThrough];
  for (const field of APPEARANCE_FIELDS) {
    if (!(field in fields)) continue;
    const next = fields[field] === null ? undefined : fields[field];
    if (differs(state[field], next)) ops.push(setOp(found.target, ['states', at, field], state[field], next));
  }
  return plan(
    label,
    ops,
    [String(found.object.id), ...edit.changed.filter((id) => id !== found.object.id)],
    edit.warnings,
  );
}

function getAt(root: unknown, path: readonly (string | number)[]): unknown {
  let current: unknown = root;
  for (const key of path) {
    if (Array.isArray(current) && typeof key === 'number') current = current[key];
    else current = isObject(current) ? current[String(key)] : undefined;
  }
  return current;
}

function setAt(root: unknown, path: readonly (string | number)[], value: unknown): void {
  const parent = getAt(root, path.slice(0, -1));
  const key = path[path.length - 1]!;
  if (Array.isArray(parent) && typeof key === 'number') parent[key] = value;
  else if (isObject(parent)) setKey(parent, String(key), value);
}
