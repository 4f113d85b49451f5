// Small spacing and punctuation slips: found course-wide, fixed as one batch.
import { reject } from '../errors';
import { deepCopy, isObject, type JsonObject, type JsonValue } from '../json';
import type { DocumentOperation } from '../types';
import { commitPlan, dedupe, type EditSession } from './frame';
import { slidesOf } from './structure-common';
import { EDITABLE_BLOCK_TYPES, EDITABLE_OBJECT_TYPES } from './text';
import type { Paragraph, Run } from './text-model';

const PLACEHOLDER = '\uE000';
const ABBREVIATIONS = new Set([
  'eg',
  'ie',
  'etc',
  'vs',
  'cf',
  'approx',
  'incl',
  'fig',
  'no',
  'vol',
  'ch',
  'pp',
  'dept',
  'ext',
]);
const REPEAT_ALLOWED = new Set(['had', 'that', 'is', 'nous', 'vous']);
const MONOSPACE = /mono|courier|consolas|menlo|code/i;
const RULE_ORDER = [
  'edge-space',
  'space-before-punctuation',
  'doubled-punctuation',
  'missing-space-after-full-stop',
  'doubled-word',
  'double-space',
] as const;
export type SlipRule = (typeof RULE_ORDER)[number];

export interface TextPlace {
  kind: 'object' | 'block' | 'question' | 'choice';
  key: string;
  slideId?: string;
  layerId?: string;
}

export interface SlipFinding {
  id: string;
  rule: SlipRule;
  message: string;
  place: TextPlace;
  targetId: string;
  field: string;
  paragraph: number;
  start: number;
  end: number;
  found: string;
  replacement: string;
  context: { before: string; slip: string; after: string };
  fixable: boolean;
}

interface TextField {
  place: TextPlace;
  targetId: string;
  field: string;
  path: (string | number)[];
  text: JsonObject;
  mirrors: (string | number)[][];
  fixable: boolean;
}

function paragraphsOfText(text: JsonObject): Paragraph[] {
  if (Array.isArray(text.paragraphs)) return text.paragraphs as unknown as Paragraph[];
  return String(text.plain ?? '')
    .split('\n')
    .map((line) => ({ runs: [{ text: line }] }));
}

