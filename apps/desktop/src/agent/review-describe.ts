// What a review proposal shows the person: the summary, the text it writes, the slides it
// touches and every course script it adds or changes.
import type { JsonObject } from '@dunmarrow/ops';

export interface PendingSlide {
  id: string;
  title: string;
}

const DETAIL_LIMIT = 600;
const SHORTENED = '… (text shortened)';

export function proposalDetail(args: unknown): string | undefined {
  if (!args || typeof args !== 'object') return undefined;
  const record = args as Record<string, unknown>;
  for (const key of ['text', 'title', 'altText']) {
    const value = record[key];
    if (typeof value !== 'string') continue;
    return value.length > DETAIL_LIMIT ? value.slice(0, DETAIL_LIMIT) + SHORTENED : value;
  }
  return undefined;
}

const slidesOf = (doc: JsonObject): JsonObject[] =>
  Array.isArray(doc.slides) ? (doc.slides as JsonObject[]).filter((s) => s && typeof s === 'object') : [];

const titleOf = (slide: JsonObject | undefined) => (typeof slide?.title === 'string' ? slide.title : '');

/** Slides whose JSON differs, live order first, then new ones; every live slide when none differs. */
export function changedSlides(live: JsonObject, dry: JsonObject): PendingSlide[] {
  const liveSlides = slidesOf(live);
  const drySlides = slidesOf(dry);
  const liveById = new Map(liveSlides.map((s) => [String(s.id), s]));
  const dryById = new Map(drySlides.map((s) => [String(s.id), s]));
  const out: PendingSlide[] = [];
  for (const s of liveSlides) {
    const id = String(s.id);
    const after = dryById.get(id);
    // The dry run shares the slides it did not change with the live course.
    if (!after || (after !== s && JSON.stringify(after) !== JSON.stringify(s)))
      out.push({ id, title: titleOf(after ?? s) });
  }
  for (const s of drySlides) {
    const id = String(s.id);
    if (!liveById.has(id)) out.push({ id, title: titleOf(s) });
  }
  if (out.length > 0) return out;
  return liveSlides.map((s) => ({ id: String(s.id), title: titleOf(s) }));
}

function scripts(doc: JsonObject): string[] {
  const found: string[] = [];
  const walk = (value: unknown, depth: number) => {
    if (depth > 200 || value === null || typeof value !== 'object') return;
    if (Array.isArray(value)) {
      for (const v of value) walk(v, depth + 1);
      return;
    }
    const record = value as Record<string, unknown>;
    if (record.type === 'executeJavaScript' && typeof record.code === 'string') found.push(record.code);
    for (const v of Object.values(record)) walk(v, depth + 1);
  };
  walk(doc, 0);
  return found;
}

/**
 * Scripts of the dry run that the live course does not hold as often: added or changed ones.
 * They run later in Preview and in published packages, so the person sees them before accepting.
 */
export function newScripts(live: JsonObject, dry: JsonObject): string[] {
  const counts = new Map<string, number>();
  for (const code of scripts(live)) counts.set(code, (counts.get(code) ?? 0) + 1);
  const out: string[] = [];
  for (const code of scripts(dry)) {
    const left = counts.get(code) ?? 0;
    if (left > 0) counts.set(code, left - 1);
    else out.push(code);
  }
  return out;
}
