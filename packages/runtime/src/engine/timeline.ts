import type { ObjectDoc, SlideDoc } from '../doc';
import type { ProfileResolver } from '../profiles/profiles';

export interface TimelineSnapshot {
  seekVersion: number;
  currentTime: number;
  duration: number;
  playing: boolean;
  ended: boolean;
}

export class Timeline {
  readonly duration: number;
  currentTime = 0;
  rate = 1;
  revision = 0;
  running = false;
  finished = false;
  private anchor = 0;

  constructor(
    duration: number,
    private readonly now: () => number,
  ) {
    if (!Number.isFinite(duration) || duration < 0)
      throw new RangeError('Timeline duration must be finite and nonnegative');
    this.duration = duration;
    if (duration === 0) this.finished = false;
  }

  tick(): boolean {
    if (!this.running || this.finished) return false;
    const now = this.now();
    const next = Math.min(
      this.duration,
      Math.max(this.currentTime, this.currentTime + ((now - this.anchor) / 1000) * this.rate),
    );
    this.currentTime = next;
    this.anchor = now;
    if (this.currentTime >= this.duration) {
      this.finished = true;
      this.running = false;
      return true;
    }
    return false;
  }

  play(): void {
    if (this.finished || this.running) return;
    this.running = true;
    this.anchor = this.now();
  }

  hold(): void {
    this.running = false;
  }

  pause(): boolean {
    const ended = this.tick();
    this.running = false;
    return ended;
  }

  pauseAt(seconds: number): void {
    this.currentTime = Math.min(this.duration, Math.max(0, seconds));
    this.running = false;
    this.finished = this.currentTime >= this.duration;
  }

  seek(seconds: number): void {
    if (!Number.isFinite(seconds)) return;
    this.revision += 1;
    this.currentTime = Math.min(this.duration, Math.max(0, seconds));
    this.anchor = this.now();
    this.finished = false;
  }

  setRate(rate: number): void {
    if (!Number.isFinite(rate) || rate <= 0) return;
    if (this.running) this.tick();
    this.rate = rate;
  }

  restore(s: TimelineSnapshot): void {
    this.revision = s.seekVersion;
    this.currentTime = Math.min(this.duration, Math.max(0, s.currentTime));
    this.finished = s.ended && this.currentTime >= this.duration;
    this.running = s.playing && !this.finished;
    this.anchor = this.now();
  }

  snapshot(): TimelineSnapshot {
    return {
      seekVersion: this.revision,
      currentTime: this.currentTime,
      duration: this.duration,
      playing: this.running,
      ended: this.finished,
    };
  }
}

export interface TimingWindow {
  objectId: string;
  owner: string | null;
  start: number;
  untilEnd: boolean;
  length: number;
  alwaysShow: boolean;
}

export function timingWindow(object: ObjectDoc, owner: string | null, resolver: ProfileResolver): TimingWindow {
  const t = object.timing ?? {};
  const start = Number(resolver.resolve('object.timing.startSeconds', t.startSeconds).value);
  const hasDuration = typeof t.durationSeconds === 'number';
  const untilEnd = hasDuration
    ? resolver.resolve('object.timing.untilEndWithDuration', t.untilEnd).value === true
    : resolver.resolve('object.timing.untilEnd', t.untilEnd).value === true;
  const length = untilEnd ? 0 : Number(resolver.resolve('object.timing.durationSeconds', t.durationSeconds).value);
  const alwaysShow = resolver.resolve('object.timing.alwaysShow', t.alwaysShow).value === true;
  return { objectId: object.id, owner, start, untilEnd, length, alwaysShow };
}

export function timelineLength(stated: unknown, windows: TimingWindow[], resolver: ProfileResolver): number {
  if (typeof stated === 'number' && Number.isFinite(stated) && stated >= 0) return stated;
  const minimum = Number(resolver.resolve('slide.durationSeconds.minimum').value);
  if (resolver.resolve('slide.durationSeconds.derivation').value === 'minimum') return minimum;
  let latest = 0;
  for (const w of windows) latest = Math.max(latest, w.untilEnd ? w.start : w.start + w.length);
  return Math.max(minimum, latest);
}

export function inWindow(w: TimingWindow, time: number, timeline: Timeline): boolean {
  if (w.alwaysShow) return true;
  const end = w.untilEnd ? timeline.duration : w.start + w.length;
  if (time < w.start) return false;
  return time < end || (time >= timeline.duration && end >= timeline.duration);
}

type Emit = (event: { type: string; [k: string]: unknown }) => void;

