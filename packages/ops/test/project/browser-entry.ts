// Page entry for the browser-store test: the store and the save path on a real directory handle.
import { BrowserProjectStore, type DirectoryHandleLike } from '../../src/project/browser-store';
import { loadProject, saveProject, courseText } from '../../src/project/save';
import { OperationLog } from '../../src/log';
import { smallCourse, testValidator } from '../fixtures';

async function run() {
  const root = (await navigator.storage.getDirectory()) as unknown as DirectoryHandleLike;
  const store = new BrowserProjectStore(root);
  const results: Record<string, unknown> = {};
  await store.writeFile('course.zoz.json', new TextEncoder().encode(courseText(smallCourse())));
  await store.writeFile('assets/img/a.png', new Uint8Array(100));
  results.list = await store.list();
  results.assets = await store.list('assets');
  results.exists = [await store.exists('assets/img/a.png'), await store.exists('assets/none.png')];
  try {
    await store.readFileBounded('assets/img/a.png', 99);
  } catch (e) {
    results.bounded = (e as Error).message;
  }
  results.boundedOk = (await store.readFileBounded('assets/img/a.png', 100)).length;
  try {
    await store.readFile('missing.json');
  } catch (e) {
    results.missing = (e as Error).name;
  }
  results.url = store.assetUrl('assets/img/a.png').startsWith('blob:');
  try {
    await store.assertEmptyDestination();
  } catch (e) {
    results.notEmpty = (e as Error).message;
  }
  const { doc, log } = await loadProject(store, { validator: testValidator });
  (log as OperationLog).applyBatch({
    author: 'user',
    label: 'Move',
    ops: [{ kind: 'set', target: { type: 'object', id: 'a', slideId: 's1' }, prop: ['bounds', 'x'], after: 77 }],
  });
  results.save = await saveProject(store, doc, log, 0, { validator: testValidator });
  const again = await loadProject(store, { validator: testValidator });
  results.reloadedX = (again.doc as any).slides[0].objects[0].bounds.x;
  await store.removeFile!('assets/img/a.png');
  await store.removeFile!('assets/img/a.png');
  results.afterRemove = await store.list('assets');
  store.dispose();
  return results;
}

(window as unknown as { runStoreTest: typeof run }).runStoreTest = run;
