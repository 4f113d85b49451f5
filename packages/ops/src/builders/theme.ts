// The course theme: palette, fonts, background and object styles, theme files and default formatting.
import { THEME_FONT_NAMES, resolveColorValue, themePresetById } from '@dunmarrow/zoz';
import { InvalidOperationError } from '../errors';
import { deepCopy, hasOwn, isObject, type JsonObject, type JsonValue } from '../json';
import type { DocumentOperation, TargetRef } from '../types';
import { findObject, plan, type EditPlan } from './frame';
import { isColorValue } from './text';
import { SHAPE_KINDS } from './creation';

export const PALETTE_SLOTS = [
  'dark1',
  'light1',
  'dark2',
  'light2',
  'accent1',
  'accent2',
  'accent3',
  'accent4',
  'accent5',
  'accent6',
  'hyperlink',
  'followedHyperlink',
  'correct',
  'incorrect',
];
export const THEME_FILE_LIMIT = 256_000;
const HEX = /^#[0-9A-Fa-f]{6}([0-9A-Fa-f]{2})?$/;
const CUSTOM_SLOT = /^[A-Za-z][A-Za-z0-9_-]*$/;
const FORBIDDEN_KEYS = new Set(['__proto__', 'constructor', 'prototype']);
const THEME_KEYS = ['name', 'colors', 'fonts', 'fontScalePercent', 'background', 'objectStyles'];
const DOC: TargetRef = { type: 'document' };

// ---- pruning and detaching ----

/** Empty containers go; an empty theme becomes no theme. */
export function pruneTheme(theme: JsonObject): JsonObject | undefined {
  const t = deepCopy(theme);
  if (isObject(t.colors)) {
    if (isObject(t.colors.custom) && Object.keys(t.colors.custom).length === 0) delete t.colors.custom;
    if (Object.keys(t.colors).length === 0) delete t.colors;
  }
  if (isObject(t.fonts) && Object.keys(t.fonts).length === 0) delete t.fonts;
  if (isObject(t.objectStyles)) {
    for (const k of Object.keys(t.objectStyles))
      if (isObject(t.objectStyles[k]) && Object.keys(t.objectStyles[k] as JsonObject).length === 0)
        delete t.objectStyles[k];
    if (Object.keys(t.objectStyles).length === 0) delete t.objectStyles;
  }
  return Object.keys(t).length === 0 ? undefined : t;
}

function definesSlot(theme: JsonObject | undefined, slot: string): boolean {
  if (!theme || !isObject(theme.colors)) return false;
  if (hasOwn(theme.colors, slot) && typeof theme.colors[slot] === 'string') return true;
  const custom = theme.colors.custom;
  return isObject(custom) && typeof custom[slot.replace(/^custom:/, '')] === 'string';
}

/** Colour references to slots the new theme lacks become the colour they showed under the old theme. */
export function detachOps(
  doc: JsonObject,
  oldTheme: JsonObject | undefined,
  newTheme: JsonObject | undefined,
): DocumentOperation[] {
  if (!oldTheme) return [];
  const ops: DocumentOperation[] = [];
  const visit = (v: unknown, path: (string | number)[]) => {
    if (Array.isArray(v)) v.forEach((e, i) => visit(e, [...path, i]));
    else if (isObject(v)) {
      if (typeof v.themeColor === 'string' && path.length > 0 && !definesSlot(newTheme, v.themeColor)) {
        const resolved = resolveColorValue(v as never, oldTheme as never);
        if (resolved) ops.push({ kind: 'set', target: DOC, prop: path, before: deepCopy(v), after: resolved });
        return;
      }
      for (const [k, m] of Object.entries(v)) {
        if (path.length === 0 && k === 'theme') continue;
        if (k === 'vendorExtensions') continue;
        visit(m, [...path, k]);
      }
    }
  };
  visit(doc, []);
  return ops;
}

