// Learner input objects (sliders, dials, input fields, hotspots, markers, scrolling panels) and their settings.
import { BatchRejectedError, InvalidOperationError, reject } from '../errors';
import { isObject, type JsonObject, type JsonValue } from '../json';
import type { DocumentOperation } from '../types';
import {
  checkTextField,
  commitPlan,
  findObject,
  optionalName,
  plan,
  round2,
  type AppliedEdit,
  type EditPlan,
  type EditSession,
} from './frame';
import { container, courseText, insertBlock, insertOp, resolveBounds, type Container } from './creation';
import type { Box } from './placement';
import { MAX_VARIABLE_NAME, variableNameProblem } from './variables';

export function setObjectScrollOverflow(
  doc: JsonObject,
  input: { objectId: string; slideId?: string; layerId?: string; scrollOverflow: unknown },
): EditPlan {
  const value = input?.scrollOverflow;
  if (value !== null && typeof value !== 'boolean')
    throw new InvalidOperationError(
      'scrollOverflow must be true, false or null. Try: pass true to scroll, false to clip, or null to clear.',
    );
  const found = findObject(doc, input.objectId, input.slideId, input.layerId);
  const object = found.object;
  const id = String(object.id);
  if (object.type !== 'group')
    throw new InvalidOperationError(
      `Object "${id}" is a ${String(object.type)}, not a group. Try: select a group or scrolling panel object.`,
    );
  const label =
    value === true
      ? `Enable scrolling panel (${id})`
      : value === false
        ? `Disable scrolling panel (${id})`
        : `Clear scrolling panel overflow (${id})`;
  const current = object.scrollOverflow;
  if ((value === null && current === undefined) || current === value) return plan(label, [], []);
  const op: DocumentOperation = { kind: 'set', target: found.target, prop: ['scrollOverflow'] };
  if (current !== undefined) op.before = current;
  if (value !== null) op.after = value;
  return plan(label, [op], [id]);
}

// ---- learner input objects ----

const DOC_REF = { type: 'document' } as const;
const SIZES: Record<string, { width: number; height: number }> = {
  addSlider: { width: 320, height: 48 },
  addDial: { width: 160, height: 160 },
  addInputField: { width: 320, height: 48 },
  addHotspot: { width: 200, height: 140 },
  addMarker: { width: 48, height: 48 },
  addScrollingPanel: { width: 420, height: 240 },
};

export interface InputObjectBase {
  slideId: unknown;
  layerId?: unknown;
  label: unknown;
  name?: unknown;
  placement?: unknown;
  bounds?: unknown;
}

export interface BoundControlInput extends InputObjectBase {
  variableId?: unknown;
  variableName?: unknown;
  initialValue?: unknown;
}

export interface SliderInput extends BoundControlInput {
  min?: unknown;
  max?: unknown;
  step?: unknown;
  orientation?: unknown;
}

export interface DialInput extends BoundControlInput {
  min?: unknown;
  max?: unknown;
  step?: unknown;
  startAngleDeg?: unknown;
  endAngleDeg?: unknown;
}

export interface TextEntryInput extends BoundControlInput {
  placeholderText?: unknown;
  maxLength?: unknown;
  multiline?: unknown;
  numeric?: unknown;
  afterBlockId?: unknown;
}

const withUser = (session: EditSession): EditSession => ({ ...session, author: session.author || 'user' });

function checkLabel(value: unknown): string {
  if (typeof value !== 'string' || value.trim() === '')
    throw reject('/label', 'label is required.', 'pass a short label that names the control.');
  return checkTextField(value, 'label');
}

function checkName(value: unknown): string | undefined {
  if (value === undefined || value === null) return undefined;
  if (typeof value !== 'string') throw reject('/name', 'name must be text.', 'pass a short name or omit it.');
  const name = optionalName(value);
  if (name !== undefined && name.length > 200)
    throw reject(
      '/name',
      `name length (${name.length} characters) exceeds the maximum allowed 200 characters.`,
      'shorten name to at most 200 characters.',
    );
  return name;
}

