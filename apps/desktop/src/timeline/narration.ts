// Narration on the slide timeline: the entries with their labels and lengths, the waveform of
// each file (decoded once per page, shared by every lookup) and clip playback in step with the
// playhead.
import type { JsonObject, ProjectStore } from '@dunmarrow/ops';

export const PEAK_COUNT = 480;
export const DECODE_RATE = 22_050;
export const MAX_DECODE_BYTES = 50_000_000;
export const CACHE_SIZE = 24;
export const RESEEK_SECONDS = 0.3;
export const NARRATION_ACCEPT = '.mp3,.wav,.ogg,.oga,audio/mpeg,audio/wav,audio/x-wav,audio/ogg';
export const NO_WAVEFORM = 'No waveform for this file';
export const READING = 'Reading audio…';

const isObject = (v: unknown): v is JsonObject => typeof v === 'object' && v !== null && !Array.isArray(v);
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

export interface Waveform {
  peaks: number[];
  durationSeconds: number;
}

export interface NarrationEntry {
  entry: JsonObject;
  asset: JsonObject | undefined;
  label: string;
  start: number;
  /** undefined while the length is unknown. */
  length: number | undefined;
  offset: number;
  imported: boolean;
  loops: boolean;
  volume: number;
}

const HEX_PREFIX = /^[0-9a-fA-F]{8,64}[-_.\s]+/;

