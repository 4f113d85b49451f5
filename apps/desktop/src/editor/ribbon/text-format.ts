// The Text tab in object mode: values merged over the selected objects' text, and each change as
// one batch that patches every object's text.
import type { DocumentOperation, text as textBuilders } from '@dunmarrow/ops';
import { builders } from '../../stores/builders';

import { textBatchLabel } from './text-mode';

type Obj = Record<string, unknown>;

export type Pressed = 'on' | 'off' | 'mixed' | undefined;
export type CharacterField = 'bold' | 'italic' | 'underline' | 'strikethrough';

export interface TextTarget {
  objectId: string;
  slideId?: string;
  layerId?: string;
}

function runsOf(object: Obj): Obj[] {
  const text = object.text as Obj | undefined;
  const paragraphs = Array.isArray(text?.paragraphs) ? (text.paragraphs as Obj[]) : [];
  return paragraphs.flatMap((p) => (Array.isArray(p.runs) ? (p.runs as Obj[]) : []));
}

/** On when every run of every object has the field, off when none has, else mixed. */
export function characterPressed(objects: readonly Obj[], field: CharacterField): Pressed {
  const runs = objects.flatMap(runsOf).filter((r) => typeof r.text !== 'string' || r.text !== '');
  if (runs.length === 0) return objects.length > 0 ? 'off' : undefined;
  const on = runs.filter((r) => (r.style as Obj | undefined)?.[field] === true).length;
  if (on === 0) return 'off';
  return on === runs.length ? 'on' : 'mixed';
}

/** The one batch that sets a character field on every target's whole text. */
export function patchTargets(
  doc: Obj,
  targets: readonly TextTarget[],
  patch: textBuilders.FormatPatch,
  label: string,
): { label: string; ops: DocumentOperation[] } {
  const ops: DocumentOperation[] = [];
  let single: string | undefined;
  for (const t of targets) {
    const plan = builders().text.formatPatchPlan(doc as never, { ...t, patch });
    single = plan.label;
    ops.push(...plan.ops);
  }
  return { label: targets.length === 1 ? (single ?? label) : textBatchLabel(label, targets.length), ops };
}

export function toggleCharacter(
  doc: Obj,
  targets: readonly TextTarget[],
  objects: readonly Obj[],
  field: CharacterField,
): { label: string; ops: DocumentOperation[] } {
  const value = characterPressed(objects, field) === 'on' ? null : true;
  return patchTargets(doc, targets, { run: { [field]: value } }, 'Format text');
}
