import { watch } from 'vue';
import type { JsonObject } from '@dunmarrow/ops';

import { changeScope, markOf, type LogMark } from '../slides-panel/change-scope';
import { createEditRenderer, type EditRenderer } from './edit-renderer';
import { backgroundDrawing, objectsDrawing } from './picture-urls';
import { useQuestionPartStore } from '../stores/question-part';
import { message, type StageContext } from './stage-context';
import { stageCommandsChanged } from './stage-commands';

/**
 * Draws the shown course into the stage and marks what the editor alone knows on the drawn objects.
 * `readAhead` is told of each slide newly shown, once its drawing has asked for its own pictures.
 */
export function useStageRender(
  ctx: StageContext,
  assetAddress: (asset: JsonObject) => string | null | undefined,
  readAhead?: (doc: JsonObject, slideId: string) => void,
) {
  const { documents, selection, renderer, rendererVersion, host, doc, slide, layer, breakpointId, status } = ctx;

  function viewPosition() {
    const s = slide.value;
    if (!s) return undefined;
    return {
      slideId: String(s.id),
      layerId: layer.value ? String(layer.value.id) : null,
      breakpointId: breakpointId.value ?? null,
      timeSeconds: Math.max(0, selection.playheadSeconds),
    };
  }

  let shownDoc: JsonObject | undefined;
  let shownChanges = -1;
  let shownMark: LogMark | undefined;

  /** Brings the drawn slide up to the course: a batch that set values inside some objects redraws only those. */
  function follow(r: EditRenderer, d: JsonObject, slideId: string) {
    const mark = markOf(d, documents.log);
    const scope = d === documents.doc ? changeScope(shownMark, mark, documents.log) : { kind: 'all' as const };
    shownMark = d === documents.doc ? mark : undefined;
    // A save or another mark moved the change counter without changing the course.
    if (scope.kind === 'none') return;
    if (scope.kind === 'texts' || scope.kind === 'objects') {
      const here = scope.objects.filter((o) => o.slideId === slideId).map((o) => o.objectId);
      const boundsOnly = scope.kind === 'objects' && scope.boundsOnly === true;
      if (here.length === 0 || r.refreshObjects(d, here, { boundsOnly })) return;
    }
    r.update(d);
  }

  let shownNonMove = -1;
  let shownAt = '';
  let aheadOf: { doc: JsonObject; slideId: string } | undefined;

  /** Draws what changed; true when it told the command views their answers may have changed. */
  function render(): boolean {
    const r = renderer.value;
    const d = doc.value;
    const position = viewPosition();
    if (!r || !d || !position) return false;
    // Objects that only moved, in the same view, leave every command's answer as it was.
    const at = JSON.stringify(position);
    const movedOnly =
      d === shownDoc &&
      documents.changes !== shownChanges &&
      documents.nonMoveChanges === shownNonMove &&
      at === shownAt;
    shownNonMove = documents.nonMoveChanges;
    shownAt = at;
    try {
      if (d !== shownDoc || documents.changes !== shownChanges) {
        const same = d === shownDoc;
        shownDoc = d;
        shownChanges = documents.changes;
        if (same) follow(r, d, position.slideId);
        else {
          shownMark = d === documents.doc ? markOf(d, documents.log) : undefined;
          r.update(d);
        }
      }
      r.show(position);
      if (readAhead && (aheadOf?.doc !== d || aheadOf.slideId !== position.slideId)) {
        aheadOf = { doc: d, slideId: position.slideId };
        readAhead(d, position.slideId);
      }
    } catch (error) {
      status.value = message(error);
    }
    markEditorOnly();
    markBlocks();
    markQuestionPart();
    rendererVersion.value += 1;
    if (movedOnly) return false;
    stageCommandsChanged();
    return true;
  }

  // What each set of marks was last set for: the drawn frames and what the marks show. A batch that
  // only moved frames leaves every mark in place, so a nudge does not visit every frame again.
  const markedFor: Record<'editorOnly' | 'blocks' | 'questionPart', string | undefined> = {
    editorOnly: undefined,
    blocks: undefined,
    questionPart: undefined,
  };
  let markedOn: EditRenderer | undefined;
  function unchanged(which: keyof typeof markedFor, what: string): boolean {
    const r = renderer.value;
    if (r !== markedOn) {
      markedOn = r;
      markedFor.editorOnly = markedFor.blocks = markedFor.questionPart = undefined;
    }
    const key = r ? `${r.frameDraws}\n${what}` : undefined;
    if (key !== undefined && markedFor[which] === key) return true;
    markedFor[which] = key;
    return false;
  }

  function markQuestionPart() {
    const stage = renderer.value?.stage;
    if (!stage) return;
    const want = ctx.questionPart.value;
    if (unchanged('questionPart', JSON.stringify(want ?? null))) return;
    for (const el of stage.querySelectorAll<HTMLElement>('[data-edit-question-part]')) {
      const question = el.closest('[data-edit-question]')?.getAttribute('data-edit-question');
      const on =
        !!want &&
        question === want.questionId &&
        el.getAttribute('data-edit-question-part') === want.part &&
        (el.getAttribute('data-edit-choice') ?? undefined) === want.choiceId;
      el.toggleAttribute('data-edit-part-selected', on);
    }
  }

  /** Objects hidden or locked in this editing session only. */
  function markEditorOnly() {
    const stage = renderer.value?.stage;
    if (!stage) return;
    if (unchanged('editorOnly', `${selection.hiddenObjectIds.join('\t')}\n${selection.lockedObjectIds.join('\t')}`))
      return;
    const hidden = new Set(selection.hiddenObjectIds);
    const locked = new Set(selection.lockedObjectIds);
    for (const el of stage.querySelectorAll<HTMLElement>('[data-edit-object]')) {
      const id = el.getAttribute('data-edit-object')!;
      el.toggleAttribute('data-edit-editor-hidden', hidden.has(id));
      el.toggleAttribute('data-edit-editor-locked', locked.has(id));
    }
  }

  function markBlocks() {
    const stage = renderer.value?.stage;
    if (!stage || unchanged('blocks', selection.selectedBlockId ?? '')) return;
    for (const el of stage.querySelectorAll<HTMLElement>('[data-edit-block]')) {
      el.toggleAttribute('data-selected', el.getAttribute('data-edit-block') === selection.selectedBlockId);
    }
  }

  watch(
    () => [selection.lockedObjectIds, selection.hiddenObjectIds],
    () => markEditorOnly(),
    { deep: true },
  );

  // A prompt or choice field focused in the inspector highlights its part on the slide.
  const parts = useQuestionPartStore();
  watch(
    () => parts.current?.seq,
    () => {
      const c = parts.current;
      if (!c || c.origin !== 'inspector') return;
      ctx.questionPart.value = {
        questionId: c.questionId,
        part: c.part,
        ...(c.choiceId ? { choiceId: c.choiceId } : {}),
      };
      markQuestionPart();
    },
  );

  /** Pictures read after the slide was drawn: the objects showing them are drawn again. */
  function picturesArrived(assetIds: ReadonlySet<string>) {
    const r = renderer.value;
    const d = doc.value;
    const s = slide.value;
    if (!r || !d || !s) return;
    const whole = backgroundDrawing(s, assetIds);
    const ids = whole ? [] : objectsDrawing(s, assetIds);
    if (!whole && ids.length === 0) return;
    try {
      if (whole || !r.refreshObjects(d, ids)) r.update(d);
    } catch (error) {
      status.value = message(error);
    }
    markEditorOnly();
    rendererVersion.value += 1;
    stageCommandsChanged();
  }

  /** Draws the course open at mount, if there is one already. */
  function mount() {
    if (host.value && documents.doc) {
      renderer.value = createEditRenderer(host.value, documents.doc, (a) => assetAddress(a));
      render();
    }
  }

  function destroy() {
    renderer.value?.destroy();
    renderer.value = undefined;
  }

  // A course opened or closed later makes or ends the renderer.
  function followCourse() {
    watch(
      () => documents.doc,
      (d) => {
        if (!d) {
          destroy();
          return;
        }
        if (!renderer.value && host.value) {
          renderer.value = createEditRenderer(host.value, d, (a) => assetAddress(a));
          shownDoc = undefined;
          render();
        }
      },
    );
  }

  return { render, markQuestionPart, markBlocks, mount, followCourse, destroy, picturesArrived };
}

export type StageRender = ReturnType<typeof useStageRender>;
