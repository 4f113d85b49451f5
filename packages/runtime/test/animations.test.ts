import { describe, expect, it } from 'vitest';
import {
  createAnimationController,
  cubicBezierAt,
  directionVector,
  ease,
  effectFrames,
  motionPoints,
  poseAlong,
} from '../src/engine/animations';
import { BUILT_IN_PROFILES, createResolver } from '../src/profiles/profiles';

/** An independent solver: Newton's method on x(t), for comparison. */
function newton(x1: number, y1: number, x2: number, y2: number, x: number): number {
  const bx = (t: number) => 3 * (1 - t) ** 2 * t * x1 + 3 * (1 - t) * t * t * x2 + t ** 3;
  const dbx = (t: number) => 3 * (1 - t) ** 2 * x1 + 6 * (1 - t) * t * (x2 - x1) + 3 * t * t * (1 - x2);
  let t = x;
  for (let i = 0; i < 50; i += 1) {
    const d = dbx(t);
    if (Math.abs(d) < 1e-12) break;
    t = Math.min(1, Math.max(0, t - (bx(t) - x) / d));
  }
  return 3 * (1 - t) ** 2 * t * y1 + 3 * (1 - t) * t * t * y2 + t ** 3;
}

describe('easing solver', () => {
  const curves: Array<[string, [number, number, number, number]]> = [
    ['easeIn', [0.42, 0, 1, 1]],
    ['easeOut', [0, 0, 0.58, 1]],
    ['easeInOut', [0.42, 0, 0.58, 1]],
  ];
  for (const [name, c] of curves) {
    it(`${name} matches the cubic Bézier (${c.join(', ')})`, () => {
      for (const x of [0.05, 0.1, 0.25, 0.5, 0.75, 0.9, 0.99]) expect(ease(name, x)).toBeCloseTo(newton(...c, x), 6);
      expect([ease(name, 0), ease(name, 1), ease(name, -1), ease(name, 2)]).toEqual([0, 1, 0, 1]);
    });
  }
  it('known points of the standard curves and linear', () => {
    expect(cubicBezierAt(0.42, 0, 0.58, 1, 0.5)).toBeCloseTo(0.5, 9);
    expect(ease('easeIn', 0.5)).toBeCloseTo(0.3153, 3);
    expect(ease('easeOut', 0.5)).toBeCloseTo(0.6847, 3);
    expect(ease('linear', 0.3)).toBe(0.3);
  });
});

describe('effect frames', () => {
  it.each([
    ['left', [-100, 0]],
    ['horizontalIn', [-100, 0]],
    ['right', [100, 0]],
    ['horizontalOut', [100, 0]],
    ['top', [0, -50]],
    ['ascending', [0, -50]],
    ['verticalIn', [0, -50]],
    ['bottom', [0, 50]],
    ['descending', [0, 50]],
  ])('direction %s', (d, v) => expect(directionVector(d as string, 100, 50)).toEqual(v));
  it('fly, wipe, split and the fade fallback', () => {
    expect(effectFrames('fly', 'left', 100, 50)).toEqual({
      frames: [{ transform: 'translate(-100px, 0px)' }, { transform: 'translate(0px, 0px)' }],
      composite: 'add',
    });
    expect(effectFrames('wipe', 'left', 100, 50).frames[0]).toEqual({ clipPath: 'inset(0 100% 0 0)' });
    expect(effectFrames('wipe', 'right', 100, 50).frames[0]).toEqual({ clipPath: 'inset(0 0 0 100%)' });
    expect(effectFrames('wipe', 'top', 100, 50).frames[0]).toEqual({ clipPath: 'inset(0 0 100% 0)' });
    expect(effectFrames('wipe', 'bottom', 100, 50)).toMatchObject({
      frames: [{ clipPath: 'inset(100% 0 0 0)' }, {}],
      composite: 'replace',
    });
    expect(effectFrames('split', 'horizontalOut', 1, 1).frames[0]).toEqual({ clipPath: 'inset(0 50% 0 50%)' });
    expect(effectFrames('split', 'top', 1, 1).frames[0]).toEqual({ clipPath: 'inset(50% 0 50% 0)' });
    expect(effectFrames('other', 'top', 1, 1).frames).toEqual([{ filter: 'opacity(0)' }, { filter: 'opacity(1)' }]);
    expect(effectFrames('float', 'left', 100, 50).frames[0]).toEqual({
      transform: 'translate(-50px, 0px)',
      filter: 'opacity(0)',
    });
  });
});