/** Texts checked, in place order. */
function collectFields(doc: JsonObject): TextField[] {
  const fields: TextField[] = [];
  const object = (o: JsonObject, slideId: string, layerId: string | undefined, path: (string | number)[]) => {
    const id = String(o.id);
    const place: TextPlace = { kind: 'object', key: `${slideId}/${layerId ?? ''}/${id}`, slideId };
    if (layerId !== undefined) place.layerId = layerId;
    const fixable = EDITABLE_OBJECT_TYPES.includes(String(o.type));
    const states = Array.isArray(o.states) ? o.states : [];
    if (isObject(o.text) && typeof o.text.plain === 'string') {
      const mirrors: (string | number)[][] = [];
      states.forEach((s, i) => {
        if (isObject(s) && JSON.stringify(s.text) === JSON.stringify(o.text))
          mirrors.push([...path, 'states', i, 'text']);
      });
      fields.push({ place, targetId: id, field: 'text', path: [...path, 'text'], text: o.text, mirrors, fixable });
    }
    states.forEach((s, i) => {
      if (!isObject(s) || !isObject(s.text) || JSON.stringify(s.text) === JSON.stringify(o.text)) return;
      fields.push({
        place,
        targetId: id,
        field: `state:${typeof s.name === 'string' ? s.name : i}`,
        path: [...path, 'states', i, 'text'],
        text: s.text,
        mirrors: [],
        fixable,
      });
      (Array.isArray(s.objects) ? s.objects : []).forEach(
        (c, ci) => isObject(c) && object(c, slideId, layerId, [...path, 'states', i, 'objects', ci]),
      );
    });
    states.forEach((s, i) => {
      if (isObject(s) && JSON.stringify(s.text) === JSON.stringify(o.text))
        (Array.isArray(s.objects) ? s.objects : []).forEach(
          (c, ci) => isObject(c) && object(c, slideId, layerId, [...path, 'states', i, 'objects', ci]),
        );
    });
    (Array.isArray(o.children) ? o.children : []).forEach(
      (c, i) => isObject(c) && object(c, slideId, layerId, [...path, 'children', i]),
    );
    if (isObject(o.widget)) widget(o.widget, slideId, layerId, [...path, 'widget']);
  };
  const widget = (w: JsonObject, slideId: string, layerId: string | undefined, path: (string | number)[]) => {
    for (const [key, list] of Object.entries(w)) {
      if (!Array.isArray(list)) continue;
      list.forEach((item, i) => {
        if (!isObject(item)) return;
        const panels: Array<[JsonObject, (string | number)[]]> = key === 'panels' ? [[item, [...path, key, i]]] : [];
        for (const pk of ['content', 'front', 'back'])
          if (isObject(item[pk])) panels.push([item[pk] as JsonObject, [...path, key, i, pk]]);
        for (const [panel, pp] of panels) {
          (Array.isArray(panel.objects) ? panel.objects : []).forEach(
            (o, oi) => isObject(o) && object(o, slideId, layerId, [...pp, 'objects', oi]),
          );
          blocks(panel.blocks, slideId, [...pp, 'blocks']);
        }
      });
    }
  };
  const blocks = (list: unknown, slideId: string, path: (string | number)[]) => {
    (Array.isArray(list) ? list : []).forEach((b, i) => {
      if (!isObject(b)) return;
      const here = [...path, i];
      if (isObject(b.text) && typeof b.text.plain === 'string') {
        fields.push({
          place: { kind: 'block', key: `${slideId}/${b.id}`, slideId },
          targetId: String(b.id),
          field: 'text',
          path: [...here, 'text'],
          text: b.text,
          mirrors: [],
          fixable: EDITABLE_BLOCK_TYPES.includes(String(b.type)),
        });
      }
      if (b.type === 'objects')
        (Array.isArray(b.objects) ? b.objects : []).forEach(
          (o, oi) => isObject(o) && object(o, slideId, undefined, [...here, 'objects', oi]),
        );
      blocks(b.blocks, slideId, [...here, 'blocks']);
      if (isObject(b.widget)) widget(b.widget, slideId, undefined, [...here, 'widget']);
    });
  };
  slidesOf(doc).forEach((slide, si) => {
    const slideId = String(slide.id);
    (Array.isArray(slide.objects) ? slide.objects : []).forEach(
      (o, i) => isObject(o) && object(o, slideId, undefined, ['slides', si, 'objects', i]),
    );
    blocks(slide.blocks, slideId, ['slides', si, 'blocks']);
    (Array.isArray(slide.layers) ? slide.layers : []).forEach((layer, li) => {
      if (!isObject(layer)) return;
      (Array.isArray(layer.objects) ? layer.objects : []).forEach(
        (o, i) => isObject(o) && object(o, slideId, String(layer.id), ['slides', si, 'layers', li, 'objects', i]),
      );
      blocks(layer.blocks, slideId, ['slides', si, 'layers', li, 'blocks']);
    });
  });
  (Array.isArray(doc.questions) ? doc.questions : []).forEach((q, qi) => {
    if (!isObject(q)) return;
    const qid = String(q.id);
    if (isObject(q.prompt))
      fields.push({
        place: { kind: 'question', key: qid },
        targetId: qid,
        field: 'prompt',
        path: ['questions', qi, 'prompt'],
        text: q.prompt,
        mirrors: [],
        fixable: true,
      });
    (Array.isArray(q.choices) ? q.choices : []).forEach((c, ci) => {
      if (isObject(c) && isObject(c.content))
        fields.push({
          place: { kind: 'choice', key: qid },
          targetId: qid,
          field: `choice:${c.id}`,
          path: ['questions', qi, 'choices', ci, 'content'],
          text: c.content,
          mirrors: [],
          fixable: true,
        });
    });
  });
  return fields;
}

interface Line {
  text: string;
  /** Which characters no rule may touch: variables, code fonts, addresses; worked out when a rule fires. */
  protectedAt: () => boolean[];
}

