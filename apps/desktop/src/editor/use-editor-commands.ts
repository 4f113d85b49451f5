import { computed } from 'vue';

import { COMMANDS_BY_TAB } from '../commands/catalogue';
import {
  COMMANDS,
  getCommand,
  groupEditMenu,
  menuItems,
  type CommandAction,
  type CommandContext,
} from '../commands/registry';
import { openContextMenu, type ContextMenuItem, type ContextMenuSection } from '../components/context-menu-host';
import { isDesktop } from '../native';
import { buildCommandContext, selectionViewFromStores } from '../shell/command-context';
import { errorText } from '../shell/status-line';
import { withStage } from '../stage/stage-commands';
import type { ShellState } from './shell-state';
import type { BusyRule } from './use-busy-rule';
import type { PanelLayoutState } from './use-panel-layout';

function openMenuAt(el: HTMLElement, label: string, sections: ContextMenuSection[]) {
  const rect = el.getBoundingClientRect();
  openContextMenu({ x: rect.left, y: rect.bottom + 2, label, sections, returnFocus: el });
}

/** The command context of the window, running a command by its id, and the File and More menus. */
export function useEditorCommands(
  shell: ShellState,
  { layout }: PanelLayoutState,
  { busy, modalOpen }: BusyRule,
  actions: Partial<Record<string, CommandAction>>,
) {
  const { documentStore, status, flags, currentSlideId } = shell;

  function contextFor(fileMenu: boolean): CommandContext {
    void documentStore.changes;
    const built = buildCommandContext(
      shell.doc.value,
      {
        busy: busy.value,
        modalBlocked: fileMenu ? modalOpen.value : modalOpen.value || flags.fileOpen,
        previewing: flags.previewing,
        readOnly: flags.readOnly,
        editing: flags.editing,
        saveUnconfirmed: flags.saveUnconfirmed,
        slidesCollapsed: layout.slidesCollapsed,
        inspectorCollapsed: layout.inspectorCollapsed,
        ribbonCollapsed: shell.ribbonCollapsed.value,
        ...(currentSlideId.value !== undefined ? { currentSlideId: currentSlideId.value } : {}),
        canUndo: documentStore.canUndo,
        canRedo: documentStore.canRedo,
        gridGuides: flags.gridGuides,
      },
      actions,
      selectionViewFromStores(),
    );
    return withStage({ ...built, desktop: isDesktop() });
  }
  const context = computed(() => contextFor(false));

  async function runEditorCommand(id: string, ctx: CommandContext = context.value): Promise<void> {
    const command = getCommand(id);
    if (!command) {
      status.show('This command is unavailable.');
      return;
    }
    const reason = command.reason(ctx);
    if (reason !== undefined) {
      status.show(reason);
      return;
    }
    try {
      if (!(await command.run(ctx))) status.show('This command is unavailable.');
    } catch (error) {
      status.show(errorText(error, 'The command could not finish.'));
    }
  }

  function commandItems(ids: readonly string[], ctx: CommandContext): ContextMenuItem[] {
    return menuItems(ids, ctx).map((item) => ({ ...item, run: () => runEditorCommand(item.id, ctx) }));
  }
  function openFileMenu(e: MouseEvent) {
    const ctx = contextFor(true);
    const groups = COMMANDS_BY_TAB.File;
    openMenuAt(
      e.currentTarget as HTMLElement,
      'File',
      Object.entries(groups).map(([label, entries]) => ({
        label,
        items: commandItems(
          entries.map(([id]) => id),
          ctx,
        ),
      })),
    );
  }
  function openMoreCommands(e: MouseEvent) {
    const ctx = context.value;
    const groups = groupEditMenu(
      menuItems(
        COMMANDS.map((c) => c.id),
        ctx,
      ),
    );
    openMenuAt(
      e.currentTarget as HTMLElement,
      'All editor commands',
      groups.map((g) => ({
        label: g.name,
        items: [
          {
            id: `group-${g.name}`,
            label: g.name,
            disabled: false,
            submenu: commandItems(
              g.items.map((i) => i.id),
              ctx,
            ),
          },
        ],
      })),
    );
  }

  return { context, runEditorCommand, openFileMenu, openMoreCommands };
}

export type EditorCommands = ReturnType<typeof useEditorCommands>;
