import { createPinia, setActivePinia } from 'pinia';
import { beforeEach, expect, it, vi } from 'vitest';
import { MemoryProjectStore, OperationLog, saveProject, type JsonObject } from '@dunmarrow/ops';

import { createProjectPictureWriter } from '../../src/slides-panel/project-picture';
import { createProjectFlows } from '../../src/shell/project-flows';
import { useDocumentStore } from '../../src/stores/document';
import { sectionedCourse } from './fixture';

const PNG = new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10, ...new Array(24).fill(7)]);

beforeEach(() => {
  setActivePinia(createPinia());
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

it('writes preview.png of the saved course after Save into a folder', async () => {
  const store = new MemoryProjectStore();
  const doc = sectionedCourse() as JsonObject;
  await saveProject(store, doc, new OperationLog(doc), 0, { savedRevision: -1 });
  const drawn: unknown[] = [];
  const picture = createProjectPictureWriter({
    render: async (saved) => {
      drawn.push(saved.title);
      return PNG;
    },
  });
  const documents = useDocumentStore();
  const flows = createProjectFlows({
    documents,
    flags: { saving: false, opening: false, previewing: false, readOnly: false, saveUnconfirmed: false },
    status: () => undefined,
    requestLeave: async () => ({}) as never,
    commitLeave: () => true,
    pickProject: async () => ({ store, path: '/p/Course', name: 'Course' }),
    pickDestination: async () => undefined,
    askNewCourse: async () => undefined,
    afterSave: (saved, course) => picture.schedule(saved, course),
  });
  await flows.open();
  documents.edit('Rename', [{ kind: 'set', target: { type: 'document' }, prop: ['title'], after: 'Renamed' }]);
  expect(await flows.save()).toBe(true);
  await picture.idle();
  expect(drawn).toEqual(['Renamed']);
  expect(await store.readFile('preview.png')).toEqual(PNG);
});
