import { describe, expect, it } from 'vitest';
import { OperationLog } from '../../src/log';
import { createToolRegistry } from '../../src/tools/catalogue';
import type { ToolSession } from '../../src/tools/registry';
import { exampleCourse } from './example-course';

const registry = createToolRegistry();
const session = (doc: any = exampleCourse()): ToolSession => ({
  doc,
  log: new OperationLog(doc),
  author: 'assistant:Test',
});
const run = (s: ToolSession, name: string, input: unknown): Promise<any> => registry.runTool(name, s, input);

describe('settings and player writes', () => {
  it.each([
    ['set_tracking', { criterion: 'slidesViewed' }, 'Set completion criterion to slidesViewed'],
    ['set_player_options', { captionStyle: { fontSize: 'large' } }, undefined],
    ['add_resource', { title: 'Map', assetId: 'asset-map' }, 'Add resource "Map"'],
    ['add_glossary_term', { term: 'Exit', definition: 'A way out.' }, undefined],
    ['edit_glossary_term', { index: 0, term: 'Assembly point' }, undefined],
    ['delete_glossary_term', { index: 0 }, 'Delete glossary term "Muster point"'],
  ])('%s applies one batch that undo gives back exactly', async (name, input, summary) => {
    const s = session();
    const before = JSON.stringify(s.doc);
    const r = await run(s, name, input);
    expect(r, JSON.stringify(r)).toMatchObject({ ok: true, batch: { id: 'batch-0' } });
    if (summary) expect(r.summary).toBe(summary);
    expect(await run(s, 'undo', {})).toMatchObject({ ok: true });
    expect(JSON.stringify(s.doc)).toBe(before);
  });

  it.each([
    [
      'add_resource',
      { title: 'x', url: 'javascript:alert(1)' },
      'Use a web address (http or https), a mailto address, or a file attached to the course.',
    ],
    ['add_resource', { title: 'x', url: '//host' }, 'Use a web address'],
    ['add_resource', { title: 'x', url: '\\\\host' }, 'Use a web address'],
    ['add_resource', { title: 'x', url: 'https://a.example/with space' }, 'Use a web address'],
    [
      'add_resource',
      { title: 'x', url: 'https://a.example', assetId: 'asset-map' },
      'Give the resource either a web address (url) or a course file (assetId), not both.',
    ],
    ['add_resource', { title: ' ', url: 'https://a.example' }, 'Enter a title for the resource.'],
    [
      'add_glossary_term',
      { term: 'muster POINT', definition: 'x' },
      'The glossary already has "muster POINT". Edit that term instead.',
    ],
    ['set_tracking', { slidesViewedPercent: 101 }, 'exceeds the maximum 100'],
    ['set_tracking', { slidesViewedCount: 0 }, 'is less than the minimum 1'],
    ['set_tracking', { successRequirePass: true }, 'Cannot set success.requirePass when the course has no quizzes.'],
    [
      'set_player_options',
      { sidebar: { tabOrder: ['outline', 'outline'] } },
      'List the sidebar tabs once each: outline, resources, glossary.',
    ],
    [
      'set_player_options',
      { captionStyle: { backgroundOpacity: 2 } },
      'Caption background opacity must be a number from 0 to 1.',
    ],
  ])('%s refuses %j', async (name, input, error) => {
    const s = session();
    const before = JSON.stringify(s.doc);
    const r = await run(s, name, input);
    expect(r.ok).toBe(false);
    expect(r.error).toContain(error);
    expect(JSON.stringify(s.doc)).toBe(before);
  });

  it('says the file of a deleted resource stays, and never reissues an undone entry id', async () => {
    const s = session();
    expect(await run(s, 'add_resource', { title: 'Map', assetId: 'asset-map' })).toMatchObject({
      data: { resourceId: 'new-resource-1' },
    });
    expect(await run(s, 'delete_resource', { id: 'new-resource-1' })).toMatchObject({
      ok: true,
      warnings: ['Its file (asset-map) stays in the course assets.'],
    });
    await run(s, 'undo', {});
    await run(s, 'undo', {});
    expect(await run(s, 'add_resource', { title: 'Again', url: 'https://a.example' })).toMatchObject({
      data: { resourceId: 'new-resource-2' },
    });
  });
});
