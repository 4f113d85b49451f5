import {
  adHocItem,
  commandItem,
  openContextMenu,
  shellCommands,
  type ContextMenuItem,
  type ContextMenuSection,
} from '../components/context-menu-host';
import type { StageContext } from './stage-context';
import type { TextEntry } from './use-text-entry';

/** The stage's context menu: one for the selected objects, one for the bare canvas. */
export function useStageMenu(ctx: StageContext, text: TextEntry) {
  const { selection, renderer, viewport, selectedObjects } = ctx;

  function objectMenu(): ContextMenuSection[] {
    const list = selectedObjects.value;
    const one = list.length === 1 ? list[0]! : undefined;
    const tab = (label: string, name: string, reason?: string) =>
      adHocItem(`stage-${name}`, label, () => selection.setInspectorTab(name), reason);
    const tasks: ContextMenuItem[] = [];
    if (one && (one.text !== undefined || ['text', 'shape', 'button'].includes(String(one.type)))) {
      tasks.push(
        adHocItem(
          'stage-edit-text',
          'Edit text',
          () => text.startTextEdit(String(one.id)),
          text.directTextRefusal(String(one.id)),
          { keysLabel: 'Enter / F2' },
        ),
      );
    }
    tasks.push(adHocItem('stage-format', 'Format…', () => selection.openFormatPane('format')));
    tasks.push(tab('Add animation…', 'animation'));
    tasks.push(tab('Interactions…', 'triggers'));
    if (one) tasks.push(tab('Edit states…', 'states'));
    tasks.push(tab('Timing…', 'animation'));
    if (one && one.type === 'image') {
      tasks.push(commandItem('replace-image', 'Replace image…'), commandItem('crop-image', 'Crop…'));
    }
    if (list.some((o) => o.type === 'image')) tasks.push(commandItem('alt-text', 'Alt text…'));
    const locked = list.every((o) => selection.isObjectLocked(String(o.id)));
    const arrange: ContextMenuItem[] = [
      {
        id: 'stage-order',
        label: 'Order',
        disabled: false,
        submenu: ['arrange-front', 'arrange-forward', 'arrange-backward', 'arrange-back'].map((id) => commandItem(id)),
      },
    ];
    if (list.length > 1) arrange.push(commandItem('group-objects'));
    if (one?.type === 'group') arrange.push(commandItem('ungroup-objects'));
    arrange.push(
      adHocItem('stage-lock', locked ? 'Unlock in editor' : 'Lock in editor', () =>
        list.forEach((o) => selection.setObjectLocked(String(o.id), !locked)),
      ),
    );
    arrange.push(
      adHocItem('stage-hide', 'Hide in editor', () => {
        list.forEach((o) => selection.setObjectHidden(String(o.id), true));
        selection.clearObjectSelection();
      }),
    );
    arrange.push(commandItem('object-geometry', 'Size and position…'));
    const sections: ContextMenuSection[] = [
      { label: 'Tasks', items: tasks },
      {
        label: 'Clipboard',
        items: [
          commandItem('cut'),
          commandItem('copy'),
          commandItem('paste'),
          commandItem('duplicate-object', 'Duplicate'),
          commandItem('delete-objects', 'Delete'),
        ],
      },
      { label: 'Arrange', items: arrange },
    ];
    const shell = shellCommands();
    if (shell) {
      sections.push({
        label: 'Help',
        items: [adHocItem('stage-report', 'Report a problem…', () => shell.reportProblem('stage'))],
      });
    }
    return sections;
  }

  function canvasMenu(): ContextMenuSection[] {
    const shell = shellCommands();
    const shellContext = shell?.context();
    const slideReason = !shellContext?.hasCourse
      ? 'Open a course first.'
      : shellContext.previewing
        ? 'Exit Preview to use this command.'
        : undefined;
    return [
      { label: 'Canvas', items: [commandItem('paste'), commandItem('select-all-objects', 'Select all')] },
      {
        label: 'Slide',
        items: [
          adHocItem(
            'stage-slide-properties',
            'Slide properties…',
            () => shell?.revealSlideProperties('[data-slide-properties]'),
            slideReason,
          ),
          commandItem('background-properties', 'Format background…'),
        ],
      },
      { label: 'Guides', items: [commandItem('grid-guides'), commandItem('toggle-snap', 'Snap to guides')] },
    ];
  }

  function onContextMenu(e: MouseEvent) {
    if (ctx.editingText()) return;
    e.preventDefault();
    const r = renderer.value;
    let hit: string | null;
    try {
      hit = r?.hitTest(e.clientX, e.clientY) ?? null;
    } catch {
      hit = null;
    }
    // The shell's Shift+F10 opener raises the menu on the focused element itself.
    const fromKeyboard = e.target === viewport.value || (e.clientX === 0 && e.clientY === 0);
    let x = e.clientX;
    let y = e.clientY;
    if (fromKeyboard && selection.selectedObjectId && r) {
      const rect = r.objectRect(selection.selectedObjectId);
      if (rect) {
        x = rect.left + Math.min(24, rect.width / 2);
        y = rect.top + Math.min(24, rect.height / 2);
      }
      hit = selection.selectedObjectId;
    } else if (hit && !selection.isObjectSelected(hit)) selection.selectObject(hit);
    else if (!hit) selection.clearObjectSelection();
    const list = selectedObjects.value;
    const label =
      list.length > 1
        ? `${list.length} objects`
        : list.length === 1
          ? typeof list[0]!.name === 'string' && list[0]!.name.trim()
            ? `${list[0]!.name} options`
            : 'Object options'
          : 'Slide canvas options';
    openContextMenu({
      x,
      y,
      label,
      sections: hit ? objectMenu() : canvasMenu(),
      ...(viewport.value ? { returnFocus: viewport.value } : {}),
    });
  }

  return { onContextMenu };
}
