// Ribbon insert commands that arm a kind for placing on the stage.
import type { JsonObject } from '@dunmarrow/ops';

import { useDocumentStore } from '../../stores/document';
import { useSelectionStore } from '../../stores/selection';
import { usePlaceObjectStore } from './place-object-store';
import { placementRequest } from './requests';

export const FREE_LAYOUT_NEEDED = 'Objects are placed on free-layout slides. Choose such a slide first.';

const COMMAND_KINDS: Readonly<Record<string, string>> = {
  'insert-text': 'text',
  'insert-button': 'button',
  'insert-hotspot': 'hotspot',
  'insert-slider': 'slider',
  'insert-dial': 'dial',
  'insert-input': 'input',
  'insert-marker': 'marker',
  'insert-scrolling-panel': 'scrolling-panel',
  'insert-shape': 'shape:rectangle',
};

/** Command actions keyed by command id; each arms its kind, or says why it cannot. */
export function placementActions(show: (text: string) => void): Record<string, () => void> {
  const out: Record<string, () => void> = {};
  for (const [command, kind] of Object.entries(COMMAND_KINDS)) {
    out[command] = () => {
      const documents = useDocumentStore();
      const selection = useSelectionStore();
      const slides = Array.isArray(documents.doc?.slides) ? (documents.doc!.slides as JsonObject[]) : [];
      const slide = slides.find((s) => s.id === selection.currentSlideId) ?? slides[0];
      if (!slide) return show('Open a slide first.');
      if (slide.layout === 'blocks') return show(FREE_LAYOUT_NEEDED);
      const request = placementRequest(kind);
      if (request) usePlaceObjectStore().arm(request);
    };
  }
  return out;
}