/** A canvas container for an input object; block slides refuse. */
function canvasContainer(doc: JsonObject, input: InputObjectBase, builder: string): Container {
  const c = container(doc, input?.slideId, input.layerId);
  if (c.slide.layout === 'blocks')
    throw reject(
      '/slideId',
      `Slide "${c.slide.id}" uses a block layout and does not support canvas interactive objects (${builder}).`,
      'add this control on a fixed or responsive canvas slide.',
    );
  return c;
}

function place(
  builder: string,
  c: Container,
  input: InputObjectBase,
): { bounds: Box; stack: 'top' | 'bottom'; warnings: string[] } {
  const size = SIZES[builder]!;
  const placed = resolveBounds(builder, c, input, { kind: 'fixed', ...size }, false);
  return { bounds: placed.bounds, stack: placed.stack, warnings: [...placed.warnings] };
}

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

function optionalNumber(value: unknown, path: string, what: string): number | undefined {
  if (value === undefined || value === null) return undefined;
  if (!finite(value))
    throw reject(
      path,
      `${what} must be a finite number (received ${JSON.stringify(value) ?? String(value)}).`,
      `pass a number for ${what} or omit it.`,
    );
  return value;
}

/** The variable a control stores into: an existing user variable of the type, or a new one. */
function bindVariable(
  session: EditSession,
  input: BoundControlInput,
  needed: 'number' | 'text',
  name: string | undefined,
  label: string,
  fallback: JsonValue,
  issued: string[],
): { variableId: string; ops: DocumentOperation[] } {
  const doc = session.doc;
  const variables = Array.isArray(doc.variables) ? doc.variables.filter(isObject) : [];
  if (input.variableId !== undefined && input.variableId !== null) {
    return {
      variableId: checkBoundVariable(doc, input.variableId, needed, (path, message, hint) =>
        reject(path, message, hint),
      ),
      ops: [],
    };
  }
  const taken = variables.map((v) => String(v.name));
  let varName: string;
  if (input.variableName !== undefined && input.variableName !== null) {
    if (typeof input.variableName !== 'string' || input.variableName.trim() === '')
      throw reject(
        '/variableName',
        'variableName must be non-empty text.',
        'pass a variable name such as Score, or omit it.',
      );
    varName = input.variableName.trim();
    if (taken.includes(varName))
      throw reject(
        '/variableName',
        `Variable named "${varName}" already exists.`,
        'choose another name, or pass that variable as variableId.',
      );
    const bad = variableNameProblem(varName, taken, '/variableName');
    if (bad) throw new BatchRejectedError([bad]);
  } else {
    varName = derivedVariableName(name ?? label, taken);
  }
  let initial: JsonValue = fallback;
  if (input.initialValue !== undefined) {
    if (needed === 'number' && !finite(input.initialValue))
      throw reject(
        '/initialValue',
        'initialValue must be a finite number for this control.',
        'pass a number or omit initialValue.',
      );
    // A number typed into a text field is kept as its text.
    const value = needed === 'text' && finite(input.initialValue) ? String(input.initialValue) : input.initialValue;
    if (needed === 'text' && typeof value !== 'string')
      throw reject(
        '/initialValue',
        'initialValue for a text input field must be a string.',
        'pass a text value or omit initialValue.',
      );
    initial = value as JsonValue;
  }
  const id = session.log.nextAuthoredId(doc, 'variable', issued);
  issued.push(id);
  const variable: JsonObject = { id, name: varName, type: needed, kind: 'user', defaultValue: initial };
  const op: DocumentOperation = Array.isArray(doc.variables)
    ? { kind: 'insert', target: DOC_REF, prop: ['variables'], index: doc.variables.length, value: variable }
    : { kind: 'set', target: DOC_REF, prop: ['variables'], after: [variable] };
  return { variableId: id, ops: [op] };
}

