// The document the player plays: a copy with overly deep object trees cut and pool slides expanded.
import type { CourseDocument, SlideDoc } from '../doc';

export const MAX_NESTING = 64;
const NESTED_LISTS = new Set(['objects', 'children', 'blocks']);

export interface OmittedTree {
  path: string;
  slideId: string;
}

export interface BoundedDocument {
  document: CourseDocument;
  omitted: OmittedTree[];
}

const escapePointer = (segment: string) => segment.replace(/~/g, '~0').replace(/\//g, '~1');

/** Question ids placed in a slide: on it, its layers, objects, states, blocks and widget panels; never its triggers. */
export function placedQuestionIds(slide: unknown, out = new Set<string>()): Set<string> {
  const walk = (value: unknown, depth: number) => {
    if (depth > 200 || value === null || typeof value !== 'object') return;
    if (Array.isArray(value)) {
      for (const v of value) walk(v, depth + 1);
      return;
    }
    // Every slide's whole tree is walked when a player starts: keys only, no entry pair per property.
    const record = value as Record<string, unknown>;
    for (const key of Object.keys(record)) {
      if (key === 'triggers' || key === 'actions' || key === 'vendorExtensions') continue;
      const v = record[key];
      if (key === 'questionId' && typeof v === 'string') out.add(v);
      else if (v !== null && typeof v === 'object') walk(v, depth + 1);
    }
  };
  walk(slide, 0);
  return out;
}

// The pointer of a node is built only for a cut list, so copying stays one pass without string work.
function copyBounded(value: unknown, path: string[], level: number, slideId: string, omitted: OmittedTree[]): unknown {
  if (value === null || typeof value !== 'object') return value;
  if (Array.isArray(value)) {
    const out = new Array(value.length);
    for (let i = 0; i < value.length; i += 1) {
      path.push(String(i));
      out[i] = copyBounded(value[i], path, level, slideId, omitted);
      path.pop();
    }
    return out;
  }
  const out: Record<string, unknown> = {};
  for (const key of Object.keys(value)) {
    const v = (value as Record<string, unknown>)[key];
    if (key === 'vendorExtensions' || v === null || typeof v !== 'object') {
      out[key] = v;
      continue;
    }
    path.push(key);
    if (NESTED_LISTS.has(key) && Array.isArray(v)) {
      if (level + 1 > MAX_NESTING) {
        out[key] = [];
        omitted.push({ path: `/${path.map(escapePointer).join('/')}`, slideId });
      } else out[key] = copyBounded(v, path, level + 1, slideId, omitted);
    } else out[key] = copyBounded(v, path, level, slideId, omitted);
    path.pop();
  }
  return out;
}

function copyDocument(input: CourseDocument, omitted: OmittedTree[]): CourseDocument {
  const docId = typeof input.id === 'string' ? input.id : '';
  const out: Record<string, unknown> = {};
  for (const [key, v] of Object.entries(input)) {
    if (key === 'vendorExtensions') out[key] = v;
    else if (key === 'slides' && Array.isArray(v)) {
      out[key] = v.map((s: any, i: number) =>
        copyBounded(s, ['slides', String(i)], 0, typeof s?.id === 'string' ? s.id : docId, omitted),
      );
    } else out[key] = copyBounded(v, [key], 0, docId, omitted);
  }
  return out as CourseDocument;
}

const suffixActions = (actions: any[] | undefined, questionId: string): { list: any[]; submits: boolean } => {
  let submits = false;
  const map = (list: any[] | undefined): any[] =>
    (list ?? []).map((a) => {
      if (a?.type === 'submitQuestion') {
        submits = true;
        return { ...a, questionId };
      }
      if (a?.type === 'if') return { ...a, then: map(a.then), else: a.else ? map(a.else) : a.else };
      return a;
    });
  return { list: map(actions), submits };
};

function expandPoolSlides(doc: CourseDocument): void {
  const pools: any[] = Array.isArray(doc.questionPools) ? doc.questionPools : [];
  const questions = new Map((doc.questions ?? []).map((q) => [q.id, q]));
  const quizzes: any[] = Array.isArray(doc.quizzes) ? doc.quizzes : [];
  if (!doc.slides.some((s) => typeof s.poolId === 'string' && !s.questionId)) return;
  const placed = new Set<string>();
  for (const s of doc.slides) placedQuestionIds(s, placed);
  const replaced = new Map<string, string[]>();
  const next: SlideDoc[] = [];
  for (const slide of doc.slides) {
    const pool =
      typeof slide.poolId === 'string' && !slide.questionId ? pools.find((p) => p.id === slide.poolId) : null;
    const ids: string[] = pool
      ? (pool.questionIds ?? []).filter((id: string) => questions.has(id) && !placed.has(id))
      : [];
    if (!pool || ids.length === 0) {
      next.push(slide);
      continue;
    }
    if (typeof slide.drawCount === 'number') pool.drawCount = slide.drawCount;
    if (quizzes.length && !quizzes.some((z) => (z.poolIds ?? []).includes(pool.id))) {
      quizzes[0].poolIds = [pool.id, ...(quizzes[0].poolIds ?? [])];
    }
    const copies: string[] = [];
    for (const qid of ids) {
      const id = `${slide.id}__${qid}`;
      let submits = false;
      const triggers = (slide.triggers ?? []).map((t: any) => {
        const r = suffixActions(t.actions, qid);
        submits ||= r.submits;
        return { ...structuredClone(t), id: `${t.id}__${qid}`, actions: r.list };
      });
      if (!submits) {
        triggers.push({
          id: `${id}__submit`,
          event: { type: 'playerSubmit' },
          actions: [{ type: 'submitQuestion', questionId: qid }, { type: 'nextSlide' }],
        });
      }
      const { poolId: _pool, drawCount: _count, ...rest } = structuredClone(slide);
      const title = questions.get(qid)?.title ?? slide.title;
      const copy: SlideDoc = { ...rest, id, kind: 'question', questionId: qid, triggers };
      if (title !== undefined) copy.title = title;
      next.push(copy);
      copies.push(id);
    }
    replaced.set(slide.id, copies);
  }
  if (!replaced.size) return;
  doc.slides = next;
  for (const section of doc.sections ?? []) {
    if (Array.isArray(section.slideIds)) section.slideIds = section.slideIds.flatMap((id) => replaced.get(id) ?? [id]);
  }
  if (typeof doc.startSlideId === 'string' && replaced.has(doc.startSlideId))
    doc.startSlideId = replaced.get(doc.startSlideId)![0];
}

/** Copies the document for playing: nested object lists cut at 64 levels, pool slides one per pool question. */
export function boundedDocument(input: CourseDocument): BoundedDocument {
  const omitted: OmittedTree[] = [];
  const document = copyDocument(input, omitted);
  if (Array.isArray(document.slides)) expandPoolSlides(document);
  return { document, omitted };
}
