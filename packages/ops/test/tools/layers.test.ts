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

describe('layer, cue point and timing writes', () => {
  it.each([
    ['add_layer', { slideId: 'slide-1', kind: 'feedback', feedbackRole: 'correct' }],
    ['delete_layer', { layerId: 'layer-help' }],
    ['set_layer_initially_visible', { layerId: 'layer-help', initiallyVisible: false }],
    ['add_cue_point', { slideId: 'slide-1', timeSeconds: 0 }],
    ['set_object_timing', { objectId: 'title-1', durationSeconds: 3 }],
  ])('%s applies one batch that undo gives back exactly', async (name, input) => {
    const s = session();
    const before = JSON.stringify(s.doc);
    expect(await run(s, name, input)).toMatchObject({ ok: true, batch: { id: 'batch-0' } });
    expect(await run(s, 'undo', {})).toMatchObject({ ok: true });
    expect(JSON.stringify(s.doc)).toBe(before);
  });

  it.each([
    ['add_layer', { slideId: 'slide-1', kind: 'feedback' }, 'Feedback layers require a valid feedbackRole'],
    ['add_cue_point', { slideId: 'slide-1', timeSeconds: -1 }, 'is less than the minimum 0'],
    [
      'add_cue_point',
      { slideId: 'slide-1', timeSeconds: 1, name: ' ' },
      'Cue point name must be non-empty text when supplied',
    ],
    [
      'set_object_timing',
      { objectId: 'title-1', durationSeconds: 3, untilEnd: false },
      'durationSeconds and untilEnd cannot both be set (including untilEnd:false).',
    ],
  ])('%s refuses %j', async (name, input, error) => {
    const s = session();
    const r = await run(s, name, input);
    expect(r.ok).toBe(false);
    expect(r.error).toContain(error);
    expect(s.log.entries).toHaveLength(0);
  });

  it('refuses to delete a layer an interaction still shows', async () => {
    const doc = exampleCourse();
    doc.slides[0].triggers.push({
      id: 'show-help',
      event: { type: 'click', objectId: 'title-1' },
      actions: [{ type: 'showLayer', layerId: 'layer-help' }],
    });
    const r = await run(session(doc), 'delete_layer', { layerId: 'layer-help' });
    expect(r.ok).toBe(false);
    expect(r.error).toContain(
      'Cannot delete layer "layer-help" because it is still referenced by interactions (show-help)',
    );
  });

  it('keeps a start beyond the slide length with a warning', async () => {
    const doc = exampleCourse();
    doc.slides[0].durationSeconds = 5;
    const r = await run(session(doc), 'set_object_timing', { objectId: 'title-1', startSeconds: 9 });
    expect(r.ok).toBe(true);
    expect(r.warnings[0]).toMatch(
      /^Object "title-1" starts at 9 seconds, beyond slide "slide-1" length 5 seconds\. The start was kept/,
    );
  });
});
