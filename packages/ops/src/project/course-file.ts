// The course file's text and bytes. A save made through the log that changed the course writes
// out again only the slides its operations changed since the last save; the rest is reused.
import type { OperationLog } from '../log';
import { utf8 } from './hash';

export function courseText(doc: unknown): string {
  return JSON.stringify(doc, null, 2) + '\n';
}

interface SlideBytes {
  bytes: Uint8Array;
  change: number | undefined;
}

// Per log, since the log is what tells which slides changed; per slide object, since a slide
// put in or put back is always a new object.
const caches = new WeakMap<OperationLog, WeakMap<object, SlideBytes>>();

const SLIDES = '\n  "slides": []';
const COMMA = 0x2c;
const CLOSE = utf8('\n  ');

function plainRecord(value: unknown): value is Record<string, unknown> {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return false;
  const proto = Object.getPrototypeOf(value);
  return (proto === Object.prototype || proto === null) && !('toJSON' in value);
}

/**
 * `courseText(doc)` encoded as UTF-8, the same bytes. With the log the document is bound to,
 * each slide's part is kept and made again only once the log changed something inside it.
 */
export function courseFileBytes(doc: unknown, log?: OperationLog): Uint8Array {
  const slides = plainRecord(doc) ? doc.slides : undefined;
  if (!log || log.document !== doc || !Array.isArray(slides)) return utf8(courseText(doc));
  // Everything but the slides: usually small, and written out whole.
  const frame = courseText({ ...(doc as Record<string, unknown>), slides: [] });
  const at = frame.indexOf(SLIDES);
  // At the top level, the only place a line can begin with two spaces and a key.
  if (at < 0) return utf8(courseText(doc));
  const cache = cacheOf(log);
  const head = utf8(frame.slice(0, at + SLIDES.length - 1));
  const tail = utf8(frame.slice(at + SLIDES.length - 1));
  const parts: Uint8Array[] = [];
  let size = head.length + tail.length;
  for (let i = 0; i < slides.length; i++) {
    const bytes = keptPart(cache, log, slides[i]);
    parts.push(bytes);
    size += bytes.length + (i > 0 ? 1 : 0);
  }
  if (slides.length > 0) size += CLOSE.length;
  const out = new Uint8Array(size);
  out.set(head, 0);
  let offset = head.length;
  parts.forEach((bytes, i) => {
    if (i > 0) out[offset++] = COMMA;
    out.set(bytes, offset);
    offset += bytes.length;
  });
  if (slides.length > 0) {
    out.set(CLOSE, offset);
    offset += CLOSE.length;
  }
  out.set(tail, offset);
  return out;
}

function cacheOf(log: OperationLog): WeakMap<object, SlideBytes> {
  let cache = caches.get(log);
  if (!cache) caches.set(log, (cache = new WeakMap()));
  return cache;
}

/** The slide's part as kept since the log last changed it, else made now and kept. */
function keptPart(cache: WeakMap<object, SlideBytes>, log: OperationLog, slide: unknown): Uint8Array {
  if (!plainRecord(slide)) return slidePart(slide);
  const change = log.slideChange(slide);
  const kept = cache.get(slide);
  if (kept && kept.change === change) return kept.bytes;
  const bytes = slidePart(slide);
  cache.set(slide, { bytes, change });
  return bytes;
}

/**
 * Makes, for `budgetMs` at most (and at least one slide), the slide parts the next
 * `courseFileBytes(doc, log)` would have to make; true once none is left. Run in slices while the
 * author pauses, the first recovery copy or save of a large course does not stop the page for
 * the whole course.
 */
export function prepareCourseFileParts(doc: unknown, log: OperationLog, budgetMs: number): boolean {
  const slides = plainRecord(doc) ? doc.slides : undefined;
  if (log.document !== doc || !Array.isArray(slides)) return true;
  const cache = cacheOf(log);
  const end = performance.now() + budgetMs;
  let made = false;
  for (const slide of slides) {
    if (!plainRecord(slide)) continue;
    const kept = cache.get(slide);
    if (kept && kept.change === log.slideChange(slide)) continue;
    if (made && performance.now() >= end) return false;
    keptPart(cache, log, slide);
    made = true;
  }
  return true;
}

/** One slide as it stands in the course file's slide list, from its line break on. */
function slidePart(slide: unknown): Uint8Array {
  // Text never holds a raw line break, so every one of them begins a line to indent.
  const text = JSON.stringify(slide, null, 2) ?? 'null';
  return utf8('\n    ' + text.replaceAll('\n', '\n    '));
}
