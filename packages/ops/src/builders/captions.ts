// Caption cues of video and audio objects, with WebVTT and SRT reading and writing.
import { nextAuthoredId, type IdAllocator } from '../authored-ids';
import { InvalidOperationError } from '../errors';
import { deepCopy, isObject, type JsonObject, type JsonValue } from '../json';
import type { OperationLog } from '../log';
import { clipText } from '../log';
import type { DocumentOperation } from '../types';
import { findObject, plan, type EditPlan, type FoundObject } from './frame';
import { isColorValue } from './text';

export const CAPTION_TEXT_LIMIT = 2000;
export const CAPTION_FILE_LIMIT = 200_000;
const LANGUAGE_TAG = /^[A-Za-z]{2,3}(-[A-Za-z0-9]{2,8})*$/;

export interface CaptionCue {
  id?: string;
  startSeconds: number;
  endSeconds: number;
  text: string;
  speaker?: string;
}

const round3 = (v: number) => Math.round(v * 1000) / 1000;
const byCueOrder = (a: CaptionCue, b: CaptionCue) => a.startSeconds - b.startSeconds || a.endSeconds - b.endSeconds;

/** Control characters go, except the line feeds that separate a cue's lines (dropping them would run words together). */
function cleanText(value: string): string {
  return value
    .split('\n')
    .map((line) => clipText(line, Number.MAX_SAFE_INTEGER))
    .join('\n')
    .trim();
}

// ---- timestamps ----

export function parseTimestamp(text: string): number {
  const m = /^(?:(\d{1,3}):)?(\d{2}):(\d{2})[.,](\d{3})$/.exec(text.trim());
  if (!m)
    throw new InvalidOperationError(
      `Invalid caption timestamp "${text}". Try: use HH:MM:SS.mmm (WebVTT) or HH:MM:SS,mmm (SRT).`,
    );
  const [hours, minutes, seconds, millis] = [Number(m[1] ?? 0), Number(m[2]), Number(m[3]), Number(m[4])];
  if (minutes >= 60 || seconds >= 60)
    throw new InvalidOperationError(`Invalid caption timestamp "${text}": minutes and seconds must be under 60.`);
  return round3(hours * 3600 + minutes * 60 + seconds + millis / 1000);
}

export function formatTimestamp(value: number, separator: '.' | ','): string {
  const totalMs = Math.max(0, Math.round(value * 1000));
  const ms = totalMs % 1000;
  const totalSeconds = Math.floor(totalMs / 1000);
  const s = totalSeconds % 60;
  const m = Math.floor(totalSeconds / 60) % 60;
  const h = Math.floor(totalSeconds / 3600);
  const two = (n: number) => String(n).padStart(2, '0');
  return `${two(h)}:${two(m)}:${two(s)}${separator}${String(ms).padStart(3, '0')}`;
}

/** Cuts within n UTF-16 units without splitting a character. */
function cut(text: string, n: number): string {
  let out = '';
  for (const ch of text) {
    if (out.length + ch.length > n) break;
    out += ch;
  }
  return out;
}

/** "<v Speaker>text</v>" gives the speaker and the text. */
function splitVoice(raw: string): { text: string; speaker?: string } {
  const m = /^<v(?:\.[^\s>]*)?\s+([^>]*)>([\s\S]*?)(?:<\/v>)?$/.exec(raw.trim());
  if (!m) return { text: cut(cleanText(raw), CAPTION_TEXT_LIMIT).trim() };
  const speaker = cut(cleanText(m[1]!), CAPTION_TEXT_LIMIT).trim();
  const text = cut(cleanText(m[2]!), CAPTION_TEXT_LIMIT).trim();
  return speaker ? { text, speaker } : { text };
}

// ---- parsing ----

