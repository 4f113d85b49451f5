import { computed } from 'vue';
import { reorderBlock, type DocumentOperation, type JsonObject } from '@dunmarrow/ops';

import { capturing } from './edits';
import { FINISH_TEXT, type StageContext } from './stage-context';
import { stageCommandsChanged } from './stage-commands';
import type { StageRender } from './use-stage-render';

const TYPED_BLOCKS = new Set(['heading', 'text', 'quote', 'statement', 'list']);

function blockText(block: JsonObject): string {
  const t = block.text as JsonObject | string | undefined;
  const plain = typeof t === 'string' ? t : typeof t?.plain === 'string' ? t.plain : '';
  return plain.replace(/\s+/g, ' ').trim();
}

function describeBlock(block: JsonObject): string {
  const type = String(block.type ?? 'content');
  const words = blockText(block);
  const name = `${type.charAt(0).toUpperCase()}${type.slice(1)} block`;
  return words ? `${name} “${words.length > 40 ? `${words.slice(0, 40)}…` : words}”` : name;
}

/** The blocks of a block slide: picking one, typing into it, and moving it up or down its list. */
export function useBlockEditing(ctx: StageContext, { markBlocks }: StageRender) {
  const { documents, selection, drafts, renderer, slide, status, announcement } = ctx;

  const blocks = computed(() => {
    void documents.changes;
    return Array.isArray(slide.value?.blocks) ? (slide.value!.blocks as JsonObject[]) : [];
  });
  /** A block dragged up or down its list; it moves only after 5 pixels. */
  let blockDrag: { blockId: string; pointerId: number; startY: number; active: boolean; to: number } | undefined;

  function blockRefusal(): string | undefined {
    if (ctx.stageInert()) return 'This course view is read-only.';
    if (drafts.preview || selection.previewTheme) {
      return 'Finish the change in the Inspector first; the canvas is showing a preview.';
    }
    return undefined;
  }

  function selectBlockAt(id: string | null) {
    selection.selectBlock(id);
    const block = id ? blocks.value.find((b) => b.id === id) : undefined;
    announcement.value = block ? `Selected ${describeBlock(block)}` : 'No block selected';
    markBlocks();
  }

  function blockElements(): HTMLElement[] {
    const stage = renderer.value?.stage;
    return stage ? [...stage.querySelectorAll<HTMLElement>(':scope > [data-edit-block]')] : [];
  }

  function blockElement(blockId: string): HTMLElement | undefined {
    return blockElements().find((el) => el.getAttribute('data-edit-block') === blockId);
  }

  /** Opens the in-place editor on a block's text; answers the sentence when it cannot. */
  function startBlockEdit(blockId: string): string | undefined {
    if (ctx.editingText()) return FINISH_TEXT;
    const refusal = blockRefusal();
    if (refusal) return refusal;
    const block = blocks.value.find((b) => b.id === blockId);
    if (block && !TYPED_BLOCKS.has(String(block.type))) {
      return `A ${String(block.type)} block is not typed on the canvas. Its settings are in the Slide tab's Blocks section.`;
    }
    const element = block ? blockElement(blockId) : undefined;
    if (!block || !element) return 'This block has no editable text surface in this view.';
    endDrag(false);
    selectBlockAt(blockId);
    const type = String(block.type);
    element.setAttribute('data-edit-text-editing', '');
    element.scrollIntoView?.({ block: 'nearest' });
    ctx.blockEditing.value = { blockId, type, element, singleLine: type === 'heading' };
    stageCommandsChanged();
    return undefined;
  }

  /** Selects the block under a press and holds it ready to be dragged. */
  function press(e: PointerEvent, blockId: string | null) {
    selectBlockAt(blockId);
    if (blockId && blocks.value.some((b) => b.id === blockId)) {
      blockDrag = { blockId, pointerId: e.pointerId, startY: e.clientY, active: false, to: -1 };
      ctx.capture(e);
    }
  }

  function showDropLine(index: number) {
    const els = blockElements();
    els.forEach((el, i) => {
      el.toggleAttribute('data-drop-before', i === index);
      el.toggleAttribute('data-drop-after', index === els.length && i === els.length - 1);
    });
  }

  function dragMove(e: PointerEvent) {
    const d = blockDrag!;
    if (!d.active && Math.abs(e.clientY - d.startY) <= 5) return;
    d.active = true;
    const els = blockElements();
    let to = els.length;
    for (let i = 0; i < els.length; i++) {
      const r = els[i]!.getBoundingClientRect();
      if (e.clientY < r.top + r.height / 2) {
        to = i;
        break;
      }
    }
    d.to = to;
    showDropLine(to);
  }

  function endDrag(commit: boolean) {
    const d = blockDrag;
    blockDrag = undefined;
    showDropLine(-1);
    if (!d || !d.active || !commit) return;
    const list = blocks.value;
    const from = list.findIndex((b) => b.id === d.blockId);
    const to = d.to > from ? d.to - 1 : d.to;
    if (from < 0 || to === from || to < 0) return;
    const refusal = blockRefusal();
    if (refusal) {
      status.value = refusal;
      return;
    }
    const block = list[from]!;
    try {
      const { session, batch } = capturing(documents.doc!, documents.log);
      reorderBlock(session, { slideId: slide.value!.id, blockId: block.id, toIndex: to });
      if (ctx.apply({ label: `Move ${describeBlock(block)}`, ops: batch().ops }, false)) {
        announcement.value = `Moved ${describeBlock(block)}`;
      }
    } catch {
      status.value = 'The block did not move.';
    }
  }

  function moveBlock(direction: 'up' | 'down') {
    const refusal = blockRefusal();
    if (refusal) {
      status.value = refusal;
      return;
    }
    const list = blocks.value;
    const at = list.findIndex((b) => b.id === selection.selectedBlockId);
    if (at < 0) return;
    if ((direction === 'up' && at === 0) || (direction === 'down' && at === list.length - 1)) {
      status.value = `This block is already ${direction === 'up' ? 'first' : 'last'} in its list.`;
      return;
    }
    const block = list[at]!;
    let ops: DocumentOperation[];
    try {
      const { session, batch } = capturing(documents.doc!, documents.log);
      reorderBlock(session, { slideId: slide.value!.id, blockId: block.id, direction });
      ops = batch().ops;
    } catch {
      status.value = 'The block did not move.';
      return;
    }
    if (ctx.apply({ label: `Move ${describeBlock(block)}`, ops }, false)) {
      announcement.value = `Moved ${describeBlock(block)}`;
    } else status.value = status.value ?? 'The block did not move.';
  }

  function onBlockKey(e: KeyboardEvent): boolean {
    const plain = !e.ctrlKey && !e.metaKey && !e.altKey;
    const list = blocks.value;
    const at = list.findIndex((b) => b.id === selection.selectedBlockId);
    if (e.altKey && !e.ctrlKey && !e.metaKey && (e.key === 'ArrowUp' || e.key === 'ArrowDown')) {
      if (at < 0) return false;
      ctx.handled(e);
      moveBlock(e.key === 'ArrowUp' ? 'up' : 'down');
      return true;
    }
    if (plain && (e.key === 'ArrowUp' || e.key === 'ArrowDown') && list.length) {
      ctx.handled(e);
      const next = at < 0 ? 0 : Math.max(0, Math.min(list.length - 1, at + (e.key === 'ArrowUp' ? -1 : 1)));
      selectBlockAt(String(list[next]!.id));
      return true;
    }
    if (plain && (e.key === 'F2' || e.key === 'Enter') && at >= 0) {
      ctx.handled(e);
      const refusal = startBlockEdit(String(list[at]!.id));
      if (refusal) status.value = refusal;
      return true;
    }
    if (e.key === 'Escape' && blockDrag) {
      ctx.handled(e);
      endDrag(false);
      return true;
    }
    if (e.key === 'Escape' && at >= 0) {
      ctx.handled(e);
      selectBlockAt(null);
      return true;
    }
    return false;
  }

  return {
    blockElement,
    startBlockEdit,
    press,
    dragging: () => blockDrag !== undefined,
    owns: (pointerId: number) => blockDrag !== undefined && blockDrag.pointerId === pointerId,
    dragMove,
    endDrag,
    onBlockKey,
  };
}

export type BlockEditor = ReturnType<typeof useBlockEditing>;