function lineOf(p: Paragraph): Line {
  let text = '';
  const pieces: Array<{ piece: string; mono: boolean }> = [];
  for (const r of p.runs ?? []) {
    const piece = typeof r.variableId === 'string' ? PLACEHOLDER : (r.text ?? '');
    const mono = isObject(r.style) && typeof r.style.fontFamily === 'string' && MONOSPACE.test(r.style.fontFamily);
    pieces.push({ piece, mono });
    text += piece;
  }
  let marks: boolean[] | undefined;
  const protectedAt = () => {
    if (marks) return marks;
    const at: boolean[] = [];
    for (const { piece, mono } of pieces)
      for (let k = 0; k < piece.length; k++) at.push(mono || piece[k] === PLACEHOLDER);
    const protect = (re: RegExp) => {
      for (const m of text.matchAll(re)) for (let k = m.index!; k < m.index! + m[0].length; k++) at[k] = true;
    };
    protect(/%[^%\s]+%/g);
    protect(/\b(?:https?|ftp):\/\/\S+|\bwww\.\S+/gi);
    protect(/`[^`]*`/g);
    protect(/[\w.+-]+@[\w-]+(?:\.[\w-]+)+/g);
    protect(/\S+\.(?:com|org|net|edu|gov|io|co|uk|us|ca|au|de|fr|info|biz)\b/gi);
    marks = at;
    return at;
  };
  return { text, protectedAt };
}

interface Raw {
  rule: SlipRule;
  message: string;
  start: number;
  end: number;
  replacement: string;
}

// What each rule needs to find anything: most texts of a course have none of it.
const MAY_SLIP = /^[ \t]|[ \t]$|[ \t][.,;:!?]|([.,;:!?])\1|\.\p{Lu}| {2}/u;
const MAY_SLIP_IN_LINES = new RegExp(MAY_SLIP.source, 'mu');

function findSlips(line: Line, first: boolean, last: boolean, french: boolean): Raw[] {
  const t = line.text;
  const out: Raw[] = [];
  if (!MAY_SLIP.test(t) && !hasRepeatedWord(t)) return out;
  if (t.trim() !== '') {
    const lead = /^[ \t]+/.exec(t);
    if (first && lead)
      out.push({
        rule: 'edge-space',
        message: 'Space at the start of the text',
        start: 0,
        end: lead[0].length,
        replacement: '',
      });
    const trail = /[ \t]+$/.exec(t);
    if (last && trail)
      out.push({
        rule: 'edge-space',
        message: 'Space at the end of the text',
        start: trail.index,
        end: t.length,
        replacement: '',
      });
  }
  for (const m of t.matchAll(/(?<=[\p{L}\p{N})\]"'\u2019\u201d])[ \t]+([.,;:!?])(?=\s|$)/gu)) {
    const mark = m[1]!;
    if (french && ':;!?'.includes(mark)) continue;
    out.push({
      rule: 'space-before-punctuation',
      message: `Space before "${mark}"`,
      start: m.index!,
      end: m.index! + m[0].length - 1,
      replacement: '',
    });
  }
  for (const m of t.matchAll(/(?<![.,;:!?])([.,;:!?])\1(?![.,;:!?])/g)) {
    const mark = m[1]!;
    const next = t[m.index! + 2] ?? '';
    if (mark === ':' && /[\p{L}\p{N}]/u.test(next)) continue;
    if (mark === '.' && (next === '/' || next === '\\')) continue;
    out.push({
      rule: 'doubled-punctuation',
      message: `"${mark}" typed twice`,
      start: m.index!,
      end: m.index! + 2,
      replacement: mark,
    });
  }
  for (const m of t.matchAll(/(?<!\p{L})(\p{L}*\p{Ll}\p{Ll})\.(?=\p{Lu}\p{Ll})/gu)) {
    const word = m[1]!;
    if (ABBREVIATIONS.has(word.toLowerCase()) || t[m.index! - 1] === '.') continue;
    const at = m.index! + word.length;
    out.push({
      rule: 'missing-space-after-full-stop',
      message: 'No space after a full stop',
      start: at,
      end: at + 1,
      replacement: '. ',
    });
  }
  const repeats = hasRepeatedWord(t) ? t.matchAll(/(?<![\p{L}\p{N}_])(\p{L}+)(\s+)(\p{L}+)(?![\p{L}\p{N}_])/gu) : [];
  for (const m of repeats) {
    if (m[1]!.toLowerCase() !== m[3]!.toLowerCase() || REPEAT_ALLOWED.has(m[1]!.toLowerCase())) continue;
    const start = m.index! + m[1]!.length;
    out.push({
      rule: 'doubled-word',
      message: `Word repeated: "${m[1]} ${m[3]}"`,
      start,
      end: start + m[2]!.length + m[3]!.length,
      replacement: '',
    });
  }
  for (const m of t.matchAll(/(?<=\S) {2,}(?=\S)/g)) {
    out.push({
      rule: 'double-space',
      message: 'Two or more spaces between words',
      start: m.index!,
      end: m.index! + m[0].length,
      replacement: ' ',
    });
  }
  if (out.length === 0) return out;
  const protectedAt = line.protectedAt();
  const kept = out.filter((f) => {
    for (let k = Math.max(0, f.start - (f.start === f.end ? 1 : 0)); k < Math.max(f.end, f.start + 1); k++)
      if (protectedAt[k]) return false;
    return true;
  });
  kept.sort((a, b) => RULE_ORDER.indexOf(a.rule) - RULE_ORDER.indexOf(b.rule));
  const chosen: Raw[] = [];
  for (const f of kept) if (!chosen.some((c) => f.start < c.end && c.start < f.end)) chosen.push(f);
  return chosen.sort((a, b) => a.start - b.start);
}

/** Two neighbouring words alike but for case: only then can a word be repeated. */
function hasRepeatedWord(t: string): boolean {
  const words = t.match(/\p{L}+/gu);
  if (!words) return false;
  for (let i = 1; i < words.length; i++) if (words[i]!.toLowerCase() === words[i - 1]!.toLowerCase()) return true;
  return false;
}

function shown(s: string): string {
  return s.split(PLACEHOLDER).join('[variable]');
}

function context(text: string, start: number, end: number): SlipFinding['context'] {
  let before = text.slice(Math.max(0, start - 30), start);
  if (start > 30) {
    const cut = before.indexOf(' ');
    before = '…' + (cut >= 0 ? before.slice(cut + 1) : before);
  }
  let after = text.slice(end, end + 30);
  if (text.length - end > 30) {
    const cut = after.lastIndexOf(' ');
    after = (cut >= 0 ? after.slice(0, cut) : after) + '…';
  }
  let slip = text.slice(start, end);
  if (slip.length > 60) slip = slip.slice(0, 60) + '…';
  return { before: shown(before), slip: shown(slip), after: shown(after) };
}

function isFrench(doc: JsonObject): boolean {
  const meta = isObject(doc.metadata) ? doc.metadata : undefined;
  const lang =
    typeof doc.language === 'string' ? doc.language : typeof meta?.language === 'string' ? meta.language : '';
  return /^fr(\b|-|_|$)/i.test(String(lang));
}

function findingsOf(field: TextField, french: boolean): SlipFinding[] {
  const plain = String(field.text.plain);
  if (plain.trim() === '') return [];
  // A text without paragraphs is read line by line from its plain text, so that text tells first.
  if (!Array.isArray(field.text.paragraphs) && !MAY_SLIP_IN_LINES.test(plain) && !hasRepeatedWord(plain)) return [];
  const paragraphs = paragraphsOfText(field.text);
  const out: SlipFinding[] = [];
  paragraphs.forEach((p, pi) => {
    const line = lineOf(p);
    for (const raw of findSlips(line, pi === 0, pi === paragraphs.length - 1, french)) {
      out.push({
        id: `${field.place.kind}:${field.place.key}:${field.field}:${pi}:${raw.start}:${raw.rule}`,
        rule: raw.rule,
        message: raw.message,
        place: field.place,
        targetId: field.targetId,
        field: field.field,
        paragraph: pi,
        start: raw.start,
        end: raw.end,
        found: shown(line.text.slice(raw.start, raw.end)),
        replacement: raw.replacement,
        context: context(line.text, raw.start, raw.end),
        fixable: field.fixable,
      });
    }
  });
  return out;
}

export function checkText(doc: JsonObject): SlipFinding[] {
  const french = isFrench(doc);
  return collectFields(doc).flatMap((f) => findingsOf(f, french));
}

/** Replaces [start, end) of one paragraph: the replacement joins the run holding the start. */
function fixRuns(runs: Run[], start: number, end: number, replacement: string): Run[] {
  const out = runs.map((r) => ({ ...r }));
  let at = 0;
  let placed = false;
  for (const r of out) {
    const len = typeof r.variableId === 'string' ? 1 : (r.text ?? '').length;
    const rs = at;
    const re = at + len;
    at = re;
    if (typeof r.variableId === 'string') continue;
    const text = r.text ?? '';
    const holdsStart = !placed && start >= rs && (start < re || (start === re && start === end));
    const from = Math.max(start, rs) - rs;
    const to = Math.min(end, re) - rs;
    if (holdsStart) {
      r.text = text.slice(0, from) + replacement + text.slice(Math.max(from, to));
      placed = true;
    } else if (to > from && rs < end && re > start) {
      r.text = text.slice(0, from) + text.slice(to);
    }
  }
  return out.filter((r, i) => r.variableId !== undefined || r.text !== '' || (runs[i]!.text ?? '') === '');
}

function applyFixes(text: JsonObject, fixes: SlipFinding[]): JsonObject {
  const paragraphs = deepCopy(paragraphsOfText(text));
  const ordered = [...fixes].sort((a, b) => b.paragraph - a.paragraph || b.start - a.start);
  for (const f of ordered) {
    const p = paragraphs[f.paragraph];
    if (p) p.runs = fixRuns(p.runs, f.start, f.end, f.replacement);
  }
  const plain = paragraphs
    .map((p) => p.runs.map((r) => (typeof r.variableId === 'string' ? `{{${r.variableId}}}` : (r.text ?? ''))).join(''))
    .join('\n');
  const next: JsonObject = { ...deepCopy(text), plain };
  if (Array.isArray(text.paragraphs)) next.paragraphs = paragraphs as unknown as JsonValue;
  return next;
}

export function planFixTextSlips(doc: JsonObject, input: { ids?: unknown } = {}) {
  const fields = collectFields(doc);
  const french = isFrench(doc);
  const all = fields.map((f) => ({ field: f, findings: findingsOf(f, french) }));
  let chosen: Set<string>;
  if (input.ids === undefined) {
    chosen = new Set(all.flatMap((a) => a.findings.filter((f) => f.fixable).map((f) => f.id)));
  } else {
    if (!Array.isArray(input.ids) || input.ids.length === 0)
      throw reject(
        '/ids',
        'ids is empty.',
        'pass the id of at least one finding from check_text, or omit ids to fix every finding.',
      );
    const byId = new Map(all.flatMap((a) => a.findings.map((f) => [f.id, f] as const)));
    for (const id of input.ids) {
      const finding = typeof id === 'string' ? byId.get(id) : undefined;
      if (!finding)
        throw reject(
          '/ids',
          `No current finding has the id "${String(id).slice(0, 120)}".`,
          'run check_text again: ids change when the text changes.',
        );
      if (!finding.fixable)
        throw reject(
          '/ids',
          `The finding "${id}" is in text that cannot be edited here.`,
          'select the object and edit its text by hand.',
        );
    }
    chosen = new Set(input.ids as string[]);
  }
  const ops: DocumentOperation[] = [];
  const fixed: SlipFinding[] = [];
  const changed: string[] = [];
  for (const { field, findings } of all) {
    const fixes = findings.filter((f) => chosen.has(f.id));
    if (fixes.length === 0) continue;
    const next = applyFixes(field.text, fixes);
    if (String(next.plain).trim() === '') continue;
    ops.push({
      kind: 'set',
      target: { type: 'document' },
      prop: field.path,
      before: deepCopy(field.text),
      after: next,
    });
    for (const mirror of field.mirrors)
      ops.push({
        kind: 'set',
        target: { type: 'document' },
        prop: mirror,
        before: deepCopy(field.text),
        after: deepCopy(next),
      });
    fixed.push(...fixes);
    changed.push(field.targetId);
  }
  const first = fixed[0];
  const label = (
    fixed.length === 1 && first
      ? `Fix ${first.message[0]!.toLowerCase()}${first.message.slice(1)}`
      : `Fix ${fixed.length} spacing and punctuation slips`
  ).slice(0, 100);
  return { label, ops, fixed, changed: dedupe(changed) };
}

export function fixTextSlips(session: EditSession, input: { ids?: unknown } = {}) {
  const result = planFixTextSlips(session.doc, input);
  if (result.ops.length === 0) return { ...result, message: 'No spacing or punctuation slips to fix.' };
  const applied = commitPlan(session, { label: result.label, ops: result.ops, changed: result.changed, warnings: [] });
  return { ...result, batch: applied.batch };
}
