import { copy_object_animations, paintFormat } from '@dunmarrow/ops';

import { offerPointer } from './dom';
import { useQuestionPartStore, type QuestionPartSelection } from '../stores/question-part';
import type { StageContext } from './stage-context';
import type { BlockEditor } from './use-block-editing';
import type { GeometryGestures } from './use-geometry-gestures';
import type { StageRender } from './use-stage-render';

interface PainterSource {
  objectId?: string;
  slideId?: string;
  layerId?: string;
}

export interface PointerOutlets {
  playHere: (objectId: string) => void;
  previewSlide: () => void;
}

/** What a press on the canvas means: a block, a question part, a painter's target, a selection, a gesture. */
export function useStagePointer(
  ctx: StageContext,
  geometry: GeometryGestures,
  blocks: BlockEditor,
  { markQuestionPart }: StageRender,
  outlets: PointerOutlets,
) {
  const { documents, selection, renderer, viewport, container, questionPart, status } = ctx;

  /** Paints the armed animation onto the pressed object; answers whether the press is spent. */
  function paintAnimation(hit: string): boolean {
    const source = selection.animationPainterSource as PainterSource | null;
    if (!source) return false;
    selection.setAnimationPainterSource(null);
    if (hit === source.objectId || ctx.readOnlyReason.value || !container.value) return false;
    selection.selectObject(hit);
    ctx.commitPlan(() => {
      const edit = copy_object_animations(
        documents.doc!,
        {
          source: {
            objectId: String(source.objectId),
            ...(source.slideId ? { slideId: source.slideId } : {}),
            ...(source.layerId ? { layerId: source.layerId } : {}),
          },
          targets: [{ objectId: hit, ...container.value! }],
        },
        documents.log,
      );
      return { label: edit.label, ops: edit.ops };
    });
    return true;
  }

  /** Paints the armed format onto the pressed object; answers whether the press is spent. */
  function paintFormatOnto(hit: string): boolean {
    const source = selection.formatPainterSource as PainterSource | null;
    if (!source) return false;
    if (hit === source.objectId) {
      selection.clearFormatPainter();
      return false;
    }
    if (ctx.readOnlyReason.value) {
      selection.clearFormatPainter();
      status.value = ctx.readOnlyReason.value;
      return true;
    }
    ctx.commitPlan(() => {
      const edit = paintFormat(documents.doc!, {
        sourceObjectId: String(source.objectId),
        ...(source.slideId ? { sourceSlideId: source.slideId } : {}),
        ...(source.layerId ? { sourceLayerId: source.layerId } : {}),
        targetObjectIds: [hit],
        targetSlideId: container.value!.slideId,
        ...(container.value!.layerId ? { targetLayerId: container.value!.layerId } : {}),
      });
      return { label: edit.label, ops: edit.ops };
    });
    return true;
  }

  function onPointerDown(e: PointerEvent) {
    if (e.button !== 0 || ctx.editingText() || geometry.active()) return;
    const target = e.target as Element | null;
    if (target?.closest('[data-stage-toolbar]')) return;
    const play = target?.closest('[data-edit-interaction-play]');
    if (play) {
      outlets.playHere(play.getAttribute('data-edit-interaction-play') ?? '');
      return;
    }
    if (target?.closest('[data-edit-interaction-preview]')) {
      outlets.previewSlide();
      return;
    }
    const pointer = geometry.pointerContext();
    if (pointer && offerPointer(e, pointer)) return;
    viewport.value?.focus({ preventScroll: true });
    const r = renderer.value;
    if (!r) return;
    let hit: string | null;
    try {
      hit = r.hitTest(e.clientX, e.clientY);
    } catch {
      hit = null;
    }
    if (hit && selection.isObjectHidden(hit)) hit = null;
    const additive = e.shiftKey || e.ctrlKey || e.metaKey;
    if (!ctx.fixed.value) {
      if (additive) return;
      blocks.press(e, target?.closest('[data-edit-block]')?.getAttribute('data-edit-block') ?? null);
      return;
    }
    const part = target?.closest<HTMLElement>('[data-edit-question-part]');
    if (!hit && part && !additive) {
      const question = part.closest('[data-edit-question]')?.getAttribute('data-edit-question');
      if (question) {
        selection.clearObjectSelection();
        selection.setInspectorTab('properties');
        const choiceId = part.getAttribute('data-edit-choice');
        questionPart.value = {
          questionId: question,
          part: part.getAttribute('data-edit-question-part')!,
          ...(choiceId ? { choiceId } : {}),
        };
        markQuestionPart();
        // The question editor scrolls to the part and focuses its field.
        useQuestionPartStore().select({
          questionId: question,
          part: part.getAttribute('data-edit-question-part') as QuestionPartSelection['part'],
          ...(choiceId ? { choiceId } : {}),
          origin: 'stage',
        });
        return;
      }
    }
    if (!hit) {
      if (!additive) selection.clearObjectSelection();
      if (questionPart.value) {
        questionPart.value = undefined;
        markQuestionPart();
      }
      geometry.beginMarquee(e, additive);
      ctx.capture(e);
      return;
    }
    if (!additive && (paintAnimation(hit) || paintFormatOnto(hit))) return;
    if (additive) selection.toggleObjectSelection(hit);
    else if (selection.isObjectSelected(hit) && selection.selectedObjectIds.length > 1) {
      selection.setSelectedObjects(selection.selectedObjectIds, hit);
    } else selection.selectObject(hit);
    if (e.detail <= 1 && !additive && geometry.beginGeometry('move', e, hit)) ctx.capture(e);
  }

  function onHandleDown(e: PointerEvent, handle: string) {
    if (e.button !== 0 || ctx.editingText() || geometry.active()) return;
    e.stopPropagation();
    e.preventDefault();
    const top = ctx.topSelected.value;
    const primary = selection.selectedObjectId ?? top[0]?.id;
    if (typeof primary === 'string' && geometry.beginGeometry('resize', e, String(top[0]?.id ?? primary), handle)) {
      ctx.capture(e);
    }
  }

  function onPointerMove(e: PointerEvent) {
    if (blocks.owns(e.pointerId)) {
      blocks.dragMove(e);
      return;
    }
    geometry.move(e);
  }

  function onPointerUp(e: PointerEvent) {
    if (blocks.owns(e.pointerId)) {
      blocks.endDrag(true);
      return;
    }
    geometry.finish(e);
  }

  /** Ends whatever drag is under way without changing the course. */
  function cancelGesture() {
    if (blocks.dragging()) blocks.endDrag(false);
    geometry.cancel();
  }

  function onLostCapture(e: PointerEvent) {
    if (blocks.owns(e.pointerId)) blocks.endDrag(false);
    if (geometry.owns(e.pointerId)) cancelGesture();
  }

  return { onPointerDown, onHandleDown, onPointerMove, onPointerUp, onLostCapture, cancelGesture };
}

export type StagePointer = ReturnType<typeof useStagePointer>;
