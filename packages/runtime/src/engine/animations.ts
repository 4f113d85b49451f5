import type { ObjectDoc, SlideDoc } from '../doc';
import type { ProfileResolver } from '../profiles/profiles';
import type { TimelineSnapshot } from './timeline';

type Emit = (event: { type: string; [k: string]: unknown }) => void;

export const EASING_CSS: Record<string, string> = {
  linear: 'linear',
  easeIn: 'ease-in',
  easeOut: 'ease-out',
  easeInOut: 'ease-in-out',
};
const BEZIERS: Record<string, [number, number, number, number]> = {
  easeIn: [0.42, 0, 1, 1],
  easeOut: [0, 0, 0.58, 1],
  easeInOut: [0.42, 0, 0.58, 1],
};

/** y of a cubic Bézier timing curve at x, x solved by 32 bisection steps. */
export function cubicBezierAt(x1: number, y1: number, x2: number, y2: number, x: number): number {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  const coord = (t: number, a: number, b: number) =>
    3 * (1 - t) * (1 - t) * t * a + 3 * (1 - t) * t * t * b + t * t * t;
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < 32; i += 1) {
    const mid = (lo + hi) / 2;
    if (coord(mid, x1, x2) < x) lo = mid;
    else hi = mid;
  }
  return coord((lo + hi) / 2, y1, y2);
}

export function ease(easing: string, x: number): number {
  const b = BEZIERS[easing];
  const c = Math.min(1, Math.max(0, x));
  return b ? cubicBezierAt(b[0], b[1], b[2], b[3], c) : c;
}

export function directionVector(direction: string, width: number, height: number): [number, number] {
  switch (direction) {
    case 'left':
    case 'horizontalIn':
      return [-width, 0];
    case 'right':
    case 'horizontalOut':
      return [width, 0];
    case 'top':
    case 'ascending':
    case 'verticalIn':
      return [0, -height];
    default:
      return [0, height];
  }
}

export interface EffectFrames {
  frames: Keyframe[];
  composite: CompositeOperation;
}

/** Entrance key frames of an effect; an exit plays them in reverse order. */
export function effectFrames(effect: string, direction: string, width: number, height: number): EffectFrames {
  const [vx, vy] = directionVector(direction, width, height);
  const add = (frames: Keyframe[]): EffectFrames => ({ frames, composite: 'add' });
  switch (effect) {
    case 'fly':
      return add([{ transform: `translate(${vx}px, ${vy}px)` }, { transform: 'translate(0px, 0px)' }]);
    case 'float':
      return add([
        { transform: `translate(${vx / 2}px, ${vy / 2}px)`, filter: 'opacity(0)' },
        { transform: 'translate(0px, 0px)', filter: 'opacity(1)' },
      ]);
    case 'grow':
      return add([{ transform: 'scale(0)' }, { transform: 'scale(1)' }]);
    case 'shrink':
      return add([{ transform: 'scale(1.5)' }, { transform: 'scale(1)' }]);
    case 'growShrink':
      return add([{ transform: 'scale(0.5)' }, { transform: 'scale(1.1)' }, { transform: 'scale(1)' }]);
    case 'zoom':
      return add([
        { transform: 'scale(0.5)', filter: 'opacity(0)' },
        { transform: 'scale(1)', filter: 'opacity(1)' },
      ]);
    case 'spin':
      return add([{ transform: 'rotate(-360deg)' }, { transform: 'rotate(0deg)' }]);
    case 'wipe': {
      const from =
        vx < 0
          ? 'inset(0 100% 0 0)'
          : vx > 0
            ? 'inset(0 0 0 100%)'
            : vy < 0
              ? 'inset(0 0 100% 0)'
              : 'inset(100% 0 0 0)';
      return { frames: [{ clipPath: from }, { clipPath: 'inset(0 0 0 0)' }], composite: 'replace' };
    }
    case 'split': {
      const from =
        direction === 'horizontalIn' || direction === 'horizontalOut' ? 'inset(0 50% 0 50%)' : 'inset(50% 0 50% 0)';
      return { frames: [{ clipPath: from }, { clipPath: 'inset(0 0 0 0)' }], composite: 'replace' };
    }
    default:
      return add([{ filter: 'opacity(0)' }, { filter: 'opacity(1)' }]);
  }
}

