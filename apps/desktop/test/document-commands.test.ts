import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryProjectStore } from '@dunmarrow/ops';
import { EditRefusedError, useDocumentStore } from '../src/stores/document';
import {
  COMMAND_MESSAGES,
  findReplaceLabel,
  PREVIEW_OUTDATED,
  STRUCTURE_COMMAND_BUILDERS,
} from '../src/stores/document-commands';

function course(): any {
  const text = (plain: string) => ({ plain, paragraphs: [{ runs: [{ text: plain }] }] });
  return {
    schemaVersion: '0.1.0',
    id: 'c',
    title: 'Course',
    source: { format: 'native', artifact: 'sourceProject' },
    canvas: { layout: 'fixed', width: 960, height: 540 },
    sections: [{ id: 'sec', title: 'Part one', slideIds: ['s1', 's2'] }],
    slides: [
      {
        id: 's1',
        kind: 'content',
        layout: 'fixed',
        title: 'Welcome cats',
        objects: [
          {
            id: 'o1',
            type: 'button',
            name: 'Start',
            bounds: { x: 1, y: 2, width: 100, height: 40 },
            text: text('Start cats'),
            states: [{ name: 'Normal', builtIn: 'normal', text: text('Start cats') }],
          },
          { id: 'o2', type: 'text', bounds: { x: 1, y: 60, width: 100, height: 40 }, text: text('More cats here') },
        ],
        triggers: [
          { id: 't1', event: { type: 'click', objectId: 'o1' }, actions: [{ type: 'nextSlide' }] },
          { id: 't2', event: { type: 'click', objectId: 'o2' }, actions: [{ type: 'nextSlide' }] },
          { id: 't3', event: { type: 'timelineStart' }, actions: [{ type: 'goToSlide', slideId: 's2' }] },
        ],
      },
      { id: 's2', kind: 'content', layout: 'fixed', title: 'End' },
    ],
  };
}

const triggerIds = (store: ReturnType<typeof useDocumentStore>) =>
  ((store.doc!.slides as any[])[0].triggers as any[]).map((t) => t.id);

