import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import {
  agentRunUndoRefusal,
  agentUndoRefusal,
  createActivityTracker,
  latestAssistantEntry,
  locateChangedItem,
  undoAgentLabel,
  undoAgentRun,
} from '../../src/agent/activity';
import { shownName } from '../../src/agent/authors';
import { assistantStatusLine } from '../../src/agent/status-line';
import { useDocumentStore } from '../../src/stores/document';
import { course } from './fixture';

const FREE = { busySaving: false, readOnly: false };

function harness() {
  const documents = useDocumentStore();
  documents.open(course());
  let here: string | undefined = 's1';
  const tracker = createActivityTracker({ currentSlide: () => here });
  tracker.reset(documents.log);
  const move = async (author: string, id: string, x: number) => {
    await documents.runAgentTool('move_object', { objectId: id, x }, author);
    tracker.observe(documents.log);
  };
  const person = (title: string) => {
    documents.edit('Title', [{ kind: 'set', target: { type: 'document' }, prop: ['title'], after: title }]);
    tracker.observe(documents.log);
  };
  return { documents, tracker, move, person, go: (id: string) => ((here = id), tracker.visit(id)) };
}

beforeEach(() => {
  setActivePinia(createPinia());
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

describe('activity runs', () => {
  it('groups entries of one assistant within 8 s, goes idle, and starts a new run after a gap or another author', async () => {
    const { tracker, move } = harness();
    await move('assistant:Claude', 'o-7', 10);
    await vi.advanceTimersByTimeAsync(7000);
    await move('assistant:Claude', 'o-8', 20);
    expect(tracker.state.run).toMatchObject({ id: 1, phase: 'working', slideIds: ['s1'] });
    expect(tracker.state.run!.entries).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(8000);
    expect(tracker.state.run!.phase).toBe('idle');
    await move('assistant:Claude', 'o-7', 30);
    expect(tracker.state.run).toMatchObject({ id: 2, phase: 'working' });
    await move('assistant:Other', 'o-7', 40);
    expect(tracker.state.run).toMatchObject({ id: 3, author: 'assistant:Other' });
  });

  it('marks touched slides except the one the person is on, and visiting removes the mark', async () => {
    const { tracker, documents, go } = harness();
    go('s2');
    await documents.runAgentTool('move_object', { objectId: 'o-7', x: 5 }, 'assistant:Claude');
    tracker.observe(documents.log);
    expect(tracker.state.marks).toEqual({ s1: 'Changed by Claude' });
    go('s1');
    expect(tracker.state.marks).toEqual({});
  });

  it('undoes a whole run, and gives the reasons in first-match order', async () => {
    const { tracker, documents, move, person } = harness();
    const log = () => documents.log;
    expect(agentRunUndoRefusal(null, log(), FREE)).toBe('There is no assistant run to undo.');
    await move('assistant:Claude', 'o-7', 10);
    await move('assistant:Claude', 'o-8', 20);
    const run = tracker.state.run!;
    expect(agentRunUndoRefusal(run, log(), { ...FREE, previousError: 'Earlier failure.' })).toBe('Earlier failure.');
    expect(agentRunUndoRefusal(run, log(), { busySaving: true, readOnly: true })).toBe(
      'Wait for the current change to finish saving.',
    );
    expect(agentRunUndoRefusal(run, log(), { busySaving: false, readOnly: true })).toBe('This project is read-only.');
    person('Mine');
    expect(agentRunUndoRefusal(run, log(), FREE)).toBe(
      'You made changes after Claude started, so Undo all is off: it would remove your changes too. Use Show changes to undo step by step in Edit history.',
    );
    documents.undo();
    expect(agentRunUndoRefusal(run, log(), FREE)).toBeUndefined();
    const result = undoAgentRun(run, log(), (e) => documents.undoAgentEntry(e));
    expect(result).toEqual({ undone: 2 });
    tracker.markUndone(result.undone);
    expect(tracker.state.run).toMatchObject({ phase: 'undone', undoneCount: 2 });
    expect(agentRunUndoRefusal(tracker.state.run, log(), FREE)).toBe('This run is already undone.');
    expect(agentRunUndoRefusal({ ...run, phase: 'idle' }, log(), FREE)).toBe('These changes are already undone.');
  });

  it('names another assistant or the command line on top, and stops part way with its count', async () => {
    const { tracker, documents, move } = harness();
    await move('assistant:Claude', 'o-7', 10);
    await move('assistant:Claude', 'o-8', 20);
    const run = tracker.state.run!;
    await documents.runAgentTool('move_object', { objectId: 'o-7', x: 30 }, 'cli');
    expect(agentRunUndoRefusal(run, documents.log, FREE)).toBe(
      'The command line made changes after Claude started, so Undo all is off. Use Show changes to undo step by step in Edit history.',
    );
    documents.undo();
    let calls = 0;
    const stopped = undoAgentRun(run, documents.log, (e) => ++calls === 1 && documents.undoAgentEntry(e));
    expect(stopped).toEqual({
      undone: 1,
      reason: 'Stopped after undoing 1 of 2 changes. Use Show changes to see what is left.',
    });
  });

  it('labels and refuses the undo of the assistant last change', async () => {
    const { documents, move, person } = harness();
    expect(undoAgentLabel(latestAssistantEntry(documents.log))).toBe("Undo assistant's last change");
    expect(agentUndoRefusal(undefined, documents.log, FREE)).toBe('No active assistant change is available.');
    await move('assistant:Claude', 'o-7', 10);
    const entry = latestAssistantEntry(documents.log)!;
    expect(undoAgentLabel(entry)).toBe("Undo Claude's last change");
    expect(agentUndoRefusal(entry, documents.log, FREE)).toBeUndefined();
    person('Mine');
    expect(agentUndoRefusal(entry, documents.log, FREE)).toBe('A later change by user sits on top; undo that first.');
    expect(agentUndoRefusal(entry, documents.log, { busySaving: true, readOnly: false })).toBe(
      'Wait for the current change to finish saving.',
    );
    documents.undo();
    documents.undo();
    expect(agentUndoRefusal(entry, documents.log, FREE)).toBe('This change is already undone.');
  });
});

describe('names and the status line', () => {
  it.each([
    ['assistant:Claude', 'Claude'],
    ['assistant:\u0007bell\u001b[31m', 'bell [31m'],
    ['assistant:   ', 'assistant'],
    ['assistant:' + 'é'.repeat(40), 'é'.repeat(32)],
    ['assistant:' + '😀'.repeat(40), '😀'.repeat(32)],
    ['assistant:\u202eevil', '\u202eevil'],
  ])('shows %j as %j', (author, shown) => {
    expect(shownName(author)).toBe(shown);
  });

  it('reads the connection state', () => {
    const seen = { author: 'assistant:Claude', access: 'pending' as const, seenAt: 1000 };
    const base = { error: undefined, enabled: true, unavailable: false, lastSeen: seen, now: 2000 };
    expect(assistantStatusLine({ ...base, error: 'boom' })).toBe('Assistants: unavailable');
    expect(assistantStatusLine({ ...base, enabled: false })).toBe('Assistants: off');
    expect(assistantStatusLine({ ...base, unavailable: true })).toBe('Assistants: unavailable');
    expect(assistantStatusLine(base)).toBe('Assistants: Claude connected (awaiting permission)');
    expect(assistantStatusLine({ ...base, lastSeen: { ...seen, access: 'read-only' } })).toBe(
      'Assistants: Claude connected (read only)',
    );
    expect(assistantStatusLine({ ...base, now: 31_001 })).toBe('Assistants: on, waiting');
    expect(assistantStatusLine({ ...base, now: 500 })).toBe('Assistants: on, waiting');
  });
});

describe('locating a changed item', () => {
  const doc = () => ({
    ...course(),
    variables: [{ id: 'v1', name: 'score' }],
    assets: [{ id: 'a1', type: 'image', uri: 'assets/a.png' }],
    slides: [
      {
        id: 's1',
        layers: [
          {
            id: 'l1',
            objects: [{ id: 'lo', type: 'shape', states: [{ id: 'st1', name: 'Hover' }] }],
            triggers: [{ id: 't2' }],
          },
        ],
        objects: [{ id: 'o-7', type: 'shape' }],
        triggers: [{ id: 't1' }],
      },
    ],
  });
  it.each([
    [['gone', 'o-7'], { slideId: 's1', objectId: 'o-7', tab: 'properties' }],
    [['lo'], { slideId: 's1', layerId: 'l1', objectId: 'lo', tab: 'properties' }],
    [['st1'], { slideId: 's1', layerId: 'l1', objectId: 'lo', stateName: 'Hover', tab: 'states' }],
    [['s1'], { slideId: 's1' }],
    [['l1'], { slideId: 's1', layerId: 'l1' }],
    [['t1'], { slideId: 's1', tab: 'triggers' }],
    [['t2'], { slideId: 's1', layerId: 'l1', tab: 'triggers' }],
    [['v1'], { tab: 'variables' }],
    [['a1'], { tab: 'course' }],
    [['c'], { tab: 'course' }],
    [['gone'], { message: 'The changed item is no longer present. Its record remains in Edit history.' }],
  ])('%j', (ids, place) => {
    expect(locateChangedItem(doc() as never, ids)).toEqual(place);
  });
});