function parseBlocks(content: unknown, kind: 'WebVTT' | 'SRT'): CaptionCue[] {
  if (typeof content !== 'string') throw new InvalidOperationError(`${kind} content must be a string.`);
  if (content.length > CAPTION_FILE_LIMIT)
    throw new InvalidOperationError(`Caption file exceeds maximum length of ${CAPTION_FILE_LIMIT} characters.`);
  const text = content
    .replace(/^\uFEFF/, '')
    .replace(/\r\n?/g, '\n')
    .trim();
  if (kind === 'WebVTT') {
    if (!/^WEBVTT(\s|$)/i.test(text))
      throw new InvalidOperationError('Invalid WebVTT file: missing WEBVTT header on the first line.');
  } else if (text === '') return [];
  const blocks = text.split(/\n[ \t]*\n+/).map((b) => b.split('\n'));
  if (kind === 'WebVTT') blocks.shift();
  const cues: CaptionCue[] = [];
  for (const lines of blocks) {
    while (lines.length > 0 && lines[0]!.trim() === '') lines.shift();
    if (lines.length === 0) continue;
    const first = lines[0]!;
    if (kind === 'WebVTT' && /^(NOTE|STYLE|REGION)(\s|$)/.test(first)) continue;
    const timingAt = first.includes('-->') ? 0 : lines[1]?.includes('-->') ? 1 : -1;
    if (timingAt < 0)
      throw new InvalidOperationError(`Invalid ${kind} cue block "${first}": missing "-->" timing line.`);
    const timing = lines[timingAt]!;
    const parts = timing.split('-->');
    if (parts.length !== 2) throw new InvalidOperationError(`Invalid ${kind} timing line "${timing}".`);
    const startText = parts[0]!.trim();
    const endText = parts[1]!.trim().split(/\s+/)[0] ?? '';
    const start = parseTimestamp(startText);
    const end = parseTimestamp(endText);
    if (!(end > start))
      throw new InvalidOperationError(
        `Invalid ${kind} cue timing (${startText} --> ${endText}): end time must be greater than start time.`,
      );
    const body = splitVoice(
      lines
        .slice(timingAt + 1)
        .join('\n')
        .trim(),
    );
    if (body.text === '')
      throw new InvalidOperationError(`Invalid ${kind} cue at ${startText}: cue text cannot be empty.`);
    const cue: CaptionCue = { startSeconds: start, endSeconds: end, text: body.text };
    if (body.speaker) cue.speaker = body.speaker;
    cues.push(cue);
  }
  return cues.sort(byCueOrder);
}

export const parseWebVtt = (content: unknown) => parseBlocks(content, 'WebVTT');
export const parseSrt = (content: unknown) => parseBlocks(content, 'SRT');

// ---- writing ----

function cueLine(cue: CaptionCue): string {
  return cue.speaker ? `<v ${cue.speaker}>${cue.text}</v>` : cue.text;
}

export function writeWebVtt(cues: readonly CaptionCue[]): string {
  const lines = ['WEBVTT'];
  for (const cue of [...cues].sort(byCueOrder)) {
    lines.push(
      '',
      `${formatTimestamp(cue.startSeconds, '.')} --> ${formatTimestamp(cue.endSeconds, '.')}`,
      cueLine(cue),
    );
  }
  return lines.join('\n') + '\n';
}

export function writeSrt(cues: readonly CaptionCue[]): string {
  if (cues.length === 0) return '';
  return (
    [...cues]
      .sort(byCueOrder)
      .map(
        (cue, i) =>
          `${i + 1}\n${formatTimestamp(cue.startSeconds, ',')} --> ${formatTimestamp(cue.endSeconds, ',')}\n${cueLine(cue)}`,
      )
      .join('\n\n') + '\n'
  );
}

// ---- builders ----

export interface MediaRef {
  objectId: string;
  slideId?: string;
  layerId?: string;
}

interface Media {
  found: FoundObject;
  media: JsonObject;
  captions: JsonObject | undefined;
  cues: CaptionCue[];
}