/** Letters, digits and underscores of the control's name; "Value" in front when it would not start with a letter; numbered when taken. */
export function derivedVariableName(source: string, taken: Iterable<string>): string {
  const used = new Set(taken);
  let base = source.replace(/[^A-Za-z0-9_]/g, '');
  if (!/^[A-Za-z]/.test(base)) base = 'Value' + base;
  base = base.slice(0, MAX_VARIABLE_NAME - 4);
  if (!used.has(base)) return base;
  for (let n = 2; ; n++) if (!used.has(`${base}${n}`)) return `${base}${n}`;
}

function checkBoundVariable(
  doc: JsonObject,
  id: unknown,
  needed: string,
  fail: (path: string, message: string, hint: string) => Error,
): string {
  const variables = Array.isArray(doc.variables) ? doc.variables.filter(isObject) : [];
  const hint = 'choose an existing variableId from the course variables, or omit it to create one.';
  if (typeof id !== 'string' || id.trim() === '') throw fail('/variableId', 'variableId must be a variable id.', hint);
  const v = variables.find((x) => x.id === id);
  if (!v) throw fail('/variableId', `Variable "${id}" does not exist.`, hint);
  const kind = typeof v.kind === 'string' ? v.kind : 'user';
  if (kind !== 'user')
    throw fail(
      '/variableId',
      `Variable "${id}" (${String(v.name)}) is a ${kind} variable and is read-only.`,
      'choose a user variable.',
    );
  if (v.type !== needed)
    throw fail(
      '/variableId',
      `Variable "${id}" (${String(v.name)}) has type "${String(v.type)}", but this control requires a "${needed}" variable.`,
      `choose a ${needed} variable.`,
    );
  return id;
}

function rangeConfig(input: { min?: unknown; max?: unknown; step?: unknown }, config: JsonObject): void {
  const min = optionalNumber(input.min, '/min', 'min');
  const max = optionalNumber(input.max, '/max', 'max');
  if (min !== undefined && max !== undefined && min > max)
    throw reject('/min', `min (${min}) cannot be greater than max (${max}).`, 'pass a min that is at most max.');
  const step = optionalNumber(input.step, '/step', 'step');
  if (step !== undefined && !(step > 0))
    throw reject('/step', `step must be greater than 0 (received ${step}).`, 'pass a positive step.');
  if (min !== undefined) config.min = min;
  if (max !== undefined) config.max = max;
  if (step !== undefined) config.step = step;
}

function finish(
  session: EditSession,
  c: Container,
  object: JsonObject,
  stack: 'top' | 'bottom',
  ops: DocumentOperation[],
  label: string,
  warnings: string[],
  extraChanged: string[] = [],
): AppliedEdit & { objectId: string } {
  ops.push(insertOp(c, object, stack));
  const id = String(object.id);
  const changed = [id, c.label, ...extraChanged];
  return { ...commitPlan(withUser(session), { label, ops, changed, warnings }), objectId: id };
}

function rangeControl(
  session: EditSession,
  input: SliderInput & DialInput,
  type: 'slider' | 'dial',
): AppliedEdit & { objectId: string; variableId: string } {
  const builder = type === 'slider' ? 'addSlider' : 'addDial';
  const doc = session.doc;
  const c = canvasContainer(doc, input, builder);
  const label = checkLabel(input.label);
  const name = checkName(input.name);
  const config: JsonObject = {};
  rangeConfig(input, config);
  if (type === 'slider' && input.orientation !== undefined && input.orientation !== null) {
    if (input.orientation !== 'horizontal' && input.orientation !== 'vertical')
      throw reject(
        '/orientation',
        `Unknown slider orientation "${String(input.orientation)}".`,
        'use "horizontal" or "vertical".',
      );
    config.orientation = input.orientation;
  }
  if (type === 'dial') {
    const start = optionalNumber(input.startAngleDeg, '/startAngleDeg', 'startAngleDeg');
    const end = optionalNumber(input.endAngleDeg, '/endAngleDeg', 'endAngleDeg');
    if (start !== undefined) config.startAngleDeg = start;
    if (end !== undefined) config.endAngleDeg = end;
  }
  const placed = place(builder, c, input);
  const issued: string[] = [];
  const bound = bindVariable(session, input, 'number', name, label, (config.min as number | undefined) ?? 0, issued);
  const id = session.log.nextAuthoredId(doc, 'object', issued);
  const object: JsonObject = {
    id,
    type,
    name: name ?? label,
    bounds: placed.bounds,
    accessibility: { altText: label },
    input: { variableId: bound.variableId, ...config },
  };
  return {
    ...finish(
      session,
      c,
      object,
      placed.stack,
      bound.ops,
      `Add ${type} on ${c.label}`,
      placed.warnings,
      bound.ops.length > 0 ? [bound.variableId] : [],
    ),
    variableId: bound.variableId,
  };
}

