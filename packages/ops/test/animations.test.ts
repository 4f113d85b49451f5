import { describe, expect, it } from 'vitest';
import { validateDocument } from '@dunmarrow/zoz';
import { OperationLog } from '../src/log';
import type { EditPlan } from '../src/builders/frame';
import {
  presetPoints,
  setObjectAnimation,
  setObjectEmphasis,
  setObjectMotionPath,
  setObjectTiming,
} from '../src/builders/animations';
import { validCourse } from './fixtures';

function run(d: any, p: EditPlan) {
  const log = new OperationLog(d);
  const before = JSON.stringify(d);
  log.applyBatch({ author: 'user', label: p.label, ops: p.ops });
  const r = validateDocument(d);
  expect([...r.schemaErrors, ...r.semanticErrors]).toEqual([]);
  log.undo();
  expect(JSON.stringify(d)).toBe(before);
  log.redo();
}

describe('timing and animations', () => {
  it('switches the end mode and warns beyond the slide length', () => {
    const d = validCourse();
    d.slides[0].durationSeconds = 5;
    run(d, setObjectTiming(d, { objectId: 'a', untilEnd: true, startSeconds: 1 }));
    const p = setObjectTiming(d, { objectId: 'a', durationSeconds: 2, startSeconds: 6 });
    expect((p.ops[0] as any).after).toEqual({ startSeconds: 6, durationSeconds: 2 });
    expect(p.warnings).toEqual([
      'Object "a" starts at 6 seconds, beyond slide "s1" length 5 seconds. The start was kept; adjust the timing or slide length if needed.',
    ]);
    expect(() => setObjectTiming(d, { objectId: 'a', durationSeconds: 1, untilEnd: false })).toThrow(
      'durationSeconds and untilEnd cannot both be set',
    );
    expect(() => setObjectTiming(d, { objectId: 'a' })).toThrow('No timing field was supplied.');
  });

  it('changes fly to fade dropping the direction and to wipe keeping it', () => {
    const d = validCourse();
    const add = setObjectAnimation(d, {
      objectId: 'a',
      kind: 'entrance',
      effect: 'fly',
      direction: 'left',
      durationSeconds: 0.5,
    });
    expect(add.label).toBe('Add entrance animation Fly (a)');
    run(d, add);
    expect((setObjectAnimation(d, { objectId: 'a', kind: 'entrance', effect: 'fade' }).ops[0] as any).after).toEqual({
      effect: 'fade',
      durationSeconds: 0.5,
    });
    const wipe = setObjectAnimation(d, { objectId: 'a', kind: 'entrance', effect: 'wipe' });
    expect(wipe.label).toBe('Change entrance animation to Wipe (a)');
    expect((wipe.ops[0] as any).after).toEqual({ effect: 'wipe', direction: 'left', durationSeconds: 0.5 });
    expect(() => setObjectAnimation(d, { objectId: 'a', kind: 'entrance', direction: 'horizontalIn' })).toThrow(
      'Fly cannot use direction "horizontalIn". Try: one of left, right, top, bottom.',
    );
    expect(() => setObjectAnimation(d, { objectId: 'a', kind: 'exit', durationSeconds: 1 })).toThrow(
      'Object "a" has no exit animation yet.',
    );
    expect(() => setObjectAnimation(d, { objectId: 'a', kind: 'entrance', effect: null, easing: 'linear' })).toThrow(
      'Cannot set other fields while removing the entrance animation.',
    );
    run(d, setObjectAnimation(d, { objectId: 'a', kind: 'entrance', effect: null }));
    expect(d.slides[0].objects[0].animations).toBeUndefined();
  });

  it('auto-plays a layer object from its own layer, past a stray entry in the layer list', () => {
    const d = validCourse();
    d.slides[0].layers.unshift(null);
    const add = setObjectEmphasis(d, { objectId: 'l-obj', effect: 'pulse', playOnTimelineStart: true });
    expect(add.ops.find((o) => o.prop[0] === 'triggers')?.target).toEqual({ type: 'layer', id: 'L1', slideId: 's1' });
  });

  it('adds an auto-played emphasis and removes its trigger with it; a click trigger blocks removal', () => {
    const d = validCourse();
    const log = new OperationLog(d);
    const add = setObjectEmphasis(d, { objectId: 'a', effect: 'pulse', playOnTimelineStart: true }, log);
    log.applyBatch({ author: 'user', label: add.label, ops: add.ops });
    expect(d.slides[0].triggers.at(-1)).toMatchObject({
      event: { type: 'timelineStart' },
      actions: [{ type: 'emphasize', objectId: 'a', emphasisId: add.emphasisId }],
    });
    const remove = setObjectEmphasis(d, { objectId: 'a', emphasisId: add.emphasisId, effect: null });
    run(d, remove);
    expect(d.slides[0].triggers).toHaveLength(1);
    const again = setObjectEmphasis(d, { objectId: 'a', effect: 'bounce' }, log);
    log.applyBatch({ author: 'user', label: again.label, ops: again.ops });
    d.slides[0].triggers.push({
      id: 'click-em',
      event: { type: 'click', objectId: 'b' },
      actions: [{ type: 'emphasize', objectId: 'a', emphasisId: again.emphasisId }],
    });
    expect(() => setObjectEmphasis(d, { objectId: 'a', emphasisId: again.emphasisId, effect: null })).toThrow(
      'This animation is played by interaction(s) click-em.',
    );
    expect(() =>
      setObjectEmphasis(d, { objectId: 'a', emphasisId: again.emphasisId, playOnTimelineStart: true }),
    ).toThrow('playOnTimelineStart applies only when adding an emphasis.');
  });

  it('builds preset motion paths', () => {
    const arc = presetPoints('arc', 200);
    expect(arc[0]).toEqual({ x: 0, y: 0 });
    expect(arc[4]).toEqual({ x: 100, y: -100 });
    expect(arc[8]).toEqual({ x: 200, y: 0 });
    const d = validCourse();
    const p = setObjectMotionPath(d, { objectId: 'b', preset: 'line-down' });
    expect(p.label).toBe('Add motion path Line down (b)');
    run(d, p);
    expect(d.slides[0].objects[1].animations.motionPaths[0]).toMatchObject({
      path: 'line',
      points: [
        { x: 0, y: 0 },
        { x: 0, y: 50 },
      ],
    });
    expect(() => setObjectMotionPath(d, { objectId: 'b' })).toThrow('A new motion path needs a preset or points.');
    expect(() => setObjectMotionPath(d, { objectId: 'b', distance: 5 })).toThrow('distance needs a preset.');
    const id = d.slides[0].objects[1].animations.motionPaths[0].id;
    run(d, setObjectMotionPath(d, { objectId: 'b', motionPathId: id, remove: true }));
  });
});

