// Text search over the course: collapsed, case-insensitive, first occurrence per field.
import { blockTextEditability, objectTextEditability } from '@dunmarrow/zoz';
import { isObject } from '../json';
import { collapse, list, panelsOfWidget, readableText, slidesOf, type Obj } from './course-text';

export interface FindMatch {
  kind: string;
  id: string;
  field: string;
  slideId?: string;
  layerId?: string;
  objectId?: string;
  questionId?: string;
  stateName?: string;
  editable?: boolean;
  editHint?: string;
  snippet: string;
}

const SIDE = 40;
const MAX_DEPTH = 200;

interface Place {
  slideId?: string;
  layerId?: string;
  objectId?: string;
  questionId?: string;
  stateName?: string;
}

export function findText(doc: Obj, query: string): FindMatch[] {
  const wanted = collapse(query).toLowerCase();
  const matches: FindMatch[] = [];
  if (wanted === '') return matches;
  const test = (
    kind: string,
    id: unknown,
    field: string,
    value: unknown,
    place: Place = {},
    edit?: { editable: boolean; editHint?: string },
  ) => {
    if (typeof value !== 'string' || value === '') return;
    const text = collapse(value);
    const at = text.toLowerCase().indexOf(wanted);
    if (at < 0) return;
    const from = Math.max(0, at - SIDE);
    const to = Math.min(text.length, at + wanted.length + SIDE);
    const snippet = (from > 0 ? '…' : '') + text.slice(from, to) + (to < text.length ? '…' : '');
    const m: FindMatch = { kind, id: String(id ?? ''), field } as FindMatch;
    for (const key of ['slideId', 'layerId', 'objectId', 'questionId', 'stateName'] as const)
      if (place[key] !== undefined) m[key] = place[key];
    if (edit) {
      m.editable = edit.editable;
      if (edit.editHint !== undefined) m.editHint = edit.editHint;
    }
    m.snippet = snippet;
    matches.push(m);
  };

  const objects = (items: unknown, place: Place, depth: number): void => {
    if (depth > MAX_DEPTH) return;
    for (const o of list(items)) {
      const at: Place = { ...place, objectId: String(o.id) };
      test('object', o.id, 'name', o.name, at);
      test('object', o.id, 'text', readableText(o.text), at, objectTextEditability(o as { type: never }));
      test('object', o.id, 'altText', isObject(o.accessibility) ? o.accessibility.altText : undefined, at);
      for (const s of list(o.states)) {
        const inState: Place = { ...at, ...(typeof s.name === 'string' ? { stateName: s.name } : {}) };
        test('object', o.id, 'stateText', readableText(s.text), inState);
        objects(s.objects, { ...place, ...(typeof s.name === 'string' ? { stateName: s.name } : {}) }, depth + 1);
      }
      for (const panel of panelsOfWidget(o.widget)) {
        objects(panel.objects, place, depth + 1);
        blocks(panel.blocks, place, depth + 1);
      }
      objects(o.children, place, depth + 1);
    }
  };
  const blocks = (items: unknown, place: Place, depth: number): void => {
    if (depth > MAX_DEPTH) return;
    for (const b of list(items)) {
      test(
        'block',
        b.id,
        'text',
        readableText(b.text),
        { ...place, objectId: String(b.id) },
        blockTextEditability(b as { type: never }),
      );
      objects(b.objects, place, depth + 1);
      blocks(b.blocks, place, depth + 1);
      for (const panel of panelsOfWidget(b.widget)) {
        objects(panel.objects, place, depth + 1);
        blocks(panel.blocks, place, depth + 1);
      }
    }
  };

  test('course', doc.id, 'title', doc.title);
  for (const section of list(doc.sections)) test('section', section.id, 'title', section.title);
  for (const slide of slidesOf(doc)) {
    const place: Place = { slideId: String(slide.id) };
    test('slide', slide.id, 'title', slide.title, place);
    objects(slide.objects, place, 0);
    blocks(slide.blocks, place, 0);
    for (const layer of list(slide.layers)) {
      const on: Place = { ...place, layerId: String(layer.id) };
      test('layer', layer.id, 'name', layer.name, on);
      objects(layer.objects, on, 0);
    }
  }
  for (const q of list(doc.questions)) {
    const place: Place = { questionId: String(q.id) };
    test('question', q.id, 'title', q.title, place);
    test('question', q.id, 'prompt', readableText(q.prompt), place);
    for (const c of list(q.choices)) test('choice', c.id, 'choiceText', readableText(c.content), place);
  }
  for (const quiz of list(doc.quizzes)) test('quiz', quiz.id, 'title', quiz.title);
  for (const asset of list(doc.assets)) test('asset', asset.id, 'altText', asset.altText);
  return matches;
}
