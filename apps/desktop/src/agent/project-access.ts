// Opening a project folder that another writer holds: wait for its lock, open it read-only, or
// give up. Only the lock refusals of the host open the dialog; any other refusal is thrown.
import { reactive } from 'vue';

import { errorMessage } from './refusals';
import type { AgentEditorContext } from './types';

export const ACCESS_RETRY_MS = 500;
export const ALREADY_OPENING = 'Another project is already being opened.';
const LOCK_PREFIXES = ['project is locked by', 'project lock metadata is incomplete', 'project lock metadata is busy'];

export function isProjectLockError(error: unknown): boolean {
  const text = errorMessage(error, '').toLowerCase();
  return LOCK_PREFIXES.some((p) => text.startsWith(p));
}

export interface ProjectAccessState {
  open: boolean;
  checking: boolean;
  waiting: boolean;
  message: string;
}

interface Opening {
  project: string;
  resolve(context: AgentEditorContext | null): void;
}

export function createProjectAccessFlow(
  bridge: {
    setProject(project: string | null): Promise<AgentEditorContext>;
    openReadOnly(project: string): Promise<AgentEditorContext>;
  },
  retryMs = ACCESS_RETRY_MS,
) {
  const state = reactive<ProjectAccessState>({ open: false, checking: false, waiting: false, message: '' });
  let opening: Opening | undefined;

  function finish(context: AgentEditorContext | null) {
    const current = opening;
    opening = undefined;
    state.open = false;
    state.waiting = false;
    state.message = '';
    current?.resolve(context);
  }

  async function open(project: string): Promise<AgentEditorContext | null> {
    if (opening) throw new Error(ALREADY_OPENING);
    let resolve!: (context: AgentEditorContext | null) => void;
    const result = new Promise<AgentEditorContext | null>((r) => (resolve = r));
    opening = { project, resolve };
    try {
      const context = await bridge.setProject(project);
      finish(context);
    } catch (error) {
      if (!isProjectLockError(error)) {
        opening = undefined;
        throw error;
      }
      Object.assign(state, { open: true, checking: false, waiting: false, message: errorMessage(error, '') });
    }
    return result;
  }

  /** One try at the lease or the read-only view; true when it ended the opening. */
  async function attempt(readOnly: boolean): Promise<boolean> {
    const current = opening;
    if (!current || state.checking) return false;
    state.checking = true;
    try {
      const context = readOnly ? await bridge.openReadOnly(current.project) : await bridge.setProject(current.project);
      if (opening === current) finish(context);
      return true;
    } catch (error) {
      if (opening !== current) return true;
      state.message = errorMessage(error, 'The project could not be opened.');
      if (!isProjectLockError(error)) state.waiting = false;
      return false;
    } finally {
      state.checking = false;
    }
  }

  async function wait(): Promise<void> {
    if (!opening || state.checking || state.waiting) return;
    const current = opening;
    state.waiting = true;
    while (state.waiting && opening === current) {
      if (await attempt(false)) return;
      if (!state.waiting || opening !== current) return;
      await new Promise((r) => setTimeout(r, retryMs));
    }
  }

  async function readOnly(): Promise<void> {
    if (!opening || state.checking) return;
    state.waiting = false;
    await attempt(true);
  }

  function cancel() {
    if (state.checking || !opening) return;
    finish(null);
  }

  return { state, open, wait, readOnly, cancel };
}

export type ProjectAccessFlow = ReturnType<typeof createProjectAccessFlow>;
