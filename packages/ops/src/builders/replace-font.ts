// Replacing one font family everywhere it is named.
import { InvalidOperationError } from '../errors';
import { deepCopy, isObject, type JsonObject, type JsonValue } from '../json';
import type { DocumentOperation, TargetRef } from '../types';
import { clip, dedupe, type EditSession } from './frame';
import { slidesOf } from './structure-common';

const MAX_FAMILY = 256;
const FEEDBACK_KINDS = ['correct', 'incorrect', 'tryAgain', 'incomplete', 'timeout', 'hint'];
const ENTRY_LISTS = [
  'choices',
  'sources',
  'targets',
  'items',
  'draggables',
  'dropTargets',
  'tokens',
  'categories',
  'statements',
];

export interface FontChange {
  targetId: string;
  slideId?: string;
  field: string;
  count: number;
  before: string;
  after: string;
}

function checkFamily(value: unknown, which: 'from' | 'to'): string {
  const example = 'Try: pass the font family name to replace, e.g. {"from": "Arial", "to": "Inter"}.';
  if (typeof value !== 'string' || value.trim() === '')
    throw new InvalidOperationError(`Invalid ${which} font family: must be a non-empty string. ${example}`);
  if (value.length > MAX_FAMILY)
    throw new InvalidOperationError(
      `Invalid ${which} font family: length (${value.length}) exceeds maximum of ${MAX_FAMILY} characters. ${example}`,
    );
  return value.trim();
}

class FontRun {
  ops: DocumentOperation[] = [];
  changes: FontChange[] = [];
  families = new Set<string>();
  constructor(
    readonly from: string,
    readonly to: string,
  ) {}

  matches(family: unknown): boolean {
    return typeof family === 'string' && family.trim().toLowerCase() === this.from.toLowerCase() && family !== this.to;
  }

  note(family: unknown): void {
    if (typeof family !== 'string' || family.trim() === '') return;
    this.families.add(this.matches(family) ? this.to : family.trim());
  }

  /** A copy with every matching run family replaced, and how many runs changed. */
  rewrite(value: unknown): { value: unknown; count: number } {
    let count = 0;
    const visit = (v: unknown): unknown => {
      if (Array.isArray(v)) return v.map(visit);
      if (!isObject(v)) return v;
      const out: JsonObject = {};
      for (const [k, member] of Object.entries(v)) {
        if (k === 'vendorExtensions' || k === 'sourceRef') {
          out[k] = deepCopy(member as JsonValue);
          continue;
        }
        out[k] = visit(member) as JsonValue;
      }
      if (carriesFontFamily(v) && typeof v.fontFamily === 'string') {
        this.note(v.fontFamily);
        if (this.matches(v.fontFamily)) {
          out.fontFamily = this.to;
          count++;
        }
      }
      return out;
    };
    return { value: visit(value), count };
  }

  place(
    target: TargetRef,
    prop: (string | number)[],
    value: unknown,
    change: Omit<FontChange, 'count' | 'before' | 'after'>,
  ): void {
    if (value === undefined) return;
    const { value: next, count } = this.rewrite(value);
    if (count === 0) return;
    this.ops.push({ kind: 'set', target, prop, before: deepCopy(value as JsonValue), after: next as JsonValue });
    this.changes.push({ ...change, count, before: this.from, after: this.to });
  }

  object(o: JsonObject, slideId: string, target: TargetRef): void {
    const id = String(o.id);
    this.place(target, ['text'], o.text, { targetId: id, slideId, field: 'text' });
    (Array.isArray(o.states) ? o.states : []).forEach((s, i) => {
      if (!isObject(s)) return;
      const name = typeof s.name === 'string' ? s.name : String(i);
      this.place(target, ['states', i, 'text'], s.text, { targetId: id, slideId, field: `state:${name}` });
      this.place(target, ['states', i, 'objects'], s.objects, {
        targetId: id,
        slideId,
        field: `state:${name}.objects`,
      });
    });
    this.place(target, ['widget'], o.widget, { targetId: id, slideId, field: 'widget' });
    (Array.isArray(o.children) ? o.children : []).forEach((c) => {
      if (isObject(c)) this.object(c, slideId, { ...target, id: String(c.id) });
    });
  }

  blocks(list: unknown, slideId: string, path: (string | number)[]): void {
    (Array.isArray(list) ? list : []).forEach((b, i) => {
      if (!isObject(b)) return;
      const here = [...path, i];
      const id = String(b.id);
      const doc: TargetRef = { type: 'document' };
      this.place(doc, [...here, 'text'], b.text, { targetId: id, slideId, field: 'text' });
      this.place(doc, [...here, 'attribution'], b.attribution, { targetId: id, slideId, field: 'attribution' });
      this.place(doc, [...here, 'widget'], b.widget, { targetId: id, slideId, field: 'widget' });
      this.place(doc, [...here, 'objects'], b.objects, { targetId: id, slideId, field: 'objects' });
      this.blocks(b.blocks, slideId, [...here, 'blocks']);
    });
  }
}

// Run styles are the records that may carry a font family beside other character fields.
function carriesFontFamily(v: JsonObject): boolean {
  return Object.prototype.hasOwnProperty.call(v, 'fontFamily');
}

