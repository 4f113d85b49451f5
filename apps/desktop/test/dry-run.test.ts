// The editor's dry run of a course tool: nothing of the open course, its history, its listeners or
// the project changes, and what the dry run answers is what the real run then does.
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { watch } from 'vue';
import { courseTools, MemoryProjectStore, type OperationLog, type ProjectStore } from '@dunmarrow/ops';
import { useDocumentStore } from '../src/stores/document';
import { useSelectionStore } from '../src/stores/selection';
import { exampleCourse } from '../../../packages/ops/test/tools/example-course';

const AUTHOR = 'assistant:Dry';
const WAV =
  'UklGRnQAAABXQVZFZm10IBAAAAABAAEAQB8AAEAfAAABAAgAZGF0YVAAAACAgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgA==';

/** A project store whose existence check fails, so a tool that stages a file fails part-way. */
class FailingStore extends MemoryProjectStore {
  override async exists(): Promise<boolean> {
    throw new Error('The disk went away.');
  }
}

interface Case {
  name: string;
  tool: string;
  input: unknown;
  setup?: Array<{ tool: string; input: unknown }>;
  store?: () => ProjectStore;
}

const writeTools = courseTools().tools.filter((t) => t.kind === 'write');
const exampleCases: Case[] = writeTools.map((t) => {
  const setup = t.example.setup;
  return {
    name: `${t.name} example`,
    tool: t.name,
    input: t.example.input,
    setup: Array.isArray(setup) ? setup : setup ? [setup] : [],
  };
});
const otherCases: Case[] = [
  {
    name: 'apply_ops failing on its second operation',
    tool: 'apply_ops',
    input: {
      label: 'Two',
      ops: [
        { kind: 'set', target: { type: 'slide', id: 'slide-1' }, prop: ['title'], after: 'First' },
        { kind: 'set', target: { type: 'object', id: 'nope', slideId: 'slide-1' }, prop: ['name'], after: 'x' },
      ],
    },
  },
  { name: 'a refused argument', tool: 'set_object_geometry', input: { objectId: 'title-1', x: 1_000_001 } },
  { name: 'an unknown slide', tool: 'add_text', input: { slideId: 'nope', text: 'Hello' } },
  {
    name: 'narration from bytes',
    tool: 'set_slide_narration',
    input: { slideId: 'slide-1', base64: WAV, fileName: 'a.wav' },
  },
  {
    name: 'narration whose store fails part-way',
    tool: 'set_slide_narration',
    input: { slideId: 'slide-1', base64: WAV, fileName: 'a.wav' },
    store: () => new FailingStore(),
  },
  {
    name: 'a picture from bytes that are no picture',
    tool: 'insert_image',
    input: { slideId: 'slide-2', base64: 'aGVsbG8gd29ybGQ=', placement: 'below-text', decorative: true },
  },
  {
    name: 'undo of the tool’s own batch',
    tool: 'undo',
    input: {},
    setup: [{ tool: 'set_course_title', input: { title: 'T' } }],
  },
];

beforeEach(() => {
  setActivePinia(createPinia());
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('dry run of a course tool', () => {
  it.each([...exampleCases, ...otherCases])(
    '$name leaves the course, history, selection and listeners as they were, and answers what the real run does',
    async ({ tool, input, setup = [], store: makeStore }) => {
      const documents = useDocumentStore();
      const selection = useSelectionStore();
      documents.open(exampleCourse());
      selection.selectSlide('slide-1');
      selection.selectObject('title-1');
      const store = makeStore?.() ?? new MemoryProjectStore();
      for (const call of setup)
        expect((await documents.runAgentTool(call.tool, call.input, AUTHOR, store)).ok, call.tool).toBe(true);
      vi.runAllTimers();
      const log = documents.log as OperationLog;
      const entries = [...log.entries];
      const inverses = JSON.stringify(entries.map((e) => e.inverses));
      const state = () => ({
        course: JSON.stringify(documents.doc),
        entries: log.entries.length,
        cursor: log.cursor,
        revision: log.revision,
        retired: [...log.retiredIds],
        outside: log.issuedIdsOutsideHistory(),
        changes: documents.changes,
        lastBatch: documents.lastAppliedBatch,
        dirty: documents.dirty,
        editError: documents.editError,
        validation: JSON.stringify(documents.validation),
      });
      const before = state();
      const files = await store.list().catch(() => []);
      const heard = vi.fn();
      const stopDoc = watch(() => documents.doc, heard, { flush: 'sync', deep: true });
      const stopStore = documents.$subscribe(heard, { flush: 'sync' });
      const stopSelection = selection.$subscribe(heard, { flush: 'sync' });
      const timers = vi.getTimerCount();

      const dry = await documents.previewAgentTool(tool, input, AUTHOR, store);

      stopDoc();
      stopStore();
      stopSelection();
      expect(heard).not.toHaveBeenCalled();
      expect(vi.getTimerCount()).toBe(timers);
      expect(state()).toEqual(before);
      expect(log.entries).toEqual(entries);
      log.entries.forEach((e, i) => expect(e).toBe(entries[i]));
      expect(JSON.stringify(log.entries.map((e) => e.inverses))).toBe(inverses);
      expect(await store.list().catch(() => [])).toEqual(files);
      if (!('doc' in dry)) throw new Error(`no dry run: ${JSON.stringify(dry)}`);
      const dryCourse = JSON.stringify(dry.doc);

      const real = await documents.runAgentTool(tool, input, AUTHOR, store);
      expect(dry.result).toEqual(real);
      expect(dryCourse).toBe(JSON.stringify(documents.doc));
    },
  );

  it('shares the slides it did not change with the open course', async () => {
    const documents = useDocumentStore();
    documents.open(exampleCourse());
    const dry = await documents.previewAgentTool('set_text', { objectId: 'title-1', text: 'Hi' }, AUTHOR);
    if (!('doc' in dry)) throw new Error('no dry run');
    expect(dry.result.ok).toBe(true);
    const live = (documents.doc as any).slides;
    const after = (dry.doc as any).slides;
    expect(after[0]).not.toBe(live[0]);
    expect(after.slice(1).every((s: unknown, i: number) => s === live[i + 1])).toBe(true);
  });
});