beforeEach(() => {
  setActivePinia(createPinia());
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe('named store commands', () => {
  it('run their builder as one batch by "user" and set the last batch', () => {
    const store = useDocumentStore();
    store.open(course());
    const applied = store.addSlide({ title: 'Middle', layout: 'blank', afterSlideId: 's1' });
    expect(store.lastAppliedBatch).toBe(applied.batch);
    expect(applied.batch.author).toBe('user');
    expect((store.doc!.slides as any[]).map((s) => s.id)).toEqual(['s1', applied.slideId, 's2']);
    store.addVariable({ name: 'Score', type: 'number', initialValue: 0 });
    expect(store.log.entries).toHaveLength(2);
    expect(store.validation.running).toBe(true);
    expect(store.undo()).toBe(true);
    expect(store.doc!.variables ?? []).toEqual([]);
  });

  it('turn a builder refusal into the author sentence and leave the course alone', () => {
    const store = useDocumentStore();
    store.open(course());
    const before = JSON.stringify(store.doc);
    expect(() => store.deleteSlide({ slideId: 'nope' })).toThrow(EditRefusedError);
    expect(store.editError).toBeTruthy();
    expect(store.editError).not.toMatch(/That change was not applied:/);
    expect(JSON.stringify(store.doc)).toBe(before);
    expect(store.log.entries).toHaveLength(0);
  });

  it('pair every command with a builder', () => {
    expect(Object.keys(STRUCTURE_COMMAND_BUILDERS)).toHaveLength(31);
    for (const builder of Object.values(STRUCTURE_COMMAND_BUILDERS)) expect(typeof builder).toBe('function');
  });

  it('write picture bytes and the insertion together through the given store', async () => {
    const store = useDocumentStore();
    store.open(course());
    const files = new MemoryProjectStore();
    const svg = new TextEncoder().encode(
      '<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10"/></svg>',
    );
    const applied = await store.insertImageWithAssets({
      store: files,
      bytes: svg,
      name: 'dot.svg',
      slideId: 's1',
      altText: 'A dot',
      placement: 'center',
    });
    expect(store.lastAppliedBatch).toBe(applied.batch);
    expect((await files.list('assets')).length).toBe(1);
    await expect(
      store.insertImageWithAssets({
        store: files,
        bytes: svg,
        name: 'dot.svg',
        slideId: 'missing',
        placement: 'center',
      }),
    ).rejects.toBeInstanceOf(EditRefusedError);
    expect(store.log.entries).toHaveLength(1);
    expect((await files.list('assets')).length).toBe(1);
  });
});

describe('group commands on interactions', () => {
  it('apply all steps as one batch with the default labels', () => {
    const store = useDocumentStore();
    store.open(course());
    const moved = store.reorderTriggersGroup({
      slideId: 's1',
      moves: [
        { triggerId: 't3', toIndex: 0 },
        { triggerId: 't1', toIndex: 2 },
      ],
    });
    expect(moved?.label).toBe('user: Reorder 2 interactions on slide s1');
    expect(triggerIds(store)).toEqual(['t3', 't2', 't1']);
    const disabled = store.setTriggersEnabledGroup({ slideId: 's1', triggerIds: ['t1', 't2'], enabled: false });
    expect(disabled?.label).toBe('user: Disable 2 interactions on slide s1');
    expect(
      ((store.doc!.slides as any[])[0].triggers as any[]).filter((t) => t.enabled === false).map((t) => t.id),
    ).toEqual(['t2', 't1']);
    const deleted = store.deleteTriggersGroup({ slideId: 's1', triggerIds: ['t1', 't3'], summary: 'Tidy up' });
    expect(deleted?.label).toBe('Tidy up');
    expect(triggerIds(store)).toEqual(['t2']);
    expect(store.log.entries).toHaveLength(3);
    store.undo();
    expect(triggerIds(store)).toEqual(['t3', 't2', 't1']);
  });

  it('write nothing when a later step is refused or nothing results', () => {
    const store = useDocumentStore();
    store.open(course());
    const before = JSON.stringify(store.doc);
    expect(() => store.deleteTriggersGroup({ slideId: 's1', triggerIds: ['t1', 'missing'] })).toThrow(EditRefusedError);
    expect(JSON.stringify(store.doc)).toBe(before);
    expect(store.deleteTriggersGroup({ slideId: 's1', triggerIds: [] })).toBeUndefined();
    expect(store.log.entries).toHaveLength(0);
  });
});

describe('variables as CSV', () => {
  it('exports and imports through the store, refusing without a course', () => {
    const store = useDocumentStore();
    expect(() => store.exportVariablesCsv()).toThrow(COMMAND_MESSAGES.exportNoCourse);
    expect(() => store.importVariablesCsv({ text: 'name,type,initialValue\nA,number,1\n' })).toThrow(
      COMMAND_MESSAGES.importNoCourse,
    );
    store.open(course());
    store.importVariablesCsv({ text: 'name,type,initialValue\nLives,number,3\n' });
    expect(store.log.entries).toHaveLength(1);
    expect(store.lastAppliedBatch).toBe(store.log.entries[0]);
    expect(store.exportVariablesCsv()).toBe('name,type,initialValue\nLives,number,3\n');
  });
});

describe('structure-delete preview', () => {
  it('answers ok, the refusal with its problems, or no course', () => {
    const store = useDocumentStore();
    expect(store.previewStructureDelete({ kind: 'slide', slideId: 's1' })).toEqual({
      ok: false,
      message: 'No course is open.',
      problems: [{ path: '', message: 'No course is open.', hint: 'Try: open a course first.' }],
    });
    store.open(course());
    expect(store.previewStructureDelete({ kind: 'section', sectionId: 'sec' })).toEqual({ ok: true });
    // s2 is the target of t3, so deleting it would leave a broken interaction.
    const refused = store.previewStructureDelete({ kind: 'slide', slideId: 's2' });
    expect(refused.ok).toBe(false);
    if (!refused.ok) {
      expect(refused.problems.length).toBeGreaterThan(0);
      expect(refused.message).not.toMatch(/That change was not applied:/);
    }
    expect((store.doc!.slides as any[]).length).toBe(2);
    expect(store.log.entries).toHaveLength(0);
  });
});

describe('find and replace', () => {
  it('previews places with their own operations and applies only the chosen ones', () => {
    const store = useDocumentStore();
    store.open(course());
    const preview = store.previewFindReplace({ find: 'cats', replace: 'dogs' });
    expect(preview).toMatchObject({ scope: 'all', matchCase: true, wholeWord: false, totalCount: 3 });
    expect(preview.places.map((p) => p.key)).toEqual([
      '0:slide:s1:::s1:title',
      '1:object:s1:::o1:text',
      '2:object:s1:::o2:text',
    ]);
    // The button's Normal state changes with its base text.
    expect(preview.places[1]!.ops).toHaveLength(2);
    expect(preview.places[1]!.locationLabel).toBe('Welcome cats: object text');
    const result = store.applyFindReplace(preview, new Set([preview.places[1]!.key, preview.places[2]!.key]));
    expect(result).toMatchObject({ totalMatches: 2, selectedCount: 2 });
    expect(result.entry!.label).toBe("Replace 'cats' with 'dogs' (2 places)");
    const slide = (store.doc!.slides as any[])[0];
    expect([
      slide.title,
      slide.objects[0].text.plain,
      slide.objects[0].states[0].text.plain,
      slide.objects[1].text.plain,
    ]).toEqual(['Welcome cats', 'Start dogs', 'Start dogs', 'More dogs here']);
  });

  it('refuses a preview planned before the course changed, and works without a course only to refuse', () => {
    const store = useDocumentStore();
    expect(() => store.previewFindReplace({ find: 'a', replace: 'b' })).toThrow(COMMAND_MESSAGES.previewNoCourse);
    store.open(course());
    const preview = store.previewFindReplace({ find: 'cats', replace: 'dogs' });
    store.addVariable({ name: 'Later', type: 'number', initialValue: 0 });
    expect(() => store.applyFindReplace(preview, new Set([preview.places[0]!.key]))).toThrow(PREVIEW_OUTDATED);
    store.close();
    expect(() => store.applyFindReplace(preview, new Set())).toThrow(COMMAND_MESSAGES.applyNoCourse);
  });

  it.each([
    ['cats', 'dogs', 1, "Replace 'cats' with 'dogs' (1 place)"],
    ['a\tb\n  c', 'x', 3, "Replace 'a b c' with 'x' (3 places)"],
    ['a'.repeat(30), 'b', 2, `Replace '${'a'.repeat(28)}…' with 'b' (2 places)`],
  ])('labels %j', (find, replace, n, label) => {
    expect(findReplaceLabel(find, replace, n)).toBe(label);
  });
});
