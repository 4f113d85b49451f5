// The trigger reference finder: where given triggers live in the course, each as one line.
import { actionLines, eventSentence, type JsonObject } from '@dunmarrow/ops';

import { allTriggers } from '../../slides-panel/trigger-sentences';

export interface TriggerReference {
  id: string;
  slideId?: string;
  layerId?: string;
  sentence: string;
}

export function findTriggerReferences(doc: JsonObject, ids: readonly string[]): TriggerReference[] {
  const wanted = new Set(ids);
  const slides = Array.isArray(doc.slides) ? (doc.slides as JsonObject[]) : [];
  const out: TriggerReference[] = [];
  for (const found of allTriggers(doc)) {
    const id = String(found.trigger.id);
    if (!wanted.has(id)) continue;
    const slide = slides.find((s) => s.id === found.slideId);
    const lines = (Array.isArray(found.trigger.actions) ? found.trigger.actions : []).flatMap((a) =>
      actionLines(a, doc, slide).map((l) => l.text),
    );
    const when = eventSentence(found.trigger.event, doc, slide);
    out.push({
      id,
      ...(found.slideId ? { slideId: found.slideId } : {}),
      ...(found.layerId ? { layerId: found.layerId } : {}),
      sentence: lines.length > 0 ? `${when}, ${lines.join(', ')}` : when,
    });
  }
  return out;
}

/** Whether a trigger id belongs to a widget of the slide or layer rather than to its own list. */
export function isWidgetTrigger(holder: JsonObject | undefined, id: string): boolean {
  if (!holder) return false;
  const own = Array.isArray(holder.triggers) && (holder.triggers as JsonObject[]).some((t) => t.id === id);
  if (own) return false;
  return allTriggers({ slides: [{ ...holder, layers: [] }] } as JsonObject).some((f) => f.trigger.id === id);
}
