// What the rotate, crop and fit popovers change: each a single batch over the selected objects.
import { type DocumentOperation, type JsonObject } from '@dunmarrow/ops';
import { builders } from '../../../stores/builders';

import { parseAngle } from '../numbers';
import type { SelectedObject } from '../selection-kind';

export const ROTATION_FAILED = 'That rotation was not applied.';
export const PICTURE_FAILED = 'That picture change was not applied.';

export type PictureFit = 'contain' | 'cover' | 'stretch' | 'none';
export const FIT_CHOICES: ReadonlyArray<[PictureFit | null, string]> = [
  ['contain', 'Contain (fit inside)'],
  ['cover', 'Cover (fill)'],
  ['stretch', 'Stretch'],
  ['none', 'Original size'],
  [null, "Leave fit unset: the player's own default applies"],
];
export const FIT_NAMES: Record<PictureFit, string> = {
  contain: 'Contain',
  cover: 'Cover',
  stretch: 'Stretch',
  none: 'Original size',
};

const ref = (t: SelectedObject) => ({
  objectId: t.id,
  slideId: t.slideId,
  ...(t.layerId ? { layerId: t.layerId } : {}),
});

export type Batch = { label: string; ops: DocumentOperation[] } | undefined;

/**
 * The rotation typed in the popover for every selected object, or nothing when the field is empty
 * or holds the primary object's angle already.
 */
export function rotationBatch(doc: JsonObject, targets: readonly SelectedObject[], typed: string): Batch {
  const parsed = parseAngle(typed);
  if (!parsed.ok) throw new Error(parsed.error);
  if (parsed.value === undefined || targets.length === 0) return undefined;
  const angle = ((parsed.value % 360) + 360) % 360;
  const primary = targets[targets.length - 1]!.object.rotationDeg;
  if ((typeof primary === 'number' ? primary : 0) === angle) return undefined;
  const ops: DocumentOperation[] = [];
  for (const t of targets) ops.push(...builders().set_object_style(doc, { ...ref(t), rotationDeg: angle }).ops);
  if (ops.length === 0) return undefined;
  return { label: targets.length > 1 ? `Rotate ${targets.length} objects to ${angle}°` : `Rotate to ${angle}°`, ops };
}

export function fitBatch(doc: JsonObject, target: SelectedObject, fit: PictureFit | null): Batch {
  const plan = builders().set_object_style(doc, { ...ref(target), fit });
  return plan.ops.length ? { label: plan.label, ops: plan.ops } : undefined;
}

export function currentFit(object: JsonObject | undefined): PictureFit | undefined {
  const image = object?.image as { fit?: unknown } | undefined;
  const fit = image?.fit;
  return fit === 'contain' || fit === 'cover' || fit === 'stretch' || fit === 'none' ? fit : undefined;
}

export function fitButtonText(fit: PictureFit | undefined, courseDefault: string = 'course default'): string {
  return `Fit: ${fit ? FIT_NAMES[fit] : courseDefault}`;
}
