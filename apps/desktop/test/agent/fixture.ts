// A small course in the real document store and a handler over it with recorded side effects.
import { MemoryProjectStore } from '@dunmarrow/ops';

import { createAgentRequestHandler, type HandlerOptions } from '../../src/agent/request-handler';
import type { AgentEditorContext, AgentRequest } from '../../src/agent/types';
import { useDocumentStore } from '../../src/stores/document';

export function course(): any {
  return {
    schemaVersion: '0.1.0',
    id: 'c',
    title: 'Course',
    source: { format: 'synthetic', artifact: 'synthetic' },
    canvas: { layout: 'fixed', width: 960, height: 540 },
    slides: [
      {
        id: 's1',
        kind: 'content',
        layout: 'fixed',
        title: 'Welcome',
        objects: [
          { id: 'o-7', type: 'shape', name: 'Logo', bounds: { x: 1, y: 2, width: 3, height: 4 } },
          { id: 'o-8', type: 'shape', name: 'Box', bounds: { x: 5, y: 6, width: 7, height: 8 } },
        ],
      },
      { id: 's2', kind: 'content', layout: 'fixed', title: 'Second' },
    ],
  };
}

export const CONTEXT: AgentEditorContext = { generation: 3, project: '/work/p', locked: true, unsaved: false };

export function request(over: Partial<AgentRequest> = {}): AgentRequest {
  return {
    kind: 'request',
    id: 'h1',
    requestId: 'r1',
    tool: 'set_course_title',
    args: { title: 'Renamed' },
    author: 'assistant:Claude',
    context: { ...CONTEXT },
    ...over,
  };
}

export function setup(over: Partial<HandlerOptions> = {}) {
  const documents = useDocumentStore();
  documents.open(course());
  const state = {
    context: { ...CONTEXT } as AgentEditorContext | null,
    busy: false,
    edited: null as string | null,
    calls: [] as string[],
  };
  const store = new MemoryProjectStore();
  const handler = createAgentRequestHandler({
    document: documents,
    context: () => state.context,
    store: () => store,
    isBusy: () => state.busy,
    assertLease: async (generation) => void state.calls.push(`lease ${generation}`),
    editedObject: () => state.edited,
    persist: async (r) => void state.calls.push(`persist ${r.tool}`),
    reportPersistence: (saved) => void state.calls.push(`report ${saved}`),
    applying: (flag) => void state.calls.push(`applying ${flag}`),
    persistenceError: (message) => void state.calls.push(`status ${message}`),
    ...over,
  });
  return { documents, state, store, handler };
}
