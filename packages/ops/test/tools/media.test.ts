import { describe, expect, it } from 'vitest';
import { OperationLog } from '../../src/log';
import { createToolRegistry } from '../../src/tools/catalogue';
import type { ToolSession } from '../../src/tools/registry';
import { exampleCourse } from './example-course';

const registry = createToolRegistry();
const run = (s: ToolSession, name: string, input: unknown): Promise<any> => registry.runTool(name, s, input);

async function withVideo(): Promise<ToolSession> {
  const doc = exampleCourse();
  const s: ToolSession = { doc, log: new OperationLog(doc), author: 'assistant:Test' };
  const setup = registry.get('add_media_bookmark')!.example.setup as { tool: string; input: Record<string, unknown> };
  expect((await run(s, setup.tool, setup.input)).ok).toBe(true);
  return s;
}

describe('media writes', () => {
  it.each([
    ['add_media_bookmark', { objectId: 'video-1', timeSeconds: 0 }],
    ['update_media_bookmark', { objectId: 'video-1', bookmarkId: 'bookmark-1', label: null }],
    ['delete_media_bookmark', { objectId: 'video-1', bookmarkId: 'bookmark-1' }],
    ['set_media_playback', { objectId: 'video-1', loop: true }],
  ])('%s applies one batch that undo gives back exactly', async (name, input) => {
    const s = await withVideo();
    const before = JSON.stringify(s.doc);
    expect(await run(s, name, input)).toMatchObject({ ok: true, batch: { id: 'batch-1' } });
    expect(await run(s, 'undo', {})).toMatchObject({ ok: true });
    expect(JSON.stringify(s.doc)).toBe(before);
  });

  it.each([
    [
      'add_media_bookmark',
      { objectId: 'video-1', timeSeconds: 1, label: null },
      'A new bookmark label must be text or absent.',
    ],
    [
      'set_media_playback',
      { objectId: 'title-1', autoplay: true },
      'Object "title-1" must be a video or audio object with media settings.',
    ],
    ['set_media_playback', { objectId: 'video-1' }, 'at least one of (autoplay, loop, showControls)'],
  ])('%s refuses %j', async (name, input, error) => {
    const s = await withVideo();
    const r = await run(s, name, input);
    expect(r.ok).toBe(false);
    expect(r.error).toContain(error);
    expect(s.log.entries).toHaveLength(1);
  });

  it('refuses to delete a bookmark an interaction reacts to', async () => {
    const s = await withVideo();
    (s.doc as any).slides[2].triggers = [
      {
        id: 'at-alarm',
        event: { type: 'mediaBookmark', objectId: 'video-1', bookmarkId: 'bookmark-1' },
        actions: [{ type: 'nextSlide' }],
      },
    ];
    const r = await run(s, 'delete_media_bookmark', { objectId: 'video-1', bookmarkId: 'bookmark-1' });
    expect(r.ok).toBe(false);
    expect(r.error).toContain('Bookmark "bookmark-1" is referenced by interaction(s): ');
  });
});
