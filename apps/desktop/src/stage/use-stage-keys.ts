import { nextTick } from 'vue';
import { paintFormat } from '@dunmarrow/ops';

import { isTabKey, isTypingControl } from '../commands/keys';
import { containerObjects } from './edits';
import type { StageContext } from './stage-context';
import type { BlockEditor } from './use-block-editing';
import type { GeometryGestures } from './use-geometry-gestures';
import type { ObjectCommands } from './use-object-commands';
import type { StagePointer } from './use-stage-pointer';
import type { StageZoom } from './use-stage-zoom';
import type { TextEntry } from './use-text-entry';

interface KeyParts {
  zoom: StageZoom;
  geometry: GeometryGestures;
  pointer: StagePointer;
  blocks: BlockEditor;
  commands: ObjectCommands;
  text: TextEntry;
  /** Puts the focus on the selection frame, which names the selected object. */
  focusSelected: () => void;
}

const ARROWS: Record<string, [number, number]> = {
  ArrowLeft: [-1, 0],
  ArrowRight: [1, 0],
  ArrowUp: [0, -1],
  ArrowDown: [0, 1],
};

/** The stage's keys on the document, and Ctrl+wheel zoom on the canvas. */
export function useStageKeys(
  ctx: StageContext,
  { zoom, geometry, pointer, blocks, commands, text, focusSelected }: KeyParts,
) {
  const { documents, selection, viewport, fixed, status, handled } = ctx;

  function ownsKey(e: KeyboardEvent): boolean {
    if (e.defaultPrevented || e.isComposing || ctx.stageInert() || !ctx.slide.value) return false;
    const active = document.activeElement;
    if (viewport.value && (viewport.value === active || viewport.value.contains(active))) {
      return !isTypingControl(active);
    }
    if (
      active &&
      active !== document.body &&
      (isTypingControl(active) || active.closest('select, dialog, [role="dialog"]'))
    ) {
      return false;
    }
    if (document.querySelector('dialog[open]')) return false;
    return !(
      active instanceof HTMLInputElement ||
      active instanceof HTMLSelectElement ||
      active instanceof HTMLTextAreaElement
    );
  }

  /**
   * Tab and Shift+Tab inside the canvas walk the selection through the slide's objects in drawing
   * order; past either end the key is left alone, so the focus moves on and the canvas never traps it.
   */
  function stepSelection(e: KeyboardEvent): boolean {
    const active = document.activeElement;
    if (!viewport.value || !active || (active !== viewport.value && !active.hasAttribute('data-stage-selection'))) {
      return false;
    }
    if (!fixed.value || ctx.editingText() || geometry.active() || !documents.doc || !ctx.container.value) return false;
    const hidden = new Set(selection.hiddenObjectIds);
    const ids = containerObjects(documents.doc, ctx.container.value)
      .map((o) => String(o.id))
      .filter((id) => !hidden.has(id));
    const at = selection.selectedObjectId ? ids.indexOf(selection.selectedObjectId) : -1;
    const next = e.shiftKey ? (at === -1 ? ids.length - 1 : at - 1) : at + 1;
    if (next < 0 || next >= ids.length) return false;
    handled(e);
    selection.selectObject(ids[next]!);
    void nextTick(focusSelected);
    return true;
  }

  function onKey(e: KeyboardEvent) {
    if (!ownsKey(e)) return;
    if (isTabKey(e) && !e.ctrlKey && !e.metaKey && !e.altKey) {
      stepSelection(e);
      return;
    }
    if (!fixed.value && !ctx.editingText() && blocks.onBlockKey(e)) return;
    const mod = (e.ctrlKey || e.metaKey) && !e.altKey;
    const key = e.key;
    if (mod && fixed.value && !ctx.editingText()) {
      if (key === '+' || key === '=' || e.code === 'Equal' || e.code === 'NumpadAdd') {
        return (handled(e), zoom.zoomStep('in'));
      }
      if (key === '-' || key === '_' || e.code === 'Minus' || e.code === 'NumpadSubtract') {
        return (handled(e), zoom.zoomStep('out'));
      }
      if (!e.shiftKey && (e.code === 'Digit0' || e.code === 'Numpad0' || key === '0')) {
        return (handled(e), void (zoom.zoom.value = { mode: 'fit' }));
      }
    }
    if (key === 'Escape') {
      if (geometry.active()) return (handled(e), pointer.cancelGesture());
      if (selection.formatPainterSource) return (handled(e), selection.clearFormatPainter());
      if (selection.animationPainterSource) return (handled(e), selection.setAnimationPainterSource(null));
      if (selection.selectedObjectIds.length) return (handled(e), selection.clearObjectSelection());
      return;
    }
    if (geometry.active() || ctx.editingText()) return;
    const plain = !e.ctrlKey && !e.metaKey && !e.altKey;
    const run = (id: string) => {
      handled(e);
      const reason = commands.commandReason(id);
      if (reason !== null) status.value = reason;
      else commands.runCommand(id);
    };
    // Removal keys go to the delete wrapper itself, which names the interactions and links to them.
    const remove = (verb: 'delete' | 'cut') => {
      handled(e);
      const id = verb === 'cut' ? 'cut' : 'delete-objects';
      const reason = commands.clipboardReason(id, false);
      if (reason !== undefined) status.value = reason;
      else commands.removeSelection(verb);
    };
    if (plain && (key === 'Delete' || key === 'Backspace')) return remove('delete');
    if (mod && !e.shiftKey && key.toLowerCase() === 'x') return remove('cut');
    // Ungrouping changes nothing unless a group is selected; the stage says what to select instead.
    if (mod && e.shiftKey && key.toLowerCase() === 'g') return run('ungroup-objects');
    if (mod && (key === ']' || key === '}' || e.code === 'BracketRight')) {
      return run(e.shiftKey ? 'arrange-front' : 'arrange-forward');
    }
    if (mod && (key === '[' || key === '{' || e.code === 'BracketLeft')) {
      return run(e.shiftKey ? 'arrange-back' : 'arrange-backward');
    }
    if (mod && !e.shiftKey) {
      const k = key.toLowerCase();
      if (k === 'a') return run('select-all-objects');
      if (k === 'c') return run('copy');
      if (k === 'v') return run('paste');
      if (k === 'd') return run('duplicate-object');
      if (k === 'g') return run('group-objects');
    }
    if (plain && (key === 'Enter' || key === ' ') && selection.formatPainterSource) {
      handled(e);
      const target = selection.selectedObjectId;
      if (!target) {
        status.value =
          'Format painter: select the object that should get this format first (its row in the Timeline), then press Enter. Esc cancels.';
        return;
      }
      const source = selection.formatPainterSource as { objectId?: string };
      ctx.commitPlan(() => {
        const edit = paintFormat(documents.doc!, {
          sourceObjectId: String(source.objectId),
          targetObjectIds: [target],
          targetSlideId: ctx.container.value!.slideId,
        });
        return { label: edit.label, ops: edit.ops };
      });
      return;
    }
    if (plain && (key === 'F2' || key === 'Enter') && selection.selectedObjectId) {
      handled(e);
      text.startTextEdit(selection.selectedObjectId);
      return;
    }
    const arrow = ARROWS[key];
    if (arrow && !e.ctrlKey && !e.metaKey && !e.altKey && selection.selectedObjectIds.length) {
      handled(e);
      const step = e.shiftKey ? 10 : 1;
      geometry.nudge(arrow[0] * step, arrow[1] * step);
    }
  }

  function onWheel(e: WheelEvent) {
    if (!(e.ctrlKey || e.metaKey) || e.altKey || !fixed.value || ctx.editingText()) return;
    e.preventDefault();
    zoom.zoomStep(e.deltaY < 0 ? 'in' : 'out');
  }

  return { onKey, onWheel };
}