/** Key frames of an emphasis effect at an amount of 1 (low) to 3 (high); null for an effect without any. */
export function emphasisFrames(effect: string, amount: number): Keyframe[] | null {
  if (effect === 'pulse')
    return [{ transform: 'scale(1)' }, { transform: `scale(${1 + 0.05 * amount})` }, { transform: 'scale(1)' }];
  if (effect === 'bounce')
    return [
      { transform: 'translate(0px, 0px)' },
      { transform: `translate(0px, ${-4 * amount}px)` },
      { transform: 'translate(0px, 0px)' },
    ];
  if (effect === 'spin') return [{ transform: 'rotate(0deg)' }, { transform: 'rotate(360deg)' }];
  return null;
}

export interface Pose {
  x: number;
  y: number;
  angle: number | null;
}
export interface PathPoint {
  x: number;
  y: number;
  angle?: number;
}

/** The points a motion path visits, with reversal, there-and-back, relative start and orientation applied. */
export function motionPoints(
  path: any,
  resolver: ProfileResolver,
  pose: Pose,
): { points: PathPoint[]; durationScale: number } | null {
  const raw: any[] = Array.isArray(path?.points) ? path.points : [];
  if (path?.path === 'other' || raw.length < 2 || raw.some((p) => !Number.isFinite(p?.x) || !Number.isFinite(p?.y)))
    return null;
  let pts: PathPoint[] = raw.map((p) => ({ x: p.x, y: p.y }));
  if (resolver.resolve('animation.motion.reverse', path.reverse).value === true) pts.reverse();
  let durationScale = 1;
  if (resolver.resolve('animation.motion.autoReverse', path.autoReverse).value === true) {
    pts = [...pts, ...pts.slice(0, -1).reverse()];
    durationScale = 2;
  }
  if (resolver.resolve('animation.motion.relativeStart', path.relativeStart).value === true) {
    const dx = pose.x - pts[0]!.x;
    const dy = pose.y - pts[0]!.y;
    pts = pts.map((p) => ({ x: p.x + dx, y: p.y + dy }));
  }
  if (resolver.resolve('animation.motion.orientToPath', path.orientToPath).value === true) {
    pts = pts.map((p, i) => {
      const a = i < pts.length - 1 ? pts[i]! : pts[i - 1]!;
      const b = i < pts.length - 1 ? pts[i + 1]! : pts[i]!;
      return { ...p, angle: (Math.atan2(b.y - a.y, b.x - a.x) * 180) / Math.PI };
    });
  } else if (pose.angle !== null) pts = pts.map((p) => ({ ...p, angle: pose.angle! }));
  return { points: pts, durationScale };
}

export function poseAlong(points: PathPoint[], progress: number): Pose {
  const phase = Math.min(1, Math.max(0, progress)) * (points.length - 1);
  const i = Math.min(points.length - 2, Math.floor(phase));
  const f = phase - i;
  const a = points[i]!;
  const b = points[i + 1]!;
  const angle = a.angle === undefined || b.angle === undefined ? null : a.angle + (b.angle - a.angle) * f;
  return { x: a.x + (b.x - a.x) * f, y: a.y + (b.y - a.y) * f, angle };
}

interface Track {
  kind: 'entrance' | 'exit' | 'emphasis' | 'motion';
  animation: Animation;
  start: number;
  delay: number;
  duration: number;
  easing: string;
  points?: PathPoint[];
}

interface Animated {
  object: ObjectDoc;
  frame: HTMLElement;
  owner: string | null;
  start: number;
  untilEnd: boolean;
  duration: number;
  pose: Pose;
  tracks: Track[];
  entered: boolean;
  exited: boolean;
  seekVersion: number | null;
  translate: string;
  rotate: string;
  reported: boolean;
  faded: Set<string>;
  /** Cancelled entrance and exit animations, replayed after a seek instead of being built again. */
  spare: Map<string, Animation>;
  /** Resolved entrance and exit settings; the object's data does not change while it is drawn. */
  effects: Map<'entrance' | 'exit', ResolvedEffect | null>;
}

