// The thin client of the host's assistant commands and the "dunmarrow-agent" event.
import { invoke, isDesktop, listen } from '../native';
import type { AgentEditorContext, AgentEvent, AgentStatus } from './types';

export const AGENT_EVENT = 'dunmarrow-agent';

export interface AgentBridge {
  listen(handler: (event: AgentEvent) => void): Promise<() => void>;
  setEnabled(enabled: boolean): Promise<AgentStatus>;
  setProject(project: string | null): Promise<AgentEditorContext>;
  openReadOnly(project: string): Promise<AgentEditorContext>;
  setUnsavedProject(title: string, reuse?: string | null): Promise<AgentEditorContext>;
  setUnsavedTitle(title: string): Promise<AgentEditorContext>;
  assertLease(generation: number): Promise<void>;
  reply(id: string, result: unknown): Promise<void>;
  setApplying(generation: number, applying: boolean): Promise<void>;
  reportSaved(generation: number, saved: boolean): Promise<void>;
  prepareClose(): Promise<void>;
  cancelClose(): Promise<void>;
  finishClose(): Promise<void>;
}

export function createAgentBridge(): AgentBridge {
  return {
    listen: (handler) => listen<AgentEvent>(AGENT_EVENT, handler),
    setEnabled: (enabled) => invoke('agent_set_enabled', { enabled }),
    setProject: (project) => invoke('agent_set_project', project === null ? {} : { project }),
    openReadOnly: (project) => invoke('agent_open_read_only', { project }),
    setUnsavedProject: (title, reuse = null) =>
      invoke('agent_set_unsaved_project', reuse === null ? { title } : { title, reuse }),
    setUnsavedTitle: (title) => invoke('agent_set_unsaved_title', { title }),
    assertLease: async (generation) => void (await invoke('agent_assert_lease', { generation })),
    reply: async (id, result) => void (await invoke('agent_reply', { id, result })),
    setApplying: async (generation, applying) => void (await invoke('agent_set_applying', { generation, applying })),
    reportSaved: async (generation, saved) => void (await invoke('agent_report_saved', { generation, saved })),
    prepareClose: async () => void (await invoke('agent_prepare_close')),
    cancelClose: async () => void (await invoke('agent_cancel_close')),
    finishClose: async () => void (await invoke('agent_finish_close')),
  };
}

/** The bridge exists only inside the desktop shell (this Linux build counts as desktop). */
export function agentBridgeAvailable(): boolean {
  return isDesktop();
}
