import type { CourseDocument, SlideDoc } from '../doc';
import type { ProfileResolver } from '../profiles/profiles';
import { CAPTION_SIZES, type CaptionSize } from '../engine/caption-size';
import { AUTO_APPLICABILITY, courseHasCaptions } from './applicability';
import { icon, type IconName } from './icons';
import { fillLabel, type LabelKey, type Labels } from './labels';

export const BAR_ORDER = [
  'previous',
  'next',
  'submit',
  'playPause',
  'replay',
  'seekBar',
  'volume',
  'captions',
  'playbackSpeed',
  'menuButton',
  'fullscreen',
] as const;
export type BarControl = (typeof BAR_ORDER)[number];
export const PLAYBACK_RATES = [0.5, 0.75, 1, 1.25, 1.5, 1.75, 2] as const;
export const SLIDE_FLAGS = ['previous', 'next', 'submit'] as const;
export const MUTE_NEEDS_LEVEL = 'Use Volume to choose a nonzero level.';
const CAPTION_SIZE_LABELS: Record<CaptionSize, string> = { small: 'Small', medium: 'Medium', large: 'Large' };

/** Whole seconds as "m:ss", or "h:mm:ss" from an hour on. */
export function formatClock(seconds: number): string {
  const total = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  const two = (n: number) => String(n).padStart(2, '0');
  return h > 0 ? `${h}:${two(m)}:${two(s)}` : `${m}:${two(s)}`;
}

export interface BarActions {
  previous(): void;
  next(): void;
  submit(): void;
  toggleTimeline?(): void;
  seekTimeline?(seconds: number): void;
  replay?(): void;
  setVolume?(volume: number): void;
  toggleCaptions?(): void;
  setCaptionSize?(size: CaptionSize): void;
  setPlaybackRate?(rate: number): void;
  toggleFullscreen?(): void;
  toggleMenu(): void;
}

type Emit = (event: { type: string; [k: string]: unknown }) => void;

export interface BarDeps {
  owner: Document;
  doc: CourseDocument;
  resolver: ProfileResolver;
  labels: Labels;
  emit: Emit;
  currentSlideId(): string | null;
  sidebarId: string | null;
  menuOpen: boolean;
  signal: AbortSignal;
  actions: BarActions;
}

export interface TimelineView {
  currentTime: number;
  duration: number;
  playing: boolean;
  ended?: boolean;
}

export interface PlayerBar {
  element: HTMLElement | null;
  menuButton: HTMLElement | null;
  setCaptions(enabled: boolean): void;
  setCaptionSize(size: string): void;
  setTimeline(state: TimelineView | null): void;
  setVolume(volume: number | null): void;
  setPlaybackRate(rate: number): void;
  setFullscreen(flag: boolean): void;
  update(slide: SlideDoc | null): void;
  setMenuOpen(open: boolean): void;
  setNextLocked(reason: string | null): void;
  setSubmitHeld(reason: string | null): void;
}

const NOOP_BAR: PlayerBar = {
  element: null,
  menuButton: null,
  setCaptions: () => undefined,
  setCaptionSize: () => undefined,
  setTimeline: () => undefined,
  setVolume: () => undefined,
  setPlaybackRate: () => undefined,
  setFullscreen: () => undefined,
  update: () => undefined,
  setMenuOpen: () => undefined,
  setNextLocked: () => undefined,
  setSubmitHeld: () => undefined,
};

let heldSerial = 0;

