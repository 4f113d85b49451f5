// The in-editor player's asset addresses: pictures keep the project's asset
// address; in the desktop app audio and video play from a blob of the bytes.
import { describe, expect, it } from 'vitest';
import { FolderProjectStore } from '@dunmarrow/ops';
import { nodeFolderFileSystem } from '../../../../packages/ops/src/project/node-fs';
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { resolveObjectURL } from 'node:buffer';
import { join } from 'node:path';
import { previewAssetResolver } from '../../src/preview/panel/shell-inputs';

function project() {
  const root = mkdtempSync(join(tmpdir(), 'pelmar-resolver-'));
  mkdirSync(join(root, 'assets'));
  writeFileSync(join(root, 'assets', 'clip.webm'), Buffer.from([1, 2, 3, 4]));
  writeFileSync(join(root, 'assets', 'pic.png'), Buffer.from([9]));
  return { root, store: new FolderProjectStore(root, { fs: nodeFolderFileSystem }) };
}

describe('preview asset resolver', () => {
  it('gives desktop media a blob of the file and everything else the asset address', async () => {
    const { root, store } = project();
    try {
      const resolve = previewAssetResolver(store, true);
      const clip = { uri: 'assets/clip.webm', type: 'video', mimeType: 'video/webm' };
      const url = await resolve(clip);
      expect(url).toMatch(/^blob:/);
      const blob = resolveObjectURL(url!)!;
      expect(blob.type).toBe('video/webm');
      expect([...new Uint8Array(await blob.arrayBuffer())]).toEqual([1, 2, 3, 4]);
      // Asked again, the same blob serves.
      expect(await resolve(clip)).toBe(url);
      expect(await resolve({ uri: 'assets/pic.png', type: 'image' })).toBe(store.assetUrl('assets/pic.png'));
      // Outside the desktop app the media keeps its address too.
      expect(await previewAssetResolver(store, false)(clip)).toBe(store.assetUrl('assets/clip.webm'));
      expect(resolve({ uri: 'x.mp3', type: 'audio', availability: 'missing' })).toBeNull();
    } finally {
      rmSync(root, { recursive: true, force: true });
    }
  });

  it('refuses a media file that cannot be read, and reads it again once it is back', async () => {
    const { root, store } = project();
    try {
      const resolve = previewAssetResolver(store, true);
      const gone = { uri: 'assets/later.mp3', mimeType: 'audio/mpeg' };
      await expect(resolve(gone)).rejects.toBeTruthy();
      writeFileSync(join(root, 'assets', 'later.mp3'), Buffer.from([5]));
      expect(await resolve(gone)).toMatch(/^blob:/);
    } finally {
      rmSync(root, { recursive: true, force: true });
    }
  });
});