describe('motion paths', () => {
  const r = createResolver(BUILT_IN_PROFILES.generic!);
  const home = { x: 0, y: 0, angle: null };
  it('auto-reverse doubles the duration and ends where it started', () => {
    const m = motionPoints(
      {
        points: [
          { x: 0, y: 0 },
          { x: 100, y: 0 },
        ],
        autoReverse: true,
      },
      r,
      home,
    )!;
    expect(m.durationScale).toBe(2);
    expect(m.points.map((p) => p.x)).toEqual([0, 100, 0]);
    expect(poseAlong(m.points, 1)).toEqual({ x: 0, y: 0, angle: null });
    expect(poseAlong(m.points, 0.5)).toEqual({ x: 100, y: 0, angle: null });
  });
  it('a relative path starts at the current pose; an absolute one ignores it', () => {
    const path = {
      points: [
        { x: 0, y: 0 },
        { x: 40, y: 10 },
      ],
      relativeStart: true,
    };
    let pose = { x: 0, y: 0, angle: null as number | null };
    for (let i = 0; i < 2; i += 1) pose = poseAlong(motionPoints(path, r, pose)!.points, 1);
    expect(pose).toEqual({ x: 80, y: 20, angle: null });
    const abs = poseAlong(motionPoints({ ...path, relativeStart: false }, r, pose)!.points, 1);
    expect(abs).toEqual({ x: 40, y: 10, angle: null });
  });
  it('orients each point to the next segment, the last taking the last segment', () => {
    const m = motionPoints(
      {
        points: [
          { x: 0, y: 0 },
          { x: 10, y: 0 },
          { x: 10, y: 10 },
        ],
        orientToPath: true,
        reverse: false,
      },
      r,
      home,
    )!;
    expect(m.points.map((p) => p.angle)).toEqual([0, 90, 90]);
    expect(poseAlong(m.points, 0.25)).toEqual({ x: 5, y: 0, angle: 45 });
  });
  it.each([
    [
      'kind other',
      {
        path: 'other',
        points: [
          { x: 0, y: 0 },
          { x: 1, y: 1 },
        ],
      },
    ],
    ['one point', { points: [{ x: 0, y: 0 }] }],
    [
      'a non-finite coordinate',
      {
        points: [
          { x: 0, y: 0 },
          { x: Number.NaN, y: 1 },
        ],
      },
    ],
  ])('refuses %s', (_n, path) => expect(motionPoints(path, r, home)).toBeNull());
});

describe('animation controller refusals', () => {
  const slide: any = {
    id: 's1',
    objects: [
      {
        id: 'o',
        type: 'shape',
        bounds: { x: 0, y: 0, width: 10, height: 10 },
        animations: {
          entrance: { effect: 'fly' },
          emphasis: [{ id: 'e1', effect: 'pulse' }],
          motionPaths: [{ id: 'm1', points: [{ x: 0, y: 0 }] }],
        },
      },
    ],
    layers: [{ id: 'L', objects: [{ id: 'inLayer', type: 'shape' }] }],
  };
  const make = (win: any) => {
    const events: any[] = [];
    const c = createAnimationController({
      resolver: createResolver(BUILT_IN_PROFILES.generic!),
      emit: (e) => events.push(e),
      timeline: () => ({ seekVersion: 0, currentTime: 1, duration: 5, playing: true, ended: false }),
      ownerActive: (o) => o === null,
      visible: () => true,
      setAnimationExit: () => undefined,
      batch: (f) => f(),
      currentSlideId: () => 's1',
    });
    const root = { ownerDocument: { defaultView: win } } as any;
    c.enter(slide, root, null);
    const frame = document.createElement('div');
    document.body.append(frame);
    c.register(slide.objects[0], frame);
    const layerFrame = document.createElement('div');
    document.body.append(layerFrame);
    c.register(slide.layers[0].objects[0], layerFrame);
    return { c, events, frame };
  };
  const noMotion = {
    matchMedia: () => ({
      matches: true,
      media: '(prefers-reduced-motion: reduce)',
      addEventListener() {},
      removeEventListener() {},
    }),
  };
  it('without a reduced-motion query every motion is refused with preferenceUnavailable, once per object for the entrance', () => {
    const { c, events } = make({});
    c.sync();
    c.sync();
    c.action({ type: 'emphasize', objectId: 'o', emphasisId: 'e1' }, 's1', 't');
    expect(events.map((e) => [e.action, e.detail.problem])).toEqual([
      ['animation.timeline', 'preferenceUnavailable'],
      ['emphasize', 'preferenceUnavailable'],
    ]);
  });
  it('reduced motion refuses with reducedMotion; closed layers, unknown emphasis and unmodelled paths are refused', () => {
    const { c, events } = make(noMotion);
    c.sync();
    c.action({ type: 'emphasize', objectId: 'inLayer', emphasisId: 'e1' }, 's1', 't');
    expect(events.map((e) => e.detail.problem)).toEqual(['reducedMotion', 'inactiveObjectOrScope']);
    const ok = make({
      matchMedia: () => ({
        matches: false,
        media: '(prefers-reduced-motion: reduce)',
        addEventListener() {},
        removeEventListener() {},
      }),
    });
    ok.c.action({ type: 'emphasize', objectId: 'o', emphasisId: 'nope' }, 's1', 't');
    ok.c.action({ type: 'moveAlongPath', objectId: 'o', motionPathId: 'm1' }, 's1', 't');
    expect(ok.events.map((e) => e.detail.problem)).toEqual(['unknownEmphasis', 'unmodelledPath']);
  });
});
