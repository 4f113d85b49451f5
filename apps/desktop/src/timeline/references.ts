// The interactions that keep a cue point or layer from being deleted, one line each.
import type { JsonObject } from '@dunmarrow/ops';

import { referringTriggers, triggerParts, type FoundTrigger } from '../slides-panel/trigger-sentences';

export const CUE_HINT = 'Try: remove or update references to this cue point first.';
export const LAYER_HINT = 'Try: remove or update references to this layer first.';

/** "{trigger name}: {event} — {actions}", without the parts a trigger does not have. */
export function referenceLine(doc: JsonObject, trigger: JsonObject): string {
  const { name, event, actions } = triggerParts(doc, trigger);
  const head = name ? `${name}: ${event}` : event;
  return actions.length ? `${head} — ${actions.join('; ')}` : head;
}

function idsInside(value: unknown, into: string[] = []): string[] {
  if (Array.isArray(value)) for (const v of value) idsInside(v, into);
  else if (typeof value === 'object' && value !== null) {
    for (const [k, v] of Object.entries(value)) {
      if (k === 'id' && typeof v === 'string') into.push(v);
      else if (k !== 'vendorExtensions' && k !== 'triggers') idsInside(v, into);
    }
  }
  return into;
}

export interface References {
  found: FoundTrigger[];
  lines: string[];
}

export function cuePointReferences(doc: JsonObject, cuePointId: string): References {
  const found = referringTriggers(doc, [cuePointId]);
  return { found, lines: found.map((f) => referenceLine(doc, f.trigger)) };
}

/** Triggers outside the layer that name it or anything inside it. */
export function layerReferences(doc: JsonObject, slideId: string, layer: JsonObject): References {
  const ids = idsInside(layer);
  const found = referringTriggers(doc, ids).filter((f) => !(f.slideId === slideId && f.layerId === layer.id));
  return { found, lines: found.map((f) => referenceLine(doc, f.trigger)) };
}
