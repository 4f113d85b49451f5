// Replacing a phrase across the course as one batch, with a preview of every place it changes.
import { reject } from '../errors';
import { deepCopy, isObject, type JsonObject, type JsonValue } from '../json';
import type { DocumentOperation, TargetRef } from '../types';
import { checkTextField, commitPlan, dedupe, type EditSession } from './frame';
import { slidesOf } from './structure-common';
import { EDITABLE_BLOCK_TYPES, EDITABLE_OBJECT_TYPES, stateWarnings } from './text';
import type { Paragraph, Run } from './text-model';

export const REPLACE_SCOPES = ['all', 'objects', 'blocks', 'questions', 'slide_titles'] as const;
export type ReplaceScope = (typeof REPLACE_SCOPES)[number];
// Stands for a variable run while matching, so a match can never swallow one.
const SENTINEL = '\uE000';
const WORD_CHAR = /[\p{L}\p{N}_]/u;

export interface ReplaceChange {
  id: string;
  kind: 'slide' | 'object' | 'block' | 'question' | 'choice';
  field: 'title' | 'text' | 'prompt' | 'choiceText';
  slideId?: string;
  layerId?: string;
  questionId?: string;
  before: string;
  after: string;
  count: number;
}

export interface ReplacePlan {
  label: string;
  ops: DocumentOperation[];
  changed: string[];
  changes: ReplaceChange[];
  totalCount: number;
  skippedCount: number;
  warnings: string[];
}

interface Matcher {
  find: string;
  replace: string;
  matchCase: boolean;
  wholeWord: boolean;
}

const escapeRegExp = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** The phrase's patterns, built once per search rather than once per text. */
interface Patterns {
  find: string;
  matchCase: boolean;
  all: RegExp;
  any: RegExp;
}
const patterns = new WeakMap<Matcher, Patterns>();
function patternsOf(m: Matcher): Patterns {
  let found = patterns.get(m);
  if (!found || found.find !== m.find || found.matchCase !== m.matchCase) {
    const source = escapeRegExp(m.find);
    found = {
      find: m.find,
      matchCase: m.matchCase,
      all: new RegExp(source, m.matchCase ? 'gu' : 'giu'),
      any: new RegExp(source, m.matchCase ? 'u' : 'iu'),
    };
    patterns.set(m, found);
  }
  return found;
}

/** Non-overlapping matches; a rejected whole-word match resumes one character later. */
export function findMatches(text: string, m: Matcher): Array<[number, number]> {
  if (m.find.includes(SENTINEL)) return [];
  const pattern = patternsOf(m).all;
  pattern.lastIndex = 0;
  const out: Array<[number, number]> = [];
  let found: RegExpExecArray | null;
  while ((found = pattern.exec(text)) !== null) {
    const start = found.index;
    const end = start + found[0].length;
    if (m.wholeWord) {
      const before = start > 0 ? text[start - 1]! : '';
      const after = end < text.length ? text[end]! : '';
      if ((before && WORD_CHAR.test(before)) || (after && WORD_CHAR.test(after))) {
        pattern.lastIndex = start + 1;
        continue;
      }
    }
    out.push([start, end]);
    if (found[0].length === 0) pattern.lastIndex++;
  }
  return out;
}

interface TextResult {
  text: JsonObject;
  count: number;
  skipped: number;
  skippedVariables: string[];
}

/**
 * Replaces inside one paragraph's runs; the replacement joins the run where the match starts.
 * The runs are the caller's own copies and are changed in place.
 */
