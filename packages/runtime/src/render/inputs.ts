import { resolveColorValue } from '../colors';
import type { ObjectDoc } from '../doc';
import { resolveWhenAbsent } from '../profiles/profiles';
import { coerceValue, formatValue } from '../values';
import type { RenderOptions } from './options';
import { appendPlainLabel, applyObjectRunStyle } from './text';

let inputCounter = 0;

const HEX = /^#(?:[0-9a-fA-F]{6}|[0-9a-fA-F]{8})$/;

export interface InputRenderOptions extends RenderOptions {
  onValueChanged?: (objectId: string, value: unknown) => void;
  onLostFocus?: (objectId: string) => void;
}

function variableType(object: ObjectDoc, options: RenderOptions): string | undefined {
  const id = object.input?.variableId;
  return (options.doc.variables ?? []).find((v) => v.id === id)?.type;
}

function userVariable(object: ObjectDoc, options: RenderOptions): boolean {
  const id = object.input?.variableId;
  return (options.doc.variables ?? []).some((v) => v.id === id && v.kind === 'user');
}

export function checkedValueOf(object: ObjectDoc, options: RenderOptions): unknown {
  const type = variableType(object, options) ?? 'boolean';
  const raw = options.resolver.resolve(
    `input.checkedValue.${type === 'text' ? 'text' : type}`,
    object.input?.checkedValue,
  ).value;
  return coerceValue(type, raw);
}

export function uncheckedValueOf(object: ObjectDoc, options: RenderOptions): unknown {
  const type = variableType(object, options) ?? 'boolean';
  const raw = options.resolver.resolve(
    `input.uncheckedValue.${type === 'text' ? 'text' : type}`,
    object.input?.uncheckedValue,
  ).value;
  return coerceValue(type, raw);
}

export function radioGroupName(object: ObjectDoc, options: RenderOptions): string {
  const input = object.input ?? {};
  let group: string;
  if (typeof input.groupName === 'string') group = input.groupName;
  else if (
    options.resolver.resolve('radio.groupWhenAbsent').value === 'variable' &&
    typeof input.variableId === 'string'
  )
    group = input.variableId;
  else group = object.id;
  return `${options.groupScope ?? 'dm'}:${group}`;
}

function fieldBox(el: HTMLElement, object: ObjectDoc, options: RenderOptions): void {
  const shape = object.shape ?? {};
  const theme = options.doc.theme;
  if (shape.fill?.type === 'solid') {
    const c = resolveColorValue(shape.fill.color, theme);
    if (c && HEX.test(c)) el.style.backgroundColor = c;
  }
  if (shape.stroke && typeof shape.stroke.widthPx === 'number') {
    el.style.borderWidth = `${shape.stroke.widthPx}px`;
    el.style.borderStyle = 'solid';
    const c = resolveColorValue(shape.stroke.color, theme);
    if (c && HEX.test(c)) el.style.borderColor = c;
  }
  if (typeof shape.cornerRadiusPx === 'number') el.style.borderRadius = `${shape.cornerRadiusPx}px`;
}