export function planReplaceFont(doc: JsonObject, input: { from: unknown; to: unknown }) {
  const from = checkFamily(input?.from, 'from');
  const to = checkFamily(input?.to, 'to');
  const run = new FontRun(from, to);
  const docT: TargetRef = { type: 'document' };
  const theme = isObject(doc.theme) ? doc.theme : undefined;
  const fonts = theme && isObject(theme.fonts) ? theme.fonts : undefined;
  for (const role of ['major', 'minor'] as const) {
    const family = fonts?.[role];
    run.note(family);
    if (run.matches(family)) {
      run.ops.push({ kind: 'set', target: docT, prop: ['theme', 'fonts', role], before: family as string, after: to });
      run.changes.push({
        targetId: 'theme',
        field: `theme.fonts.${role}`,
        count: 1,
        before: String(family),
        after: to,
      });
    }
  }
  (theme && Array.isArray(theme.fontFamilies) ? theme.fontFamilies : []).forEach((f, i) => {
    if (!isObject(f)) return;
    run.note(f.family);
    if (run.matches(f.family)) {
      run.ops.push({
        kind: 'set',
        target: docT,
        prop: ['theme', 'fontFamilies', i, 'family'],
        before: f.family as string,
        after: to,
      });
      run.changes.push({
        targetId: 'theme',
        field: `theme.fontFamilies[${i}].family`,
        count: 1,
        before: String(f.family),
        after: to,
      });
    }
  });
  const player = isObject(doc.player) ? doc.player : undefined;
  (player && Array.isArray(player.glossary) ? player.glossary : []).forEach((g, i) => {
    if (isObject(g))
      run.place(docT, ['player', 'glossary', i, 'definition'], g.definition, {
        targetId: 'player',
        field: `player.glossary[${i}].definition`,
      });
  });
  slidesOf(doc).forEach((slide, si) => {
    const slideId = String(slide.id);
    run.place({ type: 'slide', id: slideId }, ['notes'], slide.notes, { targetId: slideId, slideId, field: 'notes' });
    (Array.isArray(slide.objects) ? slide.objects : []).forEach(
      (o) => isObject(o) && run.object(o, slideId, { type: 'object', id: String(o.id), slideId }),
    );
    run.blocks(slide.blocks, slideId, ['slides', si, 'blocks']);
    (Array.isArray(slide.layers) ? slide.layers : []).forEach((layer, li) => {
      if (!isObject(layer)) return;
      (Array.isArray(layer.objects) ? layer.objects : []).forEach(
        (o) =>
          isObject(o) &&
          run.object(o, slideId, { type: 'object', id: String(o.id), slideId, layerId: String(layer.id) }),
      );
      run.blocks(layer.blocks, slideId, ['slides', si, 'layers', li, 'blocks']);
    });
  });
  (Array.isArray(doc.questions) ? doc.questions : []).forEach((q) => {
    if (!isObject(q)) return;
    const qid = String(q.id);
    const target: TargetRef = { type: 'question', id: qid };
    run.place(target, ['prompt'], q.prompt, { targetId: qid, field: 'prompt' });
    run.place(target, ['accessibleText'], q.accessibleText, { targetId: qid, field: 'accessibleText' });
    const feedback = isObject(q.feedback) ? q.feedback : {};
    for (const kind of FEEDBACK_KINDS) {
      const item = feedback[kind];
      if (isObject(item))
        run.place(target, ['feedback', kind, 'text'], item.text, { targetId: qid, field: `feedback.${kind}` });
    }
    for (const list of ENTRY_LISTS) {
      (Array.isArray(q[list]) ? (q[list] as JsonValue[]) : []).forEach((entry, i) => {
        if (!isObject(entry)) return;
        const eid = String(entry.id);
        run.place(target, [list, i, 'content'], entry.content, {
          targetId: qid,
          field: list === 'choices' ? `choice:${eid}` : `${list}:${eid}`,
        });
        run.place(target, [list, i, 'feedback'], entry.feedback, { targetId: qid, field: `${list}:${eid}.feedback` });
      });
    }
  });
  const totalCount = run.changes.reduce((n, c) => n + c.count, 0);
  const n = run.changes.length;
  return {
    label: `Replace font '${from}' with '${to}' (${n} ${n === 1 ? 'place' : 'places'})`,
    ops: run.ops,
    changed: dedupe(run.changes.map((c) => c.targetId)),
    changes: run.changes,
    totalCount,
    familiesInUse: [...run.families].sort(),
    warnings: [] as string[],
  };
}

export function replaceFont(
  session: EditSession,
  input: { from: unknown; to: unknown; preview?: unknown; label?: unknown },
) {
  const result = planReplaceFont(session.doc, input);
  const preview = input.preview === true;
  if (preview || result.ops.length === 0) return { ...result, preview };
  const author =
    typeof session.author === 'string' && session.author.trim() !== '' ? clip(session.author.trim(), 40) : 'user';
  const label =
    typeof input.label === 'string' && input.label.trim() !== '' ? input.label : `${author}: ${result.label}`;
  const batch = session.log.applyBatch({ author, label, ops: result.ops }, session.doc);
  return { ...result, preview, batch };
}
