import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import {
  createAgentUndoSaver,
  persistAgentChange,
  prepareRenderRefusal,
  storesPersonEdits,
  type PersistDeps,
} from '../../src/agent/persist';
import { useDocumentStore } from '../../src/stores/document';
import { CONTEXT, course } from './fixture';

beforeEach(() => setActivePinia(createPinia()));
afterEach(() => vi.useRealTimers());

const setTitle = (documents: ReturnType<typeof useDocumentStore>, title: string) =>
  documents.edit('Title', [{ kind: 'set', target: { type: 'document' }, prop: ['title'], after: title }]);

function deps(over: Partial<PersistDeps> = {}) {
  const documents = useDocumentStore();
  documents.open(course());
  const calls: string[] = [];
  const d: PersistDeps = {
    documents,
    context: () => ({ ...CONTEXT }),
    save: async () => {
      calls.push('save');
      documents.markSaved();
      return true;
    },
    scheduleCheckpoint: () => void calls.push('checkpoint'),
    status: (t) => void calls.push(`status ${t}`),
    earlierEditsSaved: () => void calls.push('earlier'),
    ...over,
  };
  return { documents, calls, d };
}

describe('persisting an assistant change', () => {
  it('says when the save also stored the person’s unsaved edits, with the three texts', async () => {
    const { documents, calls, d } = deps();
    await documents.runAgentTool('set_course_title', { title: 'A' }, 'assistant:Claude');
    expect(storesPersonEdits(documents.log, documents.savedEntries)).toBe(false);
    await persistAgentChange(d, 'change', 'assistant:Claude');
    expect(calls).toEqual(['save']);
    setTitle(documents, 'Mine');
    await documents.runAgentTool('set_course_title', { title: 'B' }, 'assistant:Claude');
    expect(storesPersonEdits(documents.log, documents.savedEntries)).toBe(true);
    await persistAgentChange(d, 'change', 'assistant:Claude');
    expect(calls.slice(1)).toEqual([
      'save',
      'earlier',
      "status Claude's change was saved, and so were your earlier unsaved edits. Do not save can no longer discard them.",
    ]);
    // An undo of the person's saved edit is theirs too.
    documents.undo();
    documents.undo();
    expect(storesPersonEdits(documents.log, documents.savedEntries)).toBe(true);
    await persistAgentChange(d, 'render', 'assistant:Claude');
    expect(calls.at(-1)).toBe(
      'status The course was saved so Claude could render a slide, and so were your earlier unsaved edits. Do not save can no longer discard them.',
    );
    setTitle(documents, 'Again');
    await persistAgentChange(d, 'redo', 'assistant:Claude');
    expect(calls.at(-1)).toBe(
      "status Your redo of Claude's change was saved, and so were your earlier unsaved edits. Do not save can no longer discard them.",
    );
  });

  it('checkpoints an unsaved assistant course instead of saving, and reports a save that kept nothing', async () => {
    const { calls, d } = deps({ context: () => ({ ...CONTEXT, project: 'unsaved:1', unsaved: true }) });
    await persistAgentChange(d, 'change', 'assistant:Claude');
    expect(calls).toEqual(['checkpoint']);
    const kept = deps({ save: async () => false });
    await expect(persistAgentChange(kept.d, 'change', 'assistant:Claude')).rejects.toThrow(
      'Kept in memory for this session only',
    );
  });

  it('keeps prepare_render from saving the person’s edits under read only or review', () => {
    const { documents, d } = deps();
    expect(prepareRenderRefusal(d, { readOnly: true, reviewOn: false })).toBeNull();
    setTitle(documents, 'Mine');
    const refusal = {
      ok: false,
      error: 'Pelmar did not save: the course has changes the person has not saved yet.',
      hint: 'Try: render from render_snapshot instead, or ask the person to save first.',
      code: 'unsaved-edits',
    };
    expect(prepareRenderRefusal(d, { readOnly: true, reviewOn: false })).toEqual(refusal);
    expect(prepareRenderRefusal(d, { readOnly: false, reviewOn: true })).toEqual(refusal);
    expect(prepareRenderRefusal(d, { readOnly: false, reviewOn: false })).toBeNull();
    documents.markSaved();
    expect(prepareRenderRefusal(d, { readOnly: true, reviewOn: true })).toBeNull();
  });
});

describe('saving undo and redo of assistant batches', () => {
  it('saves each move in turn, and never into a running save: it waits and saves only when still dirty', async () => {
    vi.useFakeTimers();
    const calls: string[] = [];
    let running: Promise<void> | undefined;
    let finishSave!: () => void;
    let dirty = true;
    const saver = createAgentUndoSaver({
      busy: () => running !== undefined,
      runningSave: () => running,
      shouldSave: () => dirty,
      persist: async (direction, author) => void calls.push(`${direction} ${author}`),
      failed: (m) => void calls.push(m),
    });
    running = new Promise<void>((r) => (finishSave = r)).then(() => {
      running = undefined;
    });
    const first = saver.schedule({ author: 'assistant:A', direction: 'undo' });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(calls).toEqual([]);
    finishSave();
    await first;
    expect(calls).toEqual(['undo assistant:A']);
    dirty = false;
    await saver.schedule({ author: 'assistant:A', direction: 'redo' });
    expect(calls).toEqual(['undo assistant:A']);
  });

  it('reports a failed save of an undo', async () => {
    const messages: string[] = [];
    const saver = createAgentUndoSaver({
      busy: () => false,
      runningSave: () => undefined,
      shouldSave: () => true,
      persist: async () => {
        throw new Error('disk full');
      },
      failed: (m) => void messages.push(m),
    });
    await saver.schedule({ author: 'assistant:A', direction: 'undo' });
    expect(messages).toEqual([
      'Your undo of the assistant change was applied in the editor, but saving it was not confirmed: disk full. Save before closing.',
    ]);
  });
});