export function renderInput(object: ObjectDoc, options: InputRenderOptions): HTMLElement {
  const doc = options.ownerDocument;
  const r = options.resolver;
  const input = object.input ?? {};
  const box = doc.createElement('div');
  box.className = 'dm-input-box';
  Object.assign(box.style, { width: '100%', height: '100%', position: 'relative', boxSizing: 'border-box' });
  const id = `dm-input-${++inputCounter}`;
  const labelText = resolveWhenAbsent(
    r,
    [object.accessibility?.altText, object.name, object.text?.plain, input.placeholderText].map((v) =>
      typeof v === 'string' && v !== '' ? v : undefined,
    ),
    object.id,
  );
  let control: HTMLInputElement | HTMLSelectElement | HTMLTextAreaElement;
  const type = object.type;
  const vtype = variableType(object, options);
  const emitValue = (raw: unknown) => {
    if (!vtype) return;
    const value = coerceValue(vtype, raw);
    if (value === undefined || (typeof value === 'number' && !Number.isFinite(value))) return;
    options.onValueChanged?.(object.id, value);
  };
  if (type === 'textEntry') {
    const multiline = r.resolve('textEntry.multiline', input.multiline).value === true;
    const el = doc.createElement(multiline ? 'textarea' : 'input') as HTMLInputElement | HTMLTextAreaElement;
    if (!multiline) (el as HTMLInputElement).type = 'text';
    if (r.resolve('textEntry.numeric', input.numeric).value === true) el.setAttribute('inputmode', 'decimal');
    if (typeof input.placeholderText === 'string') el.placeholder = input.placeholderText;
    if (typeof input.maxLength === 'number') el.maxLength = input.maxLength;
    Object.assign(el.style, {
      width: '100%',
      height: '100%',
      minHeight: 'var(--dm-target-size, 24px)',
      boxSizing: 'border-box',
    });
    applyObjectRunStyle(el, object, options);
    fieldBox(el, object, options);
    el.addEventListener('input', () => emitValue(el.value));
    control = el;
  } else if (type === 'dropdown') {
    const el = doc.createElement('select');
    (input.options ?? []).forEach((opt: any, i: number) => {
      const o = doc.createElement('option');
      o.value = String(i);
      o.textContent = String(opt?.label ?? '');
      el.append(o);
    });
    Object.assign(el.style, { width: '100%', height: '100%', boxSizing: 'border-box' });
    applyObjectRunStyle(el, object, options);
    fieldBox(el, object, options);
    el.addEventListener('change', () => {
      const opt = input.options?.[Number(el.value)];
      if (opt) emitValue(opt.value);
    });
    control = el;
  } else if (type === 'slider' || type === 'dial') {
    const el = doc.createElement('input');
    el.type = 'range';
    const min = Number(r.resolve('slider.min', input.min).value);
    const max = Number(r.resolve('slider.max', input.max).value);
    el.min = String(min);
    el.max = String(max);
    el.step = String(r.resolve('slider.step', input.step).value);
    if (type === 'slider' && r.resolve('slider.orientation', input.orientation).value === 'vertical') {
      el.style.writingMode = 'vertical-lr';
      el.setAttribute('aria-orientation', 'vertical');
    }
    const out = doc.createElement('output');
    out.setAttribute('aria-live', 'polite');
    el.addEventListener('input', () => emitValue(el.value));
    box.append(el, out);
    if (type === 'dial') {
      const dial = doc.createElement('div');
      dial.className = 'dm-dial';
      Object.assign(dial.style, {
        width: '48px',
        height: '48px',
        borderRadius: '50%',
        border: '2px solid currentColor',
        position: 'relative',
      });
      const needle = doc.createElement('div');
      needle.className = 'dm-dial-needle';
      Object.assign(needle.style, {
        position: 'absolute',
        left: '50%',
        top: '4px',
        width: '2px',
        height: '20px',
        background: 'currentColor',
        transformOrigin: '50% 20px',
      });
      dial.append(needle);
      box.append(dial);
    }
    control = el;
  } else if (type === 'checkbox' || type === 'radioButton') {
    const el = doc.createElement('input');
    el.type = type === 'checkbox' ? 'checkbox' : 'radio';
    if (type === 'radioButton') el.name = radioGroupName(object, options);
    const checked = checkedValueOf(object, options);
    const unchecked = uncheckedValueOf(object, options);
    el.addEventListener('change', () => {
      if (type === 'checkbox') emitValue(el.checked ? checked : unchecked);
      else if (el.checked) emitValue(checked);
    });
    const label = doc.createElement('label');
    label.setAttribute('for', id);
    Object.assign(label.style, { display: 'flex', alignItems: 'center', gap: '6px', width: '100%', height: '100%' });
    box.append(label);
    label.append(el);
    if (typeof object.text?.plain === 'string' && object.text.plain !== '') {
      const span = doc.createElement('span');
      applyObjectRunStyle(span, object, options);
      appendPlainLabel(span, object.text.plain, options);
      label.append(span);
      const name = resolveWhenAbsent(r, [object.accessibility?.altText, object.name], '');
      if (name) el.setAttribute('aria-label', name);
    } else if (labelText) {
      el.setAttribute('aria-label', labelText);
    }
    box.addEventListener('click', (e) => {
      if (e.target === box) el.click();
    });
    control = el;
  } else {
    box.textContent = `Input not rendered: ${object.id}`;
    return box;
  }
  control.id = id;
  control.setAttribute('data-ccf-input', object.id);
  if (!control.parentElement) box.append(control);
  if (type !== 'checkbox' && type !== 'radioButton' && labelText) {
    const hidden = doc.createElement('label');
    hidden.setAttribute('for', id);
    hidden.textContent = labelText;
    Object.assign(hidden.style, {
      position: 'absolute',
      width: '1px',
      height: '1px',
      overflow: 'hidden',
      clip: 'rect(0 0 0 0)',
      whiteSpace: 'nowrap',
    });
    box.prepend(hidden);
  }
  if (!userVariable(object, options)) {
    control.disabled = true;
    control.setAttribute('data-ccf-input-unavailable', 'missing or read-only variable');
  }
  if (object.accessibility?.hidden) {
    box.setAttribute('aria-hidden', 'true');
    control.tabIndex = -1;
  }
  control.addEventListener('blur', () => options.onLostFocus?.(object.id));
  refreshInputs(box, (vid) => options.getVariable?.(vid), options);
  return box;
}

const indexes = new WeakMap<object, Map<string, ObjectDoc>>();

/** Objects of every slide and layer by id, built once per document. */
function objectIndex(doc: RenderOptions['doc']): Map<string, ObjectDoc> {
  let objects = indexes.get(doc);
  if (objects) return objects;
  objects = new Map<string, ObjectDoc>();
  const walk = (list: ObjectDoc[]) => {
    for (const o of list ?? []) {
      objects!.set(o.id, o);
      walk(o.children ?? []);
    }
  };
  for (const s of doc.slides) {
    walk(s.objects ?? []);
    for (const l of s.layers ?? []) walk(l.objects ?? []);
  }
  indexes.set(doc, objects);
  return objects;
}

