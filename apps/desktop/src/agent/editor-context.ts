// The editor's one current `EditorContext`: every host reply that carries a context replaces it.
import { shallowRef } from 'vue';

import type { AgentProjectClient } from '../shell/project-flows';
import type { AgentBridge } from './bridge';
import { createProjectAccessFlow } from './project-access';
import type { AgentEditorContext } from './types';

export function createAgentContext(bridge: AgentBridge) {
  const current = shallowRef<AgentEditorContext | null>(null);
  const access = createProjectAccessFlow(bridge);
  // Opening a project waits for the start-up enable call.
  let startup: Promise<unknown> = Promise.resolve();
  const ready = () => startup.catch(() => undefined);

  function take(context: AgentEditorContext): AgentEditorContext {
    current.value = typeof context?.project === 'string' && context.project !== '' ? context : null;
    return context;
  }

  const client: AgentProjectClient = {
    async setProject(project) {
      await ready();
      return take(await bridge.setProject(project));
    },
    async openReadOnly(project) {
      return take(await bridge.openReadOnly(project));
    },
    async setUnsavedProject(title) {
      await ready();
      return take(await bridge.setUnsavedProject(title));
    },
    async setUnsavedTitle(title) {
      const sent = current.value?.project;
      const context = await bridge.setUnsavedTitle(title);
      if (context.project === sent && current.value?.project === sent) take(context);
      return context;
    },
    assertLease: (generation) => bridge.assertLease(generation),
    reportSaved: (generation, saved) => bridge.reportSaved(generation, saved),
  };

  /** Opens a folder through the access flow; null when the person cancelled. */
  async function openFolder(project: string): Promise<AgentEditorContext | null> {
    await ready();
    const context = await access.open(project);
    return context ? take(context) : null;
  }

  return {
    bridge,
    current,
    client,
    access,
    openFolder,
    take,
    clear: () => void (current.value = null),
    setStartup: (p: Promise<unknown>) => void (startup = p),
    leaseLost() {
      if (current.value) current.value = { ...current.value, locked: false };
    },
  };
}

export type AgentContext = ReturnType<typeof createAgentContext>;