export function createPlayerBar(deps: BarDeps): PlayerBar {
  const { owner: d, doc, resolver, labels, signal, actions } = deps;
  const own = doc.player?.controls ?? {};
  const flag = (name: string) => {
    if (name === 'captions' && own.captions === undefined && courseHasCaptions(doc.slides)) return true;
    return resolver.resolve(`player.controls.${name}`, own[name]).value === true;
  };
  const stated = (name: string) => own[name] !== undefined;
  if (!flag('playbar')) return NOOP_BAR;
  const tooltips = flag('tooltips');

  const nav = d.createElement('nav');
  nav.className = 'dm-player-bar';
  nav.setAttribute('aria-label', labels('controls'));
  if (typeof doc.player?.playbarPosition === 'string')
    nav.setAttribute('data-ccf-playbar-position', doc.player.playbarPosition);
  if (typeof doc.player?.buttonStyle === 'string') nav.setAttribute('data-ccf-button-style', doc.player.buttonStyle);
  const group = (name: string) => {
    const g = d.createElement('div');
    g.className = `dm-bar-group dm-bar-${name}`;
    return g;
  };
  const start = group('start');
  const media = group('media');
  const end = group('end');

  const controls = new Map<BarControl, HTMLElement>();
  const titles = new Map<HTMLElement, string>();
  const skipped = (name: string) =>
    deps.emit({
      type: 'actionSkipped',
      action: `player.${name}`,
      reason: 'loggedOnly',
      triggerId: null,
      slideId: deps.currentSlideId(),
      detail: { control: name },
    });
  const button = (
    name: BarControl,
    label: string,
    options: { before?: IconName[]; after?: IconName[]; iconOnly?: boolean; pressed?: boolean; run?: () => void },
  ) => {
    const b = d.createElement('button');
    b.type = 'button';
    b.className = `dm-control dm-control-${name}`;
    b.setAttribute('data-ccf-control', name);
    for (const i of options.before ?? []) b.append(icon(d, i));
    const text = d.createElement('span');
    text.className = options.iconOnly ? 'dm-control-label dm-visually-hidden' : 'dm-control-label';
    text.textContent = label;
    b.append(text);
    for (const i of options.after ?? []) b.append(icon(d, i));
    if (tooltips) b.title = label;
    titles.set(b, tooltips ? label : '');
    if (options.pressed !== undefined) b.setAttribute('aria-pressed', String(options.pressed));
    if (options.run)
      b.addEventListener('click', () => b.getAttribute('aria-disabled') !== 'true' && options.run!(), { signal });
    else {
      b.setAttribute('aria-disabled', 'true');
      b.addEventListener('click', () => skipped(name), { signal });
    }
    return b;
  };

  const anySlideSets = (name: string) => doc.slides.some((s) => s.playerControls?.[name] === true);
  const built = (name: BarControl) =>
    flag(name) || ((SLIDE_FLAGS as readonly string[]).includes(name) && anySlideSets(name));

  let seek: HTMLInputElement | null = null;
  let elapsed: HTMLElement | null = null;
  let duration: HTMLElement | null = null;
  let volumeRange: HTMLInputElement | null = null;
  let mute: HTMLButtonElement | null = null;
  let sizeSelect: HTMLSelectElement | null = null;
  let speed: HTMLSelectElement | null = null;
  let menuButton: HTMLElement | null = null;
  let lastAudible: number | null = null;
  let knownVolume: number | null = null;
  let rate = 1;

  for (const name of BAR_ORDER) {
    if (!built(name)) continue;
    switch (name) {
      case 'previous': {
        const b = button(name, labels('previous'), { before: ['chevronLeft'], run: actions.previous });
        start.append(b);
        controls.set(name, b);
        break;
      }
      case 'next':
        controls.set(name, button(name, labels('next'), { after: ['chevronRight'], run: actions.next }));
        break;
      case 'submit':
        controls.set(name, button(name, labels('submit'), { run: actions.submit }));
        break;
      case 'playPause': {
        const b = button(name, labels('play'), {
          before: ['play', 'pause'],
          iconOnly: true,
          pressed: false,
          ...(actions.toggleTimeline ? { run: actions.toggleTimeline } : {}),
        });
        media.append(b);
        controls.set(name, b);
        break;
      }
      case 'replay': {
        const b = button(name, labels('replay'), {
          before: ['replay'],
          iconOnly: true,
          ...(actions.replay ? { run: actions.replay } : {}),
        });
        media.append(b);
        controls.set(name, b);
        break;
      }
      case 'seekBar': {
        const row = d.createElement('div');
        row.className = 'dm-seek';
        row.setAttribute('data-ccf-control', 'seekBar');
        elapsed = d.createElement('output');
        elapsed.className = 'dm-time dm-time-time';
        elapsed.setAttribute('data-ccf-control', 'time');
        elapsed.setAttribute('aria-hidden', 'true');
        elapsed.textContent = formatClock(0);
        seek = d.createElement('input');
        seek.type = 'range';
        seek.min = '0';
        seek.max = '0';
        seek.step = 'any';
        seek.value = '0';
        seek.setAttribute('aria-label', labels('seekBar'));
        const range = seek;
        if (actions.seekTimeline)
          range.addEventListener('input', () => actions.seekTimeline!(Number(range.value)), { signal });
        else {
          range.setAttribute('aria-disabled', 'true');
          range.addEventListener('input', () => skipped(name), { signal });
        }
        duration = d.createElement('span');
        duration.className = 'dm-time dm-time-duration';
        duration.setAttribute('data-ccf-control', 'duration');
        duration.setAttribute('aria-hidden', 'true');
        duration.textContent = formatClock(0);
        row.append(elapsed, seek, duration);
        media.append(row);
        controls.set(name, row);
        break;
      }
      case 'volume': {
        const g = d.createElement('div');
        g.className = 'dm-volume';
        g.setAttribute('data-ccf-control', 'volume');
        mute = d.createElement('button');
        mute.type = 'button';
        mute.className = 'dm-mute';
        mute.setAttribute('data-ccf-mute-toggle', '');
        mute.setAttribute('aria-pressed', 'false');
        mute.append(icon(d, 'volume'), icon(d, 'muted'));
        const t = d.createElement('span');
        t.className = 'dm-visually-hidden';
        t.textContent = 'Mute audio';
        mute.append(t);
        mute.disabled = true;
        volumeRange = d.createElement('input');
        volumeRange.type = 'range';
        volumeRange.min = '0';
        volumeRange.max = '1';
        volumeRange.step = 'any';
        volumeRange.setAttribute('aria-label', labels('volume'));
        const range = volumeRange;
        if (actions.setVolume) {
          range.addEventListener('input', () => actions.setVolume!(Number(range.value)), { signal });
          mute.addEventListener(
            'click',
            () => {
              if (knownVolume === null) return;
              actions.setVolume!(knownVolume > 0 ? 0 : (lastAudible ?? 1));
            },
            { signal },
          );
        } else {
          range.setAttribute('aria-disabled', 'true');
          range.addEventListener('input', () => skipped(name), { signal });
        }
        g.append(mute, range);
        media.append(g);
        controls.set(name, g);
        break;
      }
      case 'captions': {
        const b = button(name, labels('captions'), {
          before: ['captions'],
          iconOnly: true,
          pressed: false,
          ...(actions.toggleCaptions ? { run: actions.toggleCaptions } : {}),
        });
        sizeSelect = d.createElement('select');
        sizeSelect.className = 'dm-caption-size';
        sizeSelect.setAttribute('data-ccf-caption-size-control', '');
        sizeSelect.setAttribute('aria-label', `${labels('captions')} size`);
        for (const size of CAPTION_SIZES) {
          const o = d.createElement('option');
          o.value = size;
          o.textContent = CAPTION_SIZE_LABELS[size];
          if (size === 'medium') o.selected = true;
          sizeSelect.append(o);
        }
        const select = sizeSelect;
        select.addEventListener(
          'change',
          () => (actions.setCaptionSize ? actions.setCaptionSize(select.value as CaptionSize) : skipped(name)),
          { signal },
        );
        const wrap = d.createElement('div');
        wrap.className = 'dm-bar-captions';
        wrap.setAttribute('data-ccf-control-group', 'captions');
        wrap.style.display = 'contents';
        wrap.append(b, select);
        media.append(wrap);
        controls.set(name, wrap);
        break;
      }
      case 'playbackSpeed': {
        speed = d.createElement('select');
        speed.className = 'dm-control dm-control-playbackSpeed';
        speed.setAttribute('data-ccf-control', 'playbackSpeed');
        speed.setAttribute('aria-label', labels('playbackSpeed'));
        for (const r of PLAYBACK_RATES) {
          const o = d.createElement('option');
          o.value = String(r);
          o.textContent = `${r}×`;
          if (r === 1) o.selected = true;
          speed.append(o);
        }
        const select = speed;
        select.addEventListener(
          'change',
          () => {
            if (actions.setPlaybackRate) actions.setPlaybackRate(Number(select.value));
            else {
              select.value = '1';
              skipped(name);
            }
          },
          { signal },
        );
        media.append(select);
        controls.set(name, select);
        break;
      }
      case 'menuButton': {
        if (!deps.sidebarId) break;
        const b = button(name, labels('menu'), { before: ['menu'], iconOnly: true, run: actions.toggleMenu });
        b.setAttribute('aria-controls', deps.sidebarId);
        b.setAttribute('aria-expanded', String(deps.menuOpen));
        menuButton = b;
        controls.set(name, b);
        break;
      }
      case 'fullscreen': {
        const b = button(name, labels('fullscreen'), {
          before: ['fullscreen'],
          iconOnly: true,
          pressed: false,
          ...(actions.toggleFullscreen ? { run: actions.toggleFullscreen } : {}),
        });
        media.append(b);
        controls.set(name, b);
        break;
      }
    }
  }
  const count = d.createElement('span');
  count.className = 'dm-slide-count';
  count.setAttribute('data-ccf-control', 'slideCount');
  count.setAttribute('aria-hidden', 'true');
  end.append(count);
  if (controls.has('submit')) end.append(controls.get('submit')!);
  if (controls.has('next')) end.append(controls.get('next')!);
  if (start.childElementCount) nav.append(start);
  if (media.childElementCount) nav.append(media);
  nav.append(end);

  const show = (el: HTMLElement | undefined, on: boolean) => {
    if (el) el.hidden = !on;
  };

  const hold = (name: 'next' | 'submit', reason: string | null) => {
    const b = controls.get(name) as HTMLButtonElement | undefined;
    if (!b) return;
    if (b.nextElementSibling?.hasAttribute('data-ccf-control-held-reason')) b.nextElementSibling.remove();
    if (reason === null) {
      b.disabled = false;
      b.removeAttribute('aria-disabled');
      b.removeAttribute('data-ccf-control-held');
      b.removeAttribute('data-ccf-next-locked');
      b.removeAttribute('aria-describedby');
      const title = titles.get(b) ?? '';
      if (title) b.title = title;
      else b.removeAttribute('title');
      return;
    }
    b.disabled = true;
    b.setAttribute('aria-disabled', 'true');
    b.setAttribute('data-ccf-control-held', '');
    if (name === 'next') b.setAttribute('data-ccf-next-locked', '');
    b.title = reason;
    const note = d.createElement('span');
    note.className = 'dm-visually-hidden';
    note.id = `${b.id || `dm-${name}`}-held-${++heldSerial}`;
    note.setAttribute('data-ccf-control-held-reason', name);
    if (name === 'next') note.setAttribute('data-ccf-next-locked-reason', '');
    note.textContent = reason;
    b.after(note);
    b.setAttribute('aria-describedby', note.id);
  };

  let seekSecond = -1;
  let seekDuration = -1;
  const bar: PlayerBar = {
    element: nav,
    menuButton,
    setCaptions(enabled) {
      const b = controls.get('captions')?.querySelector('button');
      b?.setAttribute('aria-pressed', String(enabled));
    },
    setCaptionSize(size) {
      if (sizeSelect && (CAPTION_SIZES as readonly string[]).includes(size)) sizeSelect.value = size;
    },
    setTimeline(state) {
      const pp = controls.get('playPause');
      pp?.setAttribute('aria-pressed', String(state?.playing === true));
      if (!seek || !state) return;
      const dur = Number.isFinite(state.duration) ? Math.max(0, state.duration) : 0;
      const time = Math.min(dur, Math.max(0, state.currentTime || 0));
      seek.max = String(dur);
      seek.value = String(time);
      const second = Math.floor(time);
      if (!state.playing || state.ended || second !== seekSecond || dur !== seekDuration) {
        seekSecond = second;
        seekDuration = dur;
        seek.setAttribute('aria-valuetext', `${formatClock(time)} / ${formatClock(dur)}`);
        const pct = dur > 0 ? Math.min(100, (time / dur) * 100) : 0;
        seek.style.setProperty('--dm-seek-progress', `${pct}%`);
      }
      if (elapsed) elapsed.textContent = formatClock(time);
      if (duration) duration.textContent = formatClock(dur);
    },
    setVolume(volume) {
      if (!volumeRange || !mute) return;
      if (volume === null || !Number.isFinite(volume)) {
        knownVolume = null;
        mute.disabled = true;
        return;
      }
      const v = Math.min(1, Math.max(0, volume));
      knownVolume = v;
      if (v > 0) lastAudible = v;
      volumeRange.value = String(v);
      const pct = `${Math.round(v * 100)}%`;
      volumeRange.setAttribute('aria-valuetext', pct);
      volumeRange.style.setProperty('--dm-seek-progress', pct);
      mute.setAttribute('aria-pressed', String(v === 0));
      const stuck = v === 0 && lastAudible === null;
      mute.disabled = !actions.setVolume || stuck;
      if (stuck) {
        mute.title = MUTE_NEEDS_LEVEL;
        mute.setAttribute('aria-description', MUTE_NEEDS_LEVEL);
      } else {
        mute.removeAttribute('title');
        mute.removeAttribute('aria-description');
      }
    },
    setPlaybackRate(r) {
      if (!(PLAYBACK_RATES as readonly number[]).includes(r)) return;
      rate = r;
      if (speed) speed.value = String(r);
    },
    setFullscreen(on) {
      controls.get('fullscreen')?.setAttribute('aria-pressed', String(on));
    },
    setMenuOpen(open) {
      menuButton?.setAttribute('aria-expanded', String(open));
    },
    setNextLocked: (reason) => hold('next', reason),
    setSubmitHeld: (reason) => hold('submit', reason),
    update(slide) {
      if (!slide) {
        count.hidden = true;
        return;
      }
      nav.hidden = flag('hidePlaybarInQuiz') && slide.kind === 'question';
      // Several controls follow one rule, and each rule walks the whole slide: one answer per rule.
      const ruled = new Map<(slide: SlideDoc) => boolean, boolean>();
      const follow = (rule: (slide: SlideDoc) => boolean) => {
        let v = ruled.get(rule);
        if (v === undefined) ruled.set(rule, (v = rule(slide)));
        return v;
      };
      for (const [name, el] of controls) {
        if (name === 'menuButton') continue;
        const own = slide.playerControls?.[name];
        let on: boolean;
        if ((SLIDE_FLAGS as readonly string[]).includes(name) && typeof own === 'boolean') on = own;
        else {
          on = flag(name);
          const rule = AUTO_APPLICABILITY[name];
          // Submit always follows its rule; the other automatic controls only when the course leaves them unstated.
          if (on && rule && (name === 'submit' || !stated(name))) on = follow(rule);
        }
        show(el, on);
      }
      const index = doc.slides.findIndex((s) => s.id === slide.id);
      count.hidden = index < 0;
      count.textContent = fillLabel(labels('slideCount' as LabelKey), index + 1, doc.slides.length);
      const shown = [...media.children].filter((el) => !(el as HTMLElement).hidden) as HTMLElement[];
      media.hidden = shown.length === 0;
      const buttonsOnly = shown.every((el) => el.tagName === 'BUTTON' || el.classList.contains('dm-bar-captions'));
      media.toggleAttribute('data-ccf-bar-compact', shown.length > 0 && buttonsOnly);
      nav.toggleAttribute('data-ccf-has-submit', !!controls.get('submit') && !controls.get('submit')!.hidden);
      if (speed) speed.value = String(rate);
    },
  };
  return bar;
}