export function addSlider(
  session: EditSession,
  input: SliderInput,
): AppliedEdit & { objectId: string; variableId: string } {
  return rangeControl(session, input, 'slider');
}

export function addDial(
  session: EditSession,
  input: DialInput,
): AppliedEdit & { objectId: string; variableId: string } {
  return rangeControl(session, input, 'dial');
}

function textEntryConfig(
  input: { placeholderText?: unknown; maxLength?: unknown; multiline?: unknown; numeric?: unknown },
  config: JsonObject,
): void {
  if (input.placeholderText !== undefined && input.placeholderText !== null)
    config.placeholderText = checkTextField(input.placeholderText, 'placeholderText');
  if (input.maxLength !== undefined && input.maxLength !== null) {
    if (!Number.isInteger(input.maxLength) || (input.maxLength as number) < 1)
      throw reject(
        '/maxLength',
        `maxLength must be a positive whole number (received ${JSON.stringify(input.maxLength)}).`,
        'pass a whole number of characters of at least 1, or omit it.',
      );
    config.maxLength = input.maxLength as number;
  }
  for (const key of ['multiline', 'numeric'] as const) {
    const v = input[key];
    if (v === undefined || v === null) continue;
    if (typeof v !== 'boolean')
      throw reject(`/${key}`, `${key} must be true or false.`, `pass true or false for ${key}, or omit it.`);
    config[key] = v;
  }
}

export function addTextEntry(
  session: EditSession,
  input: TextEntryInput,
): AppliedEdit & { objectId: string; variableId: string } {
  const doc = session.doc;
  const c = container(doc, input?.slideId, input.layerId);
  const label = checkLabel(input.label);
  const name = checkName(input.name);
  const config: JsonObject = {};
  textEntryConfig(input, config);
  const needed = config.numeric === true ? 'number' : 'text';
  const blockSlide = c.slide.layout === 'blocks';
  let bounds: Box;
  let stack: 'top' | 'bottom' = 'top';
  const warnings: string[] = [];
  if (blockSlide) {
    if (input.bounds !== undefined)
      throw reject(
        '/bounds',
        `Slide "${c.slide.id}" uses a block layout; an input field there has no position or size.`,
        'omit bounds on a block-layout slide.',
      );
    bounds = { x: 0, y: 0, ...SIZES.addInputField! };
  } else {
    const placed = place('addInputField', c, input);
    bounds = placed.bounds;
    stack = placed.stack;
    warnings.push(...placed.warnings);
  }
  const issued: string[] = [];
  const bound = bindVariable(session, input, needed, name, label, needed === 'number' ? 0 : '', issued);
  const id = session.log.nextAuthoredId(doc, 'object', issued);
  issued.push(id);
  const object: JsonObject = {
    id,
    type: 'textEntry',
    name: name ?? label,
    bounds,
    accessibility: { altText: label },
    input: { variableId: bound.variableId, ...config },
  };
  if (!blockSlide)
    return {
      ...finish(
        session,
        c,
        object,
        stack,
        bound.ops,
        `Add input field on ${c.label}`,
        warnings,
        bound.ops.length > 0 ? [bound.variableId] : [],
      ),
      variableId: bound.variableId,
    };
  const blockId = session.log.nextAuthoredId(doc, 'block', issued);
  const ops = [...bound.ops, insertBlock(c, { id: blockId, type: 'objects', objects: [object] }, input.afterBlockId)];
  const changed = [blockId, id, String(c.slide.id), ...(bound.ops.length > 0 ? [bound.variableId] : [])];
  return {
    ...commitPlan(withUser(session), { label: `Add input field block on ${c.label}`, ops, changed, warnings }),
    objectId: id,
    variableId: bound.variableId,
  };
}

