import type { ObjectDoc } from '../doc';
import { nonBlank, resolveWhenAbsent } from '../profiles/profiles';
import type { MediaHandle, RenderOptions } from './options';

export type { MediaHandle };

export interface MediaRenderOptions extends RenderOptions {
  containerTag?: string;
  silentAutoplayOnly?: boolean;
  onMediaCreated?: (object: ObjectDoc, handle: MediaHandle) => (() => void) | void;
  onMediaReady?: (object: ObjectDoc, handle: MediaHandle) => void;
  onMediaEnded?: (id: string) => void;
  onPlaybackRequest?: (id: string, wasPaused: boolean) => void;
  onPlaybackError?: (id: string, message: string) => void;
}

export interface Crop {
  left: number;
  top: number;
  right: number;
  bottom: number;
}
export type CropLayout =
  | { marker: 'empty crop' | 'missing bounds' | null; window?: undefined; image?: undefined }
  | {
      marker: null;
      window: { left: number; top: number; width: number; height: number };
      image: { width: number; height: number; left: number; top: number };
    };

/** Where the crop window and the image go so that exactly the retained part shows, fitted and centred. */
export function layoutCroppedImage(
  source: { width: number; height: number },
  crop: Crop,
  fit: string,
  target: { width: number; height: number },
): CropLayout | null {
  if (!(source.width > 0) || !(source.height > 0)) return null;
  const rw = source.width * (1 - crop.left - crop.right);
  const rh = source.height * (1 - crop.top - crop.bottom);
  if (!(rw > 1e-9) || !(rh > 1e-9)) return { marker: 'empty crop' };
  const bw = target.width;
  const bh = target.height;
  if (!(bw > 0) || !(bh > 0)) return { marker: 'missing bounds' };
  let sx = 1;
  let sy = 1;
  if (fit === 'cover') sx = sy = Math.max(bw / rw, bh / rh);
  else if (fit === 'contain') sx = sy = Math.min(bw / rw, bh / rh);
  else if (fit === 'stretch') {
    sx = bw / rw;
    sy = bh / rh;
  }
  return {
    marker: null,
    window: { left: (bw - rw * sx) / 2, top: (bh - rh * sy) / 2, width: rw * sx, height: rh * sy },
    image: {
      width: source.width * sx,
      height: source.height * sy,
      left: -crop.left * source.width * sx,
      top: -crop.top * source.height * sy,
    },
  };
}

export const SHAPE_CLIPS: Record<string, string> = {
  ellipse: 'ellipse(50% 50% at 50% 50%)',
  triangle: 'polygon(50% 0%, 100% 100%, 0% 100%)',
  arrow: 'polygon(0% 25%, 50% 25%, 50% 0%, 100% 50%, 50% 100%, 50% 75%, 0% 75%)',
  callout: 'polygon(0% 0%, 100% 0%, 100% 75%, 50% 75%, 25% 100%, 25% 75%, 0% 75%)',
};

let mediaCounter = 0;
const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

function transcriptText(t: any): string {
  if (typeof t === 'string') return t;
  if (!t || typeof t !== 'object') return '';
  if (typeof t.plain === 'string' && t.plain) return t.plain;
  return (Array.isArray(t.paragraphs) ? t.paragraphs : [])
    .map((p: any) =>
      (Array.isArray(p?.runs) ? p.runs : [])
        .map((r: any) => (typeof r?.variableId === 'string' ? `{{${r.variableId}}}` : String(r?.text ?? '')))
        .join(''),
    )
    .join('\n');
}

