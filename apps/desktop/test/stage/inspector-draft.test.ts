import { createPinia, setActivePinia } from 'pinia';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { useDocumentStore } from '../../src/stores/document';
import { COURSE_CHANGED, useInspectorDraftStore, type DraftTarget } from '../../src/stores/inspector-draft';

function course(): any {
  return {
    schemaVersion: '0.1.0',
    id: 'c',
    title: 'Course',
    source: { format: 'synthetic', artifact: 'synthetic' },
    canvas: { layout: 'fixed', width: 960, height: 540 },
    theme: { colors: { accent1: '#2563EB' } },
    slides: [
      {
        id: 's1',
        kind: 'content',
        layout: 'fixed',
        title: 'Welcome',
        objects: [
          {
            id: 't1',
            type: 'text',
            name: 'Intro',
            bounds: { x: 0, y: 0, width: 100, height: 40 },
            text: { plain: 'Hello' },
          },
          {
            id: 't2',
            type: 'text',
            name: 'Mixed',
            bounds: { x: 0, y: 50, width: 100, height: 40 },
            text: {
              plain: 'Bold plain',
              paragraphs: [{ runs: [{ text: 'Bold', style: { bold: true } }, { text: ' plain' }] }],
            },
          },
        ],
      },
    ],
  };
}

const text1: DraftTarget = { kind: 'text', slideId: 's1', objectId: 't1' };
const labels = (d: ReturnType<typeof useDocumentStore>) => d.log.entries.map((e) => e.label);

beforeEach(() => {
  setActivePinia(createPinia());
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  useDocumentStore().open(course(), undefined, { persistent: false });
});

describe('inspector draft', () => {
  it('applies a changed text as one batch, and nothing when typed back to where it began', () => {
    const documents = useDocumentStore();
    const drafts = useInspectorDraftStore();
    drafts.update(text1, 'Hello!');
    expect(drafts.value(text1)).toBe('Hello!');
    expect(drafts.preview).not.toBeNull();
    drafts.update(text1, 'Hello');
    drafts.commit();
    expect(documents.log.entries).toHaveLength(0);
    expect(drafts.draft).toBeNull();
    drafts.update(text1, 'Welcome aboard');
    drafts.commit();
    expect(labels(documents)).toEqual(['Edit text (t1)']);
    expect((documents.doc!.slides as any[])[0].objects[0].text.plain).toBe('Welcome aboard');
  });

  it('asks before dropping mixed formatting and applies when forced', () => {
    const documents = useDocumentStore();
    const drafts = useInspectorDraftStore();
    const mixed: DraftTarget = { kind: 'text', slideId: 's1', objectId: 't2' };
    drafts.update(mixed, 'plain');
    drafts.commit();
    expect(drafts.pending).toBe(true);
    expect(documents.log.entries).toHaveLength(0);
    // While pending, other fields cannot start a draft.
    drafts.update({ kind: 'courseTitle' }, 'Other');
    expect(drafts.draft?.target).toEqual(mixed);
    drafts.commit(mixed, true);
    expect(labels(documents)).toEqual(['Edit text (t2)']);
    expect(drafts.pending).toBe(false);
  });

  it('keeps a draft pending with the course-changed sentence when the course changes underneath', () => {
    const documents = useDocumentStore();
    const drafts = useInspectorDraftStore();
    drafts.update({ kind: 'courseTitle' }, 'New title');
    documents.edit('Rename', [
      { kind: 'set', target: { type: 'slide', id: 's1' }, prop: ['title'], after: 'Changed' } as any,
    ]);
    expect(drafts.pending).toBe(true);
    expect(drafts.problem).toBe(COURSE_CHANGED);
    drafts.commit();
    expect(documents.doc!.title).toBe('Course');
    drafts.cancel();
    expect(drafts.draft).toBeNull();
    // An unchanged draft is simply dropped by a change underneath.
    drafts.update({ kind: 'slideTitle', slideId: 's1' }, 'Changed');
    documents.edit('Again', [
      { kind: 'set', target: { type: 'slide', id: 's1' }, prop: ['title'], after: 'Third' } as any,
    ]);
    expect(drafts.draft).toBeNull();
  });

  it.each([
    ['{"themeColor": "accent1"}', { themeColor: 'accent1' }],
    ['#112233', '#112233'],
  ])('stores a player colour typed as %s', (typed, stored) => {
    const documents = useDocumentStore();
    const drafts = useInspectorDraftStore();
    drafts.update({ kind: 'playerColorAccent' }, typed);
    drafts.commit();
    expect(drafts.problem, String(drafts.problem)).toBeNull();
    expect((documents.doc!.player as any).colors.accent).toEqual(stored);
  });
});