function fileNameOf(uri: unknown): string {
  if (typeof uri !== 'string') return '';
  const clean = uri.split(/[?#]/)[0] ?? '';
  const base = clean.split('/').pop() ?? '';
  try {
    return decodeURIComponent(base);
  } catch {
    return base;
  }
}

export function narrationLabel(asset: JsonObject | undefined, index: number): string {
  const file = fileNameOf(asset?.uri);
  if (file !== '') {
    const stripped = file.replace(HEX_PREFIX, '');
    if (stripped !== '') return stripped;
  }
  const alt = typeof asset?.altText === 'string' ? asset.altText.trim() : '';
  return alt !== '' ? alt : `Narration ${index + 1}`;
}

export function narrationEntries(
  course: JsonObject,
  slide: JsonObject,
  decoded?: (asset: JsonObject) => number | undefined,
): NarrationEntry[] {
  const assets = Array.isArray(course.assets) ? (course.assets as unknown[]).filter(isObject) : [];
  const audio = Array.isArray(slide.audio) ? (slide.audio as unknown[]).filter(isObject) : [];
  return audio.map((entry, i) => {
    const asset = assets.find((a) => a.id === entry.assetId);
    const offset = finite(entry.assetOffsetSeconds) ? entry.assetOffsetSeconds : 0;
    const length = finite(entry.durationSeconds)
      ? entry.durationSeconds
      : finite(asset?.durationSeconds)
        ? (asset!.durationSeconds as number) - offset
        : asset
          ? decoded?.(asset)
          : undefined;
    return {
      entry,
      asset,
      label: narrationLabel(asset, i),
      start: finite(entry.startSeconds) ? entry.startSeconds : 0,
      length: length !== undefined && length > 0 ? length : undefined,
      offset,
      imported: entry.sourceRef !== undefined,
      loops: entry.loop === true,
      volume: Math.min(1, Math.max(0, finite(entry.volume) ? entry.volume : 1)),
    };
  });
}

const round3 = (v: number) => Math.round(v * 1000) / 1000;

/** 480 buckets, each the largest absolute sample of any channel in its span, normalised to the largest. */
export function peaksOf(channels: readonly Float32Array[], count = PEAK_COUNT): number[] {
  const frames = channels.reduce((n, c) => Math.max(n, c.length), 0);
  const raw = new Array<number>(count).fill(0);
  if (frames === 0) return raw;
  for (let b = 0; b < count; b += 1) {
    const from = Math.floor((b * frames) / count);
    const to = Math.max(from + 1, Math.floor(((b + 1) * frames) / count));
    let peak = 0;
    for (const channel of channels) {
      const end = Math.min(to, channel.length);
      for (let i = from; i < end; i += 1) {
        const v = Math.abs(channel[i]!);
        if (v > peak) peak = v;
      }
    }
    raw[b] = peak;
  }
  const top = Math.max(...raw);
  return raw.map((p) => (top > 0 ? round3(p / top) : 0));
}

/** Decodes with an offline audio context (one channel, 22,050 Hz); undefined when it cannot. */
export async function decodeWaveform(bytes: Uint8Array): Promise<Waveform | undefined> {
  if (bytes.length < 1 || bytes.length > MAX_DECODE_BYTES) return undefined;
  const Offline = (globalThis as { OfflineAudioContext?: typeof OfflineAudioContext }).OfflineAudioContext;
  if (!Offline) return undefined;
  try {
    const context = new Offline(1, DECODE_RATE, DECODE_RATE);
    const copy = bytes.slice().buffer;
    const buffer = await context.decodeAudioData(copy);
    const channels = Array.from({ length: buffer.numberOfChannels }, (_, i) => buffer.getChannelData(i));
    return { peaks: peaksOf(channels), durationSeconds: round3(buffer.duration) };
  } catch {
    return undefined;
  }
}

export function waveformKey(asset: JsonObject): string {
  const digest = typeof asset.sha256 === 'string' ? asset.sha256 : typeof asset.digest === 'string' ? asset.digest : '';
  return digest !== '' ? `sha256:${digest.replace(/^sha256:/, '')}` : `uri:${String(asset.id)}:${String(asset.uri)}`;
}

/** At most 24 decodings, least recently used dropped first; a lookup of a key under way shares it. */
export class WaveformCache {
  private entries = new Map<string, Promise<Waveform | undefined> | Waveform>();

  constructor(private readonly size = CACHE_SIZE) {}

  peek(key: string): Waveform | undefined {
    const hit = this.entries.get(key);
    return hit && !(hit instanceof Promise) ? hit : undefined;
  }

  put(key: string, waveform: Waveform) {
    this.entries.delete(key);
    this.entries.set(key, waveform);
    this.trim();
  }

  get(key: string, load: () => Promise<Waveform | undefined>): Promise<Waveform | undefined> {
    const hit = this.entries.get(key);
    if (hit) {
      this.entries.delete(key);
      this.entries.set(key, hit);
      return Promise.resolve(hit);
    }
    const pending = load().then(
      (result) => {
        if (this.entries.get(key) !== pending) return result;
        if (result) this.entries.set(key, result);
        else this.entries.delete(key);
        return result;
      },
      () => {
        if (this.entries.get(key) === pending) this.entries.delete(key);
        return undefined;
      },
    );
    this.entries.set(key, pending);
    this.trim();
    return pending;
  }

  get count() {
    return this.entries.size;
  }

  private trim() {
    while (this.entries.size > this.size) {
      const oldest = this.entries.keys().next().value as string;
      this.entries.delete(oldest);
    }
  }
}

export const waveforms = new WaveformCache();

/** The asset's bytes from the project, only for a file the project holds. */
export async function assetBytes(
  store: ProjectStore | undefined,
  asset: JsonObject | undefined,
): Promise<Uint8Array | undefined> {
  if (!store || !asset || typeof asset.uri !== 'string') return undefined;
  if (asset.availability === 'missing' || asset.availability === 'external') return undefined;
  try {
    if (!(await store.exists(asset.uri))) return undefined;
    return await store.readFileBounded(asset.uri, MAX_DECODE_BYTES);
  } catch {
    return undefined;
  }
}

export interface ClipBox {
  left: number;
  width: number;
  openEnded: boolean;
  caption: string;
}

const secondsText = (v: number) => String(Math.round(v * 10) / 10);

export function clipBox(start: number, length: number | undefined, timeline: number): ClipBox {
  const shown = length ?? Math.max(0, timeline - start);
  return {
    left: (start / timeline) * 100,
    width: Math.max(1, (shown / timeline) * 100),
    openEnded: length === undefined,
    caption:
      length === undefined
        ? `${secondsText(start)} s → length unknown`
        : `${secondsText(start)} s → ${secondsText(start + length)} s`,
  };
}

/** The part of a file's peaks a clip shows: from its offset for its length. */
export function clipPeaks(wave: Waveform, offset: number, length: number | undefined): number[] {
  const d = wave.durationSeconds;
  if (!(d > 0)) return [];
  const from = Math.max(0, Math.floor((offset / d) * wave.peaks.length));
  const to =
    length === undefined
      ? wave.peaks.length
      : Math.min(wave.peaks.length, Math.ceil(((offset + length) / d) * wave.peaks.length));
  return wave.peaks.slice(from, Math.max(from, to));
}

export const barHeight = (peak: number) => Math.min(1, Math.max(0.02, peak)) * 0.96;

/** What an audio element should do at the playhead: pause, or play from a time (seek only past 0.3 s of drift). */
export function clipSync(
  playing: boolean,
  playhead: number,
  clip: { start: number; length: number | undefined; offset: number },
  currentTime: number,
): { play: boolean; seekTo?: number } {
  const inside = playhead >= clip.start && (clip.length === undefined || playhead < clip.start + clip.length);
  const want = Math.max(0, playhead - clip.start) + clip.offset;
  if (!playing) return Math.abs(currentTime - want) > 1e-3 ? { play: false, seekTo: want } : { play: false };
  if (!inside) return { play: false };
  return Math.abs(currentTime - want) > RESEEK_SECONDS ? { play: true, seekTo: want } : { play: true };
}
