// Which insert dialog is open and in what mode, and the registry actions that open them. On a
// block slide the hotspot, marker, button and widget commands open the block insert dialog.
import { reactive } from 'vue';
import type { JsonObject } from '@dunmarrow/ops';

import type { CommandAction } from '../../commands/registry';
import { useDocumentStore } from '../../stores/document';
import { useSelectionStore } from '../../stores/selection';
import type { BlockMode, InsertMode, SlideContentMode } from './insert-rules';

export const insertDialogs = reactive({
  slideContent: null as SlideContentMode | null,
  content: null as InsertMode | null,
  block: null as BlockMode | null,
  /** Bumped on every opening, so a dialog opened again in the same mode resets. */
  openings: 0,
});

export const insertDialogOpen = (): boolean =>
  insertDialogs.slideContent !== null || insertDialogs.content !== null || insertDialogs.block !== null;

export function openSlideContent(mode: SlideContentMode) {
  insertDialogs.openings += 1;
  insertDialogs.slideContent = mode;
}
export function openInsertContent(mode: InsertMode) {
  insertDialogs.openings += 1;
  insertDialogs.content = mode;
}
export function openBlockInsert(mode: BlockMode) {
  insertDialogs.openings += 1;
  insertDialogs.block = mode;
}
export function closeInsertDialogs() {
  insertDialogs.slideContent = null;
  insertDialogs.content = null;
  insertDialogs.block = null;
}

const SLIDE_CONTENT_COMMANDS: Record<string, SlideContentMode> = {
  'insert-table': 'table',
  'insert-symbol': 'symbol',
  'insert-caption': 'caption',
  'insert-hyperlink': 'hyperlink',
  'insert-slide-number': 'slide-number',
  'insert-web-object': 'web-object',
  'slide-layout': 'layout',
  'slide-size': 'size',
  'background-properties': 'background',
  'slide-master': 'master',
};

const CONTENT_COMMANDS: Record<string, InsertMode> = {
  'insert-image': 'image',
  'insert-video': 'video',
  'insert-audio': 'audio',
  'insert-question': 'question',
  'results-slide': 'results-slide',
  'insert-widget': 'widget',
};

const BLOCK_COMMANDS: Record<string, BlockMode> = {
  'insert-hotspot': 'hotspot',
  'insert-marker': 'marker',
  'insert-button': 'button',
  'insert-widget': 'widget',
};

function currentSlide(): JsonObject | undefined {
  const documents = useDocumentStore();
  const selection = useSelectionStore();
  const slides = Array.isArray(documents.doc?.slides) ? (documents.doc!.slides as JsonObject[]) : [];
  return slides.find((s) => s.id === selection.currentSlideId) ?? slides[0];
}

/**
 * The dialogs' command actions; `placing` holds the actions that arm a placement, which the
 * block-slide commands fall back to on free-layout slides.
 */
export function insertDialogActions(placing: Partial<Record<string, CommandAction>>): Record<string, CommandAction> {
  const out: Record<string, CommandAction> = {};
  for (const [command, mode] of Object.entries(SLIDE_CONTENT_COMMANDS)) out[command] = () => openSlideContent(mode);
  for (const [command, mode] of Object.entries(CONTENT_COMMANDS)) out[command] = () => openInsertContent(mode);
  for (const [command, mode] of Object.entries(BLOCK_COMMANDS)) {
    const fallback = out[command] ?? placing[command];
    out[command] = () => {
      if (currentSlide()?.layout === 'blocks') return openBlockInsert(mode);
      return fallback?.();
    };
  }
  return out;
}