function mediaOf(doc: JsonObject, ref: MediaRef): Media {
  const found = findObject(doc, ref.objectId, ref.slideId, ref.layerId);
  const o = found.object;
  if ((o.type !== 'video' && o.type !== 'audio') || !isObject(o.media)) {
    throw new InvalidOperationError(
      `Object "${ref.objectId}" is a "${String(o.type)}" object, not a video or audio object with media settings.`,
    );
  }
  const captions = isObject(o.media.captions) ? o.media.captions : undefined;
  const cues = captions && Array.isArray(captions.cues) ? (captions.cues as unknown as CaptionCue[]) : [];
  return { found, media: o.media, captions, cues };
}

// The longest time the timestamp reader takes: three digits of hours.
export const CAPTION_TIME_LIMIT = 3_599_999.999;
const VOICE_TAG = /^<v(?:\.[^\s>]*)?\s+[^>]*>/;

/** Refuses text that WebVTT and SRT would read back as something else. */
function checkCueTextShape(text: string): void {
  if (text.split('\n').some((line) => line.trim() === '')) {
    throw new InvalidOperationError(
      'Caption text cannot contain blank lines: a blank line ends a cue in WebVTT and SRT files. Try: remove the empty line or split the text into two cues.',
    );
  }
  if (text.includes('-->')) {
    throw new InvalidOperationError(
      'Caption text cannot contain "-->": caption files use it to start a new cue. Try: write an arrow such as "->" or "→" instead.',
    );
  }
  if (VOICE_TAG.test(text)) {
    throw new InvalidOperationError(
      'Caption text cannot start with a voice tag such as "<v Anna>". Try: give the name as the speaker and only the spoken words as the text.',
    );
  }
}

function checkCueValues(
  input: { startSeconds: unknown; endSeconds: unknown; text: unknown; speaker?: unknown },
  fresh: { text: boolean; speaker: boolean } = { text: true, speaker: true },
): CaptionCue {
  const { startSeconds: start, endSeconds: end, text, speaker } = input;
  if (typeof start !== 'number' || !Number.isFinite(start) || start < 0)
    throw new InvalidOperationError('Caption startSeconds must be a finite number >= 0.');
  // Compared after rounding: two times within half a millisecond would be written as one.
  if (typeof end !== 'number' || !Number.isFinite(end) || round3(end) <= round3(start)) {
    throw new InvalidOperationError(
      `Caption endSeconds (${String(end)}) must be a finite number greater than startSeconds (${start}).`,
    );
  }
  if (round3(end) > CAPTION_TIME_LIMIT) {
    throw new InvalidOperationError(
      `Caption times must be at most 999:59:59.999 (${CAPTION_TIME_LIMIT} seconds). Try: split the media or shorten the times.`,
    );
  }
  if (typeof text !== 'string') throw new InvalidOperationError('Caption text must be a non-empty string.');
  const cleaned = cleanText(text);
  if (cleaned === '') throw new InvalidOperationError('Caption text must not be empty.');
  if (cleaned.length > CAPTION_TEXT_LIMIT)
    throw new InvalidOperationError(`Caption text exceeds maximum length of ${CAPTION_TEXT_LIMIT} characters.`);
  if (fresh.text) checkCueTextShape(cleaned);
  const cue: CaptionCue = { startSeconds: round3(start), endSeconds: round3(end), text: cleaned };
  if (speaker !== undefined && speaker !== null) {
    if (typeof speaker !== 'string') throw new InvalidOperationError('Caption speaker must be a string.');
    const s = cut(cleanText(speaker), CAPTION_TEXT_LIMIT).trim();
    if (fresh.speaker && (s.includes('\n') || s.includes('>'))) {
      throw new InvalidOperationError(
        'Caption speaker must be one line without ">": it is written inside a voice tag. Try: give only the speaker\'s name.',
      );
    }
    if (s) cue.speaker = s;
  }
  return cue;
}

const captionsProp = ['media', 'captions'];

function insertIndex(cues: readonly CaptionCue[], cue: CaptionCue): number {
  const at = cues.findIndex((c) => byCueOrder(c, cue) > 0);
  return at < 0 ? cues.length : at;
}

