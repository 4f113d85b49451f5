// Following a theme change through the course: literal colours and fonts restyled, colours linked to palette slots.
import { deepCopy, isObject, type JsonObject, type JsonValue } from '../json';
import type { DocumentOperation, TargetRef } from '../types';
import { plan, type EditPlan } from './frame';
import { PALETTE_SLOTS, applyThemePreset, detachOps, importThemeFile } from './theme';

const DOC: TargetRef = { type: 'document' };
const HEX = /^#[0-9A-Fa-f]{6}([0-9A-Fa-f]{2})?$/;
const COLOR_FIELDS = new Set(['color', 'highlightColor']);

type Path = (string | number)[];

export interface RestyleCounts {
  objectCount: number;
  slideCount: number;
  questionCount: number;
  valueCount: number;
  linkedCount: number;
  detachedCount: number;
}

/** Literal colour fields of the course outside the theme, plus (when asked) the theme's own styles and background. */
function visitColors(
  doc: JsonObject,
  withThemeStyles: boolean,
  fn: (value: string, path: Path) => void,
  fonts?: (value: string, path: Path) => void,
): void {
  const visit = (v: unknown, path: Path) => {
    if (Array.isArray(v)) v.forEach((e, i) => visit(e, [...path, i]));
    else if (isObject(v)) {
      for (const [k, m] of Object.entries(v)) {
        if (k === 'vendorExtensions') continue;
        if (path.length === 0 && k === 'theme') {
          if (withThemeStyles && isObject(m)) {
            if (m.objectStyles !== undefined) visit(m.objectStyles, ['theme', 'objectStyles']);
            if (m.background !== undefined) visit(m.background, ['theme', 'background']);
          }
          continue;
        }
        if (COLOR_FIELDS.has(k) && typeof m === 'string' && HEX.test(m)) fn(m, [...path, k]);
        else if (k === 'fontFamily' && typeof m === 'string' && fonts) fonts(m, [...path, k]);
        else visit(m, [...path, k]);
      }
    }
  };
  visit(doc, []);
}

function paletteOf(theme: JsonObject | undefined): Array<[string, string]> {
  const colors = theme && isObject(theme.colors) ? theme.colors : {};
  const out: Array<[string, string]> = [];
  // Custom colours are not slots a reference may name, so literals equal to one stay literals.
  for (const slot of PALETTE_SLOTS) if (typeof colors[slot] === 'string') out.push([slot, colors[slot] as string]);
  return out;
}

/** A literal matches a colour exactly, or by its six-digit part keeping its own alpha. */
function matchColor(literal: string, color: string): { alpha?: string } | undefined {
  const l = literal.toLowerCase();
  const c = color.toLowerCase();
  if (l === c) return {};
  if (l.length === 9 && c.length === 7 && l.slice(0, 7) === c) return { alpha: l.slice(7) };
  return undefined;
}

function linkedValue(literal: string, palette: Array<[string, string]>): JsonValue | undefined {
  for (const [slot, color] of palette) {
    const m = matchColor(literal, color);
    if (!m) continue;
    const ref: JsonObject = { themeColor: slot };
    if (m.alpha !== undefined) ref.alpha = Math.round((parseInt(m.alpha, 16) / 255) * 10_000) / 10_000;
    return ref;
  }
  return undefined;
}

function countParts(paths: Path[]): { objects: number; slides: number; questions: number } {
  const objects = new Set<string>();
  const slides = new Set<string>();
  const questions = new Set<string>();
  for (const path of paths) {
    const q = path.indexOf('questions');
    if (q >= 0 && typeof path[q + 1] === 'number') {
      questions.add(path.slice(0, q + 2).join('/'));
      continue;
    }
    const o = path.lastIndexOf('objects');
    if (o >= 0 && typeof path[o + 1] === 'number') objects.add(path.slice(0, o + 2).join('/'));
    else if (path[0] === 'slides' && typeof path[1] === 'number') slides.add(`slides/${path[1]}`);
  }
  return { objects: objects.size, slides: slides.size, questions: questions.size };
}

export function countsText(c: { objects: number; slides: number; questions: number }): string {
  const parts = [
    c.objects ? `${c.objects} object(s)` : '',
    c.slides ? `${c.slides} slide(s)` : '',
    c.questions ? `${c.questions} question(s)` : '',
  ].filter(Boolean);
  if (parts.length === 0) return 'nothing';
  return parts.length === 1 ? parts[0]! : `${parts.slice(0, -1).join(', ')} and ${parts[parts.length - 1]}`;
}

/** Every literal colour equal to a palette slot becomes a reference to that slot. */
export function linkThemeColors(doc: JsonObject): EditPlan & { linkedCount: number } {
  const palette = paletteOf(isObject(doc.theme) ? doc.theme : undefined);
  const ops: DocumentOperation[] = [];
  const paths: Path[] = [];
  visitColors(doc, true, (value, path) => {
    const ref = linkedValue(value, palette);
    if (ref === undefined) return;
    ops.push({ kind: 'set', target: DOC, prop: path, before: value, after: ref });
    paths.push(path);
  });
  const counts = countParts(paths);
  const text = countsText(counts);
  const label = text === 'nothing' ? 'Link colours to the theme' : `Link colours to the theme (${text})`;
  return { ...plan(label, ops, [String(doc.id)]), linkedCount: ops.length };
}

