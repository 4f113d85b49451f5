// The editor shell's side of the assistant set-up: the Connect dialog's open state, the header
// hint, and the start-up step that offers the dialog once.
import { reactive, watch } from 'vue';

import { editorDialogs } from '../dialogs/editor-dialogs';
import { workspaceClient, type WorkspaceClient } from './clients';

/** `blocked`: another dialog, a recovery reminder or the preview holds the window. */
export function useAssistantSetup(blocked: () => boolean, client: () => WorkspaceClient = () => workspaceClient()) {
  const state = reactive({ hint: false, pending: false });

  /** Help › Connect an assistant: never first-run mode, and the start-up hint goes. */
  function openFromMenu() {
    state.hint = false;
    state.pending = false;
    editorDialogs.connectAiFirstRun = false;
    editorDialogs.connectAi = true;
  }
  function close() {
    editorDialogs.connectAi = false;
  }

  const stop = watch(
    () => state.pending && !editorDialogs.connectAi && !blocked(),
    (due) => {
      if (!due) return;
      state.pending = false;
      editorDialogs.connectAiFirstRun = true;
      editorDialogs.connectAi = true;
    },
  );

  // The workspace steps (and the documents they write) load when the start-up step runs, after
  // the window's first frame, not with the start screen.
  async function start() {
    const { assistantSetupAtStart } = await import('./workspace-steps');
    const decision = await assistantSetupAtStart(client());
    if (decision === 'open') state.pending = true;
    if (decision === 'hint') state.hint = true;
  }

  return { state, openFromMenu, close, start, stop };
}