describe('removing one of several effects', () => {
  it.each([
    ['emphasis', 0],
    ['emphasis', 1],
    ['motionPaths', 0],
  ])('removes %s entry %i and keeps the others at their ids', (list, at) => {
    const d = validCourse();
    for (const n of [1, 2, 3]) {
      const p =
        list === 'emphasis'
          ? setObjectEmphasis(d, { objectId: 'b', effect: 'pulse', durationSeconds: n })
          : setObjectMotionPath(d, { objectId: 'b', preset: 'line-up', durationSeconds: n });
      run(d, p);
    }
    const before = d.slides[0].objects[1].animations[list].map((e: any) => e.id);
    const id = before[at];
    run(
      d,
      list === 'emphasis'
        ? setObjectEmphasis(d, { objectId: 'b', emphasisId: id, effect: null })
        : setObjectMotionPath(d, { objectId: 'b', motionPathId: id, remove: true }),
    );
    expect(d.slides[0].objects[1].animations[list].map((e: any) => e.id)).toEqual(
      before.filter((x: string) => x !== id),
    );
  });
});

describe('narration', () => {
  it('extends the slide so the narration plays to the end, and removes it', async () => {
    const { editSlideNarration, removeSlideNarration } = await import('../src/builders/animations');
    const d = validCourse();
    d.assets = [
      {
        id: 'nar',
        type: 'audio',
        uri: 'assets/n.mp3',
        availability: 'present',
        mimeType: 'audio/mpeg',
        durationSeconds: 12.34,
      },
    ];
    d.slides[0].durationSeconds = 10;
    d.slides[0].audio = [{ id: 'au1', assetId: 'nar' }];
    const p = editSlideNarration(d, { slideId: 's1', startSeconds: 0, volume: 0.5 });
    expect(p.warnings).toEqual([
      'Slide "s1" timeline length extended from 10 s to 12.4 s so the narration plays to the end.',
    ]);
    run(d, p);
    expect(d.slides[0].durationSeconds).toBe(12.4);
    const keep = editSlideNarration(d, { slideId: 's1', startSeconds: 1, fitSlide: false });
    expect(keep.warnings).toEqual([
      "The narration ends at 13.34 s, after the slide's 12.4 s timeline; the slide length was not changed, so the end of the narration may be cut off.",
    ]);
    run(d, removeSlideNarration(d, { slideId: 's1' }));
    expect(d.slides[0].audio).toBeUndefined();
    expect(() => editSlideNarration(d, { slideId: 's1', volume: 1 })).toThrow('Slide "s1" has no narration.');
  });
});

describe('copy animations', () => {
  it('copies with new ids and own auto-play triggers, and clears when the source has none', async () => {
    const { copyObjectAnimations } = await import('../src/builders/animations');
    const d = validCourse();
    const log = new OperationLog(d);
    const em = setObjectEmphasis(d, { objectId: 'a', effect: 'pulse', playOnTimelineStart: true }, log);
    log.applyBatch({ author: 'user', label: em.label, ops: em.ops });
    const entrance = setObjectAnimation(d, { objectId: 'a', kind: 'entrance', effect: 'fade' });
    log.applyBatch({ author: 'user', label: entrance.label, ops: entrance.ops });
    const p = copyObjectAnimations(d, { source: { objectId: 'a' }, targets: [{ objectId: 'b' }] }, log);
    expect(p.label).toBe('Copy animations from a to b');
    run(d, p);
    const b = d.slides[0].objects[1];
    expect(b.animations.entrance).toEqual({ effect: 'fade' });
    expect(b.animations.emphasis[0].id).not.toBe(em.emphasisId);
    expect(d.slides[0].triggers.filter((t: any) => t.event.type === 'timelineStart')).toHaveLength(2);
    const clear = copyObjectAnimations(d, { source: { objectId: 'g1' }, targets: [{ objectId: 'b' }] }, log);
    expect(clear.warnings).toEqual(['Object "g1" has no animations, so the targets\' animations were removed.']);
    run(d, clear);
    expect(d.slides[0].objects[1].animations).toBeUndefined();
    expect(d.slides[0].triggers.filter((t: any) => t.event.type === 'timelineStart')).toHaveLength(1);
    expect(() => copyObjectAnimations(d, { source: { objectId: 'a' }, targets: [{ objectId: 'a' }] })).toThrow(
      'The source object cannot also be a target.',
    );
  });
});