function themeChange(doc: JsonObject, next: JsonObject | undefined, label: string): EditPlan {
  const old = isObject(doc.theme) ? doc.theme : undefined;
  const pruned = next ? pruneTheme(next) : undefined;
  if (JSON.stringify(old ?? null) === JSON.stringify(pruned ?? null)) return plan(label, [], []);
  const op: DocumentOperation = { kind: 'set', target: DOC, prop: ['theme'] };
  if (old) op.before = deepCopy(old);
  if (pruned) op.after = pruned;
  return plan(label, [op, ...detachOps(doc, old, pruned)], [String(doc.id)]);
}

const currentTheme = (doc: JsonObject): JsonObject => (isObject(doc.theme) ? deepCopy(doc.theme) : {});

// ---- colours and fonts ----

export function setThemeColor(doc: JsonObject, input: { slot: unknown; color: unknown; custom?: unknown }): EditPlan {
  const custom = input.custom === true;
  const slot = input.slot;
  if (typeof slot !== 'string' || (custom ? !CUSTOM_SLOT.test(slot) : !PALETTE_SLOTS.includes(slot))) {
    if (custom)
      throw new InvalidOperationError(
        'Invalid custom slot name: must start with a letter and contain only letters, digits, underscores, or hyphens.',
      );
    throw new InvalidOperationError(
      `Unknown theme colour slot "${String(slot)}". Try: use one of ${PALETTE_SLOTS.join(', ')}, or custom: true.`,
    );
  }
  if (input.color === '')
    throw new InvalidOperationError(
      'Invalid colour value: colour string must not be empty. Try: pass null to clear the colour slot, or a hex colour such as "#1976D2".',
    );
  const clearing = input.color === null || input.color === undefined;
  if (!clearing && (typeof input.color !== 'string' || !HEX.test(input.color))) {
    throw new InvalidOperationError(
      'Invalid colour value: expected #RRGGBB or #RRGGBBAA (hex digits). Try: pass a 6- or 8-digit hex colour such as "#1976D2".',
    );
  }
  const theme = currentTheme(doc);
  const colors: JsonObject = isObject(theme.colors) ? theme.colors : {};
  const place: JsonObject = custom ? (isObject(colors.custom) ? colors.custom : (colors.custom = {})) : colors;
  if (clearing) delete place[slot];
  else place[slot] = input.color as string;
  theme.colors = colors;
  const label = `${clearing ? 'Clear' : 'Set'} ${custom ? 'custom ' : ''}theme colour ${slot}`;
  return themeChange(doc, theme, label);
}

function checkThemeFont(value: string, field: string, doc: JsonObject): void {
  const packaged =
    isObject(doc.theme) && Array.isArray(doc.theme.fontFamilies)
      ? doc.theme.fontFamilies.map((f) => (isObject(f) ? String(f.family) : ''))
      : [];
  if (
    value.length > 80 ||
    ![...THEME_FONT_NAMES, ...packaged].some((n) => n.toLowerCase() === value.trim().toLowerCase())
  ) {
    throw new InvalidOperationError(
      `Invalid theme ${field}: "${value}" is not a bundled or packaged course font (network fonts are not allowed). Try: choose one of the bundled fonts (${THEME_FONT_NAMES.slice(0, 8).join(', ')}).`,
    );
  }
}