export interface TimelineHost {
  resolver: ProfileResolver;
  emit: Emit;
  clock: {
    now(): number;
    setTimeout(fn: () => void, ms: number): unknown;
    clearTimeout(h: unknown): void;
    requestFrame?(fn: () => void): unknown;
    cancelFrame?(h: unknown): void;
  };
  setTimings(list: Array<[string, boolean]>): void;
  changed?(base: TimelineSnapshot): void;
  enqueue(input: { type: string; ownerId?: string | null }): void;
  fire(input: { type: string; cuePointId?: string; ownerId?: string | null }): void;
  layerPausesBase?(): boolean;
  layerHidesAtEnd?(layerId: string): boolean;
  hideLayer?(layerId: string): void;
  advance(): void;
  isCurrent(slideId: string): boolean;
}

export interface TimelineController {
  enter(slide: SlideDoc, saved?: any): void;
  startBase(): void;
  startLayer(layerId: string): void;
  retireLayer(layerId: string): void;
  syncLayers(): void;
  toggle(): void;
  seek(seconds: number): void;
  readonly rate: number;
  setRate(rate: number): void;
  action(action: any, slideId: string, triggerId: string | null): void;
  suspend(): () => void;
  snapshot(): {
    reachedCuePointIds: string[];
    baseIntent: boolean;
    base: TimelineSnapshot | null;
    layers: Record<string, TimelineSnapshot>;
  };
  baseTime(): number;
  playing(ownerId: string | null): boolean;
  leave(): void;
  tick(): void;
}