export interface IdSource {
  reservedIds?: Iterable<string>;
  history?: OperationLog;
  ids?: IdAllocator;
}

function cueIds(doc: JsonObject, source: IdSource): { next: () => string } {
  const issued = [...(source.reservedIds ?? [])];
  return {
    next: () => {
      const id = source.ids
        ? source.ids.next('caption-cue')
        : source.history
          ? source.history.nextAuthoredId(doc, 'caption-cue', issued)
          : nextAuthoredId(doc, 'caption-cue', issued);
      issued.push(id);
      return id;
    },
  };
}

export function addCaptionCue(
  doc: JsonObject,
  ref: MediaRef,
  input: { startSeconds: unknown; endSeconds: unknown; text: unknown; speaker?: unknown },
  source: IdSource,
): EditPlan & { cueId: string } {
  const m = mediaOf(doc, ref);
  const values = checkCueValues(input);
  const id = cueIds(doc, source).next();
  const cue: JsonObject = { id, ...values } as JsonObject;
  const ops: DocumentOperation[] = m.captions
    ? [
        {
          kind: 'insert',
          target: m.found.target,
          prop: [...captionsProp, 'cues'],
          index: insertIndex(m.cues, values),
          value: cue,
        },
      ]
    : [{ kind: 'set', target: m.found.target, prop: captionsProp, after: { cues: [cue] } }];
  if (m.captions && !Array.isArray(m.captions.cues))
    ops[0] = { kind: 'set', target: m.found.target, prop: [...captionsProp, 'cues'], after: [cue] };
  return { ...plan(`Add caption cue (${ref.objectId})`, ops, [ref.objectId]), cueId: id };
}

function cueIndex(m: Media, cueId: unknown, ref: MediaRef): number {
  const index = m.cues.findIndex((c) => c.id === cueId);
  if (index < 0)
    throw new InvalidOperationError(`Caption cue "${String(cueId)}" was not found on media object "${ref.objectId}".`);
  return index;
}

export function updateCaptionCue(
  doc: JsonObject,
  ref: MediaRef,
  input: { cueId: string; startSeconds?: unknown; endSeconds?: unknown; text?: unknown; speaker?: unknown },
): EditPlan {
  const m = mediaOf(doc, ref);
  const index = cueIndex(m, input.cueId, ref);
  const old = m.cues[index]!;
  // Texts read from a file are taken as the file had them; only new texts must fit the formats.
  const values = checkCueValues(
    {
      startSeconds: input.startSeconds ?? old.startSeconds,
      endSeconds: input.endSeconds ?? old.endSeconds,
      text: input.text ?? old.text,
      speaker: input.speaker === null ? undefined : (input.speaker ?? old.speaker),
    },
    {
      text: input.text !== undefined && input.text !== null,
      speaker: input.speaker !== undefined && input.speaker !== null,
    },
  );
  const next = { id: old.id, ...values } as JsonObject;
  const label = `Update caption cue (${input.cueId})`;
  if (JSON.stringify(next) === JSON.stringify(old)) return plan(label, [], []);
  const ops: DocumentOperation[] = [
    {
      kind: 'set',
      target: m.found.target,
      prop: [...captionsProp, 'cues', index],
      before: deepCopy(old as unknown as JsonValue),
      after: next,
    },
  ];
  const others = m.cues.filter((_, i) => i !== index);
  const place = insertIndex(others, values);
  if (place !== index)
    ops.push({
      kind: 'move',
      target: m.found.target,
      prop: [...captionsProp, 'cues'],
      fromIndex: index,
      toIndex: place,
    });
  return plan(label, ops, [ref.objectId]);
}

