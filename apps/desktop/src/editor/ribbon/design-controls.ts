// The controls of the Transitions, Animations and Design tabs that hold a value: the transition's
// direction and duration, the selected object's start and duration, and the theme gallery. Each
// change is one batch through the slide, timing and theme builders.
import { type DocumentOperation, type JsonObject } from '@dunmarrow/ops';
import { builders } from '../../stores/builders';
import { THEME_PRESETS } from '@dunmarrow/zoz';

import { appliedMessage } from '../../course-settings/theme-file';
import { takesDirection, TRANSITION_DIRECTION_LABELS } from '../../stage/crop/transitions';
import { parseSeconds, type Parsed } from './numbers';
import type { SelectedObject } from './selection-kind';

type Obj = Record<string, unknown>;
export type DesignBatch = { label: string; ops: DocumentOperation[] };

export const DIRECTION_FAILED = 'That direction was not applied.';
export const TIMING_FAILED = 'That timing change was not applied.';
export const THEME_FAILED = 'That theme was not applied.';

const slideOf = (doc: Obj | undefined, slideId: string | null | undefined) =>
  (Array.isArray(doc?.slides) ? (doc.slides as Obj[]) : []).find((s) => s?.id === slideId);

export function slideTransition(doc: Obj | undefined, slideId: string | null | undefined): Obj | undefined {
  const t = slideOf(doc, slideId)?.transition;
  return t !== null && typeof t === 'object' ? (t as Obj) : undefined;
}

/** The directions the slide's effect takes: all four for push, wipe, cover and uncover, else none. */
export function transitionDirections(effect: unknown): Array<{ value: string; label: string }> {
  if (typeof effect !== 'string' || !takesDirection(effect)) return [];
  return Object.entries(TRANSITION_DIRECTION_LABELS).map(([value, label]) => ({ value, label }));
}

export function transitionDirectionBatch(doc: JsonObject, slideId: string, direction: string): DesignBatch {
  return builders().slides.setSlideTransition(doc, { slideId, direction });
}

/** The typed transition duration; an emptied field changes nothing. */
export function transitionDurationBatch(
  doc: JsonObject,
  slideId: string,
  text: string,
): Parsed<DesignBatch | undefined> {
  if (text.trim() === '') return { ok: true, value: undefined };
  const parsed = parseSeconds(text);
  if (!parsed.ok) return parsed;
  return { ok: true, value: builders().slides.setSlideTransition(doc, { slideId, durationSeconds: parsed.value }) };
}

export const secondsText = (value: unknown) =>
  typeof value === 'number' && Number.isFinite(value) ? String(value) : '';

// ---- object timing ----

export type TimingField = 'startSeconds' | 'durationSeconds';

export function timingValue(target: SelectedObject | undefined, field: TimingField): number | undefined {
  const timing = target?.object.timing as Obj | undefined;
  const v = timing?.[field];
  return typeof v === 'number' && Number.isFinite(v) ? v : undefined;
}

/** One step of Up or Down: 0.1 s, 1 s with Shift, never below 0; text that is not seconds steps from 0. */
export function stepSeconds(text: string, direction: 1 | -1, shift: boolean): number {
  const parsed = parseSeconds(text);
  const now = parsed.ok ? parsed.value : 0;
  return Math.max(0, Math.round((now + direction * (shift ? 1 : 0.1)) * 1000) / 1000);
}

/** The primary object's typed start or duration; an emptied field changes nothing. */
export function objectTimingBatch(
  doc: JsonObject,
  target: SelectedObject | undefined,
  field: TimingField,
  text: string,
): Parsed<DesignBatch | undefined> {
  if (!target || text.trim() === '') return { ok: true, value: undefined };
  const parsed = parseSeconds(text);
  if (!parsed.ok) return parsed;
  return {
    ok: true,
    value: builders().set_object_timing(doc, {
      objectId: target.id,
      slideId: target.slideId,
      ...(target.layerId ? { layerId: target.layerId } : {}),
      [field]: parsed.value,
    }),
  };
}

// ---- the theme gallery ----

export interface ThemeChoice {
  id: string;
  label: string;
  description: string;
  swatches: string[];
  active: boolean;
}

export function themeChoices(doc: Obj | undefined): ThemeChoice[] {
  const name = (doc?.theme as Obj | undefined)?.name;
  return THEME_PRESETS.map((p) => ({
    id: p.id,
    label: p.label,
    description: p.description,
    swatches: [
      (p.theme.background?.fill as { color?: string } | undefined)?.color,
      p.theme.colors?.accent1,
      p.theme.colors?.dark1,
    ].map((c) => String(c ?? 'transparent')),
    active: name !== undefined && name === p.theme.name,
  }));
}

/**
 * A preset from the gallery, restyling what followed the old theme as the Theme section does by
 * default; the sentence says what happened.
 */
export function themePresetBatch(doc: JsonObject, presetId: string): { batch: DesignBatch; message: string } {
  const preset = THEME_PRESETS.find((p) => p.id === presetId);
  if (!preset) throw new Error(THEME_FAILED);
  const plan = builders().applyTheme(doc, { presetId, restyleExisting: true, linkColours: true }) as DesignBatch & {
    restyled?: { objectCount: number; slideCount: number; questionCount: number };
  };
  if (plan.ops.length === 0) return { batch: plan, message: `${preset.label} is already applied.` };
  return { batch: plan, message: appliedMessage(preset.label, true, plan.restyled, 0) };
}

/** The value controls, by custom block and the registry command they stand for or beside. */
export type DesignPart = 'transition-direction' | 'transition-duration' | 'object-timing' | 'theme-gallery';
export const DESIGN_EXTRAS: Record<string, Record<string, { part: DesignPart; keys: string[]; replaces: boolean }>> = {
  'transition-direction': {
    'transition-effect': { part: 'transition-direction', keys: ['transition-effect'], replaces: true },
  },
  'transition-timing': {
    'transition-duration': { part: 'transition-duration', keys: ['transition-duration'], replaces: true },
  },
  timing: { timeline: { part: 'object-timing', keys: ['timing-start', 'timing-duration'], replaces: false } },
  themes: {
    'theme-preset': { part: 'theme-gallery', keys: THEME_PRESETS.map((p) => `theme-${p.id}`), replaces: false },
  },
};