interface ResolvedEffect {
  effect: string;
  direction: string;
  duration: number;
  delay: number;
  easing: string;
}

export interface AnimationHost {
  resolver: ProfileResolver;
  emit: Emit;
  timeline(owner: string | null): TimelineSnapshot | null;
  ownerActive(owner: string | null): boolean;
  visible(objectId: string): boolean;
  setAnimationExit(objectId: string, ended: boolean): void;
  batch<T>(run: () => T): T;
  currentSlideId(): string | null;
}

export interface AnimationController {
  enter(slide: SlideDoc, root: HTMLElement, saved?: Record<string, Pose> | null): void;
  register(object: ObjectDoc, frame: HTMLElement): () => void;
  sync(): void;
  action(action: any, slideId: string, triggerId: string | null): void;
  resetLayer(layerId: string): void;
  snapshot(): { positions: Record<string, Pose>; objects: any[] };
  leave(): void;
}

const num = (v: unknown, d: number) => (typeof v === 'number' && Number.isFinite(v) ? v : d);

export function createAnimationController(host: AnimationHost): AnimationController {
  const { resolver: r, emit } = host;
  const animated = new Map<string, Animated>();
  let slide: SlideDoc | null = null;
  let positions = new Map<string, Pose>();
  let query: MediaQueryList | null = null;
  let queryChecked = false;
  let offQuery: (() => void) | null = null;
  let syncing = false;

  const motionRefusal = (): 'reducedMotion' | 'preferenceUnavailable' | null => {
    if (!queryChecked) return 'preferenceUnavailable';
    if (!query) return 'preferenceUnavailable';
    return query.matches ? 'reducedMotion' : null;
  };

  const refuse = (action: string, problem: string, objectId: string, triggerId: string | null, reason = 'disabled') =>
    emit({
      type: 'actionSkipped',
      action,
      reason,
      triggerId,
      slideId: slide?.id ?? null,
      detail: { objectId, problem },
    });

  const applyPose = (a: Animated) => {
    a.frame.style.translate = a.pose.x || a.pose.y ? `${a.pose.x}px ${a.pose.y}px` : a.translate;
    a.frame.style.rotate = a.pose.angle !== null ? `${a.pose.angle}deg` : a.rotate;
  };

  const freeze = () => {
    for (const a of animated.values()) {
      for (const t of a.tracks)
        if (t.kind === 'motion' && t.points) a.pose = poseAt(t, host.timeline(a.owner)?.currentTime ?? 0);
      for (const t of a.tracks) t.animation.cancel();
      a.tracks = [];
      applyPose(a);
    }
  };

  const poseAt = (t: Track, time: number): Pose => {
    const p = t.duration === 0 ? 1 : ease(t.easing, (time - t.start - t.delay) / t.duration);
    return poseAlong(t.points!, p);
  };

  const createTrack = (
    a: Animated,
    kind: Track['kind'],
    frames: Keyframe[],
    composite: CompositeOperation,
    start: number,
    delay: number,
    duration: number,
    easing: string,
    triggerId: string | null,
  ): Track | null => {
    if (typeof (a.frame as any).animate !== 'function') {
      if (!a.reported) {
        a.reported = true;
        refuse(
          `animation.${kind === 'entrance' || kind === 'exit' ? 'timeline' : kind}`,
          'webAnimationsUnavailable',
          a.object.id,
          triggerId,
          'unsupported',
        );
      }
      return null;
    }
    try {
      const reuse = kind === 'entrance' || kind === 'exit' ? a.spare.get(kind) : undefined;
      if (reuse) a.spare.delete(kind);
      const animation =
        reuse ??
        a.frame.animate(frames, {
          duration: duration * 1000,
          delay: delay * 1000,
          easing: EASING_CSS[easing] ?? 'linear',
          fill: 'both',
          composite,
        });
      animation.pause();
      const t: Track = { kind, animation, start, delay, duration, easing };
      a.tracks.push(t);
      return t;
    } catch (error) {
      emit({
        type: 'actionFailed',
        action: `animation.${kind}`,
        slideId: slide?.id ?? null,
        triggerId,
        detail: { objectId: a.object.id, error: error instanceof Error ? error.message : String(error) },
      });
      return null;
    }
  };

  const effectOf = (a: Animated, which: 'entrance' | 'exit'): ResolvedEffect | null => {
    const known = a.effects.get(which);
    if (known !== undefined) return known;
    const resolved = resolveEffect(a, which);
    a.effects.set(which, resolved);
    return resolved;
  };

  const resolveEffect = (a: Animated, which: 'entrance' | 'exit'): ResolvedEffect | null => {
    const e = a.object.animations?.[which];
    if (!e || typeof e.effect !== 'string') return null;
    return {
      effect: e.effect as string,
      direction: String(r.resolve('animation.effect.direction', e.direction).value),
      duration: num(r.resolve('animation.effect.durationSeconds', e.durationSeconds).value, 0.5),
      delay: num(r.resolve('animation.effect.delaySeconds', e.delaySeconds).value, 0),
      easing: String(r.resolve('animation.effect.easing', e.easing).value),
    };
  };

  const size = (a: Animated) => ({
    w: a.object.bounds?.width ?? a.frame.offsetWidth ?? 0,
    h: a.object.bounds?.height ?? a.frame.offsetHeight ?? 0,
  });

  const startEffect = (a: Animated, which: 'entrance' | 'exit', start: number) => {
    const e = effectOf(a, which)!;
    const refusal = motionRefusal();
    if (refusal) {
      if (!a.reported) {
        a.reported = true;
        refuse('animation.timeline', refusal, a.object.id, null);
      }
      return;
    }
    if (e.effect === 'other' && !a.faded.has(which)) {
      a.faded.add(which);
      emit({
        type: 'actionSkipped',
        action: `animation.${which}`,
        reason: 'unsupported',
        triggerId: null,
        slideId: slide?.id ?? null,
        detail: { objectId: a.object.id, problem: 'fadeApproximation' },
      });
    }
    const { w, h } = size(a);
    const fx = effectFrames(e.effect, e.direction, w, h);
    createTrack(
      a,
      which,
      which === 'exit' ? [...fx.frames].reverse() : fx.frames,
      fx.composite,
      start,
      e.delay,
      e.duration,
      e.easing,
      null,
    );
  };

  const endOf = (a: Animated, tl: TimelineSnapshot) => (a.untilEnd ? tl.duration : a.start + a.duration);

  const api: AnimationController = {
    enter(s, root, saved) {
      api.leave();
      slide = s;
      positions = new Map(Object.entries(saved ?? {}));
      const win = root.ownerDocument.defaultView;
      queryChecked = true;
      query = typeof win?.matchMedia === 'function' ? win.matchMedia('(prefers-reduced-motion: reduce)') : null;
      if (query && typeof query.media === 'string' && query.media === 'not all') query = null;
      if (query) {
        const onChange = () => {
          if (query!.matches) freeze();
        };
        query.addEventListener?.('change', onChange);
        offQuery = () => query?.removeEventListener?.('change', onChange);
      }
    },
    register(object, frame) {
      const timing = object.timing ?? {};
      const hasDuration = typeof timing.durationSeconds === 'number';
      const a: Animated = {
        object,
        frame,
        owner: ownerOf(object.id),
        start: num(r.resolve('object.timing.startSeconds', timing.startSeconds).value, 0),
        untilEnd:
          r.resolve(hasDuration ? 'object.timing.untilEndWithDuration' : 'object.timing.untilEnd', timing.untilEnd)
            .value === true,
        duration: num(r.resolve('object.timing.durationSeconds', timing.durationSeconds).value, 0),
        pose: positions.get(object.id) ?? { x: 0, y: 0, angle: null },
        tracks: [],
        entered: false,
        exited: false,
        seekVersion: null,
        translate: frame.style.translate,
        rotate: frame.style.rotate,
        reported: false,
        faded: new Set(),
        spare: new Map(),
        effects: new Map(),
      };
      animated.set(object.id, a);
      if (positions.has(object.id)) applyPose(a);
      return () => {
        if (animated.get(object.id) !== a) return;
        for (const t of a.tracks) t.animation.cancel();
        frameRestore(a);
        animated.delete(object.id);
      };
    },
    sync() {
      if (syncing) return;
      syncing = true;
      try {
        host.batch(() => {
          for (const a of animated.values()) {
            if (!effectOf(a, 'exit')) continue;
            const tl = host.timeline(a.owner);
            if (tl) host.setAnimationExit(a.object.id, tl.currentTime >= endOf(a, tl));
          }
        });
        const allowed = motionRefusal() === null;
        for (const a of animated.values()) {
          const tl = host.timeline(a.owner);
          if (!tl || !a.frame.isConnected) continue;
          // After a seek the entrance and exit start again; their animations are kept, not
          // cancelled, so one that starts again is only moved, and the rest are cancelled below.
          let held: Animation[] | null = null;
          if (a.seekVersion !== null && tl.seekVersion !== a.seekVersion) {
            for (const t of a.tracks) {
              if (t.kind === 'entrance' || t.kind === 'exit') {
                a.spare.set(t.kind, t.animation);
                (held ??= []).push(t.animation);
              } else t.animation.cancel();
            }
            a.tracks = [];
            a.entered = a.exited = false;
          }
          a.seekVersion = tl.seekVersion;
          const t = tl.currentTime;
          const entrance = effectOf(a, 'entrance');
          if (entrance && !a.entered && t >= a.start && host.visible(a.object.id)) {
            a.entered = true;
            startEffect(a, 'entrance', a.start);
          }
          const exit = effectOf(a, 'exit');
          if (exit && !a.exited) {
            const at = endOf(a, tl) - exit.duration - exit.delay;
            if (t >= at) {
              a.exited = true;
              startEffect(a, 'exit', at);
            }
          }
          if (held) for (const h of held) if ([...a.spare.values()].includes(h)) h.cancel();
          for (const track of [...a.tracks]) {
            const local = (t - track.start) * 1000;
            if (t >= track.start + track.delay + track.duration) {
              if (track.kind === 'motion' && track.points) {
                a.pose = poseAlong(track.points, 1);
                applyPose(a);
                track.animation.cancel();
                a.tracks.splice(a.tracks.indexOf(track), 1);
                continue;
              }
              track.animation.currentTime = (track.delay + track.duration) * 1000;
              track.animation.pause();
              if (track.kind === 'emphasis') {
                track.animation.cancel();
                a.tracks.splice(a.tracks.indexOf(track), 1);
              }
              continue;
            }
            track.animation.currentTime = Math.max(0, local);
            if (tl.playing && host.visible(a.object.id) && allowed) {
              if (track.animation.playState !== 'running') track.animation.play();
            } else if (track.animation.playState === 'running') track.animation.pause();
          }
        }
      } finally {
        syncing = false;
      }
    },
    action(action, slideId, triggerId) {
      const id = action.objectId ?? action.target?.object;
      const a = typeof id === 'string' ? animated.get(id) : undefined;
      const tl = a ? host.timeline(a.owner) : null;
      if (!a || !tl || slideId !== slide?.id || !host.ownerActive(a.owner)) {
        emit({
          type: 'actionSkipped',
          action: action.type,
          reason: 'invalid',
          triggerId,
          slideId,
          detail: { objectId: id, problem: 'inactiveObjectOrScope' },
        });
        return;
      }
      const refusal = motionRefusal();
      if (refusal) {
        emit({
          type: 'actionSkipped',
          action: action.type,
          reason: 'disabled',
          triggerId,
          slideId,
          detail: { objectId: id, problem: refusal },
        });
        return;
      }
      if (action.type === 'emphasize') {
        const entry = (a.object.animations?.emphasis ?? []).find((e: any) => e?.id === action.emphasisId);
        if (!entry)
          return void emit({
            type: 'actionSkipped',
            action: action.type,
            reason: 'invalid',
            triggerId,
            slideId,
            detail: { objectId: id, emphasisId: action.emphasisId, problem: 'unknownEmphasis' },
          });
        const amount =
          { low: 1, medium: 2, high: 3 }[String(r.resolve('animation.emphasis.intensity', entry.intensity).value)] ?? 2;
        const frames = emphasisFrames(String(entry.effect), amount);
        if (!frames)
          return void emit({
            type: 'actionSkipped',
            action: action.type,
            reason: 'invalid',
            triggerId,
            slideId,
            detail: { objectId: id, emphasisId: entry.id, problem: 'unknownEmphasisEffect' },
          });
        const duration = num(r.resolve('animation.emphasis.durationSeconds', entry.durationSeconds).value, 0.5);
        if (
          !createTrack(
            a,
            'emphasis',
            frames,
            'add',
            tl.currentTime,
            0,
            duration,
            String(r.resolve('animation.emphasis.easing', entry.easing).value),
            triggerId,
          )
        )
          return;
      } else {
        const path = (a.object.animations?.motionPaths ?? []).find((p: any) => p?.id === action.motionPathId);
        const made = path ? motionPoints(path, r, a.pose) : null;
        if (!made)
          return void emit({
            type: 'actionSkipped',
            action: action.type,
            reason: 'invalid',
            triggerId,
            slideId,
            detail: { objectId: id, motionPathId: action.motionPathId, problem: 'unmodelledPath' },
          });
        for (const t of a.tracks.filter((x) => x.kind === 'motion')) {
          a.pose = poseAt(t, tl.currentTime);
          t.animation.cancel();
          a.tracks.splice(a.tracks.indexOf(t), 1);
        }
        const count = made.points.length;
        const frames: Keyframe[] = made.points.map((p, i) => ({
          offset: i / (count - 1),
          transform: `translate(${p.x}px, ${p.y}px)${p.angle !== undefined ? ` rotate(${p.angle}deg)` : ''}`,
        }));
        const duration =
          num(r.resolve('animation.motion.durationSeconds', path.durationSeconds).value, 0.5) * made.durationScale;
        // The path itself carries the pose while it runs.
        a.frame.style.translate = a.translate;
        a.frame.style.rotate = a.rotate;
        const t = createTrack(
          a,
          'motion',
          frames,
          'replace',
          tl.currentTime,
          0,
          duration,
          String(r.resolve('animation.motion.easing', path.easing).value),
          triggerId,
        );
        if (!t) return;
        t.points = made.points;
      }
      emit({ type: 'actionExecuted', action: action.type, triggerId, slideId, detail: { objectId: id } });
      api.sync();
    },
    resetLayer(layerId) {
      for (const a of animated.values()) if (a.owner === layerId) positions.delete(a.object.id);
    },
    snapshot() {
      const out: Record<string, Pose> = Object.fromEntries(positions);
      for (const a of animated.values())
        if (a.pose.x || a.pose.y || a.pose.angle !== null) out[a.object.id] = { ...a.pose };
      const objects = [...animated.values()].map((a) => ({
        objectId: a.object.id,
        tracks: a.tracks.map((t) => t.kind),
        entered: a.entered,
        exited: a.exited,
      }));
      return { positions: out, objects };
    },
    leave() {
      for (const a of animated.values()) {
        for (const t of a.tracks) t.animation.cancel();
        frameRestore(a);
      }
      animated.clear();
      positions.clear();
      offQuery?.();
      offQuery = null;
      slide = null;
    },
  };

  const frameRestore = (a: Animated) => {
    a.frame.style.translate = a.translate;
    a.frame.style.rotate = a.rotate;
  };

  const ownerOf = (objectId: string): string | null => {
    const has = (list: any[] | undefined): boolean => (list ?? []).some((o) => o?.id === objectId || has(o?.children));
    for (const l of slide?.layers ?? []) if (has(l?.objects)) return l.id;
    return null;
  };

  return api;
}
