import type { CourseDocument, ObjectDoc, SlideDoc } from '../doc';
import { resolveColorValue } from '../colors';
import type { ProfileResolver } from '../profiles/profiles';
import type { MediaHandle } from '../render/media';
import { BookmarkCursor, type Bookmark } from './bookmarks';
import { isCaptionSize, readSessionCaptionSize, writeSessionCaptionSize, type CaptionSize } from './caption-size';
import type { TimelineSnapshot } from './timeline';

type Emit = (event: { type: string; [k: string]: unknown }) => void;

export const CAPTION_FONT_SIZES: Record<CaptionSize, string> = {
  small: '0.875rem',
  medium: '1.125rem',
  large: '1.5rem',
};
export const CAPTION_BACKGROUND = '#0f172a';
export const CAPTION_OUTLINE = '-1px -1px 0 #000, 1px -1px 0 #000, -1px 1px 0 #000, 1px 1px 0 #000, 0 0 4px #000';

export interface MediaHost {
  doc: CourseDocument;
  resolver: ProfileResolver;
  emit: Emit;
  timeline(owner: string | null): TimelineSnapshot | null;
  visible(objectId: string): boolean;
  assets?: ((asset: any) => string | null | Promise<string | null>) | null;
  fire(input: { type: 'mediaEnded'; objectId: string }): void;
  fireBookmark(input: { type: 'mediaBookmark'; objectId: string; bookmarkId: string }): void;
  canFireBookmarks(): boolean;
  bar?: { captions?(on: boolean): void; captionSize?(size: CaptionSize): void; volume?(v: number): void };
}

interface Entry {
  id: string;
  kind: 'object' | 'timelineAudio';
  el: HTMLMediaElement;
  source: any;
  owner: string | null;
  handle: MediaHandle | null;
  ready: boolean;
  requested: boolean;
  playing: boolean;
  blocked: boolean;
  ended: boolean;
  nonce: number;
  pending: number | null;
  ownPause: boolean;
  start: number;
  offset: number;
  duration: number | null;
  baseVolume: number;
  seekVersion: number | null;
  alive: boolean;
  cursor: BookmarkCursor | null;
  confirmed: boolean;
  holds: number;
  manual: boolean;
  positioned: boolean;
  restore: number | null;
  eligible: boolean;
  cleanups: Array<() => void>;
}

export interface MediaController {
  enter(slide: SlideDoc, root: HTMLElement, saved?: any): void;
  register(object: ObjectDoc, handle: MediaHandle): () => void;
  ready(object: ObjectDoc, handle: MediaHandle): void;
  request(objectId: string, play: boolean): void;
  ended(objectId: string): void;
  action(action: any, slideId: string, triggerId: string | null): void;
  sync(): void;
  suspendObject(objectId: string): () => void;
  moveCaptions(host: HTMLElement): () => void;
  toggleCaptions(): void;
  setCaptionSize(size: unknown): void;
  setVolume(volume: number): void;
  setPlaybackRate(rate: number): void;
  snapshot(): any;
  capture(): { objects: Record<string, any>; audio: Record<string, any> };
  leave(): void;
  readonly captionRegion: HTMLElement | null;
}

const message = (e: unknown) => (e instanceof Error ? e.message : typeof e === 'string' ? e : 'play refused');
const num = (v: unknown, d: number) => (typeof v === 'number' && Number.isFinite(v) ? v : d);