function replaceInRuns(runs: Run[], m: Matcher): { runs: Run[]; count: number; skipped: number; variables: string[] } {
  const spans: Array<{ start: number; end: number }> = [];
  let flat = '';
  for (const r of runs) {
    const piece = typeof r.variableId === 'string' ? SENTINEL : (r.text ?? '');
    spans.push({ start: flat.length, end: flat.length + piece.length });
    flat += piece;
  }
  // Matching sees across variable runs so that a phrase split by one is found, and then skipped.
  let matches: Array<[number, number]>;
  if (!flat.includes(SENTINEL)) matches = findMatches(flat, m);
  else {
    const positions: number[] = [];
    let stripped = '';
    for (let k = 0; k < flat.length; k++) {
      if (flat[k] === SENTINEL) continue;
      positions.push(k);
      stripped += flat[k];
    }
    matches = findMatches(stripped, m).map(([a, b]): [number, number] => [positions[a]!, positions[b - 1]! + 1]);
  }
  let count = 0;
  let skipped = 0;
  const variables: string[] = [];
  const out = runs;
  const wasEmpty = runs.map((r) => r.variableId === undefined && (r.text ?? '') === '');
  const emptied = new Set<number>();
  for (let k = matches.length - 1; k >= 0; k--) {
    const [ms, me] = matches[k]!;
    if (flat.slice(ms, me).includes(SENTINEL)) {
      skipped++;
      spans.forEach((s, i) => {
        const id = runs[i]!.variableId;
        if (typeof id === 'string' && s.start < me && s.end > ms && !variables.includes(id)) variables.push(id);
      });
      continue;
    }
    count++;
    for (let i = 0; i < out.length; i++) {
      const s = spans[i]!;
      if (s.end <= ms || s.start >= me || typeof out[i]!.variableId === 'string') continue;
      const text = out[i]!.text ?? '';
      const from = Math.max(ms, s.start) - s.start;
      const to = Math.min(me, s.end) - s.start;
      const isStart = ms >= s.start && ms < s.end;
      out[i]!.text = text.slice(0, from) + (isStart ? m.replace : '') + text.slice(to);
      if (out[i]!.text === '') emptied.add(i);
    }
  }
  let kept = out.filter((r, i) => !(emptied.has(i) && !wasEmpty[i]));
  if (kept.length === 0) kept = [{ ...out[0]!, text: '' }];
  return { runs: kept, count, skipped, variables };
}

/**
 * Whether the phrase can occur in a text at all: what each paragraph or line reads without its
 * variable runs lies within the text tested here, so most texts of a course are passed over cheaply.
 */
function mayMatch(text: JsonObject, m: Matcher): boolean {
  let joined: string;
  if (Array.isArray(text.paragraphs)) {
    joined = (text.paragraphs as unknown as Paragraph[])
      .map((p) =>
        (Array.isArray(p?.runs) ? p.runs : [])
          .map((r) => (typeof r?.variableId === 'string' ? '' : String(r?.text ?? '')))
          .join(''),
      )
      .join('\n');
  } else joined = String(text.plain).replace(/\{\{[^{}\n]+\}\}/g, '');
  return patternsOf(m).any.test(joined);
}

/** Replaces in a course text (formatted or plain-only); "{{id}}" tokens in plain text stay whole. */
function replaceInText(text: unknown, m: Matcher): TextResult | undefined {
  if (!isObject(text) || typeof text.plain !== 'string') return undefined;
  if (!mayMatch(text, m)) return { text, count: 0, skipped: 0, skippedVariables: [] };
  let count = 0;
  let skipped = 0;
  const skippedVariables: string[] = [];
  const note = (r: { count: number; skipped: number; variables: string[] }) => {
    count += r.count;
    skipped += r.skipped;
    for (const v of r.variables) if (!skippedVariables.includes(v)) skippedVariables.push(v);
  };
  const next = deepCopy(text);
  if (Array.isArray(text.paragraphs)) {
    const paragraphs = (next.paragraphs as unknown as Paragraph[]).map((p) => {
      const r = replaceInRuns(p.runs ?? [], m);
      note(r);
      return { ...p, runs: r.runs };
    });
    next.paragraphs = paragraphs as unknown as JsonValue;
    next.plain = paragraphs
      .map((p) =>
        p.runs.map((r) => (typeof r.variableId === 'string' ? `{{${r.variableId}}}` : (r.text ?? ''))).join(''),
      )
      .join('\n');
  } else {
    next.plain = text.plain
      .split('\n')
      .map((line) => {
        const runs: Run[] = [];
        let last = 0;
        for (const t of line.matchAll(/\{\{([^{}\n]+)\}\}/g)) {
          if (t.index! > last) runs.push({ text: line.slice(last, t.index) });
          runs.push({ variableId: t[1]! });
          last = t.index! + t[0].length;
        }
        if (last < line.length || runs.length === 0) runs.push({ text: line.slice(last) });
        const r = replaceInRuns(runs, m);
        note(r);
        return r.runs
          .map((run) => (typeof run.variableId === 'string' ? `{{${run.variableId}}}` : (run.text ?? '')))
          .join('');
      })
      .join('\n');
  }
  return { text: next, count, skipped, skippedVariables };
}