/** Draws a picture, sound or video with its toggles, captions and transcript, or a labelled placeholder. */
export function renderMedia(object: ObjectDoc, options: MediaRenderOptions): MediaHandle {
  const doc = options.ownerDocument;
  const r = options.resolver;
  const tag = options.containerTag ?? 'div';
  const labels = options.doc?.player?.labels ?? {};
  const isPicture = object.type === 'image' || object.type === 'vector';
  const kind = isPicture ? 'image' : object.type;
  const hidden = object.accessibility?.hidden === true;
  const box = doc.createElement(tag);
  box.className = 'dm-media-box';
  Object.assign(box.style, {
    position: 'relative',
    display: 'block',
    width: '100%',
    height: '100%',
    overflow: 'hidden',
  });
  if (hidden) box.setAttribute('aria-hidden', 'true');
  const primary: string | undefined = isPicture ? object.image?.assetId : object.media?.assetId;
  let alive = true;
  let failed = false;
  let resourceSet = false;
  const cache = new Map<string, Promise<string | null>>();
  const cleanups: Array<() => void> = [];
  const pictures: HTMLImageElement[] = [];
  let mediaEl: HTMLMediaElement | null = null;
  let transcriptRegion: HTMLElement | null = null;
  let status: HTMLElement | null = null;
  let generation = 0;
  const emit = (e: { type: string; [k: string]: unknown }) => {
    if (alive) options.emit?.(e);
  };
  const listen = (el: EventTarget, type: string, fn: (e: any) => void) => {
    el.addEventListener(type, fn);
    cleanups.push(() => el.removeEventListener(type, fn));
  };

  const resolve = (assetId: string): Promise<string | null> => {
    let p = cache.get(assetId);
    if (p) return p;
    p = (async () => {
      const asset = (options.doc?.assets ?? []).find((a) => a?.id === assetId);
      if (!asset) {
        emit({
          type: 'assetUnavailable',
          assetId,
          objectId: object.id,
          reason: 'missing',
          message: 'not in document assets',
        });
        return null;
      }
      try {
        const url = await (options.assets ? options.assets(asset) : (asset.uri ?? null));
        if (!alive) return null;
        if (url === null || url === undefined) {
          emit({ type: 'assetUnavailable', assetId, objectId: object.id, reason: 'unresolved', message: 'no address' });
          return null;
        }
        return url;
      } catch (error) {
        emit({
          type: 'assetUnavailable',
          assetId,
          objectId: object.id,
          reason: 'failed',
          message: error instanceof Error ? error.message : String(error),
        });
        return null;
      }
    })();
    cache.set(assetId, p);
    return p;
  };

  const name = () =>
    resolveWhenAbsent(
      r,
      [nonBlank(object.accessibility?.altText), nonBlank(object.name)],
      object.id,
      'accessibleName.whenAbsent',
    );

  const showPlaceholder = () => {
    if (failed || !alive) return;
    failed = true;
    mediaEl?.pause();
    const ph = doc.createElement(tag);
    ph.className = 'dm-media-placeholder';
    ph.setAttribute('role', 'img');
    const text = primary ? `Missing ${kind}: ${primary}` : `Missing ${kind}: configuration`;
    ph.textContent = text;
    ph.setAttribute('aria-label', text);
    Object.assign(ph.style, {
      display: 'flex',
      alignItems: 'center',
      justifyContent: 'center',
      width: '100%',
      height: '100%',
      fontSize: '12px',
      border: '1px dashed rgba(0,0,0,0.3)',
      boxSizing: 'border-box',
    });
    box.replaceChildren(ph);
    if (transcriptRegion) box.append(transcriptRegion);
    options.onMediaReady?.(object, handle);
  };

  const showStatus = (message: string) => {
    if (!status) {
      status = doc.createElement(tag);
      status.className = 'dm-media-status';
      status.setAttribute('role', 'status');
      Object.assign(status.style, {
        position: 'absolute',
        left: '0',
        right: '0',
        bottom: '0',
        padding: '4px',
        fontSize: '12px',
        background: 'rgba(15,23,42,0.85)',
        color: '#ffffff',
      });
    }
    status.textContent = message;
    if (!status.isConnected || status.parentElement !== box) box.append(status);
  };
  const clearStatus = () => {
    status?.remove();
  };

  let currentBounds: { width: number; height: number } | undefined = object.bounds;
  let layout: (() => void) | null = null;

  const handle: MediaHandle = {
    element: box,
    media: null,
    get ready() {
      return alive && !failed && resourceSet;
    },
    silentAutoplayOnly: options.silentAutoplayOnly === true,
    async play() {
      if (!alive || failed || !mediaEl) return;
      const g = ++generation;
      clearStatus();
      try {
        await mediaEl.play();
      } catch (error) {
        if (g === generation) showStatus(error instanceof Error ? error.message : String(error));
        throw error;
      }
    },
    pause() {
      if (!alive || failed || !mediaEl) return;
      generation += 1;
      mediaEl.pause();
    },
    stop() {
      if (!alive || failed || !mediaEl) return;
      generation += 1;
      mediaEl.pause();
      try {
        mediaEl.currentTime = 0;
      } catch {
        // Not seekable before metadata; it starts at 0 anyway.
      }
    },
    resize(bounds) {
      currentBounds = bounds;
      layout?.();
    },
    reportPlaybackError(message) {
      if (alive && !failed) showStatus(message);
    },
    dispose() {
      if (!alive) return;
      alive = false;
      for (const c of cleanups.splice(0)) c();
      if (mediaEl) {
        mediaEl.pause();
        mediaEl.removeAttribute('src');
        mediaEl.removeAttribute('poster');
        for (const t of mediaEl.querySelectorAll('track')) t.removeAttribute('src');
        try {
          mediaEl.load();
        } catch {
          // The element is released either way.
        }
      }
      for (const img of pictures) img.removeAttribute('src');
      cache.clear();
    },
  };

  if (!primary) {
    showPlaceholder();
    return handle;
  }

  if (isPicture) {
    const fit = String(r.resolve('image.fit', object.image?.fit).value);
    const c = r.resolve('image.crop', object.image?.crop).value ?? {};
    const crop: Crop = { left: num(c.left), top: num(c.top), right: num(c.right), bottom: num(c.bottom) };
    const shapeKind = object.shape?.kind;
    if (typeof shapeKind === 'string') {
      box.setAttribute('data-ccf-shape-kind', shapeKind);
      if (shapeKind === 'ellipse') box.style.borderRadius = '50%';
      if (shapeKind === 'roundedRectangle') {
        const radius = Number(r.resolve('shape.cornerRadiusPx', object.shape?.cornerRadiusPx).value);
        box.style.borderRadius = `${radius}px`;
        box.style.clipPath = `inset(0 round ${radius}px)`;
      } else if (SHAPE_CLIPS[shapeKind]) box.style.clipPath = SHAPE_CLIPS[shapeKind]!;
    }
    const img = doc.createElement('img');
    pictures.push(img);
    if (hidden) {
      img.alt = '';
      img.setAttribute('role', 'presentation');
    } else {
      const asset = (options.doc?.assets ?? []).find((a) => a?.id === primary);
      img.alt = resolveWhenAbsent(
        r,
        [object.accessibility?.altText, asset?.altText],
        object.id,
        'accessibleName.whenAbsent',
      );
    }
    Object.assign(img.style, {
      display: 'block',
      maxWidth: 'none',
      objectFit: fit === 'stretch' ? 'fill' : fit,
      position: 'absolute',
    });
    const win = doc.createElement(tag);
    win.setAttribute('data-ccf-image-crop', [crop.left, crop.top, crop.right, crop.bottom].join(','));
    Object.assign(win.style, { position: 'absolute', overflow: 'hidden', display: 'block' });
    win.append(img);
    box.append(win);
    layout = () => {
      if (!alive || failed) return;
      const asset = (options.doc?.assets ?? []).find((a) => a?.id === primary);
      const aw = Number(asset?.width);
      const ah = Number(asset?.height);
      const source =
        aw > 0 && ah > 0 ? { width: aw, height: ah } : { width: img.naturalWidth, height: img.naturalHeight };
      const target =
        currentBounds && currentBounds.width > 0 ? currentBounds : { width: box.clientWidth, height: box.clientHeight };
      const l = layoutCroppedImage(source, crop, fit, target);
      if (!l) return;
      if (l.marker) {
        box.setAttribute('data-ccf-unrendered-media', l.marker);
        win.style.display = 'none';
        return;
      }
      box.removeAttribute('data-ccf-unrendered-media');
      win.style.display = 'block';
      Object.assign(win.style, {
        left: `${l.window!.left}px`,
        top: `${l.window!.top}px`,
        width: `${l.window!.width}px`,
        height: `${l.window!.height}px`,
      });
      Object.assign(img.style, {
        width: `${l.image!.width}px`,
        height: `${l.image!.height}px`,
        left: `${l.image!.left}px`,
        top: `${l.image!.top}px`,
      });
    };
    listen(img, 'load', () => layout?.());
    listen(img, 'error', () => {
      if (!resourceSet || failed) return;
      emit({
        type: 'assetUnavailable',
        assetId: primary,
        objectId: object.id,
        reason: 'failed',
        message: 'image decode failed',
      });
      showPlaceholder();
    });
    void resolve(primary).then((url) => {
      if (!alive || failed) return;
      if (!url) return showPlaceholder();
      img.src = url;
      resourceSet = true;
      layout?.();
      options.onMediaReady?.(object, handle);
    });
    const created = options.onMediaCreated?.(object, handle);
    if (typeof created === 'function') cleanups.push(created);
    return handle;
  }

  // Sound and video.
  const m = object.media ?? {};
  const el = doc.createElement(object.type === 'video' ? 'video' : 'audio') as HTMLMediaElement;
  mediaEl = el;
  handle.media = el;
  mediaCounter += 1;
  el.id = `dm-media-${mediaCounter}`;
  el.preload = 'metadata';
  const controls = r.resolve('media.showControls', m.showControls).value === true;
  el.controls = controls;
  el.loop = r.resolve('media.loop', m.loop).value === true;
  el.volume = Math.min(1, Math.max(0, Number(r.resolve('media.volume', m.volume).value)));
  el.muted = r.resolve('media.muted').value === true;
  el.defaultMuted = el.muted;
  Object.assign(el.style, { display: 'block', width: '100%', ...(object.type === 'video' ? { height: '100%' } : {}) });
  const accessible = name();
  el.setAttribute('aria-label', accessible);
  if (hidden) el.tabIndex = -1;
  box.append(el);
  let toggle: HTMLButtonElement | null = null;
  const paintToggle = () => {
    if (!toggle) return;
    const text = String(
      el.paused || el.ended
        ? r.resolve('player.labels.play', labels.play).value
        : r.resolve('player.labels.pause', labels.pause).value,
    );
    toggle.textContent = text;
    toggle.setAttribute('aria-label', accessible ? `${text}: ${accessible}` : text);
  };
  listen(el, 'playing', () => clearStatus());
  listen(el, 'play', paintToggle);
  listen(el, 'pause', paintToggle);
  listen(el, 'ended', () => {
    paintToggle();
    options.onMediaEnded?.(object.id);
  });
  listen(el, 'error', () => {
    if (!resourceSet || failed) return;
    emit({
      type: 'assetUnavailable',
      assetId: primary,
      objectId: object.id,
      reason: 'failed',
      message: 'media decode failed',
    });
    showPlaceholder();
  });
  if (!controls && (object.type === 'audio' || options.silentAutoplayOnly)) {
    toggle = doc.createElement('button');
    toggle.type = 'button';
    toggle.className = `dm-${object.type === 'audio' ? 'audio' : 'video'}-toggle`;
    toggle.setAttribute('aria-controls', el.id);
    if (hidden) toggle.tabIndex = -1;
    listen(toggle, 'click', () => {
      if (options.onPlaybackRequest) return options.onPlaybackRequest(object.id, el.paused);
      if (el.paused) {
        const g = ++generation;
        el.play().catch((error: unknown) => {
          const message = error instanceof Error ? error.message : String(error);
          if (g !== generation) return;
          showStatus(message);
          options.onPlaybackError?.(object.id, message);
        });
      } else el.pause();
    });
    paintToggle();
    box.append(toggle);
  }
  const captionsLabel = String(r.resolve('player.labels.captions', labels.captions).value);
  if (object.type === 'video' && typeof m.posterAssetId === 'string') {
    void resolve(m.posterAssetId).then((url) => {
      if (url && alive) (el as HTMLVideoElement).poster = url;
    });
  }
  if (typeof m.captionsAssetId === 'string') {
    const track = doc.createElement('track');
    track.kind = 'captions';
    track.label = captionsLabel;
    if (options.doc?.language) track.srclang = options.doc.language;
    let visible = r.resolve('media.captionsInitiallyVisible').value === true;
    const applyVisibility = () => {
      track.default = visible;
      for (const t of Array.from(el.textTracks ?? [])) t.mode = visible ? 'showing' : 'disabled';
      captionToggle?.setAttribute('aria-pressed', String(visible));
    };
    let captionToggle: HTMLButtonElement | null = null;
    if (!controls) {
      captionToggle = doc.createElement('button');
      captionToggle.type = 'button';
      captionToggle.className = 'dm-captions-toggle';
      captionToggle.textContent = captionsLabel;
      captionToggle.setAttribute('aria-label', accessible ? `${captionsLabel}: ${accessible}` : captionsLabel);
      captionToggle.setAttribute('aria-controls', el.id);
      listen(captionToggle, 'click', () => {
        visible = !visible;
        applyVisibility();
      });
      box.append(captionToggle);
    }
    listen(track, 'load', applyVisibility);
    void resolve(m.captionsAssetId).then((url) => {
      if (!alive || !url) return;
      track.src = url;
      el.append(track);
      applyVisibility();
    });
    applyVisibility();
  }
  const transcript = transcriptText(m.transcript);
  if (transcript) {
    transcriptRegion = doc.createElement('section');
    transcriptRegion.className = 'dm-media-transcript-region';
    transcriptRegion.setAttribute('aria-label', accessible ? `${captionsLabel}: ${accessible}` : captionsLabel);
    if (typeof m.transcript?.direction === 'string') transcriptRegion.dir = m.transcript.direction;
    const details = doc.createElement('details');
    details.className = 'dm-media-transcript';
    details.setAttribute('data-ccf-media-transcript', '');
    const summary = doc.createElement('summary');
    summary.className = 'dm-media-transcript-summary';
    summary.textContent = captionsLabel;
    const body = doc.createElement('div');
    body.className = 'dm-media-transcript-body';
    body.style.whiteSpace = 'pre-wrap';
    body.textContent = transcript;
    details.append(summary, body);
    transcriptRegion.append(details);
    box.append(transcriptRegion);
  }
  const created = options.onMediaCreated?.(object, handle);
  if (typeof created === 'function') cleanups.push(created);
  void resolve(primary).then((url) => {
    if (!alive || failed) return;
    if (!url) return showPlaceholder();
    el.src = url;
    resourceSet = true;
    options.onMediaReady?.(object, handle);
  });
  return handle;
}
