import { groupObjects, ungroupObject } from '@dunmarrow/ops';

import { previewingSentence } from '../stores/state-edit';
import { objectClipboard } from './clipboard';
import {
  canArrange,
  containerObjects,
  copiedAnnouncement,
  copyToClipboard,
  interactionRefusal,
  planAlign,
  planArrange,
  planDelete,
  planDistribute,
  planDuplicate,
  planPaste,
  referencedReason,
  referringTriggers,
  type AlignMode,
  type ArrangeMode,
} from './edits';
import { boundsOperations, displayName, shownBounds } from './geometry';
import { stageCommandVersion } from './stage-commands';
import { FINISH_TEXT, OPEN_SLIDE, message, type StageContext } from './stage-context';
import { BLOCK_HINT, LOCKED_REASON, OWN_POSITION } from './use-stage-view';
import type { StageZoom } from './use-stage-zoom';

const CLIPBOARD_VERBS: Record<string, string> = {
  copy: 'copied',
  cut: 'cut',
  paste: 'pasted',
  'duplicate-object': 'duplicated',
  'delete-objects': 'deleted',
};

/** The object commands of the stage: the clipboard, order, alignment, groups, fitting text, zoom and snap. */
export function useObjectCommands(ctx: StageContext, { zoom }: StageZoom) {
  const { documents, selection, drafts, doc, slide, fixed, container, breakpointId, selectedObjects, topSelected } =
    ctx;
  const { mode, readOnlyReason, snapping, status } = ctx;

  const clipboard = objectClipboard();

  const viewRefusal = (verb: string) => {
    if (mode.value.kind !== 'none' || breakpointId.value) {
      return mode.value.kind === 'previewing'
        ? previewingSentence(mode.value.stateName)
        : (readOnlyReason.value ?? `Objects cannot be ${verb} in this view.`);
    }
    return undefined;
  };

  // Every ribbon and menu redraw asks for the cut and delete reasons; the triggers are searched
  // once per course change and selection, not once per question. Moving or sizing changes no
  // trigger and no id, so a nudge does not search the course again.
  let referring:
    { doc: object; revision: number; ids: string; triggers: ReturnType<typeof referringTriggers> } | undefined;
  function selectionReferences() {
    const d = doc.value!;
    const ids = topSelected.value.map((o) => String(o.id)).join('\n');
    const revision = documents.contentChanges;
    if (referring?.doc !== d || referring.revision !== revision || referring.ids !== ids)
      referring = { doc: d, revision, ids, triggers: referringTriggers(d, topSelected.value) };
    return referring.triggers;
  }

  function lockedSelected(): boolean {
    return selectedObjects.value.some((o) => selection.isObjectLocked(String(o.id)));
  }

  function clipboardReason(id: string, triggersToo = true): string | undefined {
    if (!slide.value || !fixed.value) return OPEN_SLIDE;
    const ro = viewRefusal(CLIPBOARD_VERBS[id]!);
    if (ro) return ro;
    if (
      readOnlyReason.value &&
      readOnlyReason.value !== LOCKED_REASON &&
      readOnlyReason.value !== OWN_POSITION &&
      id !== 'copy'
    ) {
      return readOnlyReason.value;
    }
    if (id === 'paste') return clipboard.value ? undefined : 'Copy an object first.';
    if (selectedObjects.value.length === 0) return 'Select an object on the slide first.';
    if (id !== 'copy' && lockedSelected()) return 'Locked objects cannot be changed in this view.';
    if (triggersToo && (id === 'cut' || id === 'delete-objects') && doc.value) {
      const triggers = selectionReferences();
      if (triggers.length) return referencedReason(triggers);
    }
    return undefined;
  }

  function arrangeReason(): string | undefined {
    if (!slide.value) return OPEN_SLIDE;
    if (!fixed.value) return BLOCK_HINT;
    if (breakpointId.value) return 'Breakpoint positions are read-only. Select Base to arrange or align.';
    if (mode.value.kind !== 'none') {
      return mode.value.kind === 'previewing'
        ? previewingSentence(mode.value.stateName)
        : `Adding, removing and arranging objects: shared by every state, so it cannot be set for ${mode.value.stateName} alone. Choose Back to Normal to change it.`;
    }
    if (selectedObjects.value.length === 0) return 'Select an object on the slide first.';
    if (lockedSelected()) return 'Locked objects cannot be arranged or aligned in this view.';
    return undefined;
  }

  function groupReason(ungroup: boolean): string | undefined {
    if (!slide.value) return OPEN_SLIDE;
    if (readOnlyReason.value && fixed.value && readOnlyReason.value !== LOCKED_REASON) return readOnlyReason.value;
    if (!fixed.value) return 'Grouping is only available on fixed-canvas slides.';
    const none = 'Select at least two objects to group, or a group object to ungroup.';
    if (selectedObjects.value.length === 0) return none;
    if (lockedSelected()) return 'Locked objects cannot be grouped or ungrouped in this view.';
    const top = containerObjects(doc.value!, container.value!);
    if (selectedObjects.value.length === 1) {
      const only = selectedObjects.value[0]!;
      if (only.type !== 'group' || !top.includes(only)) return none;
      return ungroup ? undefined : 'Select at least two objects to group.';
    }
    if (ungroup) return 'Select a group to ungroup.';
    if (selectedObjects.value.some((o) => !top.includes(o) || !shownBounds(o))) {
      return 'Select top-level fixed-canvas objects in the same container to group.';
    }
    return undefined;
  }

  function fitTextReason(): string | undefined {
    if (!slide.value) return OPEN_SLIDE;
    if (readOnlyReason.value) return readOnlyReason.value;
    const list = selectedObjects.value;
    if (list.length === 0) return 'Select a text object on the slide first.';
    if (list.length > 1) return 'Select a single text object to fit its box.';
    if (lockedSelected()) return 'Locked objects cannot be resized in this view.';
    const only = list[0]!;
    if (!shownBounds(only, breakpointId.value) || !ctx.geometryEditable.value) {
      return 'Selected object has no editable base position.';
    }
    const box = ctx.textBoxOf(String(only.id));
    if (!box) return 'Selected object has no text box in this view.';
    if (Math.ceil(box.scrollHeight) <= (shownBounds(only, breakpointId.value)?.height ?? 0)) {
      return 'Text already fits inside the box.';
    }
    return undefined;
  }

  function commandReason(id: string): string | null {
    // Answers follow what the stage drew (text fitting reads the drawn box); the stage says when
    // they may have changed.
    void stageCommandVersion.value;
    if (id !== 'toggle-snap' && (ctx.editingText() || drafts.draft !== null || drafts.pending)) return FINISH_TEXT;
    switch (id) {
      case 'copy':
      case 'cut':
      case 'paste':
      case 'duplicate-object':
      case 'delete-objects':
        return clipboardReason(id) ?? null;
      case 'group-objects':
        return groupReason(false) ?? null;
      case 'ungroup-objects':
        return groupReason(true) ?? null;
      case 'arrange-front':
      case 'arrange-forward':
      case 'arrange-backward':
      case 'arrange-back': {
        const r = arrangeReason();
        if (r) return r;
        const front = id === 'arrange-front' || id === 'arrange-forward';
        const ids = topSelected.value.map((o) => String(o.id));
        if (!canArrange(doc.value!, container.value!, ids, front)) {
          return front ? 'Selected object is already at the front.' : 'Selected object is already at the back.';
        }
        return null;
      }
      case 'align-left':
      case 'align-center':
      case 'align-right':
      case 'align-top':
      case 'align-middle':
      case 'align-bottom': {
        const r = arrangeReason();
        if (r) return r;
        return topSelected.value.some((o) => shownBounds(o)) ? null : 'Selected object has no editable base position.';
      }
      case 'distribute-horizontal':
      case 'distribute-vertical': {
        const r = arrangeReason();
        if (r) return r;
        if (topSelected.value.length < 3) return 'Select at least 3 objects to distribute evenly.';
        return topSelected.value.filter((o) => shownBounds(o)).length >= 3
          ? null
          : 'Selected objects have no editable base position.';
      }
      case 'fit-text-box':
        return fitTextReason() ?? null;
      case 'select-all-objects':
        return slide.value && fixed.value ? null : 'Select a fixed-canvas slide first.';
      case 'toggle-snap':
        return slide.value && fixed.value ? null : 'Snapping is available on fixed-canvas slides.';
      case 'zoom-fit':
      case 'zoom-100':
        if (!slide.value) return OPEN_SLIDE;
        return fixed.value ? null : 'Zoom is only available on fixed-canvas slides.';
      default:
        return 'This command is unavailable.';
    }
  }

  function runCommand(id: string): boolean {
    if (commandReason(id) !== null) {
      status.value = commandReason(id) ?? undefined;
      return false;
    }
    const d = doc.value!;
    const c = container.value!;
    switch (id) {
      case 'copy':
        clipboard.value = copyToClipboard(c, selectedObjects.value);
        ctx.announcement.value = copiedAnnouncement(clipboard.value);
        return true;
      case 'cut':
      case 'delete-objects':
        return removeSelection(id === 'cut' ? 'cut' : 'delete');
      case 'paste': {
        let result;
        try {
          result = planPaste(documents.doc!, documents.log, clipboard.value, c);
        } catch (error) {
          status.value = message(error);
          return false;
        }
        if (!ctx.apply(result)) return false;
        clipboard.value = result.clipboard;
        selection.setSelectedObjects(result.newIds);
        return true;
      }
      case 'duplicate-object': {
        let result;
        try {
          result = planDuplicate(documents.doc!, documents.log, c, selectedObjects.value);
        } catch (error) {
          status.value = message(error);
          return false;
        }
        if (!ctx.apply(result)) return false;
        selection.setSelectedObjects(result.newIds);
        return true;
      }
      case 'group-objects':
        if (selectedObjects.value.length === 1) return runUngroup();
        return runGroup();
      case 'ungroup-objects':
        return runUngroup();
      case 'arrange-front':
      case 'arrange-forward':
      case 'arrange-backward':
      case 'arrange-back':
        return ctx.commitPlan(() => planArrange(d, c, topSelected.value, id.slice('arrange-'.length) as ArrangeMode));
      case 'align-left':
      case 'align-center':
      case 'align-right':
      case 'align-top':
      case 'align-middle':
      case 'align-bottom':
        return ctx.commitPlan(() =>
          planAlign(d, c, topSelected.value, id.slice('align-'.length) as AlignMode, ctx.canvas.value),
        );
      case 'distribute-horizontal':
      case 'distribute-vertical':
        return ctx.commitPlan(() =>
          planDistribute(d, c, topSelected.value, id === 'distribute-horizontal' ? 'horizontal' : 'vertical'),
        );
      case 'fit-text-box': {
        const only = selectedObjects.value[0]!;
        const start = shownBounds(only, breakpointId.value)!;
        const height = Math.ceil(ctx.textBoxOf(String(only.id))!.scrollHeight);
        return ctx.commitPlan(() => ({
          label: `Fit box to text (${displayName(only)})`,
          ops: boundsOperations({
            container: c,
            objects: [only],
            startBounds: start,
            newBounds: { ...start, height },
            breakpointId: breakpointId.value ?? null,
          }),
        }));
      }
      case 'select-all-objects':
        selection.setSelectedObjects(
          containerObjects(d, c)
            .map((o) => String(o.id))
            .filter((oid) => !selection.isObjectLocked(oid) && !selection.isObjectHidden(oid)),
        );
        return true;
      case 'toggle-snap':
        snapping.value = !snapping.value;
        return true;
      case 'zoom-fit':
        zoom.value = { mode: 'fit' };
        return true;
      case 'zoom-100':
        zoom.value = { mode: 'manual', scale: 1 };
        return true;
    }
    return false;
  }

  function removeSelection(verb: 'delete' | 'cut'): boolean {
    const d = documents.doc;
    if (!d || !container.value) return false;
    const planned = planDelete(d, container.value, selectedObjects.value);
    if (planned.triggers.length) {
      status.value = interactionRefusal(d, verb, planned.objects, planned.triggers);
      ctx.interactionLinks.value = planned.triggers.map((t) => ({ id: String(t.id), label: 'Show interaction' }));
      return false;
    }
    if (verb === 'cut') clipboard.value = copyToClipboard(container.value, selectedObjects.value);
    const label = verb === 'cut' ? planned.label.replace(/^Delete/, 'Cut') : planned.label;
    if (!ctx.apply({ label, ops: planned.ops })) return false;
    ctx.interactionLinks.value = [];
    selection.clearObjectSelection();
    return true;
  }

  let pendingSelection: string[] = [];
  function selectPending(): boolean {
    selection.setSelectedObjects(pendingSelection);
    return true;
  }

  function runGroup(): boolean {
    return (
      ctx.commitPlan(() => {
        const c = container.value!;
        const edit = groupObjects(documents.doc!, {
          slideId: c.slideId,
          ...(c.layerId ? { layerId: c.layerId } : {}),
          objectIds: selectedObjects.value.map((o) => o.id),
          history: documents.log,
        });
        pendingSelection = [edit.groupId];
        return { label: edit.label, ops: edit.ops };
      }) && selectPending()
    );
  }

  function runUngroup(): boolean {
    return (
      ctx.commitPlan(() => {
        const c = container.value!;
        const only = selectedObjects.value[0]!;
        const edit = ungroupObject(documents.doc!, {
          slideId: c.slideId,
          ...(c.layerId ? { layerId: c.layerId } : {}),
          groupId: String(only.id),
        });
        pendingSelection = edit.childIds;
        return { label: edit.label, ops: edit.ops };
      }) && selectPending()
    );
  }

  function commandPressed(id: string): boolean | undefined {
    return id === 'toggle-snap' ? snapping.value : undefined;
  }

  return { commandReason, runCommand, commandPressed, clipboardReason, removeSelection };
}

export type ObjectCommands = ReturnType<typeof useObjectCommands>;