function replaceInString(value: string, m: Matcher): { text: string; count: number } {
  const matches = findMatches(value, m);
  let out = value;
  for (let k = matches.length - 1; k >= 0; k--) {
    const [s, e] = matches[k]!;
    out = out.slice(0, s) + m.replace + out.slice(e);
  }
  return { text: out, count: matches.length };
}

const clip28 = (s: string) => (s.length > 28 ? s.slice(0, 28) : s);

class ReplaceRun {
  ops: DocumentOperation[] = [];
  changes: ReplaceChange[] = [];
  changed: string[] = [];
  warnings: string[] = [];
  total = 0;
  skipped = 0;
  constructor(
    readonly doc: JsonObject,
    readonly m: Matcher,
    readonly scope: ReplaceScope,
  ) {}

  warn(sentence: string): void {
    if (!this.warnings.includes(sentence)) this.warnings.push(sentence);
  }

  private emptyRefusal(what: string, hint: string): never {
    throw reject('/replace', `Replacing "${this.m.find}" with "${this.m.replace}" would leave ${what}.`, hint);
  }

  private skippedSpan(place: string, r: TextResult): void {
    if (r.skipped === 0) return;
    this.skipped += r.skipped;
    this.warn(
      `Skipped a match on ${place} that spanned variable run(s) (${r.skippedVariables.map((v) => `{{${v}}}`).join(', ')}); variable runs are kept intact.`,
    );
  }

  object(object: JsonObject, slideId: string, layerId: string | undefined, path: (string | number)[]): void {
    const inObjects = this.scope === 'all' || this.scope === 'objects';
    const id = String(object.id);
    if (inObjects && object.text !== undefined) {
      const base = replaceInText(object.text, this.m);
      if (base && (base.count > 0 || base.skipped > 0)) {
        if (!EDITABLE_OBJECT_TYPES.includes(String(object.type))) {
          this.skipped += base.count;
          if (base.count > 0)
            this.warn(
              `Skipped ${base.count} match(es) on object "${id}" (type "${String(object.type)}" is not text-editable).`,
            );
        } else {
          this.skippedSpan(`object "${id}"`, base);
          if (base.count > 0) {
            if (String(base.text.plain).trim() === '')
              this.emptyRefusal(
                `object "${id}" with empty text`,
                `use delete_object to remove "${id}", or use set_text to replace its full text.`,
              );
            const target: TargetRef = { type: 'document' };
            this.ops.push({
              kind: 'set',
              target,
              prop: [...path, 'text'],
              before: deepCopy(object.text as JsonValue),
              after: base.text,
            });
            const states = Array.isArray(object.states) ? object.states : [];
            states.forEach((state, si) => {
              if (!isObject(state) || state.builtIn !== 'normal' || state.text === undefined) return;
              const normal = replaceInText(state.text, this.m);
              if (normal && normal.count > 0)
                this.ops.push({
                  kind: 'set',
                  target,
                  prop: [...path, 'states', si, 'text'],
                  before: deepCopy(state.text as JsonValue),
                  after: normal.text,
                });
            });
            for (const w of stateWarnings(object)) this.warn(w);
            const change: ReplaceChange = {
              id,
              kind: 'object',
              field: 'text',
              slideId,
              before: String((object.text as JsonObject).plain),
              after: String(base.text.plain),
              count: base.count,
            };
            if (layerId !== undefined) change.layerId = layerId;
            this.changes.push(change);
            this.changed.push(id);
            this.total += base.count;
          }
        }
      }
    }
    (Array.isArray(object.children) ? object.children : []).forEach(
      (c, i) => isObject(c) && this.object(c, slideId, layerId, [...path, 'children', i]),
    );
    if (isObject(object.widget)) this.widget(object.widget, slideId, layerId, [...path, 'widget']);
    (Array.isArray(object.states) ? object.states : []).forEach((s, si) => {
      if (isObject(s) && Array.isArray(s.objects))
        s.objects.forEach(
          (o, oi) => isObject(o) && this.object(o, slideId, layerId, [...path, 'states', si, 'objects', oi]),
        );
    });
  }

