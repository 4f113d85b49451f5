import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { OperationLog } from '../../src/log';
import { FolderProjectStore } from '../../src/project/folder-store';
import { nodeFolderFileSystem } from '../../src/project/node-fs';
import { MemoryProjectStore, type ProjectStore } from '../../src/project/store';
import { courseText } from '../../src/project/save';
import { smallCourse, testValidator } from '../fixtures';

export { testValidator, smallCourse };
export const opts = { validator: testValidator, clock: () => '2026-02-03T04:05:06.007Z' };

export function tempDir(): { path: string; cleanup: () => void } {
  const path = mkdtempSync(join(tmpdir(), 'pelmar-project-'));
  return { path, cleanup: () => rmSync(path, { recursive: true, force: true }) };
}

export function folderStore(root: string): FolderProjectStore {
  return new FolderProjectStore(root, { fs: nodeFolderFileSystem });
}

/** A new project on disk: the course and an empty history, as an import leaves it. */
export function memoryProject(doc: unknown = smallCourse()): MemoryProjectStore {
  return new MemoryProjectStore({ 'course.zoz.json': courseText(doc), 'history/log.jsonl': '' });
}

export function moveA(log: OperationLog, x: number, label = `Move Box A to ${x}`): void {
  log.applyBatch({
    author: 'user',
    label,
    ops: [{ kind: 'set', target: { type: 'object', id: 'a', slideId: 's1' }, prop: ['bounds', 'x'], after: x }],
  });
}

export async function text(store: ProjectStore, path: string): Promise<string> {
  return new TextDecoder().decode(await store.readFile(path));
}

/** Wraps a store so that the n-th write (1-based) fails after nothing was written. */
export class FaultyStore implements ProjectStore {
  writes = 0;
  failAt: number | undefined;
  constructor(readonly inner: ProjectStore) {}
  readFile(p: string) {
    return this.inner.readFile(p);
  }
  readFileBounded(p: string, l: number, s?: AbortSignal) {
    return this.inner.readFileBounded(p, l, s);
  }
  async writeFile(p: string, b: Uint8Array) {
    this.writes += 1;
    if (this.failAt === this.writes) throw new Error(`disk failed writing ${p}`);
    return this.inner.writeFile(p, b);
  }
  exists(p: string) {
    return this.inner.exists(p);
  }
  list(p?: string) {
    return this.inner.list(p);
  }
  assetUrl(p: string) {
    return this.inner.assetUrl(p);
  }
}