/** Colours at the same place in two themes: palette, custom slots, background and object styles. */
function themeColorPairs(oldTheme: JsonObject | undefined, newTheme: JsonObject | undefined): Array<[string, string]> {
  const collect = (theme: JsonObject | undefined) => {
    const map = new Map<string, string>();
    if (!theme) return map;
    const walk = (v: unknown, key: string) => {
      if (typeof v === 'string' && HEX.test(v)) map.set(key, v);
      else if (Array.isArray(v)) v.forEach((e, i) => walk(e, `${key}/${i}`));
      else if (isObject(v)) for (const [k, m] of Object.entries(v)) walk(m, `${key}/${k}`);
    };
    walk(theme.colors, 'colors');
    walk(theme.background, 'background');
    walk(theme.objectStyles, 'objectStyles');
    return map;
  };
  const before = collect(oldTheme);
  const after = collect(newTheme);
  const pairs: Array<[string, string]> = [];
  for (const [key, value] of before) {
    const next = after.get(key);
    if (next !== undefined) pairs.push([value, next]);
  }
  return pairs;
}

/**
 * The operations that carry content over to a new theme: literal colours of the old theme's places become the new
 * theme's colours (or references when linking), fonts follow the old major and minor fonts, and references the new
 * theme lacks are detached. To be placed after the theme is set.
 */
export function restyleOps(
  doc: JsonObject,
  oldTheme: JsonObject | undefined,
  newTheme: JsonObject | undefined,
  linkColours: boolean,
): { ops: DocumentOperation[]; restyled: RestyleCounts } {
  const pairs = themeColorPairs(oldTheme, newTheme);
  const palette = paletteOf(newTheme);
  const oldFonts = oldTheme && isObject(oldTheme.fonts) ? oldTheme.fonts : {};
  const newFonts = newTheme && isObject(newTheme.fonts) ? newTheme.fonts : {};
  const fontMap = new Map<string, string>();
  for (const role of ['minor', 'major']) {
    const from = oldFonts[role];
    const to = newFonts[role];
    if (typeof from === 'string' && typeof to === 'string' && !fontMap.has(from.trim().toLowerCase()))
      fontMap.set(from.trim().toLowerCase(), to);
  }
  const ops: DocumentOperation[] = [];
  const paths: Path[] = [];
  let valueCount = 0;
  let linkedCount = 0;
  visitColors(
    doc,
    false,
    (value, path) => {
      let next: JsonValue = value;
      for (const [from, to] of pairs) {
        const m = matchColor(value, from);
        if (!m) continue;
        next = m.alpha !== undefined && to.length === 7 ? to + m.alpha : to;
        break;
      }
      if (linkColours && typeof next === 'string') {
        const ref = linkedValue(next, palette);
        if (ref !== undefined) {
          next = ref;
          linkedCount++;
        }
      }
      if (next === value) return;
      if (typeof next === 'string' && next.toLowerCase() === value.toLowerCase()) return;
      if (typeof next === 'string') valueCount++;
      ops.push({ kind: 'set', target: DOC, prop: path, before: value, after: next });
      paths.push(path);
    },
    (value, path) => {
      const to = fontMap.get(value.trim().toLowerCase());
      if (to === undefined || to === value) return;
      ops.push({ kind: 'set', target: DOC, prop: path, before: value, after: to });
      paths.push(path);
      valueCount++;
    },
  );
  const detached = detachOps(doc, oldTheme, newTheme);
  for (const op of detached) paths.push(op.prop as Path);
  ops.push(...detached);
  const c = countParts(paths);
  return {
    ops,
    restyled: {
      objectCount: c.objects,
      slideCount: c.slides,
      questionCount: c.questions,
      valueCount,
      linkedCount,
      detachedCount: detached.length,
    },
  };
}

export function restyleCountsText(r: RestyleCounts): string {
  return countsText({ objects: r.objectCount, slides: r.slideCount, questions: r.questionCount });
}

/** A whole-theme plan turned into one that restyles the course to follow it. */
export function withRestyling(
  doc: JsonObject,
  themePlan: EditPlan,
  linkColours: boolean,
): EditPlan & { restyled?: RestyleCounts } {
  const setTheme = themePlan.ops.find((op) => op.kind === 'set' && JSON.stringify(op.prop) === '["theme"]');
  if (!setTheme) return themePlan;
  const oldTheme = isObject(doc.theme) ? doc.theme : undefined;
  const after = (setTheme as { after?: JsonValue }).after;
  const newTheme = isObject(after) ? after : undefined;
  const { ops, restyled } = restyleOps(doc, oldTheme, newTheme, linkColours);
  return {
    ...plan(
      `${themePlan.label}, restyling ${restyleCountsText(restyled)}`,
      [deepCopy(setTheme), ...ops],
      themePlan.changed,
    ),
    warnings: themePlan.warnings,
    restyled,
  };
}

/** `apply_theme`: a preset, optionally restyling existing content and linking its colours. */
export function applyTheme(
  doc: JsonObject,
  input: { presetId: unknown; restyleExisting?: unknown; linkColours?: unknown },
): EditPlan & { restyled?: RestyleCounts } {
  const base = applyThemePreset(doc, { presetId: input.presetId });
  return input.restyleExisting === true ? withRestyling(doc, base, input.linkColours === true) : base;
}

/** Theme file import, optionally restyling existing content and linking its colours. */
export function importTheme(
  doc: JsonObject,
  input: { json: unknown; restyleExisting?: unknown; linkColours?: unknown },
): EditPlan & { restyled?: RestyleCounts } {
  const base = importThemeFile(doc, { json: input.json });
  return input.restyleExisting === true ? withRestyling(doc, base, input.linkColours === true) : base;
}