  widget(widget: JsonObject, slideId: string, layerId: string | undefined, path: (string | number)[]): void {
    for (const [key, value] of Object.entries(widget)) {
      if (!Array.isArray(value)) continue;
      value.forEach((item, i) => {
        if (!isObject(item)) return;
        const panels: Array<[JsonObject, (string | number)[]]> = [];
        if (key === 'panels') panels.push([item, [...path, key, i]]);
        for (const pk of ['content', 'front', 'back'])
          if (isObject(item[pk])) panels.push([item[pk] as JsonObject, [...path, key, i, pk]]);
        for (const [panel, pp] of panels) {
          (Array.isArray(panel.objects) ? panel.objects : []).forEach(
            (o, oi) => isObject(o) && this.object(o, slideId, layerId, [...pp, 'objects', oi]),
          );
          if (this.scope !== 'questions' && this.scope !== 'slide_titles')
            this.blocks(panel.blocks, slideId, [...pp, 'blocks']);
        }
      });
    }
  }

  blocks(list: unknown, slideId: string, path: (string | number)[]): void {
    (Array.isArray(list) ? list : []).forEach((block, i) => {
      if (!isObject(block)) return;
      const here = [...path, i];
      const id = String(block.id);
      if ((this.scope === 'all' || this.scope === 'blocks') && block.text !== undefined) {
        const r = replaceInText(block.text, this.m);
        if (r && (r.count > 0 || r.skipped > 0)) {
          if (!EDITABLE_BLOCK_TYPES.includes(String(block.type))) {
            this.skipped += r.count;
            if (r.count > 0)
              this.warn(
                `Skipped ${r.count} match(es) on block "${id}" (type "${String(block.type)}" is not text-editable).`,
              );
          } else {
            this.skippedSpan(`block "${id}"`, r);
            if (r.count > 0) {
              if (String(r.text.plain).trim() === '')
                this.emptyRefusal(
                  `block "${id}" with empty text`,
                  'use set_text to replace the block text or provide a non-empty replacement.',
                );
              this.ops.push({
                kind: 'set',
                target: { type: 'document' },
                prop: [...here, 'text'],
                before: deepCopy(block.text as JsonValue),
                after: r.text,
              });
              if (block.type !== 'objects') {
                (Array.isArray(block.objects) ? block.objects : []).forEach((o, oi) => {
                  if (isObject(o) && o.text !== undefined)
                    this.ops.push({
                      kind: 'set',
                      target: { type: 'document' },
                      prop: [...here, 'objects', oi, 'text'],
                      before: deepCopy(o.text as JsonValue),
                      after: deepCopy(r.text),
                    });
                });
              }
              this.changes.push({
                id,
                kind: 'block',
                field: 'text',
                slideId,
                before: String((block.text as JsonObject).plain),
                after: String(r.text.plain),
                count: r.count,
              });
              this.changed.push(id);
              this.total += r.count;
            }
          }
        }
      }
      if (block.type === 'objects')
        (Array.isArray(block.objects) ? block.objects : []).forEach(
          (o, oi) => isObject(o) && this.object(o, slideId, undefined, [...here, 'objects', oi]),
        );
      if (block.type === 'container') this.blocks(block.blocks, slideId, [...here, 'blocks']);
      if (isObject(block.widget)) this.widget(block.widget, slideId, undefined, [...here, 'widget']);
    });
  }

  slide(slide: JsonObject, index: number): void {
    const slideId = String(slide.id);
    if ((this.scope === 'all' || this.scope === 'slide_titles') && typeof slide.title === 'string') {
      const r = replaceInString(slide.title, this.m);
      if (r.count > 0) {
        if (r.text.trim() === '')
          this.emptyRefusal(`slide "${slideId}" with an empty title`, 'provide a non-empty replacement.');
        this.ops.push({
          kind: 'set',
          target: { type: 'slide', id: slideId },
          prop: ['title'],
          before: slide.title,
          after: r.text,
        });
        this.changes.push({
          id: slideId,
          kind: 'slide',
          field: 'title',
          slideId,
          before: slide.title,
          after: r.text,
          count: r.count,
        });
        this.changed.push(slideId);
        this.total += r.count;
      }
    }
    const base = ['slides', index];
    (Array.isArray(slide.objects) ? slide.objects : []).forEach(
      (o, i) => isObject(o) && this.object(o, slideId, undefined, [...base, 'objects', i]),
    );
    this.blocks(slide.blocks, slideId, [...base, 'blocks']);
    (Array.isArray(slide.layers) ? slide.layers : []).forEach((layer, li) => {
      if (!isObject(layer)) return;
      (Array.isArray(layer.objects) ? layer.objects : []).forEach(
        (o, i) => isObject(o) && this.object(o, slideId, String(layer.id), [...base, 'layers', li, 'objects', i]),
      );
      this.blocks(layer.blocks, slideId, [...base, 'layers', li, 'blocks']);
    });
  }