export function addHotspot(
  session: EditSession,
  input: InputObjectBase & { shapeKind?: unknown },
): AppliedEdit & { objectId: string } {
  const doc = session.doc;
  const c = canvasContainer(doc, input, 'addHotspot');
  const label = checkLabel(input.label);
  const name = checkName(input.name);
  const kind = input.shapeKind ?? 'rectangle';
  if (!['rectangle', 'roundedRectangle', 'ellipse'].includes(kind as string))
    throw reject(
      '/shapeKind',
      `Unsupported hotspot shape "${String(kind)}".`,
      'use "rectangle", "roundedRectangle" or "ellipse".',
    );
  const placed = place('addHotspot', c, input);
  const id = session.log.nextAuthoredId(doc, 'object');
  const object: JsonObject = {
    id,
    type: 'shape',
    name: name ?? label,
    bounds: placed.bounds,
    shape: { kind: kind as string, fill: { type: 'none' } },
    accessibility: { altText: label, role: 'button' },
  };
  return finish(session, c, object, placed.stack, [], `Add hotspot on ${c.label}`, placed.warnings);
}

function checkRevealOn(value: unknown): 'click' | 'hover' {
  if (value === undefined || value === null) return 'click';
  if (value !== 'click' && value !== 'hover')
    throw reject('/revealOn', `Unknown revealOn "${String(value)}".`, 'use "click" or "hover".');
  return value;
}

export function addMarker(
  session: EditSession,
  input: InputObjectBase & { calloutText: unknown; revealOn?: unknown },
): AppliedEdit & { objectId: string } {
  const doc = session.doc;
  const c = canvasContainer(doc, input, 'addMarker');
  const label = checkLabel(input.label);
  const name = checkName(input.name) ?? label;
  if (typeof input.calloutText !== 'string' || input.calloutText.trim() === '')
    throw reject('/calloutText', 'calloutText is required.', 'pass the text the marker reveals.');
  const callout = checkTextField(input.calloutText, 'calloutText');
  const revealOn = checkRevealOn(input.revealOn);
  const placed = place('addMarker', c, input);
  const issued: string[] = [];
  const next = (kind: string) => {
    const id = session.log.nextAuthoredId(doc, kind, issued);
    issued.push(id);
    return id;
  };
  const id = next('object');
  const spotId = next('spot');
  const panelId = next('panel');
  const textId = next('object');
  const text: JsonObject = {
    id: textId,
    type: 'text',
    name: `${name} callout`,
    bounds: { ...placed.bounds },
    text: courseText(doc, callout, undefined, undefined, undefined, placed.warnings),
  };
  const object: JsonObject = {
    id,
    type: 'widget',
    name,
    bounds: placed.bounds,
    accessibility: { altText: label },
    widget: {
      family: 'hotspots',
      spots: [{ id: spotId, xPercent: 50, yPercent: 50, revealOn, content: { id: panelId, objects: [text] } }],
    },
  };
  return finish(session, c, object, placed.stack, [], `Add marker on ${c.label}`, placed.warnings);
}

/** Content height of a scrolling panel: the given height, else room for the text's lines. */
export function scrollContentHeight(text: string, panelHeight: number): number {
  const lines = Math.max(text === '' ? 0 : text.split('\n').length, Math.ceil(text.length / 45));
  return Math.max(panelHeight, Math.min(2400, lines * 28 + 24));
}

