import { createPinia, setActivePinia } from 'pinia';
import { beforeEach, describe, expect, it } from 'vitest';
import type { DocumentOperation } from '@dunmarrow/ops';

import { changeScope, markOf } from '../../src/slides-panel/change-scope';
import { useDocumentStore } from '../../src/stores/document';
import { sectionedCourse } from './fixture';

beforeEach(() => setActivePinia(createPinia()));

const target = { type: 'object', id: 'b3', slideId: 's3' } as const;
const set = (prop: string[], after: unknown) => ({ kind: 'set', target, prop, after }) as DocumentOperation;

describe('change scope of one step', () => {
  it.each([
    ['a nudge', [set(['bounds', 'x'], 61)], true],
    ['new bounds', [set(['bounds'], { x: 1, y: 2, width: 30, height: 40 })], true],
    ['a move and a rename', [set(['bounds', 'x'], 61), set(['name'], 'Renamed')], false],
    ['a rename', [set(['name'], 'Renamed')], false],
  ])('tells whether %s set only bounds, and so does its undo', (_name, ops, boundsOnly) => {
    const store = useDocumentStore();
    store.open(sectionedCourse(), undefined, { persistent: true });
    const scopes = [];
    let mark = markOf(store.doc, store.log);
    for (const step of [() => store.edit('Change', ops), () => store.undo()]) {
      step();
      const next = markOf(store.doc, store.log);
      scopes.push(changeScope(mark, next, store.log));
      mark = next;
    }
    for (const scope of scopes) {
      expect(scope.kind).toBe('objects');
      expect(scope.kind === 'objects' && scope.boundsOnly === true).toBe(boundsOnly);
    }
  });
});
