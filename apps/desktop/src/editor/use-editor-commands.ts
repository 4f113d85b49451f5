import { computed } from 'vue';

import { getCommand, type CommandAction, type CommandContext } from '../commands/registry';
import { isDesktop } from '../native';
import { buildCommandContext, selectionViewFromStores } from '../shell/command-context';
import { errorText } from '../shell/status-line';
import { withStage } from '../stage/stage-commands';
import type { ShellState } from './shell-state';
import type { BusyRule } from './use-busy-rule';
import type { PanelLayoutState } from './use-panel-layout';

/** The command context of the window (and of the File panel), and running a command by its id. */
export function useEditorCommands(
  shell: ShellState,
  { layout }: PanelLayoutState,
  { busy, modalOpen }: BusyRule,
  actions: Partial<Record<string, CommandAction>>,
  more: () => Partial<CommandContext> = () => ({}),
) {
  const { documentStore, status, flags, currentSlideId } = shell;

  function contextFor(fileMenu: boolean): CommandContext {
    // A batch that only moved objects changes no command's availability: the ribbon, the header and
    // the menus keep the context they have.
    void documentStore.nonMoveChanges;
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
    return withStage({ ...built, ...more(), desktop: isDesktop() });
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

  return { context, contextFor, runEditorCommand };
}

export type EditorCommands = ReturnType<typeof useEditorCommands>;
