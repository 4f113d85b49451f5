import { useOnSlideTextStore, type OnSlideTextRequest } from '../stores/on-slide-text';
import { containerObjects, resolveObjects } from './edits';
import { shownBounds } from './geometry';
import { OPEN_SLIDE, type StageContext } from './stage-context';
import { stageCommandsChanged } from './stage-commands';
import type { BlockEditor } from './use-block-editing';

function blockAt(e: MouseEvent): string | null {
  const under =
    typeof document.elementsFromPoint === 'function' ? document.elementsFromPoint(e.clientX, e.clientY) : [];
  for (const el of [e.target as Element | null, ...under]) {
    const id = el?.closest?.('[data-edit-block]')?.getAttribute('data-edit-block');
    if (id) return id;
  }
  return null;
}

/** Where typing on the slide begins and ends, and the sentence given when it cannot begin. */
export function useTextEntry(ctx: StageContext, blocks: BlockEditor, cancelGesture: () => void) {
  const { documents, selection, renderer, viewport, doc, container, fixed, mode, textEditing, status } = ctx;
  const onSlideText = useOnSlideTextStore();

  function textRefusal(request: OnSlideTextRequest): string | undefined {
    const s = ctx.slide.value;
    if (!s || !doc.value) return OPEN_SLIDE;
    const objects = container.value ? resolveObjects(doc.value, container.value, [request.objectId]) : [];
    const object = objects[0];
    const id = request.objectId;
    const top = container.value ? containerObjects(doc.value, container.value) : [];
    const grouped = object ? object.type === 'group' || !top.includes(object) : false;
    const frame = renderer.value?.objectElement(id);
    const blocked =
      !object ||
      selection.isObjectLocked(id) ||
      grouped ||
      selection.isObjectHidden(id) ||
      !fixed.value ||
      mode.value.kind === 'previewing' ||
      !frame;
    if (blocked) {
      const text = object?.text;
      if (!object || text === undefined) return 'This object has no text to edit.';
      if (!fixed.value) return 'Block slide text is edited in its blocks.';
      if (grouped) return 'Grouped text cannot be edited on the slide yet.';
      if (selection.isObjectHidden(id)) return 'This object is hidden in the editor.';
      if (!frame) return 'This object is not shown in this view.';
      if (selection.isObjectLocked(id)) return 'This object is locked in this view.';
      if (mode.value.kind === 'previewing') {
        return 'Text is edited on the slide in its Normal appearance, or choose Edit look on a state in the States tab.';
      }
      return 'This appearance does not allow text editing on the slide.';
    }
    if (!ctx.textBoxOf(id)) return 'This object has no editable text surface in this view.';
    const b = shownBounds(object, ctx.breakpointId.value);
    const size = ctx.canvas.value;
    if (b && size && (b.x + b.width < 0 || b.y + b.height < 0 || b.x > size.width || b.y > size.height)) {
      return 'This object is off the slide.';
    }
    return undefined;
  }

  function directTextRefusal(objectId: string): string | undefined {
    const object = doc.value && container.value ? resolveObjects(doc.value, container.value, [objectId])[0] : undefined;
    if (!object) return 'This object has no text to edit.';
    const top = containerObjects(doc.value!, container.value!);
    if (!fixed.value) return 'This course view is read-only.';
    if (object.type === 'group' || !top.includes(object))
      return 'Grouped text is read-only. Ungroup it before editing.';
    if (selection.isObjectHidden(objectId)) {
      return 'This object is hidden in the editor. Unhide it or edit its text in the Text section of the Design tab.';
    }
    if (selection.isObjectLocked(objectId)) return 'This object is locked in this view.';
    if (mode.value.kind === 'previewing') return 'This appearance does not allow text editing.';
    if (!ctx.textBoxOf(objectId)) return 'This object has no editable text surface in this view.';
    return undefined;
  }

  function startTextEdit(objectId: string, point: { x: number; y: number } | null = null): string | undefined {
    const refusal = directTextRefusal(objectId);
    if (refusal) {
      status.value = refusal;
      return refusal;
    }
    cancelGesture();
    selection.selectObject(objectId);
    const element = ctx.textBoxOf(objectId);
    if (!element || !documents.doc) return 'The text could not be opened for editing.';
    ctx.textPoint.value = point;
    textEditing.value = { objectId, element, document: documents.doc, revision: documents.recoveryRevision };
    renderer.value?.objectElement(objectId)?.setAttribute('data-edit-text-editing', '');
    stageCommandsChanged();
    return undefined;
  }

  function finishTextEdit() {
    const id = textEditing.value?.objectId;
    if (id) renderer.value?.objectElement(id)?.removeAttribute('data-edit-text-editing');
    ctx.blockEditing.value?.element.removeAttribute('data-edit-text-editing');
    textEditing.value = undefined;
    ctx.blockEditing.value = undefined;
    ctx.textPoint.value = null;
    stageCommandsChanged();
    viewport.value?.focus({ preventScroll: true });
  }

  function onDoubleClick(e: MouseEvent) {
    if (ctx.editingText()) return;
    if (!fixed.value) {
      const blockId = blockAt(e);
      if (!blockId) return;
      e.preventDefault();
      const refusal = blocks.startBlockEdit(blockId);
      if (refusal) status.value = refusal;
      return;
    }
    let hit: string | null;
    try {
      hit = renderer.value?.hitTest(e.clientX, e.clientY) ?? null;
    } catch {
      hit = null;
    }
    if (!hit || selection.isObjectHidden(hit) || !ctx.textBoxOf(hit)) return;
    e.preventDefault();
    startTextEdit(hit, { x: e.clientX, y: e.clientY });
  }

  /** Offers typing on the slide to the other surfaces (the inspector, the timeline); answers the way out. */
  function offerTextEditing(): () => void {
    return onSlideText.register({
      refusal: textRefusal,
      start(request) {
        const refusal = textRefusal(request);
        if (refusal) return refusal;
        return startTextEdit(request.objectId);
      },
      startBlock(request) {
        const blockId = request.blockId ?? request.objectId;
        if (!blockId || !blocks.blockElement(blockId)) return 'The block text could not be opened for editing.';
        return blocks.startBlockEdit(blockId);
      },
    });
  }

  return { directTextRefusal, startTextEdit, finishTextEdit, onDoubleClick, offerTextEditing };
}

export type TextEntry = ReturnType<typeof useTextEntry>;
