// The general dialogs as the editor shell sees them: their open state and the registry actions
// that open them.
import { computed, reactive } from 'vue';

import { openFormatDetails } from '../editor/ribbon/format-details-launch';
import type { HelpPage } from './help/HelpDialog.vue';

export const editorDialogs = reactive({
  find: false,
  findFocusReplace: false,
  banks: false,
  banksError: undefined as string | undefined,
  history: false,
  help: undefined as HelpPage | undefined,
  /** "Connect Pelmar to your AI"; first-run mode when it opened by itself at start. */
  connectAi: false,
  connectAiFirstRun: false,
  /** An assistant run to mark in the edit history ("Show changes" of the activity toast). */
  historyRun: undefined as { indexes: number[]; label: string } | undefined,
});

/** Whether one of these modal dialogs holds the page (the format details window never does). */
export const editorDialogOpen = computed(
  () =>
    editorDialogs.find ||
    editorDialogs.banks ||
    editorDialogs.history ||
    editorDialogs.help !== undefined ||
    editorDialogs.connectAi,
);

export function editorDialogActions(hasCourse: () => boolean) {
  const openFind = (replace: boolean) => () => {
    editorDialogs.findFocusReplace = replace;
    editorDialogs.find = true;
  };
  return {
    'find-replace': openFind(false),
    replace: openFind(true),
    'question-banks': () => {
      if (!hasCourse()) return;
      editorDialogs.banksError = undefined;
      editorDialogs.banks = true;
    },
    history: () => {
      editorDialogs.history = true;
    },
    guide: () => {
      editorDialogs.help = 'guide';
    },
    about: () => {
      editorDialogs.help = 'about';
    },
    'third-party-notices': () => {
      editorDialogs.help = 'notices';
    },
    'format-pane': () => void openFormatDetails('fill'),
    'picture-format-pane': () => void openFormatDetails('picture'),
  };
}