export function createMediaController(host: MediaHost): MediaController {
  const { resolver: r, emit } = host;
  const entries = new Map<string, Entry>();
  let slide: SlideDoc | null = null;
  let root: HTMLElement | null = null;
  let saved: any = null;
  let holder: HTMLElement | null = null;
  let region: HTMLElement | null = null;
  let captionsOn: boolean | null = null;
  let size: CaptionSize | null = null;
  let chosen = false;
  let master: number | null = null;
  let rate = 1;
  let syncing = false;
  const labels = host.doc.player?.labels ?? {};
  const captionsLabel = () => String(r.resolve('player.labels.captions', labels.captions).value);

  const initOnce = () => {
    if (captionsOn !== null) return;
    captionsOn = r.resolve('media.captionsInitiallyVisible').value === true;
    master = Math.min(1, Math.max(0, num(r.resolve('player.masterVolume').value, 1)));
    const stored = readSessionCaptionSize();
    if (stored) {
      size = stored;
      chosen = true;
    }
    host.bar?.captions?.(captionsOn);
    host.bar?.volume?.(master);
  };

  const seekTo = (e: Entry, seconds: number) => {
    try {
      e.el.currentTime = Math.max(0, seconds);
    } catch (error) {
      emit({
        type: 'mediaBlocked',
        slideId: slide?.id ?? null,
        mediaId: e.id,
        kind: e.kind,
        reason: 'seekFailed',
        error: message(error),
      });
    }
  };

  const pauseOwn = (e: Entry) => {
    e.nonce += 1;
    e.pending = null;
    if (!e.el.paused) {
      e.ownPause = true;
      e.el.pause();
    }
    e.playing = false;
  };

  const play = (e: Entry) => {
    if (e.playing || e.pending !== null || e.blocked || !e.ready) return;
    const nonce = ++e.nonce;
    e.pending = nonce;
    const fail = (error: unknown) => {
      if (!e.alive || e.nonce !== nonce) return;
      e.pending = null;
      e.blocked = true;
      e.handle?.reportPlaybackError(message(error));
      emit({
        type: 'mediaBlocked',
        slideId: slide?.id ?? null,
        mediaId: e.id,
        kind: e.kind,
        reason: 'playRejected',
        error: message(error),
      });
    };
    let p: Promise<void>;
    try {
      p = Promise.resolve(e.handle ? e.handle.play() : e.el.play());
    } catch (error) {
      fail(error);
      return;
    }
    p.then(() => {
      if (!e.alive) return;
      if (e.pending === nonce) e.pending = null;
      e.playing = true;
      if (nonce !== e.nonce && !e.requested) pauseOwn(e);
    }, fail);
  };

  const applyVolume = (e: Entry) => {
    e.el.volume = Math.min(1, Math.max(0, e.baseVolume * (master ?? 1)));
  };

  const listen = (e: Entry) => {
    const on = (type: string, fn: () => void) => {
      e.el.addEventListener(type, fn);
      e.cleanups.push(() => e.el.removeEventListener(type, fn));
    };
    on('play', () => {
      if (e.pending === null && !e.playing) {
        // Started from the element's own controls.
        e.manual = true;
        e.requested = true;
        e.blocked = false;
        e.ended = false;
      }
    });
    on('playing', () => {
      e.playing = true;
      e.confirmed = true;
      refreshCaptions();
    });
    on('pause', () => {
      e.confirmed = false;
      e.playing = false;
      if (e.ownPause) e.ownPause = false;
      else if (!e.el.ended) e.requested = false;
    });
    on('timeupdate', () => {
      if (e.cursor) sampleBookmarks(e);
      refreshCaptions();
    });
    if (e.kind === 'timelineAudio') {
      on('ended', () => {
        e.ended = true;
        e.playing = false;
        emit({ type: 'timelineAudioEnded', slideId: slide?.id ?? null, audioId: e.id });
      });
    }
    const tracks = e.el.textTracks as any;
    if (tracks?.addEventListener) {
      const onTrack = () => {
        applyTrackModes(e);
        refreshCaptions();
      };
      tracks.addEventListener('addtrack', onTrack);
      e.cleanups.push(() => tracks.removeEventListener('addtrack', onTrack));
    }
  };

  const applyTrackModes = (e: Entry) => {
    for (const t of Array.from((e.el.textTracks ?? []) as ArrayLike<TextTrack>)) {
      const mode = captionsOn ? 'hidden' : 'disabled';
      if (t.mode !== mode) t.mode = mode;
      if (!(t as any).__dmCue) {
        (t as any).__dmCue = true;
        t.addEventListener?.('cuechange', () => refreshCaptions());
      }
    }
  };

  const ensureRegion = () => {
    if (region || !root) return;
    region = root.ownerDocument.createElement('div');
    region.className = 'dm-captions';
    region.setAttribute('role', 'status');
    region.setAttribute('aria-live', 'polite');
    region.setAttribute('aria-label', captionsLabel());
    region.style.whiteSpace = 'pre-line';
    root.append(region);
    paintRegion();
  };

  const appearance = () => {
    let a: any = null;
    for (const e of entries.values())
      if (e.kind === 'object' && e.source?.media?.captions?.appearance) {
        a = e.source.media.captions.appearance;
        break;
      }
    return { ...(host.doc.player?.captionStyle ?? {}), ...(a ?? {}) };
  };

  const paintRegion = () => {
    if (!region || !root) return;
    const a = appearance();
    const s = (
      size && chosen ? size : isCaptionSize(a.fontSize) ? a.fontSize : String(r.resolve('media.captionSize').value)
    ) as CaptionSize;
    region.setAttribute('data-ccf-caption-size', s);
    region.style.fontSize = CAPTION_FONT_SIZES[s] ?? CAPTION_FONT_SIZES.medium;
    const position = a.position === 'top' ? 'top' : 'bottom';
    region.setAttribute('data-ccf-caption-position', position);
    const body = root.querySelector('.dm-body');
    if (position === 'top' && body && region.parentElement === root) root.insertBefore(region, body);
    else if (position !== 'top' && region.parentElement === root && root.lastElementChild !== region)
      root.append(region);
    const theme = host.doc.theme;
    const set = (prop: string, value: string | undefined) =>
      value ? region!.style.setProperty(prop, value, 'important') : region!.style.removeProperty(prop);
    set('color', resolveColorValue(a.textColor, theme));
    let bg = resolveColorValue(a.backgroundColor, theme);
    if (typeof a.backgroundOpacity === 'number') bg = withAlpha(bg ?? CAPTION_BACKGROUND, a.backgroundOpacity);
    set('background-color', bg);
    set('text-shadow', a.textShadow === true ? CAPTION_OUTLINE : a.textShadow === false ? 'none' : undefined);
    region.hidden = !captionsOn;
  };

  const refreshCaptions = () => {
    if (!region) return;
    region.hidden = !captionsOn;
    if (!captionsOn) {
      if (region.textContent) region.textContent = '';
      return;
    }
    const lines: string[] = [];
    const ordered = [...entries.values()].sort((a, b) => (a.kind === b.kind ? 0 : a.kind === 'timelineAudio' ? -1 : 1));
    for (const e of ordered) {
      if (e.kind === 'object' && !host.visible(e.id)) continue;
      const t = e.el.currentTime;
      if (!e.ended) {
        for (const cue of e.source?.media?.captions?.cues ?? e.source?.captions?.cues ?? []) {
          if (
            typeof cue?.startSeconds === 'number' &&
            typeof cue?.endSeconds === 'number' &&
            t >= cue.startSeconds &&
            t < cue.endSeconds
          ) {
            lines.push(cue.speaker ? `${cue.speaker}: ${cue.text}` : String(cue.text ?? ''));
          }
        }
      }
      if (e.ready && e.requested && !e.ended) {
        for (const track of Array.from((e.el.textTracks ?? []) as ArrayLike<TextTrack>)) {
          for (const cue of Array.from((track.activeCues ?? []) as ArrayLike<any>))
            if (typeof cue?.text === 'string') lines.push(cue.text);
        }
      }
    }
    const text = lines.join('\n');
    if (region.textContent !== text) region.textContent = text;
  };

  const sampleBookmarks = (e: Entry) => {
    if (!e.cursor || !slide) return;
    const sid = slide.id;
    const before = () => [e.el.currentTime, e.el.paused] as const;
    let mark = before();
    const deliver = (b: Bookmark) => {
      mark = before();
      emit({
        type: 'mediaBookmarkReached',
        slideId: sid,
        objectId: e.id,
        bookmarkId: b.id,
        timeSeconds: b.timeSeconds,
      });
      host.fireBookmark({ type: 'mediaBookmark', objectId: e.id, bookmarkId: b.id });
    };
    const changed = () => {
      const now = before();
      return Math.abs(now[0] - mark[0]) > 0.25 || now[1] !== mark[1];
    };
    e.cursor.sample(e.el.currentTime, e.confirmed && !e.el.paused, host.canFireBookmarks(), deliver, changed);
  };

  const makeEntry = (
    id: string,
    kind: Entry['kind'],
    el: HTMLMediaElement,
    source: any,
    owner: string | null,
    handle: MediaHandle | null,
  ): Entry => ({
    id,
    kind,
    el,
    source,
    owner,
    handle,
    ready: false,
    requested: false,
    playing: false,
    blocked: false,
    ended: false,
    nonce: 0,
    pending: null,
    ownPause: false,
    start: 0,
    offset: 0,
    duration: null,
    baseVolume: 1,
    seekVersion: null,
    alive: true,
    cursor: null,
    confirmed: false,
    holds: 0,
    manual: false,
    positioned: false,
    restore: null,
    eligible: false,
    cleanups: [],
  });

  const clearEntry = (e: Entry) => {
    e.alive = false;
    for (const c of e.cleanups.splice(0)) c();
    entries.delete(e.id);
  };

  const restoreSaved = (e: Entry, s: any) => {
    if (!s || typeof s !== 'object') return;
    if (typeof s.requested === 'boolean') e.requested = s.requested;
    if (typeof s.ended === 'boolean') e.ended = s.ended;
    if (typeof s.manual === 'boolean' && e.kind === 'object') e.manual = s.manual;
    if (typeof s.seconds === 'number' && Number.isFinite(s.seconds) && s.seconds >= 0) e.restore = s.seconds;
    if (e.cursor && s.bookmarks !== undefined) e.cursor.restore(s.bookmarks);
  };

  const syncEntry = (e: Entry) => {
    const tl = host.timeline(e.owner);
    if (!tl) return;
    const t = tl.currentTime;
    if (e.seekVersion !== null && tl.seekVersion !== e.seekVersion) {
      e.ended = false;
      e.blocked = false;
      seekTo(e, e.offset + Math.max(0, t - e.start));
    }
    e.seekVersion = tl.seekVersion;
    const inside =
      e.kind === 'timelineAudio'
        ? t >= e.start && (e.duration === null || t < e.start + e.duration)
        : host.visible(e.id);
    const follows = e.kind === 'timelineAudio' || !e.manual;
    const allowed = inside && (tl.playing || (e.manual && tl.ended)) && e.requested && !e.ended && e.holds === 0;
    if (e.ready && !e.positioned) {
      e.positioned = true;
      if (
        (e.kind === 'timelineAudio' && e.requested && e.restore === null) ||
        (e.kind === 'object' && follows && e.restore === null)
      )
        seekTo(e, e.offset + Math.max(0, t - e.start));
      else if (e.restore !== null) seekTo(e, e.restore);
    }
    if (allowed && !e.eligible) {
      e.blocked = false;
      if (follows && e.positioned) seekTo(e, e.offset + Math.max(0, t - e.start));
    }
    e.eligible = allowed;
    if (allowed && e.ready) play(e);
    else if (e.playing || e.pending !== null) pauseOwn(e);
  };

  const api: MediaController = {
    get captionRegion() {
      return region;
    },
    enter(s, rootEl, savedState) {
      api.leave();
      slide = s;
      root = rootEl;
      saved = savedState ?? null;
      initOnce();
      const d = rootEl.ownerDocument;
      const list: any[] = Array.isArray(s.audio) ? s.audio : [];
      if (list.length) {
        holder = d.createElement('div');
        holder.className = 'dm-timeline-audio';
        holder.setAttribute('data-ccf-audio-container', s.id);
        holder.hidden = true;
        rootEl.append(holder);
      }
      for (const a of list) {
        if (typeof a?.id !== 'string') continue;
        const el = d.createElement('audio');
        el.setAttribute('data-ccf-audio', a.id);
        el.preload = 'metadata';
        el.loop = r.resolve('media.loop', a.loop).value === true;
        el.muted = r.resolve('media.muted').value === true;
        el.playbackRate = rate;
        const e = makeEntry(a.id, 'timelineAudio', el, a, null, null);
        e.baseVolume = Math.min(1, Math.max(0, num(r.resolve('media.volume', a.volume).value, 1)));
        e.start = num(r.resolve('timelineAudio.startSeconds', a.startSeconds).value, 0);
        e.offset = num(r.resolve('timelineAudio.assetOffsetSeconds', a.assetOffsetSeconds).value, 0);
        e.duration = typeof a.durationSeconds === 'number' && a.durationSeconds >= 0 ? a.durationSeconds : null;
        e.requested = true;
        applyVolume(e);
        restoreSaved(e, saved?.audio?.[a.id]);
        entries.set(a.id, e);
        listen(e);
        holder!.append(el);
        if (typeof a.captionsAssetId === 'string') {
          const track = d.createElement('track');
          track.kind = 'captions';
          track.label = captionsLabel();
          if (host.doc.language) track.srclang = host.doc.language;
          ensureRegion();
          void resolveAsset(a.captionsAssetId, a.id).then((url) => {
            if (url && e.alive) {
              track.src = url;
              el.append(track);
              applyTrackModes(e);
            }
          });
        }
        if (a.captions?.cues) ensureRegion();
        void resolveAsset(a.assetId, a.id).then((url) => {
          if (!url || !e.alive) return;
          el.src = url;
          e.ready = true;
          api.sync();
        });
      }
      applyTrackModesAll();
    },
    register(object, handle) {
      const old = entries.get(object.id);
      if (old) clearEntry(old);
      const el = handle.media;
      if (!el) return () => undefined;
      const m = object.media ?? {};
      const e = makeEntry(object.id, 'object', el, object, ownerOf(object.id), handle);
      if (object.type === 'video' && Array.isArray(m.bookmarks) && m.bookmarks.length)
        e.cursor = new BookmarkCursor(m.bookmarks);
      e.baseVolume = Math.min(1, Math.max(0, num(r.resolve('media.volume', m.volume).value, 1)));
      e.start = num(r.resolve('object.timing.startSeconds', object.timing?.startSeconds).value, 0);
      applyVolume(e);
      el.playbackRate = rate;
      e.requested = r.resolve('media.autoplay', m.autoplay).value === true;
      restoreSaved(e, saved?.objects?.[object.id]);
      if (handle.silentAutoplayOnly && e.requested && !el.muted && el.volume > 0 && !saved?.objects?.[object.id]) {
        e.requested = false;
        emit({
          type: 'mediaAutoplayDeferred',
          slideId: slide?.id ?? null,
          mediaId: object.id,
          reason: 'audibleFlowVideo',
        });
      }
      if (typeof m.captionsAssetId === 'string' || m.captions?.cues || m.captions?.appearance) ensureRegion();
      entries.set(object.id, e);
      listen(e);
      applyTrackModes(e);
      if (handle.ready) e.ready = true;
      return () => {
        if (entries.get(object.id) === e) {
          pauseOwn(e);
          clearEntry(e);
        }
      };
    },
    ready(object, handle) {
      const e = entries.get(object.id);
      if (!e || e.handle !== handle) return;
      e.ready = handle.ready;
      applyTrackModes(e);
      api.sync();
    },
    request(objectId, wantPlay) {
      const e = entries.get(objectId);
      if (!e) return;
      if (wantPlay && (e.playing || e.pending !== null)) {
        e.manual = true;
        return;
      }
      if (wantPlay && e.ended) seekTo(e, 0);
      e.manual = true;
      e.requested = wantPlay;
      e.ended = false;
      e.blocked = false;
      if (!wantPlay) pauseOwn(e);
      api.sync();
    },
    ended(objectId) {
      const e = entries.get(objectId);
      if (!e) return;
      e.ended = true;
      e.playing = false;
      emit({ type: 'mediaEnded', slideId: slide?.id ?? null, objectId });
      host.fire({ type: 'mediaEnded', objectId });
      refreshCaptions();
    },
    action(action, slideId, triggerId) {
      const id = action.objectId ?? action.target?.object;
      const e = typeof id === 'string' ? entries.get(id) : undefined;
      const onSlide = slide && slide.id === slideId;
      if (!e || !onSlide || e.kind !== 'object') {
        const isMedia = !!slide && mediaObjectsOf(slide).some((o) => o.id === id);
        emit({
          type: 'actionSkipped',
          action: action.type,
          reason: isMedia && onSlide ? 'disabled' : 'invalid',
          slideId,
          triggerId,
          detail: { objectId: id, problem: isMedia && onSlide ? 'inactiveMedia' : 'unknownMediaOrScope' },
        });
        return;
      }
      const detail: Record<string, unknown> = { objectId: id };
      if (action.type === 'playMedia') {
        if (e.playing || e.pending !== null) {
          seekTo(e, 0);
          detail.restarted = true;
        } else if (e.ended) seekTo(e, 0);
        e.manual = true;
        e.requested = true;
        e.ended = false;
        e.blocked = false;
      } else {
        e.manual = true;
        e.requested = false;
        pauseOwn(e);
        if (action.type === 'stopMedia') seekTo(e, 0);
      }
      emit({ type: 'actionExecuted', action: action.type, slideId, triggerId, detail });
      api.sync();
    },
    sync() {
      if (syncing) return;
      syncing = true;
      try {
        for (const e of [...entries.values()]) syncEntry(e);
        for (const e of entries.values()) if (e.cursor) sampleBookmarks(e);
        refreshCaptions();
      } finally {
        syncing = false;
      }
    },
    suspendObject(objectId) {
      const e = entries.get(objectId);
      if (!e) return () => undefined;
      e.holds += 1;
      api.sync();
      let done = false;
      return () => {
        if (done) return;
        done = true;
        e.holds -= 1;
        api.sync();
      };
    },
    moveCaptions(target) {
      ensureRegion();
      if (!region) return () => undefined;
      const el = region;
      const parent = el.parentElement;
      const next = el.nextSibling;
      const style = el.getAttribute('style');
      target.append(el);
      Object.assign(el.style, { position: 'static', width: '100%' });
      return () => {
        if (style === null) el.removeAttribute('style');
        else el.setAttribute('style', style);
        if (parent) parent.insertBefore(el, next && next.parentNode === parent ? next : null);
      };
    },
    toggleCaptions() {
      initOnce();
      captionsOn = !captionsOn;
      applyTrackModesAll();
      paintRegion();
      refreshCaptions();
      host.bar?.captions?.(captionsOn);
      emit({ type: 'captionsChanged', slideId: slide?.id ?? null, enabled: captionsOn });
    },
    setCaptionSize(s) {
      initOnce();
      if (!isCaptionSize(s)) {
        emit({
          type: 'actionSkipped',
          action: 'player.captionSize',
          reason: 'invalid',
          triggerId: null,
          slideId: slide?.id ?? null,
          detail: { size: s, problem: 'invalidCaptionSize' },
        });
        host.bar?.captionSize?.(currentSize());
        return;
      }
      size = s;
      chosen = true;
      writeSessionCaptionSize(s);
      paintRegion();
      host.bar?.captionSize?.(s);
    },
    setVolume(v) {
      initOnce();
      if (typeof v !== 'number' || !Number.isFinite(v)) {
        emit({
          type: 'actionSkipped',
          action: 'player.volume',
          reason: 'invalid',
          triggerId: null,
          slideId: slide?.id ?? null,
          detail: { volume: String(v), problem: 'invalidVolume' },
        });
        host.bar?.volume?.(master ?? 1);
        return;
      }
      master = Math.min(1, Math.max(0, v));
      for (const e of entries.values()) applyVolume(e);
      host.bar?.volume?.(master);
      emit({ type: 'volumeChanged', slideId: slide?.id ?? null, volume: master });
    },
    setPlaybackRate(v) {
      if (typeof v !== 'number' || !Number.isFinite(v) || v <= 0) return;
      rate = v;
      for (const e of entries.values()) e.el.playbackRate = v;
    },
    snapshot() {
      const c = captureAll(true);
      return { ...c, captions: captionsOn, captionSize: chosen ? size : region ? currentSize() : null, volume: master };
    },
    capture: () => captureAll(false),
    leave() {
      for (const e of [...entries.values()]) {
        if (e.kind === 'timelineAudio') {
          pauseOwn(e);
          try {
            e.el.currentTime = 0;
          } catch {
            // Never loaded.
          }
          e.el.removeAttribute('src');
          for (const t of e.el.querySelectorAll('track')) t.remove();
          e.el.remove();
        }
        clearEntry(e);
      }
      holder?.remove();
      holder = null;
      region?.remove();
      region = null;
      slide = null;
    },
  };

  const currentSize = (): CaptionSize => {
    if (size && chosen) return size;
    const a = appearance();
    return isCaptionSize(a.fontSize) ? a.fontSize : (String(r.resolve('media.captionSize').value) as CaptionSize);
  };

  const captureAll = (withPlaying: boolean) => {
    const objects: Record<string, any> = {};
    const audio: Record<string, any> = {};
    for (const e of entries.values()) {
      const rec: Record<string, unknown> = {
        seconds: e.el.currentTime || 0,
        requested: e.requested,
        ended: e.ended,
        manual: e.manual,
      };
      if (withPlaying) rec.playing = e.playing;
      if (e.cursor) {
        const st = e.cursor.state();
        rec.bookmarks = { timeSeconds: st.timeSeconds, reachedIds: st.reachedIds };
      }
      (e.kind === 'object' ? objects : audio)[e.id] = rec;
    }
    return { objects, audio };
  };

  const applyTrackModesAll = () => {
    for (const e of entries.values()) applyTrackModes(e);
  };

  const resolveAsset = async (assetId: unknown, mediaId: string): Promise<string | null> => {
    const asset = (host.doc.assets ?? []).find((a) => a?.id === assetId);
    if (!asset) {
      emit({ type: 'assetUnavailable', assetId, mediaId, reason: 'missing', message: 'not in document assets' });
      return null;
    }
    try {
      const url = await (host.assets ? host.assets(asset) : (asset.uri ?? null));
      if (url === null || url === undefined) {
        emit({ type: 'assetUnavailable', assetId, mediaId, reason: 'unresolved', message: 'no address' });
        return null;
      }
      return url;
    } catch (error) {
      emit({ type: 'assetUnavailable', assetId, mediaId, reason: 'failed', message: message(error) });
      return null;
    }
  };

  const ownerOf = (objectId: string): string | null => {
    for (const l of slide?.layers ?? []) if (containsObject(l?.objects, objectId)) return l.id;
    return null;
  };

  return api;
}

function containsObject(list: any[] | undefined, id: string): boolean {
  for (const o of list ?? []) if (o?.id === id || containsObject(o?.children, id)) return true;
  return false;
}

function mediaObjectsOf(slide: SlideDoc): ObjectDoc[] {
  const out: ObjectDoc[] = [];
  const walk = (list: any[] | undefined) => {
    for (const o of list ?? []) {
      if (o?.type === 'video' || o?.type === 'audio') out.push(o);
      walk(o?.children);
      for (const st of o?.states ?? []) walk(st?.objects);
    }
  };
  walk(slide.objects);
  for (const l of slide.layers ?? []) walk(l?.objects);
  return out;
}

function withAlpha(color: string, opacity: number): string {
  const m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})?$/i.exec(color);
  if (!m) return color;
  const a = (m[4] ? parseInt(m[4], 16) / 255 : 1) * Math.min(1, Math.max(0, opacity));
  return `rgba(${parseInt(m[1]!, 16)}, ${parseInt(m[2]!, 16)}, ${parseInt(m[3]!, 16)}, ${Math.round(a * 1000) / 1000})`;
}