export function createTimelineController(host: TimelineHost): TimelineController {
  const { resolver, emit, clock } = host;
  let slide: SlideDoc | null = null;
  let generation = 0;
  let base: Timeline | null = null;
  let intent = true;
  let started = false;
  let rate = 1;
  let windows: TimingWindow[] = [];
  let cues: Array<{ id: string; timeSeconds: number }> = [];
  let reached = new Set<string>();
  const layers = new Map<string, Timeline>();
  let savedLayers: Record<string, TimelineSnapshot> = {};
  let frame: unknown = null;
  let inCue: { time: number } | null = null;
  const endedRevisions = new Map<string, number>();

  const now = () => clock.now();

  const evaluate = () => {
    if (!slide) return;
    const list: Array<[string, boolean]> = [];
    for (const w of windows) {
      const tl = w.owner === null ? base : layers.get(w.owner);
      if (!tl) {
        list.push([w.objectId, w.owner === null ? true : inWindowAt(w, 0)]);
        continue;
      }
      list.push([w.objectId, inWindow(w, tl.currentTime, tl)]);
    }
    host.setTimings(list);
    if (base) host.changed?.({ ...base.snapshot(), playing: intent && !base.finished });
  };
  const inWindowAt = (w: TimingWindow, t: number) => w.alwaysShow || t >= w.start;

  const schedule = () => {
    if (frame !== null) return;
    const anyRunning = (base?.running ?? false) || [...layers.values()].some((l) => l.running);
    if (!anyRunning) return;
    const gen = generation;
    const run = () => {
      frame = null;
      if (gen !== generation) return;
      tick();
      schedule();
    };
    frame = clock.requestFrame ? clock.requestFrame(run) : clock.setTimeout(run, 1000 / 60);
  };

  const cancelFrame = () => {
    if (frame === null) return;
    if (clock.cancelFrame) clock.cancelFrame(frame);
    else clock.clearTimeout(frame);
    frame = null;
  };

  const crossCues = (from: number, to: number) => {
    if (!slide || !base) return;
    const slideId = slide.id;
    const revision = base.revision;
    for (const cue of cues) {
      if (reached.has(cue.id) || cue.timeSeconds < from || cue.timeSeconds > to) continue;
      reached.add(cue.id);
      emit({ type: 'cuePointReached', slideId, cuePointId: cue.id, timeSeconds: cue.timeSeconds });
      inCue = { time: cue.timeSeconds };
      try {
        host.fire({ type: 'cuePoint', cuePointId: cue.id });
      } finally {
        inCue = null;
      }
      if (!host.isCurrent(slideId) || !base || base.revision !== revision) return;
      if (!base.running) {
        base.pauseAt(cue.timeSeconds);
        return;
      }
    }
  };

  const runEnd = (layerId: string | null, tl: Timeline) => {
    if (!slide) return;
    const key = layerId ?? '';
    if (endedRevisions.get(key) === tl.revision) return;
    endedRevisions.set(key, tl.revision);
    const slideId = slide.id;
    emit({ type: 'timelineEnded', slideId, layerId });
    host.fire({ type: 'timelineEnd', ownerId: layerId });
    if (!host.isCurrent(slideId)) return;
    if (layerId === null) {
      intent = false;
      const advance = resolver.resolve('slide.advance', slide.advance).value;
      if (advance === 'auto') host.advance();
    } else if (host.layerHidesAtEnd?.(layerId)) {
      host.hideLayer?.(layerId);
    }
  };

  const tick = () => {
    if (!slide) return;
    const gen = generation;
    if (base) {
      const from = base.currentTime;
      const revision = base.revision;
      const ended = base.tick();
      evaluate();
      crossCues(from, base.currentTime);
      if (gen !== generation) return;
      if (ended && base.revision === revision) runEnd(null, base);
      if (gen !== generation) return;
    }
    for (const [id, tl] of [...layers]) {
      const revision = tl.revision;
      const ended = tl.tick();
      evaluate();
      if (ended && tl.revision === revision) runEnd(id, tl);
      if (gen !== generation) return;
    }
  };

  const syncLayers = () => {
    if (!base) return;
    if (!started) {
      evaluate();
      return;
    }
    const paused = host.layerPausesBase?.() === true || !intent;
    if (paused) {
      if (base.running) {
        const ended = base.pause();
        if (inCue) base.pauseAt(inCue.time);
        emit({ type: 'timelinePaused', slideId: slide!.id, layerId: null });
        if (ended) schedulePendingEnd();
      }
    } else if (!base.running && !base.finished) {
      base.play();
      emit({ type: 'timelineResumed', slideId: slide!.id, layerId: null });
    }
    evaluate();
    schedule();
  };

  const schedulePendingEnd = () => {
    const gen = generation;
    clock.setTimeout(() => {
      if (gen === generation && base?.finished) runEnd(null, base);
    }, 0);
  };

  const wrong = (action: any, slideId: string, triggerId: string | null, reason: string, problem: string) =>
    emit({
      type: 'actionSkipped',
      action: action.type,
      reason,
      slideId,
      triggerId,
      detail: { layerId: action.layerId, problem },
    });

  return {
    enter(s, saved) {
      generation += 1;
      cancelFrame();
      slide = s;
      layers.clear();
      endedRevisions.clear();
      started = false;
      windows = [];
      for (const o of s.objects ?? []) windows.push(timingWindow(o, null, resolver));
      for (const layer of s.layers ?? [])
        for (const o of layer.objects ?? []) windows.push(timingWindow(o, layer.id, resolver));
      const length = timelineLength(
        s.durationSeconds,
        windows.filter((w) => w.owner === null),
        resolver,
      );
      base = new Timeline(length, now);
      base.setRate(rate);
      if (saved?.base) {
        base.restore(saved.base);
        base.hold();
      }
      cues = [...(s.cuePoints ?? [])]
        .filter((c: any) => typeof c?.timeSeconds === 'number')
        .sort((a: any, b: any) => a.timeSeconds - b.timeSeconds);
      reached = new Set((saved?.reachedCuePointIds ?? []).filter((id: string) => cues.some((c) => c.id === id)));
      intent = saved?.baseIntent ?? true;
      savedLayers = saved?.layers ?? {};
      evaluate();
    },
    startBase() {
      if (!slide || !base) return;
      started = true;
      if (intent && host.layerPausesBase?.() !== true) base.play();
      emit({ type: 'timelineStarted', slideId: slide.id, layerId: null });
      host.enqueue({ type: 'timelineStart', ownerId: null });
      evaluate();
      schedule();
    },
    startLayer(layerId) {
      if (!slide) return;
      const layer = (slide.layers ?? []).find((l: any) => l.id === layerId);
      const own = windows.filter((w) => w.owner === layerId);
      const tl = new Timeline(timelineLength(layer?.durationSeconds, own, resolver), now);
      tl.setRate(rate);
      const saved = savedLayers[layerId];
      if (saved) {
        tl.restore(saved);
        delete savedLayers[layerId];
      } else {
        tl.play();
      }
      layers.set(layerId, tl);
      emit({ type: 'timelineStarted', slideId: slide.id, layerId });
      host.enqueue({ type: 'timelineStart', ownerId: layerId });
      evaluate();
      schedule();
    },
    retireLayer(layerId) {
      layers.delete(layerId);
      evaluate();
    },
    syncLayers,
    toggle() {
      if (!slide || !base) return;
      if (base.finished) {
        emit({
          type: 'actionSkipped',
          action: 'player.playPause',
          reason: 'disabled',
          triggerId: null,
          slideId: slide.id,
          detail: { problem: 'timelineEnded' },
        });
        return;
      }
      intent = !intent;
      syncLayers();
    },
    seek(seconds) {
      if (!slide || !base || !Number.isFinite(seconds)) return;
      base.seek(seconds);
      reached = new Set(cues.filter((c) => c.timeSeconds <= base!.currentTime).map((c) => c.id));
      if (intent && host.layerPausesBase?.() !== true) base.play();
      emit({ type: 'timelineSought', slideId: slide.id, layerId: null, seconds: base.currentTime });
      evaluate();
      schedule();
    },
    get rate() {
      return rate;
    },
    setRate(r) {
      if (!Number.isFinite(r) || r <= 0 || r === rate) return;
      rate = r;
      base?.setRate(r);
      for (const tl of layers.values()) tl.setRate(r);
      schedule();
    },
    action(action, slideId, triggerId) {
      if (!slide || slide.id !== slideId) return wrong(action, slideId, triggerId, 'invalid', 'wrongSlide');
      const layerId: string | undefined = action.layerId;
      let tl: Timeline | null = base;
      if (layerId !== undefined) {
        if (!(slide.layers ?? []).some((l: any) => l.id === layerId))
          return wrong(action, slideId, triggerId, 'invalid', 'unknownLayer');
        tl = layers.get(layerId) ?? null;
        if (!tl) return wrong(action, slideId, triggerId, 'disabled', 'inactiveTimeline');
      }
      if (!tl) return;
      const lid = layerId ?? null;
      if (action.type === 'pauseTimeline') {
        if (lid === null) {
          intent = false;
          syncLayers();
        } else if (tl.running) {
          const ended = tl.pause();
          emit({ type: 'timelinePaused', slideId, layerId: lid });
          if (ended) {
            const gen = generation;
            clock.setTimeout(() => gen === generation && runEnd(lid, tl!), 0);
          }
        }
      } else if (action.type === 'resumeTimeline') {
        if (lid === null && host.layerPausesBase?.() === true)
          return wrong(action, slideId, triggerId, 'disabled', 'pauseBaseTimeline');
        if (tl.finished) return wrong(action, slideId, triggerId, 'disabled', 'timelineEnded');
        if (lid === null) {
          intent = true;
          syncLayers();
        } else if (!tl.running) {
          tl.play();
          emit({ type: 'timelineResumed', slideId, layerId: lid });
          schedule();
        }
      } else if (action.type === 'seekTimeline') {
        const hasCue = action.cuePointId !== undefined;
        const hasTime = action.timeSeconds !== undefined;
        let time: number | undefined;
        if (hasCue && !hasTime) time = cues.find((c) => c.id === action.cuePointId)?.timeSeconds;
        else if (hasTime && !hasCue) time = action.timeSeconds;
        if (typeof time !== 'number' || !Number.isFinite(time))
          return wrong(action, slideId, triggerId, 'invalid', 'invalidSeekTarget');
        if (lid === null) {
          this.seek(time);
        } else {
          tl.seek(time);
          emit({ type: 'timelineSought', slideId, layerId: lid, seconds: tl.currentTime });
          evaluate();
          schedule();
        }
      }
      emit({
        type: 'actionExecuted',
        action: action.type,
        slideId,
        triggerId,
        detail: { layerId: lid, seconds: tl.currentTime },
      });
    },
    suspend() {
      const held: Timeline[] = [];
      for (const tl of [base, ...layers.values()]) {
        if (tl?.running) {
          tl.tick();
          tl.hold();
          held.push(tl);
        }
      }
      cancelFrame();
      evaluate();
      const gen = generation;
      let done = false;
      return () => {
        if (done || gen !== generation) return;
        done = true;
        for (const tl of held) tl.play();
        schedule();
      };
    },
    snapshot() {
      const ls: Record<string, TimelineSnapshot> = {};
      for (const [id, tl] of layers) ls[id] = tl.snapshot();
      return { reachedCuePointIds: [...reached], baseIntent: intent, base: base?.snapshot() ?? null, layers: ls };
    },
    baseTime: () => base?.currentTime ?? 0,
    playing(ownerId) {
      const tl = ownerId === null ? base : layers.get(ownerId);
      return !!tl?.running;
    },
    leave() {
      generation += 1;
      cancelFrame();
      slide = null;
      base = null;
      layers.clear();
    },
    tick,
  };
}
