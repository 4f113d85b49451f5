import { OperationLog, type JsonObject } from '@dunmarrow/ops';
import { describe, expect, it, vi } from 'vitest';

import { createObjectAnimations, multiLabel, type AnimationTarget } from '../../src/animation/object-animations';
import {
  NOT_SHOWN,
  NO_PREVIEW,
  PREVIEWING_ATTRIBUTE,
  REDUCED_MOTION_PREVIEW,
  previewFrames,
  previewSeconds,
  type PreviewHost,
} from '../../src/animation/preview';
import {
  directionLabel,
  emphasisSummary,
  entranceExitSummary,
  motionName,
  motionSummary,
} from '../../src/animation/vocabulary';

function course(): JsonObject {
  const shape = (id: string, animations?: JsonObject) => ({
    id,
    type: 'shape',
    name: id,
    shape: { kind: 'rectangle' },
    bounds: { x: 0, y: 0, width: 100, height: 50 },
    ...(animations ? { animations } : {}),
  });
  return {
    schemaVersion: '0.1.0',
    id: 'c',
    title: 'Course',
    source: { format: 'synthetic', artifact: 'synthetic' },
    canvas: { layout: 'fixed', width: 960, height: 540 },
    slides: [
      {
        id: 's1',
        kind: 'content',
        layout: 'fixed',
        objects: [
          shape('a', { exit: { effect: 'fade', durationSeconds: 0.5 } }),
          shape('b'),
          shape('c', { exit: { effect: 'fly', direction: 'left' } }),
        ],
      },
    ],
  } as JsonObject;
}

function harness(ids: string[], preview?: PreviewHost) {
  const doc = course();
  const log = new OperationLog(doc);
  const edit = vi.fn((label: string, ops: never[]) => log.applyBatch({ author: 'user', label, ops }, doc));
  let selected: AnimationTarget[] = ids.map((objectId) => ({ objectId, slideId: 's1' }));
  const ops = createObjectAnimations({
    store: { doc, log, edit },
    targets: () => selected,
    ...(preview ? { preview } : {}),
  });
  const objects = () => (doc.slides as JsonObject[])[0]!.objects as JsonObject[];
  const select = (next: string[]) => (selected = next.map((objectId) => ({ objectId, slideId: 's1' })));
  return { doc, log, edit, ops, objects, select };
}

