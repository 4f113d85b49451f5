// Colour changes from the ribbon's pickers: text colour through the text builder, fill and outline
// through the object-format builder, each as one batch over the selected objects.
import { type DocumentOperation, type JsonObject } from '@dunmarrow/ops';
import { builders } from '../../stores/builders';

import type { ColourValue } from './colour';
import type { SelectedObject } from './selection-kind';
import { patchTargets } from './text-format';
import { textBatchLabel } from './text-mode';

type Obj = Record<string, unknown>;
export type ColourBatch = { label: string; ops: DocumentOperation[] };

const ref = (t: SelectedObject) => ({
  objectId: t.id,
  slideId: t.slideId,
  ...(t.layerId ? { layerId: t.layerId } : {}),
});
const DEFAULT_OUTLINE_WIDTH = 1;
const hasText = (t: SelectedObject) => t.object.text !== null && typeof t.object.text === 'object';

function over(
  targets: readonly SelectedObject[],
  base: string,
  one: (t: SelectedObject) => { label: string; ops: DocumentOperation[] },
) {
  const ops: DocumentOperation[] = [];
  let label = base;
  for (const t of targets) {
    const plan = one(t);
    label = plan.label;
    ops.push(...plan.ops);
  }
  return { label: targets.length === 1 ? label : textBatchLabel(base, targets.length), ops };
}

export function fillBatch(
  doc: JsonObject,
  targets: readonly SelectedObject[],
  colour: ColourValue | null,
): ColourBatch {
  return over(targets, 'Shape fill', (t) =>
    builders().formatObject(doc, { ...ref(t), fill: colour === null ? null : { type: 'solid', color: colour } }),
  );
}

export function outlineBatch(
  doc: JsonObject,
  targets: readonly SelectedObject[],
  colour: ColourValue | null,
): ColourBatch {
  return over(targets, 'Shape outline', (t) => {
    const stroke = ((t.object.shape as Obj | undefined)?.stroke ?? undefined) as Obj | undefined;
    const patch =
      colour === null
        ? null
        : { color: colour, ...(typeof stroke?.widthPx === 'number' ? {} : { widthPx: DEFAULT_OUTLINE_WIDTH }) };
    return builders().formatObject(doc, { ...ref(t), stroke: patch });
  });
}

export function textColourBatch(
  doc: JsonObject,
  targets: readonly SelectedObject[],
  colour: ColourValue | null,
): ColourBatch {
  const withText = targets.filter(hasText);
  return patchTargets(doc, withText.map(ref), { run: { color: colour } }, 'Text colour');
}

export function fontFamilyBatch(doc: JsonObject, targets: readonly SelectedObject[], family: string): ColourBatch {
  const withText = targets.filter(hasText);
  return patchTargets(doc, withText.map(ref), { run: { fontFamily: family } }, 'Format text');
}

export function fontSizeBatch(
  doc: JsonObject,
  targets: readonly SelectedObject[],
  size: number | undefined,
): ColourBatch {
  const withText = targets.filter(hasText);
  return patchTargets(doc, withText.map(ref), { run: { fontSizePt: size ?? null } }, 'Format text');
}

/** A run field merged over every object's runs: one value, "mixed", or none recorded. */
export function runValue(
  objects: readonly Obj[],
  field: string,
): { kind: 'value'; value: unknown } | { kind: 'mixed' } | { kind: 'none' } {
  const values: unknown[] = [];
  for (const o of objects) {
    const paragraphs = Array.isArray((o.text as Obj | undefined)?.paragraphs)
      ? ((o.text as Obj).paragraphs as Obj[])
      : [];
    for (const p of paragraphs)
      for (const r of Array.isArray(p.runs) ? (p.runs as Obj[]) : []) {
        if (typeof r.text === 'string' && r.text === '') continue;
        values.push((r.style as Obj | undefined)?.[field]);
      }
  }
  if (values.length === 0 || values.every((v) => v === undefined)) return { kind: 'none' };
  const first = JSON.stringify(values[0] ?? null);
  return values.every((v) => JSON.stringify(v ?? null) === first)
    ? { kind: 'value', value: values[0] }
    : { kind: 'mixed' };
}