export function addScrollingPanel(
  session: EditSession,
  input: InputObjectBase & { text?: unknown; contentHeightPx?: unknown },
): AppliedEdit & { objectId: string } {
  const doc = session.doc;
  const c = canvasContainer(doc, input, 'addScrollingPanel');
  const label = checkLabel(input.label);
  const name = checkName(input.name) ?? label;
  const text = input.text === undefined || input.text === null ? '' : checkTextField(input.text, 'text');
  if (
    input.contentHeightPx !== undefined &&
    input.contentHeightPx !== null &&
    !(finite(input.contentHeightPx) && input.contentHeightPx > 0)
  ) {
    throw reject(
      '/contentHeightPx',
      `contentHeightPx must be a positive number (received ${JSON.stringify(input.contentHeightPx)}).`,
      'pass a height in pixels above 0, or omit it.',
    );
  }
  const placed = place('addScrollingPanel', c, input);
  const b = placed.bounds;
  const height = round2(finite(input.contentHeightPx) ? input.contentHeightPx : scrollContentHeight(text, b.height));
  const issued: string[] = [];
  const id = session.log.nextAuthoredId(doc, 'object');
  issued.push(id);
  const contentId = session.log.nextAuthoredId(doc, 'object', issued);
  const content: JsonObject = {
    id: contentId,
    type: 'text',
    name: `${name} content`,
    bounds: { x: b.x, y: b.y, width: b.width, height },
    text: courseText(doc, text, undefined, undefined, undefined, placed.warnings),
  };
  const object: JsonObject = {
    id,
    type: 'group',
    name,
    bounds: b,
    accessibility: { altText: label },
    scrollOverflow: true,
    children: [content],
  };
  return finish(session, c, object, placed.stack, [], `Add scrolling panel on ${c.label}`, placed.warnings);
}

// ---- settings of an existing input object ----

export interface InputSettingsInput {
  objectId: string;
  slideId?: string;
  layerId?: string;
  variableId?: unknown;
  min?: unknown;
  max?: unknown;
  step?: unknown;
  orientation?: unknown;
  startAngleDeg?: unknown;
  endAngleDeg?: unknown;
  placeholderText?: unknown;
  multiline?: unknown;
  numeric?: unknown;
  maxLength?: unknown;
  calloutText?: unknown;
  revealOn?: unknown;
  scrollOverflow?: unknown;
  text?: unknown;
}

const bad = (message: string, hint: string) => new InvalidOperationError(`${message} Try: ${hint}`);
const SETTINGS_BY_TYPE: Record<string, string[]> = {
  slider: ['variableId', 'min', 'max', 'step', 'orientation'],
  dial: ['variableId', 'min', 'max', 'step', 'startAngleDeg', 'endAngleDeg'],
  textEntry: ['variableId', 'placeholderText', 'multiline', 'numeric', 'maxLength'],
  widget: ['calloutText', 'revealOn'],
  group: ['scrollOverflow', 'text'],
};
const ALL_SETTINGS = [...new Set(Object.values(SETTINGS_BY_TYPE).flat())];