describe('object animation operations', () => {
  it('adds an emphasis to three objects as one batch with three new ids', () => {
    const { ops, edit, doc, objects } = harness(['a', 'b', 'c']);
    const result = ops.addEmphasis('pulse', { durationSeconds: 1, playOnTimelineStart: true });
    expect(result).toMatchObject({ ok: true, label: 'Add emphasis Pulse (3 objects)' });
    expect(edit).toHaveBeenCalledTimes(1);
    const ids = (result as { ids: string[] }).ids;
    expect(new Set(ids).size).toBe(3);
    expect(objects().map((o) => ((o.animations as JsonObject).emphasis as JsonObject[])[0]!.id)).toEqual(ids);
    // Each auto-play trigger got an id of its own as well.
    const triggers = (doc.slides as JsonObject[])[0]!.triggers as JsonObject[];
    expect(new Set(triggers.map((t) => t.id)).size).toBe(3);
  });

  it('does not reuse ids retired by undo', () => {
    const { ops, log } = harness(['b']);
    const first = ops.addEmphasis('pulse') as { ids: string[] };
    log.undo();
    const second = ops.addEmphasis('bounce') as { ids: string[] };
    expect(second.ids[0]).not.toBe(first.ids[0]);
  });

  it('choosing None for exit removes it only from the objects that have one', () => {
    const { ops, edit, objects } = harness(['a', 'b', 'c']);
    const result = ops.chooseEntranceExit('exit', null);
    expect(result).toMatchObject({ ok: true, label: 'Remove exit animation (2 objects)' });
    expect(edit).toHaveBeenCalledTimes(1);
    expect(objects().map((o) => o.animations)).toEqual([undefined, undefined, undefined]);
  });

  it('choosing Fade for three objects is one batch, keeping nothing it was not given', () => {
    const { ops, edit, objects } = harness(['a', 'b', 'c']);
    expect(ops.chooseEntranceExit('entrance', 'fade', { durationSeconds: 0.5 })).toMatchObject({ ok: true });
    expect(edit).toHaveBeenCalledTimes(1);
    expect(objects().map((o) => (o.animations as JsonObject).entrance)).toEqual([
      { effect: 'fade', durationSeconds: 0.5 },
      { effect: 'fade', durationSeconds: 0.5 },
      { effect: 'fade', durationSeconds: 0.5 },
    ]);
  });

  it('removes every emphasis of every target in one batch', () => {
    const { ops, edit, objects } = harness(['a', 'b']);
    ops.addEmphasis('pulse');
    ops.addEmphasis('spin');
    edit.mockClear();
    const removed = ops.removeAllEmphasis();
    expect(removed).toMatchObject({ ok: true, label: expect.stringContaining('(2 objects)') });
    expect(edit).toHaveBeenCalledTimes(1);
    expect(
      objects()
        .slice(0, 2)
        .map((o) => (o.animations as JsonObject | undefined)?.emphasis),
    ).toEqual([undefined, undefined]);
  });

  it('reports a builder refusal without the entity prefix and changes nothing', () => {
    const { ops, edit, select } = harness(['b']);
    expect(ops.setEntranceExit('entrance', { effect: 'fade', direction: 'left' })).toEqual({
      ok: false,
      message: 'Fade has no direction. Try: omit direction, or choose Fly, Float, Wipe or Split.',
    });
    select([]);
    expect(ops.addEmphasis('pulse')).toEqual({ ok: false, message: 'Select an object on the slide first.' });
    expect(edit).not.toHaveBeenCalled();
  });

  it('labels a batch of several objects after the first', () => {
    expect(multiLabel('Add entrance animation Fade (a)', 3)).toBe('Add entrance animation Fade (3 objects)');
    expect(multiLabel('Remove motion path', 2)).toBe('Remove motion path (2 objects)');
  });
});

describe('previews on the stage', () => {
  it.each([
    [10, 4],
    [1.5, 1.5],
    [undefined, 0.5],
    [0, 0.5],
    [-2, 0.5],
  ])('an effect of %s s previews for %s s', (duration, seconds) => expect(previewSeconds(duration)).toBe(seconds));

  it('uses the player key frames; an exit runs them backwards; a one-point path has none', () => {
    const fly = previewFrames('entrance', { effect: 'fly', direction: 'left' }, { width: 100, height: 50 })!;
    expect(fly.frames[0]).toEqual({ transform: 'translate(-100px, 0px)' });
    const out = previewFrames('exit', { effect: 'fly', direction: 'left' }, { width: 100, height: 50 })!;
    expect(out.frames.at(-1)).toEqual({ transform: 'translate(-100px, 0px)' });
    expect(previewFrames('motion', { points: [{ x: 1, y: 1 }] }, { width: 1, height: 1 })).toBeNull();
    expect(
      previewFrames(
        'motion',
        {
          points: [
            { x: 10, y: 10 },
            { x: 20, y: 10 },
            { x: 20, y: 40 },
          ],
        },
        { width: 1, height: 1 },
      )!.frames,
    ).toEqual([
      { transform: 'translate(0px, 0px)', offset: 0 },
      { transform: 'translate(10px, 0px)', offset: 0.5 },
      { transform: 'translate(10px, 30px)', offset: 1 },
    ]);
  });

  function element() {
    const el = document.createElement('div');
    const listeners: Record<string, () => void> = {};
    const animate = vi.fn(() => ({ addEventListener: (type: string, fn: () => void) => (listeners[type] = fn) }));
    (el as unknown as { animate: unknown }).animate = animate;
    return { el, animate, finish: () => listeners.finish?.() };
  }

  it('plays once for at most 4 s and marks the element while it plays', () => {
    const { el, animate, finish } = element();
    const { ops } = harness(['c'], { reducedMotion: () => false, element: () => el });
    expect(ops.preview('exit')).toBeUndefined();
    expect(el.getAttribute(PREVIEWING_ATTRIBUTE)).toBe('exit');
    expect(animate).toHaveBeenCalledWith(
      expect.any(Array),
      expect.objectContaining({ duration: 500, easing: 'ease-out', fill: 'none' }),
    );
    finish();
    expect(el.hasAttribute(PREVIEWING_ATTRIBUTE)).toBe(false);
  });

  it.each([
    [
      'reduced motion',
      { reducedMotion: () => true, element: () => document.createElement('div') },
      'exit',
      REDUCED_MOTION_PREVIEW,
    ],
    ['a hidden object', { reducedMotion: () => false, element: () => null }, 'exit', NOT_SHOWN],
    ['no such effect', { reducedMotion: () => false, element: () => null }, 'entrance', 'Pick an effect first.'],
  ])('refuses with %s', (_name, host, kind, reason) => {
    const { ops } = harness(['c'], host as PreviewHost);
    expect(ops.preview(kind as 'exit')).toBe(reason);
  });

  it('a one-point motion path has no preview', () => {
    const { el } = element();
    const { ops, objects } = harness(['b'], { reducedMotion: () => false, element: () => el });
    objects()[1]!.animations = { motionPaths: [{ id: 'mp', path: 'freeform', points: [{ x: 0, y: 0 }] }] };
    expect(ops.preview('motion', 'mp')).toBe(NO_PREVIEW);
  });
});