/** Fonts and scale stay within what a theme file may hold, so an exported theme always imports again. */
export function setThemeFonts(
  doc: JsonObject,
  input: { name?: unknown; major?: unknown; minor?: unknown; fontScalePercent?: unknown },
): EditPlan {
  const theme = currentTheme(doc);
  const changed: string[] = [];
  for (const field of ['name', 'major', 'minor'] as const) {
    const value = input[field];
    if (value === undefined) continue;
    if (value !== null && (typeof value !== 'string' || value.trim() === '')) {
      throw new InvalidOperationError(
        `Invalid theme ${field}: string must not be empty. Try: pass null to clear ${field}, or provide a non-empty string.`,
      );
    }
    if (field !== 'name' && typeof value === 'string') checkThemeFont(value, field, doc);
    const holder: JsonObject = field === 'name' ? theme : isObject(theme.fonts) ? theme.fonts : (theme.fonts = {});
    const key = field === 'name' ? 'name' : field;
    if ((holder[key] ?? null) === value) continue;
    if (value === null) delete holder[key];
    else holder[key] = value;
    changed.push(
      field === 'name'
        ? value === null
          ? 'Clear theme name'
          : 'Set theme name'
        : `${value === null ? 'Clear' : 'Set'} theme ${field} font`,
    );
  }
  if (input.fontScalePercent !== undefined) {
    const v = input.fontScalePercent;
    if (v !== null && (typeof v !== 'number' || !Number.isFinite(v) || v <= 0))
      throw new InvalidOperationError('Invalid font scale: must be a number greater than 0.');
    if (v !== null && ((v as number) < 1 || (v as number) > 400))
      throw new InvalidOperationError('Invalid font scale: must be a number between 1 and 400.');
    if ((theme.fontScalePercent ?? null) !== v) {
      if (v === null) delete theme.fontScalePercent;
      else theme.fontScalePercent = v as number;
      changed.push(v === null ? 'Clear theme font scale' : 'Set theme font scale');
    }
  }
  const label = changed.length === 1 ? changed[0]! : 'Update theme fonts';
  return themeChange(doc, theme, label);
}

export function setThemeBackground(doc: JsonObject, background: unknown): EditPlan {
  const theme = currentTheme(doc);
  if (background === null) delete theme.background;
  else theme.background = validateBackground(background, 'background') as JsonValue;
  return themeChange(doc, theme, background === null ? 'Clear theme background' : 'Set theme background');
}

export function setThemeObjectStyle(doc: JsonObject, kind: 'shape' | 'button' | 'text', style: unknown): EditPlan {
  const theme = currentTheme(doc);
  const styles: JsonObject = isObject(theme.objectStyles) ? theme.objectStyles : {};
  if (style === null) delete styles[kind];
  else styles[kind] = validateObjectStyle(style, `objectStyles.${kind}`, kind);
  theme.objectStyles = styles;
  return themeChange(doc, theme, `${style === null ? 'Clear' : 'Set'} theme ${kind} style`);
}

/** Reset keeps only the course's packaged font families. */
export function resetTheme(doc: JsonObject): EditPlan {
  const old = isObject(doc.theme) ? doc.theme : undefined;
  const next: JsonObject = {};
  if (old && Array.isArray(old.fontFamilies)) next.fontFamilies = deepCopy(old.fontFamilies);
  return themeChange(doc, next, 'Reset theme');
}

// ---- theme files ----