export function deleteCaptionCue(doc: JsonObject, ref: MediaRef, input: { cueId: string }): EditPlan {
  const m = mediaOf(doc, ref);
  const index = cueIndex(m, input.cueId, ref);
  const captions = m.captions!;
  const bare =
    m.cues.length === 1 &&
    captions.language === undefined &&
    (!isObject(captions.appearance) || Object.keys(captions.appearance).length === 0);
  const op: DocumentOperation = bare
    ? { kind: 'set', target: m.found.target, prop: captionsProp, before: deepCopy(captions) }
    : { kind: 'remove', target: m.found.target, prop: [...captionsProp, 'cues'], index };
  return plan(`Delete caption cue (${input.cueId})`, [op], [ref.objectId]);
}

export function retimeCaptions(
  doc: JsonObject,
  ref: MediaRef,
  input: { offsetSeconds: unknown; cueId?: string },
): EditPlan {
  if (typeof input.offsetSeconds !== 'number' || !Number.isFinite(input.offsetSeconds))
    throw new InvalidOperationError('offsetSeconds must be a finite number.');
  const m = mediaOf(doc, ref);
  if (m.cues.length === 0)
    throw new InvalidOperationError(`Media object "${ref.objectId}" has no caption cues to retime.`);
  const offset = round3(input.offsetSeconds);
  const label = `Retime captions (${ref.objectId})`;
  if (input.cueId !== undefined) {
    const index = cueIndex(m, input.cueId, ref);
    if (offset === 0) return plan(label, [], []);
    const cue = m.cues[index]!;
    const start = round3(cue.startSeconds + offset);
    if (start < 0)
      throw new InvalidOperationError(
        `Retiming cue "${input.cueId}" by ${offset}s would place startSeconds (${start}s) before 0s.`,
      );
    return updateCaptionCue(doc, ref, {
      cueId: input.cueId,
      startSeconds: start,
      endSeconds: round3(cue.endSeconds + offset),
    });
  }
  if (offset === 0) return plan(label, [], []);
  const ops: DocumentOperation[] = [];
  m.cues.forEach((cue, i) => {
    const start = round3(cue.startSeconds + offset);
    if (start < 0)
      throw new InvalidOperationError(
        `Retiming cue "${cue.id}" by ${offset}s would place startSeconds (${start}s) before 0s.`,
      );
    ops.push({
      kind: 'set',
      target: m.found.target,
      prop: [...captionsProp, 'cues', i, 'startSeconds'],
      before: cue.startSeconds,
      after: start,
    });
    ops.push({
      kind: 'set',
      target: m.found.target,
      prop: [...captionsProp, 'cues', i, 'endSeconds'],
      before: cue.endSeconds,
      after: round3(cue.endSeconds + offset),
    });
  });
  return plan(label, ops, [ref.objectId]);
}

export function setCaptionAppearance(
  doc: JsonObject,
  ref: MediaRef,
  input: { position?: unknown; fontSize?: unknown; backgroundColor?: unknown; textColor?: unknown },
): EditPlan {
  const fields = ['position', 'fontSize', 'backgroundColor', 'textColor'] as const;
  if (fields.every((f) => input[f] === undefined)) {
    throw new InvalidOperationError(
      'No caption appearance field supplied. Try: set position, fontSize, backgroundColor, or textColor (or null to clear).',
    );
  }
  if (
    input.position !== undefined &&
    input.position !== null &&
    input.position !== 'bottom' &&
    input.position !== 'top'
  ) {
    throw new InvalidOperationError('Invalid caption position. Expected "bottom", "top", or null.');
  }
  if (
    input.fontSize !== undefined &&
    input.fontSize !== null &&
    !['small', 'medium', 'large'].includes(input.fontSize as string)
  ) {
    throw new InvalidOperationError('Invalid caption fontSize. Expected "small", "medium", "large", or null.');
  }
  for (const f of ['backgroundColor', 'textColor'] as const) {
    if (input[f] !== undefined && input[f] !== null && !isColorValue(input[f])) {
      throw new InvalidOperationError(
        `Invalid caption ${f}. Expected #RRGGBB or #RRGGBBAA hex color, a theme colour such as { "themeColor": "dark1" }, or null.`,
      );
    }
  }
  const m = mediaOf(doc, ref);
  const current = m.captions && isObject(m.captions.appearance) ? m.captions.appearance : {};
  const next: JsonObject = deepCopy(current);
  for (const f of fields) {
    if (input[f] === null) delete next[f];
    else if (input[f] !== undefined) next[f] = deepCopy(input[f] as JsonValue);
  }
  const label = `Set caption appearance (${ref.objectId})`;
  if (JSON.stringify(next) === JSON.stringify(current)) return plan(label, [], []);
  const empty = Object.keys(next).length === 0;
  const ops: DocumentOperation[] = [];
  if (!m.captions) {
    if (!empty)
      ops.push({ kind: 'set', target: m.found.target, prop: captionsProp, after: { cues: [], appearance: next } });
  } else if (empty && m.cues.length === 0 && m.captions.language === undefined) {
    ops.push({ kind: 'set', target: m.found.target, prop: captionsProp, before: deepCopy(m.captions) });
  } else {
    const op: DocumentOperation = { kind: 'set', target: m.found.target, prop: [...captionsProp, 'appearance'] };
    if (m.captions.appearance !== undefined) op.before = deepCopy(m.captions.appearance);
    if (!empty) op.after = next;
    ops.push(op);
  }
  return plan(label, ops, [ref.objectId]);
}