/** Shows variable values in the rendered controls under root. */
export function refreshInputs(
  root: Element,
  get: (variableId: string) => unknown,
  options: RenderOptions,
  forceVariableId?: string,
  preserveObjectId?: string,
): void {
  const objects = objectIndex(options.doc);
  const controls: Element[] = [];
  if (root.matches('[data-ccf-input]')) controls.push(root);
  controls.push(...root.querySelectorAll('[data-ccf-input]'));
  for (const el of controls) {
    const object = objects.get(el.getAttribute('data-ccf-input')!);
    const variableId = object?.input?.variableId;
    if (!object || typeof variableId !== 'string') continue;
    const value = get(variableId);
    const vtype = variableType(object, options) ?? 'text';
    if (el instanceof HTMLInputElement && (el.type === 'checkbox' || el.type === 'radio')) {
      el.checked = value !== undefined && Object.is(value, checkedValueOf(object, options));
    } else if (el instanceof HTMLSelectElement) {
      const idx = (object.input.options ?? []).findIndex((o: any) => Object.is(coerceValue(vtype, o?.value), value));
      el.value = idx >= 0 ? String(idx) : '';
    } else if (el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement) {
      const focused = el.ownerDocument.activeElement === el;
      if (object.id === preserveObjectId) continue;
      if (focused && forceVariableId !== variableId) continue;
      el.value = formatValue(value);
      if (el instanceof HTMLInputElement && el.type === 'range') {
        const out = el.parentElement?.querySelector('output');
        if (out) out.textContent = formatValue(value);
        const needle = el.parentElement?.querySelector<HTMLElement>('.dm-dial-needle');
        if (needle) {
          const min = Number(el.min);
          const max = Number(el.max);
          const ratio = Math.min(1, Math.max(0, (Number(value) - min) / (max - min || 1)));
          const start = Number(object.input.startAngleDeg ?? 0);
          const end = Number(object.input.endAngleDeg ?? 360);
          needle.style.transform = `rotate(${Math.round((start + ratio * (end - start)) * 100) / 100}deg)`;
        }
      }
    }
  }
}

export function disposeInputs(root: Element): void {
  for (const el of root.querySelectorAll('[data-ccf-input]')) el.replaceWith(el.cloneNode(true));
}

type Emit = (event: { type: string; [k: string]: unknown }) => void;

/** Decides when a typed value is written and when value-changed and lost-focus fire. */
export function createInputBinding(host: {
  resolver: ProfileResolver;
  emit?: Emit;
  objectType(objectId: string): string | undefined;
  write(objectId: string, variableId: string, value: unknown): boolean;
  fire(input: { type: string; objectId: string }): void;
  flush(): void;
  refresh(variableId: string, preserveObjectId?: string): void;
}) {
  const pending = new Map<string, { variableId: string; value: unknown }>();
  const heldChange = new Set<string>();
  const writer = new Map<string, string>();
  let disposed = false;
  const isText = (id: string) => host.objectType(id) === 'textEntry';
  const write = (objectId: string, variableId: string, value: unknown) => {
    writer.set(variableId, objectId);
    const changed = host.write(objectId, variableId, value);
    writer.delete(variableId);
    if (!changed) return;
    host.flush();
    if (isText(objectId) && host.resolver.resolve('textEntry.valueChangedOn').value === 'lostFocus')
      heldChange.add(objectId);
    else host.fire({ type: 'valueChanged', objectId });
  };
  return {
    valueChanged(objectId: string, variableId: string, value: unknown) {
      if (disposed) return;
      if (isText(objectId) && host.resolver.resolve('textEntry.commitOn').value === 'lostFocus') {
        pending.set(objectId, { variableId, value });
        return;
      }
      write(objectId, variableId, value);
    },
    lostFocus(objectId: string) {
      if (disposed) return;
      const p = pending.get(objectId);
      if (p) {
        pending.delete(objectId);
        write(objectId, p.variableId, p.value);
      }
      if (heldChange.delete(objectId)) host.fire({ type: 'valueChanged', objectId });
      host.fire({ type: 'lostFocus', objectId });
    },
    /** Another writer changed a variable: drop other objects' pending edits and refresh. */
    variableChanged(variableId: string) {
      if (disposed) return;
      const own = writer.get(variableId);
      for (const [objectId, p] of pending)
        if (p.variableId === variableId && objectId !== own) pending.delete(objectId);
      host.refresh(variableId, own);
    },
    cancelObject(objectId: string) {
      pending.delete(objectId);
      heldChange.delete(objectId);
    },
    dispose() {
      disposed = true;
      pending.clear();
      heldChange.clear();
    },
  };
}

type ProfileResolver = import('../profiles/profiles').ProfileResolver;