describe('animation summaries', () => {
  it.each([
    [
      'entrance',
      { effect: 'fly', direction: 'left', durationSeconds: 0.75, delaySeconds: 1 },
      'Fly · from left · 0.75 s · after 1 s',
    ],
    ['exit', { effect: 'fly', direction: 'left' }, 'Fly · to left'],
    ['entrance', { effect: 'split', direction: 'horizontalIn', durationSeconds: 0.5 }, 'Split · horizontal in · 0.5 s'],
    ['entrance', { effect: 'other', durationSeconds: 2 }, 'Imported effect · 2 s · imported, kept as recorded'],
    ['exit', { effect: 'fade', nativeEffect: 'x', delaySeconds: 0 }, 'Fade · imported, kept as recorded'],
  ])('%s %j reads %s', (kind, a, text) => expect(entranceExitSummary(kind as 'entrance', a as never)).toBe(text));

  it('summarises emphasis and motion paths', () => {
    expect(emphasisSummary({ effect: 'pulse', intensity: 'high', durationSeconds: 1.25 })).toBe(
      'Pulse · strong · 1.25 s',
    );
    expect(emphasisSummary({ effect: 'other' })).toBe('Imported emphasis · imported');
    expect(
      motionSummary({
        path: 'line',
        points: [
          { x: 0, y: 0 },
          { x: -100, y: 0 },
        ],
        durationSeconds: 2,
      }),
    ).toBe('Line left · 2 s');
    expect(motionName({ path: 'freeform', points: [] })).toBe('Custom path');
    expect(motionName({ path: 'circle', points: [] })).toBe('Circle path');
    expect(motionName({ name: ' Swoop ', path: 'arc' })).toBe('Swoop');
  });

  it('exit directions read "To" where entrance ones read "From"', () => {
    expect(['left', 'right', 'top', 'bottom'].map((d) => directionLabel(d, false))).toEqual([
      'From left',
      'From right',
      'From top',
      'From bottom',
    ]);
    expect(['left', 'right', 'top', 'bottom', 'verticalOut'].map((d) => directionLabel(d, true))).toEqual([
      'To left',
      'To right',
      'To top',
      'To bottom',
      'Vertical out',
    ]);
  });
});