  questions(): void {
    if (this.scope !== 'all' && this.scope !== 'questions') return;
    (Array.isArray(this.doc.questions) ? this.doc.questions : []).forEach((q) => {
      if (!isObject(q)) return;
      const qid = String(q.id);
      const target: TargetRef = { type: 'question', id: qid };
      const prompt = replaceInText(q.prompt, this.m);
      if (prompt) this.skippedSpan(`question "${qid}"`, prompt);
      if (prompt && prompt.count > 0) {
        if (String(prompt.text.plain).trim() === '')
          this.emptyRefusal(`question "${qid}" with an empty prompt`, 'provide a non-empty replacement.');
        this.ops.push({
          kind: 'set',
          target,
          prop: ['prompt'],
          before: deepCopy(q.prompt as JsonValue),
          after: prompt.text,
        });
        this.changes.push({
          id: qid,
          kind: 'question',
          field: 'prompt',
          questionId: qid,
          before: String((q.prompt as JsonObject).plain),
          after: String(prompt.text.plain),
          count: prompt.count,
        });
        this.changed.push(qid);
        this.total += prompt.count;
      }
      (Array.isArray(q.choices) ? q.choices : []).forEach((choice, ci) => {
        if (!isObject(choice)) return;
        const r = replaceInText(choice.content, this.m);
        if (!r || r.count === 0) return;
        const cid = String(choice.id);
        if (String(r.text.plain).trim() === '')
          this.emptyRefusal(`choice "${cid}" on question "${qid}" with empty text`, 'provide a non-empty replacement.');
        this.ops.push({
          kind: 'set',
          target,
          prop: ['choices', ci, 'content'],
          before: deepCopy(choice.content as JsonValue),
          after: r.text,
        });
        this.changes.push({
          id: cid,
          kind: 'choice',
          field: 'choiceText',
          questionId: qid,
          before: String((choice.content as JsonObject).plain),
          after: String(r.text.plain),
          count: r.count,
        });
        this.changed.push(qid);
        this.total += r.count;
      });
    });
  }
}

export interface ReplaceInput {
  find: unknown;
  replace: unknown;
  scope?: unknown;
  matchCase?: unknown;
  wholeWord?: unknown;
}

export function planReplaceText(doc: JsonObject, input: ReplaceInput): ReplacePlan {
  if (typeof input?.find !== 'string' || input.find === '')
    throw reject('/find', 'find must be a non-empty string.', 'supply a non-empty search string in "find".');
  checkTextField(input.find, 'find');
  if (typeof input.replace !== 'string')
    throw reject('/replace', 'replace must be a string.', 'supply the replacement text in "replace".');
  checkTextField(input.replace, 'replace');
  const scope = (input.scope ?? 'all') as ReplaceScope;
  if (!(REPLACE_SCOPES as readonly unknown[]).includes(scope))
    throw reject(
      '/scope',
      `Invalid scope "${String(input.scope)}".`,
      'choose all, objects, blocks, questions or slide_titles.',
    );
  const run = new ReplaceRun(
    doc,
    {
      find: input.find,
      replace: input.replace,
      matchCase: input.matchCase === true,
      wholeWord: input.wholeWord === true,
    },
    scope,
  );
  slidesOf(doc).forEach((slide, i) => run.slide(slide, i));
  run.questions();
  const n = run.changes.length;
  const label = `Replace '${clip28(input.find)}' with '${clip28(input.replace)}' (${n} ${n === 1 ? 'place' : 'places'})`;
  return {
    label,
    ops: run.ops,
    changed: dedupe(run.changed),
    changes: run.changes,
    totalCount: run.total,
    skippedCount: run.skipped,
    warnings: run.warnings,
  };
}

function withoutBefore(op: DocumentOperation): DocumentOperation {
  if (op.kind !== 'set' || op.before === undefined) return op;
  const { before: _before, ...rest } = op;
  return rest;
}

export function replaceText(session: EditSession, input: ReplaceInput & { preview?: unknown }) {
  const result = planReplaceText(session.doc, input);
  const preview = input.preview === true;
  if (preview || result.ops.length === 0) return { ...result, preview };
  const applied = commitPlan(session, {
    label: result.label,
    // The log takes what each set replaced from the course; the plan's copies are for the preview.
    ops: result.ops.map(withoutBefore),
    changed: result.changed,
    warnings: result.warnings,
  });
  return { ...result, preview, batch: applied.batch };
}