const reject = (rest: string): never => {
  throw new InvalidOperationError(`Theme rejected: ${rest}`);
};
const INJECTION = [
  /<\s*\/?\s*s\s*c\s*r\s*i\s*p\s*t/i,
  /j\s*a\s*v\s*a\s*s\s*c\s*r\s*i\s*p\s*t\s*:/i,
  /v\s*b\s*s\s*c\s*r\s*i\s*p\s*t\s*:/i,
  /d\s*a\s*t\s*a\s*:\s*t\s*e\s*x\s*t\s*\/\s*h\s*t\s*m\s*l/i,
  /@\s*i\s*m\s*p\s*o\s*r\s*t/i,
  /u\s*r\s*l\s*\(/i,
  /e\s*x\s*p\s*r\s*e\s*s\s*s\s*i\s*o\s*n\s*\(/i,
  /h\s*t\s*t\s*p\s*s?\s*:\s*\/\s*\//i,
];

function onlyKeys(value: JsonObject, allowed: readonly string[], path: string): void {
  for (const key of Object.keys(value)) {
    if (FORBIDDEN_KEYS.has(key)) reject(`forbidden property "${key}" at ${path}`);
    if (!allowed.includes(key))
      reject(`unknown property "${key}" at ${path}. Try: keep only supported theme fields (${allowed.join(', ')}).`);
  }
}

function plainObject(value: unknown, path: string): JsonObject {
  if (!isObject(value) || (Object.getPrototypeOf(value) !== Object.prototype && Object.getPrototypeOf(value) !== null))
    reject(`${path} must be a plain object.`);
  return value as JsonObject;
}

function checkColor(value: unknown, path: string, references: boolean): void {
  if (typeof value === 'string' ? HEX.test(value) : references && isColorValue(value)) return;
  reject(`${path} must be a hex colour${references ? ' or a theme colour reference' : ''} such as "#1976D2".`);
}

function validateFill(value: unknown, path: string): void {
  const fill = plainObject(value, path);
  const type = fill.type;
  if (type === 'none') return;
  if (type === 'solid') {
    checkColor(fill.color, `${path}.color`, true);
    return;
  }
  if (type === 'gradient') {
    const gradient = plainObject(fill.gradient, `${path}.gradient`);
    if (gradient.kind !== 'linear' && gradient.kind !== 'radial')
      reject(`${path}.gradient.kind must be "linear" or "radial".`);
    const stops = gradient.stops;
    if (!Array.isArray(stops) || stops.length < 2 || stops.length > 16)
      reject(`${path}.gradient.stops must hold 2 to 16 stops.`);
    (stops as unknown[]).forEach((s, i) => {
      const stop = plainObject(s, `${path}.gradient.stops[${i}]`);
      checkColor(stop.color, `${path}.gradient.stops[${i}].color`, true);
      if (typeof stop.position !== 'number' || stop.position < 0 || stop.position > 1)
        reject(`${path}.gradient.stops[${i}].position must be between 0 and 1.`);
    });
    if (gradient.center !== undefined) {
      const c = plainObject(gradient.center, `${path}.gradient.center`);
      if (![c.x, c.y].every((v) => typeof v === 'number' && v >= 0 && v <= 1))
        reject(`${path}.gradient.center must have x and y between 0 and 1.`);
    }
    return;
  }
  reject(
    `unsupported fill type "${String(type)}" at ${path}. Try: use "solid", "gradient", or "none" in a portable .dmtheme file.`,
  );
}

function validateBackground(value: unknown, path: string): JsonObject {
  const bg = plainObject(value, path);
  if (bg.fill === undefined) reject(`${path}.fill is required.`);
  validateFill(bg.fill, `${path}.fill`);
  if (bg.opacity !== undefined && (typeof bg.opacity !== 'number' || bg.opacity < 0 || bg.opacity > 1))
    reject(`${path}.opacity must be between 0 and 1.`);
  return deepCopy(bg);
}

function validateObjectStyle(value: unknown, path: string, kind: string): JsonObject {
  const style = plainObject(value, path);
  if (kind === 'text') {
    onlyKeys(style, ['color', 'fontSizePt', 'bold', 'italic'], path);
    if (style.color !== undefined) checkColor(style.color, `${path}.color`, true);
    if (style.fontSizePt !== undefined && !(typeof style.fontSizePt === 'number' && style.fontSizePt > 0))
      reject(`${path}.fontSizePt must be a number greater than 0.`);
    for (const b of ['bold', 'italic'])
      if (style[b] !== undefined && typeof style[b] !== 'boolean') reject(`${path}.${b} must be true or false.`);
    return deepCopy(style);
  }
  onlyKeys(style, ['kind', 'cornerRadiusPx', 'fill', 'stroke', 'shadow'], path);
  if (style.kind !== undefined && !SHAPE_KINDS.includes(style.kind as string))
    reject(`${path}.kind must be a known shape kind.`);
  if (style.cornerRadiusPx !== undefined && !(typeof style.cornerRadiusPx === 'number' && style.cornerRadiusPx >= 0))
    reject(`${path}.cornerRadiusPx must be 0 or more.`);
  if (style.fill !== undefined) validateFill(style.fill, `${path}.fill`);
  if (style.stroke !== undefined) {
    const stroke = plainObject(style.stroke, `${path}.stroke`);
    if (!(typeof stroke.widthPx === 'number' && stroke.widthPx >= 0))
      reject(`${path}.stroke.widthPx must be 0 or more.`);
    if (stroke.color !== undefined) checkColor(stroke.color, `${path}.stroke.color`, true);
    if (stroke.dash !== undefined && !['solid', 'dash', 'dot', 'dashDot', 'longDash'].includes(stroke.dash as string))
      reject(`${path}.stroke.dash is not a supported dash.`);
  }
  if (style.shadow !== undefined) {
    const shadow = plainObject(style.shadow, `${path}.shadow`);
    checkColor(shadow.color, `${path}.shadow.color`, true);
    if (shadow.blurPx !== undefined && !(typeof shadow.blurPx === 'number' && shadow.blurPx >= 0))
      reject(`${path}.shadow.blurPx must be 0 or more.`);
  }
  return deepCopy(style);
}

function hasForbiddenKey(text: string): boolean {
  return /"(__proto__|constructor|prototype)"\s*:/.test(text);
}

/** Reads a theme file under its safety rules; returns the validated theme. */
export function readThemeFile(text: unknown, doc?: JsonObject): JsonObject {
  if (typeof text !== 'string' || text.trim() === '')
    throw new InvalidOperationError(
      'Theme import failed: the .dmtheme file is empty. Try: provide a valid JSON .dmtheme file.',
    );
  if (text.length > THEME_FILE_LIMIT)
    throw new InvalidOperationError(
      'Theme import failed: the .dmtheme file exceeds the 256 KB size limit. Try: provide a compact .dmtheme JSON file.',
    );
  if (hasForbiddenKey(text))
    throw new InvalidOperationError(
      'Theme rejected: forbidden prototype key found in .dmtheme JSON. Try: remove "__proto__", "constructor" and "prototype" keys.',
    );
  let root: unknown;
  try {
    root = JSON.parse(text);
  } catch {
    throw new InvalidOperationError(
      'Theme import failed: the file is not valid JSON. Try: export the theme again or fix the JSON syntax.',
    );
  }
  if (!isObject(root))
    throw new InvalidOperationError('Theme import failed: expected a JSON object at the root of the .dmtheme file.');
  let theme: unknown = root;
  if (hasOwn(root, 'format') || hasOwn(root, 'version')) {
    onlyKeys(root, ['format', 'version', 'theme'], '$');
    if (root.format !== 'dunmarrow-theme')
      throw new InvalidOperationError(
        `Theme import failed: unsupported format "${String(root.format)}". Try: set "format" to "dunmarrow-theme".`,
      );
    if (root.version !== 1)
      throw new InvalidOperationError(
        `Theme import failed: unsupported version "${String(root.version)}". Try: set "version" to 1.`,
      );
    theme = root.theme;
  }
  const t = plainObject(theme, 'theme');
  onlyKeys(t, THEME_KEYS, 'theme');
  const out: JsonObject = {};
  if (t.name !== undefined) {
    const name = typeof t.name === 'string' ? t.name.trim() : '';
    if (name.length < 1 || name.length > 100 || /[\u0000-\u001f\u007f-\u009f]/.test(name))
      reject('theme.name must be 1 to 100 characters without control characters.');
    if (INJECTION.some((re) => re.test(name)))
      reject('theme.name contains executable, network, or CSS injection content. Try: use a plain theme name.');
    out.name = name;
  }
  if (t.colors !== undefined) {
    const colors = plainObject(t.colors, 'theme.colors');
    onlyKeys(colors, [...PALETTE_SLOTS, 'custom'], 'theme.colors');
    const next: JsonObject = {};
    for (const slot of PALETTE_SLOTS)
      if (colors[slot] !== undefined) {
        checkColor(colors[slot], `theme.colors.${slot}`, false);
        next[slot] = colors[slot] as string;
      }
    if (colors.custom !== undefined) {
      const custom = plainObject(colors.custom, 'theme.colors.custom');
      for (const [k, v] of Object.entries(custom)) {
        if (FORBIDDEN_KEYS.has(k)) reject(`forbidden property "${k}" at theme.colors.custom`);
        if (!CUSTOM_SLOT.test(k))
          reject(
            `theme.colors.custom key "${k}" must start with a letter and contain only letters, digits, underscores, or hyphens.`,
          );
        checkColor(v, `theme.colors.custom.${k}`, false);
      }
      next.custom = deepCopy(custom);
    }
    out.colors = next;
  }
  if (t.fonts !== undefined) {
    const fonts = plainObject(t.fonts, 'theme.fonts');
    onlyKeys(fonts, ['major', 'minor'], 'theme.fonts');
    const packaged =
      doc && isObject(doc.theme) && Array.isArray(doc.theme.fontFamilies)
        ? doc.theme.fontFamilies.map((f) => (isObject(f) ? String(f.family) : ''))
        : [];
    const next: JsonObject = {};
    for (const role of ['major', 'minor'] as const) {
      const v = fonts[role];
      if (v === undefined) continue;
      if (typeof v !== 'string' || v.length < 1 || v.length > 80)
        reject(`theme.fonts.${role} must be 1 to 80 characters.`);
      if (![...THEME_FONT_NAMES, ...packaged].some((n) => n.toLowerCase() === (v as string).trim().toLowerCase())) {
        reject(
          `theme.fonts.${role} "${v}" is not a bundled or packaged course font (network fonts are not allowed). Try: choose one of the bundled fonts (${THEME_FONT_NAMES.slice(0, 8).join(', ')}).`,
        );
      }
      next[role] = v as string;
    }
    out.fonts = next;
  }
  if (t.fontScalePercent !== undefined) {
    const v = t.fontScalePercent;
    if (typeof v !== 'number' || !(v > 0) || v < 1 || v > 400)
      reject('theme.fontScalePercent must be a number between 1 and 400.');
    out.fontScalePercent = v as number;
  }
  if (t.background !== undefined) out.background = validateBackground(t.background, 'theme.background');
  if (t.objectStyles !== undefined) {
    const styles = plainObject(t.objectStyles, 'theme.objectStyles');
    onlyKeys(styles, ['shape', 'button', 'text'], 'theme.objectStyles');
    const next: JsonObject = {};
    for (const kind of ['shape', 'button', 'text'] as const)
      if (styles[kind] !== undefined)
        next[kind] = validateObjectStyle(styles[kind], `theme.objectStyles.${kind}`, kind);
    out.objectStyles = next;
  }
  if (!out.colors && !out.fonts && !out.background && !out.objectStyles && out.fontScalePercent === undefined) {
    reject(
      'the theme contains no palette colours, fonts, background, or object styles. Try: include at least one theme property.',
    );
  }
  return out;
}

/** The new theme keeps the course's packaged fonts and native data. */
function carryOver(doc: JsonObject, theme: JsonObject): JsonObject {
  const old = isObject(doc.theme) ? doc.theme : {};
  const next = deepCopy(theme);
  for (const k of ['fontFamilies', 'sourceRef', 'vendorExtensions'])
    if (old[k] !== undefined) next[k] = deepCopy(old[k] as JsonValue);
  return next;
}

export function importThemeFile(doc: JsonObject, input: { json: unknown }): EditPlan {
  const theme = readThemeFile(input.json, doc);
  return themeChange(
    doc,
    carryOver(doc, theme),
    typeof theme.name === 'string' ? `Import theme "${theme.name}"` : 'Import theme',
  );
}

export function applyThemePreset(doc: JsonObject, input: { presetId: unknown }): EditPlan {
  const preset = typeof input.presetId === 'string' ? themePresetById(input.presetId) : undefined;
  if (!preset)
    throw new InvalidOperationError(
      `Unknown theme preset "${String(input.presetId)}". Try: choose one of the built-in presets.`,
    );
  const theme = readThemeFile(JSON.stringify(preset.theme), doc);
  return themeChange(doc, carryOver(doc, theme), `Apply theme "${preset.label}"`);
}

export function exportThemeFile(doc: JsonObject): string {
  const theme = isObject(doc.theme) ? doc.theme : {};
  const out: JsonObject = {};
  for (const k of THEME_KEYS) if (theme[k] !== undefined) out[k] = deepCopy(theme[k] as JsonValue);
  return JSON.stringify(out, null, 2) + '\n';
}

// ---- default formatting ----

export function setDefaultFormatting(doc: JsonObject, patch: unknown): EditPlan {
  const old = isObject(doc.defaultFormatting) ? doc.defaultFormatting : undefined;
  let next: JsonObject | undefined;
  if (patch === null) next = undefined;
  else {
    if (!isObject(patch))
      throw new InvalidOperationError(
        'setDefaultObjectFormatting requires a formatting patch object or null to clear.',
      );
    next = old ? deepCopy(old) : {};
    for (const kind of ['shape', 'button'] as const) {
      const p = patch[kind];
      if (p === undefined) continue;
      if (p === null) {
        delete next[kind];
        continue;
      }
      if (!isObject(p))
        throw new InvalidOperationError(`Invalid default ${kind} formatting: expected an object or null.`);
      const current: JsonObject = isObject(next[kind]) ? (next[kind] as JsonObject) : {};
      for (const [k, v] of Object.entries(p)) {
        if (!['fill', 'stroke', 'shadow', 'cornerRadiusPx'].includes(k))
          throw new InvalidOperationError(`Invalid default ${kind} formatting: unknown field "${k}".`);
        if (v === null) {
          delete current[k];
          continue;
        }
        if (k === 'cornerRadiusPx' && !(typeof v === 'number' && Number.isFinite(v) && v >= 0))
          throw new InvalidOperationError(`Invalid default ${kind} cornerRadiusPx: must be a number of 0 or more.`);
        if (k === 'shadow' && !(isObject(v) && isColorValue(v.color)))
          throw new InvalidOperationError(
            `Invalid default ${kind} shadow: expected a shadow object with a valid hex colour.`,
          );
        if (k === 'fill') {
          try {
            validateFill(v, `default ${kind} fill`);
          } catch {
            throw new InvalidOperationError(`Invalid default ${kind} fill.`);
          }
        }
        if (
          k === 'stroke' &&
          !(
            isObject(v) &&
            typeof v.widthPx === 'number' &&
            v.widthPx >= 0 &&
            (v.color === undefined || isColorValue(v.color))
          )
        ) {
          throw new InvalidOperationError(`Invalid default ${kind} stroke.`);
        }
        current[k] = deepCopy(v as JsonValue);
      }
      if (Object.keys(current).length > 0) next[kind] = current;
      else delete next[kind];
    }
    const t = patch.text;
    if (t === null) delete next.text;
    else if (t !== undefined) {
      if (!isObject(t)) throw new InvalidOperationError('Invalid default text formatting: expected an object or null.');
      const current: JsonObject = isObject(next.text) ? (next.text as JsonObject) : {};
      for (const [k, v] of Object.entries(t)) {
        if (!['color', 'fontSizePt', 'bold', 'italic', 'fontFamily'].includes(k))
          throw new InvalidOperationError(`Invalid default text formatting: unknown field "${k}".`);
        if (v === null || (k === 'color' && v === '')) {
          delete current[k];
          continue;
        }
        if (k === 'color' && !isColorValue(v)) throw new InvalidOperationError('Invalid default text color.');
        if (k === 'fontSizePt' && !(typeof v === 'number' && v > 0))
          throw new InvalidOperationError('Invalid default text fontSizePt: must be a number greater than 0.');
        if ((k === 'bold' || k === 'italic') && typeof v !== 'boolean')
          throw new InvalidOperationError(`Invalid default text ${k}: must be true, false or null.`);
        if (k === 'fontFamily') {
          const family = typeof v === 'string' ? v.trim() : '';
          if (
            !family ||
            family.length > 80 ||
            /[\u0000-\u001f\u007f-\u009f]/.test(family) ||
            INJECTION.some((re) => re.test(family))
          ) {
            throw new InvalidOperationError(
              'Invalid default text fontFamily: must be a plain font family name without URLs or scripts.',
            );
          }
          current[k] = family;
          continue;
        }
        current[k] = deepCopy(v as JsonValue);
      }
      if (Object.keys(current).length > 0) next.text = current;
      else delete next.text;
    }
    if (Object.keys(next).length === 0) next = undefined;
  }
  const kinds = isObject(patch)
    ? ['shape', 'button', 'text'].filter((k) => (patch as JsonObject)[k] !== undefined)
    : [];
  const label =
    patch === null
      ? 'Clear default object formatting'
      : kinds.length === 1
        ? `Set default ${kinds[0]} formatting`
        : 'Set default object formatting';
  if (JSON.stringify(old ?? null) === JSON.stringify(next ?? null)) return plan(label, [], []);
  const op: DocumentOperation = { kind: 'set', target: DOC, prop: ['defaultFormatting'] };
  if (old) op.before = deepCopy(old);
  if (next) op.after = next;
  return plan(label, [op], [String(doc.id)]);
}

/** The look of a shape, button or text object becomes the course's default for new objects of its type. */
export function defaultFormattingFromObject(
  doc: JsonObject,
  input: { objectId: string; slideId?: string; layerId?: string },
): EditPlan {
  const found = findObject(doc, input.objectId, input.slideId, input.layerId);
  const o = found.object;
  const type = String(o.type);
  if (type !== 'shape' && type !== 'button' && type !== 'text') {
    throw new InvalidOperationError(
      `Only a shape, button, or text object can be saved as default formatting (received "${type}" on "${input.objectId}").`,
    );
  }
  let patch: JsonObject;
  if (type === 'text') {
    const paragraphs = isObject(o.text) && Array.isArray(o.text.paragraphs) ? o.text.paragraphs : [];
    const first = isObject(paragraphs[0]) && Array.isArray(paragraphs[0].runs) ? paragraphs[0].runs[0] : undefined;
    const style = isObject(first) && isObject(first.style) ? first.style : {};
    const text: JsonObject = {};
    for (const k of ['color', 'fontSizePt', 'bold', 'italic', 'fontFamily'])
      text[k] = style[k] === undefined ? null : deepCopy(style[k] as JsonValue);
    patch = { text };
  } else {
    const shape = isObject(o.shape) ? o.shape : {};
    const s = shape.stroke;
    let stroke: JsonValue = null;
    if (isObject(s) && typeof s.widthPx === 'number') {
      stroke = { widthPx: s.widthPx };
      if (s.color !== undefined) stroke.color = deepCopy(s.color as JsonValue);
      if (s.dash !== undefined) stroke.dash = s.dash as JsonValue;
    }
    const pick = (k: string): JsonValue => (shape[k] === undefined ? null : deepCopy(shape[k] as JsonValue));
    patch = { [type]: { fill: pick('fill'), stroke, shadow: pick('shadow'), cornerRadiusPx: pick('cornerRadiusPx') } };
  }
  const name = typeof o.name === 'string' && o.name.trim() !== '' ? o.name.trim() : input.objectId;
  return { ...setDefaultFormatting(doc, patch), label: `Set ${name} as default ${type} formatting` };
}