/** Edits the settings of a slider, dial, input field, marker or scrolling panel; null clears an optional setting. */
export function editInputSettings(doc: JsonObject, input: InputSettingsInput): EditPlan {
  if (typeof input?.objectId !== 'string' || input.objectId.trim() === '')
    throw bad('objectId is required.', 'pass a non-empty objectId.');
  const found = findObject(doc, input.objectId, input.slideId, input.layerId);
  const object = found.object;
  const id = String(object.id);
  const type = String(object.type);
  const isMarker =
    type === 'widget' &&
    isObject(object.widget) &&
    object.widget.family === 'hotspots' &&
    Array.isArray(object.widget.spots) &&
    object.widget.spots.length === 1;
  const allowed = type === 'widget' && !isMarker ? undefined : SETTINGS_BY_TYPE[type];
  if (!allowed)
    throw bad(
      `Object "${id}" (${type}) does not support interactive configuration edits.`,
      'select a slider, dial, input field, marker or scrolling panel.',
    );
  const given = ALL_SETTINGS.filter((k) => (input as unknown as Record<string, unknown>)[k] !== undefined);
  for (const key of given)
    if (!allowed.includes(key))
      throw bad(`A ${type} object has no "${key}" setting.`, `change only ${allowed.join(', ')}.`);
  const label = `Edit ${type} settings (${id})`;
  const ops: DocumentOperation[] = [];
  const warnings: string[] = [];
  const setAt = (prop: (string | number)[], current: JsonValue | undefined, next: JsonValue | undefined) => {
    if (current === next || (current === undefined && next === undefined)) return;
    if (isObject(current) && next !== undefined && JSON.stringify(current) === JSON.stringify(next)) return;
    const op: DocumentOperation = { kind: 'set', target: found.target, prop };
    if (current !== undefined) op.before = current;
    if (next !== undefined) op.after = next;
    ops.push(op);
  };
  if (type === 'slider' || type === 'dial' || type === 'textEntry') {
    const config = isObject(object.input) ? object.input : {};
    const next: JsonObject = { ...config };
    const take = (key: string, check: (v: unknown) => JsonValue) => {
      const v = (input as unknown as Record<string, unknown>)[key];
      if (v === undefined) return;
      if (v === null) {
        if (key === 'variableId')
          throw bad(
            'variableId cannot be cleared: an input object always stores its value in a variable.',
            'pass another user variable id.',
          );
        delete next[key];
      } else next[key] = check(v);
    };
    const num = (key: string) => (v: unknown) => {
      if (!finite(v))
        throw bad(
          `${key} must be a finite number (received ${JSON.stringify(v)}).`,
          `pass a number for ${key}, or null to clear it.`,
        );
      return v;
    };
    const flag = (key: string) => (v: unknown) => {
      if (typeof v !== 'boolean')
        throw bad(`${key} must be true or false.`, `pass true or false for ${key}, or null to clear it.`);
      return v;
    };
    take('variableId', (v) => v as string);
    for (const key of ['min', 'max', 'step', 'startAngleDeg', 'endAngleDeg']) take(key, num(key));
    take('orientation', (v) => {
      if (v !== 'horizontal' && v !== 'vertical')
        throw bad(`Unknown slider orientation "${String(v)}".`, 'use "horizontal" or "vertical".');
      return v;
    });
    take('placeholderText', (v) => {
      if (typeof v !== 'string')
        throw bad('placeholderText must be text.', 'pass the placeholder as a string, or null to clear it.');
      if (v.length > 100_000)
        throw bad(
          `placeholderText length (${v.length} characters) exceeds the maximum allowed 100000 characters.`,
          'shorten placeholderText to at most 100000 characters.',
        );
      return v;
    });
    take('multiline', flag('multiline'));
    take('numeric', flag('numeric'));
    take('maxLength', (v) => {
      if (!Number.isInteger(v) || (v as number) < 1)
        throw bad(
          `maxLength must be a positive whole number (received ${JSON.stringify(v)}).`,
          'pass a whole number of at least 1, or null for no limit.',
        );
      return v as number;
    });
    if (finite(next.min) && finite(next.max) && next.min > next.max)
      throw bad(`min (${next.min}) cannot be greater than max (${next.max}).`, 'pass a min that is at most max.');
    if (next.step !== undefined && !((next.step as number) > 0))
      throw bad(`step must be greater than 0 (received ${String(next.step)}).`, 'pass a positive step.');
    const needed = type === 'textEntry' ? (next.numeric === true ? 'number' : undefined) : 'number';
    if (input.variableId !== undefined || (type === 'textEntry' && input.numeric !== undefined)) {
      const v = (Array.isArray(doc.variables) ? doc.variables : []).find(
        (x): x is JsonObject => isObject(x) && x.id === next.variableId,
      );
      const wanted = needed ?? (v && v.type === 'number' ? 'number' : 'text');
      checkBoundVariable(doc, next.variableId, wanted, (_path, message, hint) => bad(message, hint));
    }
    for (const key of new Set([...Object.keys(config), ...Object.keys(next)]))
      setAt(['input', key], config[key], next[key]);
  } else if (type === 'widget') {
    const spots = isObject(object.widget) && Array.isArray(object.widget.spots) ? object.widget.spots : [];
    const spot = spots[0];
    if (!isObject(spot))
      throw bad(
        `Object "${id}" (${type}) does not support interactive configuration edits.`,
        'select a slider, dial, input field, marker or scrolling panel.',
      );
    if (input.revealOn !== undefined) {
      if (input.revealOn !== null && input.revealOn !== 'click' && input.revealOn !== 'hover')
        throw bad(`Unknown revealOn "${String(input.revealOn)}".`, 'use "click" or "hover".');
      setAt(['widget', 'spots', 0, 'revealOn'], spot.revealOn, (input.revealOn ?? undefined) as JsonValue | undefined);
    }
    if (input.calloutText !== undefined) {
      if (typeof input.calloutText !== 'string' || input.calloutText.trim() === '')
        throw bad('calloutText must be non-empty text.', 'pass the text the marker reveals.');
      if (input.calloutText.length > 100_000)
        throw bad(
          `calloutText length (${input.calloutText.length} characters) exceeds the maximum allowed 100000 characters.`,
          'shorten calloutText to at most 100000 characters.',
        );
      const objects = isObject(spot.content) && Array.isArray(spot.content.objects) ? spot.content.objects : [];
      const at = objects.findIndex((o) => isObject(o) && o.type === 'text');
      const callout = objects[at];
      if (!isObject(callout))
        throw bad(`Marker "${id}" has no callout text object to edit.`, 'add a text object to the marker panel first.');
      setAt(
        ['widget', 'spots', 0, 'content', 'objects', at, 'text'],
        callout.text,
        courseText(doc, input.calloutText, undefined, undefined, undefined, warnings),
      );
    }
  } else {
    if (input.scrollOverflow !== undefined) {
      if (input.scrollOverflow !== null && typeof input.scrollOverflow !== 'boolean')
        throw bad(
          'scrollOverflow must be true, false or null.',
          'pass true to scroll, false to clip, or null to clear.',
        );
      setAt(['scrollOverflow'], object.scrollOverflow, (input.scrollOverflow ?? undefined) as JsonValue | undefined);
    }
    if (input.text !== undefined) {
      if (typeof input.text !== 'string') throw bad('text must be text.', 'pass the panel text as a string.');
      if (input.text.length > 100_000)
        throw bad(
          `text length (${input.text.length} characters) exceeds the maximum allowed 100000 characters.`,
          'shorten text to at most 100000 characters.',
        );
      const children = Array.isArray(object.children) ? (object.children as JsonObject[]) : [];
      const at = children.findIndex((o) => isObject(o) && o.type === 'text');
      if (at < 0)
        throw bad(`Group "${id}" has no text content to edit.`, 'select a scrolling panel made with its content text.');
      const child = children[at]!;
      setAt(
        ['children', at, 'text'],
        child.text,
        courseText(doc, input.text, undefined, undefined, undefined, warnings),
      );
      const b = isObject(child.bounds) ? child.bounds : undefined;
      const panelHeight = isObject(object.bounds) && finite(object.bounds.height) ? object.bounds.height : 0;
      if (b && finite(b.height)) {
        const grown = round2(Math.max(b.height, scrollContentHeight(input.text, panelHeight)));
        setAt(['children', at, 'bounds', 'height'], b.height, grown);
      }
    }
  }
  return ops.length === 0 ? plan(label, [], []) : plan(label, ops, [id], warnings);
}
