// Layer chips and the ruler of the timeline.
import { layerLabel, type JsonObject } from '@dunmarrow/ops';

import { tenth, timelineLength } from './model';

export const ZOOM_MIN = 100;
export const ZOOM_MAX = 400;
export const ZOOM_STEP = 25;

const list = (v: unknown): JsonObject[] =>
  Array.isArray(v) ? v.filter((x): x is JsonObject => typeof x === 'object' && x !== null && !Array.isArray(x)) : [];

export interface LayerChip {
  /** null for the base layer. */
  id: string | null;
  name: string;
  meta: string;
  tags: string[];
}

function countObjects(objects: unknown): number {
  let n = 0;
  for (const o of list(objects)) n += 1 + (o.type === 'group' ? countObjects(o.children) : 0);
  return n;
}

function tagsOf(layer: JsonObject): string[] {
  const tags: string[] = [];
  if (layer.kind === 'feedback')
    tags.push(typeof layer.feedbackRole === 'string' ? `feedback · ${layer.feedbackRole}` : 'feedback');
  if (layer.kind === 'panel') tags.push('panel');
  if (layer.initiallyVisible === true) tags.push('starts visible');
  return tags;
}

export function layerChips(slide: JsonObject, _editing: string | null): LayerChip[] {
  const meta = (container: JsonObject, base: boolean) =>
    `${countObjects(container.objects)} obj · ${tenth(timelineLength(container, base))} s`;
  return [
    { id: null, name: 'Base layer', meta: meta(slide, true), tags: [] },
    ...list(slide.layers).map((l) => ({
      id: String(l.id),
      name: layerLabel(slide, l.id),
      meta: meta(l, false),
      tags: tagsOf(l),
    })),
  ];
}

/** The chips that fit (`room` of them) and the rest for "More layers"; the editing layer always stays visible. */
export function splitChips(
  chips: readonly LayerChip[],
  room: number,
  editing: string | null,
): { visible: LayerChip[]; more: LayerChip[] } {
  if (chips.length <= room) return { visible: [...chips], more: [] };
  const fit = Math.max(1, room - 1);
  const visible = chips.slice(0, fit);
  if (!visible.some((c) => c.id === editing)) {
    const current = chips.find((c) => c.id === editing);
    if (current) visible[visible.length - 1] = current;
  }
  return { visible, more: chips.filter((c) => !visible.includes(c)) };
}

export interface Tick {
  seconds: number;
  left: number;
  label: string;
}

/** round(4 × zoom / 100) divisions labelled in seconds. */
export function rulerTicks(length: number, zoom: number): Tick[] {
  const divisions = Math.max(1, Math.round((4 * zoom) / 100));
  return Array.from({ length: divisions + 1 }, (_, i) => {
    const seconds = Math.round((length * i * 100) / divisions) / 100;
    return { seconds, left: (i / divisions) * 100, label: `${seconds}s` };
  });
}
