// A save writes what changed: the course, the new history lines and the small records.
import { mkdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { FolderProjectStore, type FolderFileSystem } from '../../src/project/folder-store';
import { nodeFolderFileSystem } from '../../src/project/node-fs';
import { courseText, loadProject, saveProject } from '../../src/project/save';
import { moveA, opts, smallCourse, tempDir, text } from './helpers';

const work = tempDir();
afterAll(() => work.cleanup());

interface Counts {
  bytes: number;
  historyBytes: number;
  fileSyncs: number;
  folderSyncs: number;
}

function counting(counts: Counts): FolderFileSystem {
  return {
    ...nodeFolderFileSystem,
    async writeFile(path, bytes, options) {
      counts.bytes += bytes.length;
      if (path.includes('log.jsonl')) counts.historyBytes += bytes.length;
      if (options?.sync) counts.fileSyncs += 1;
      await nodeFolderFileSystem.writeFile(path, bytes, options);
    },
    async rename(from, to, options) {
      if (options?.sync) counts.folderSyncs += 1;
      await nodeFolderFileSystem.rename(from, to, options);
    },
  };
}

/** 50 saves spread over `batches` batches, then one more batch and the 51st save, counted. */
async function lastSave(name: string, batches: number) {
  const root = join(work.path, name);
  mkdirSync(root);
  writeFileSync(join(root, 'course.zoz.json'), courseText(smallCourse()));
  const counts: Counts = { bytes: 0, historyBytes: 0, fileSyncs: 0, folderSyncs: 0 };
  const store = new FolderProjectStore(root, { fs: counting(counts) });
  const { doc, log } = await loadProject(store, opts);
  let saved = 0;
  for (let save = 0; save < 50; save++) {
    for (let i = 0; i < batches / 50; i++) moveA(log, 100 + (i % 2), 'Nudge Box A');
    saved = (await saveProject(store, doc, log, saved, opts)).savedCursor;
  }
  moveA(log, 7, 'Move Box A to 7');
  const newLine = new TextEncoder().encode(log.toJSONL({ fromIndex: saved })).length;
  const savedHistory = statSync(join(root, 'history/log.jsonl')).size;
  Object.assign(counts, { bytes: 0, historyBytes: 0, fileSyncs: 0, folderSyncs: 0 });
  const result = await saveProject(store, doc, log, saved, opts);
  const history = await text(store, 'history/log.jsonl');
  return { counts: { ...counts }, newLine, result, savedHistory, historyLines: history.split('\n').length - 1 };
}

describe('a save appends', () => {
  it('writes the same bytes after 1,000 batches as after 50, the new line alone into the history', async () => {
    const long = await lastSave('long', 1000);
    const short = await lastSave('short', 50);
    expect(long.historyLines).toBe(1001);
    expect(short.historyLines).toBe(51);
    expect(long.result.appendedLogEntries).toBe(1);
    // The pending receipt names the saved history's length: its digits are the only difference.
    const digits = String(long.savedHistory).length - String(short.savedHistory).length;
    expect(digits).toBeGreaterThan(0);
    expect(long.counts.bytes - short.counts.bytes).toBe(digits);
    expect(long.counts.historyBytes).toBe(long.newLine);
    expect(short.counts.historyBytes).toBe(short.newLine);
  }, 60_000);

  it('syncs each committed file once and each folder once', async () => {
    const { counts } = await lastSave('syncs', 50);
    // The pending receipt, the appended history, the course and the closing receipt; the history
    // folder after the pending receipt and the project folder after the course.
    expect(counts.fileSyncs).toBe(4);
    expect(counts.folderSyncs).toBe(2);
  }, 60_000);
});