function checkFormat(format: unknown): 'vtt' | 'srt' {
  if (format !== 'vtt' && format !== 'srt')
    throw new InvalidOperationError(`Unsupported caption format "${String(format)}". Expected "vtt" or "srt".`);
  return format;
}

export function importCaptions(
  doc: JsonObject,
  ref: MediaRef,
  input: { format: unknown; content: unknown; language?: unknown },
  source: IdSource,
): EditPlan & { cueCount: number } {
  const format = checkFormat(input.format);
  if (input.language !== undefined && (typeof input.language !== 'string' || !LANGUAGE_TAG.test(input.language))) {
    throw new InvalidOperationError(`Invalid BCP 47 language tag "${String(input.language)}".`);
  }
  const m = mediaOf(doc, ref);
  const parsed = format === 'vtt' ? parseWebVtt(input.content) : parseSrt(input.content);
  const ids = cueIds(doc, source);
  const cues = parsed.map((c) => ({ id: ids.next(), ...c }) as JsonObject);
  const ops: DocumentOperation[] = [];
  if (!m.captions) {
    const captions: JsonObject = {};
    if (typeof input.language === 'string') captions.language = input.language;
    captions.cues = cues;
    ops.push({ kind: 'set', target: m.found.target, prop: captionsProp, after: captions });
  } else {
    if (!Array.isArray(m.captions.cues))
      ops.push({ kind: 'set', target: m.found.target, prop: [...captionsProp, 'cues'], after: [] });
    for (let i = m.cues.length - 1; i >= 0; i--)
      ops.push({ kind: 'remove', target: m.found.target, prop: [...captionsProp, 'cues'], index: i });
    cues.forEach((cue, i) =>
      ops.push({ kind: 'insert', target: m.found.target, prop: [...captionsProp, 'cues'], index: i, value: cue }),
    );
    if (typeof input.language === 'string' && input.language !== m.captions.language) {
      const op: DocumentOperation = {
        kind: 'set',
        target: m.found.target,
        prop: [...captionsProp, 'language'],
        after: input.language,
      };
      if (m.captions.language !== undefined) op.before = m.captions.language as string;
      ops.push(op);
    }
  }
  return {
    ...plan(`Import ${format.toUpperCase()} captions (${ref.objectId})`, ops, [ref.objectId]),
    cueCount: parsed.length,
  };
}

export function exportCaptions(doc: JsonObject, ref: MediaRef, input: { format: unknown }): string {
  const format = checkFormat(input.format);
  const m = mediaOf(doc, ref);
  return format === 'vtt' ? writeWebVtt(m.cues) : writeSrt(m.cues);
}
