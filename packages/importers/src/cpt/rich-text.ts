// Item text stored as JSON blocks with inline style ranges.
import type { Paragraph, Run, RunStyle, Text } from '@dunmarrow/zoz';
import type { ObjectRecord } from '@dunmarrow/cpt-engine';
import { checkLink, normalizeColor, pxToPt } from '../support/links.js';
import type { CptImporter } from './context.js';
import { RESOLVABLE_SYSTEM } from './variables.js';
import { arr, isObj, num, obj, readJson, str, type Json } from './json.js';

const SEARCH_KEYS = ['editorState', 'normal', 'text', 'label'];
const SEARCH_DEPTH = 8;
const ALIGN: Record<string, Paragraph['align']> = {
  LEFT: 'left',
  CENTER: 'center',
  RIGHT: 'right',
  JUSTIFY: 'justify',
};

function isBlockList(v: unknown): v is Json[] {
  return Array.isArray(v) && v.every((b) => isObj(b) && typeof b.text === 'string');
}

/** The first text-block holder inside an item's layout JSON. */
export function findBlocks(value: unknown, depth = 0): Json[] | undefined {
  if (!isObj(value) || depth > SEARCH_DEPTH) return undefined;
  if (isBlockList(value.blocks)) return value.blocks;
  for (const key of SEARCH_KEYS) {
    const found = findBlocks(value[key], depth + 1);
    if (found) return found;
  }
  for (const [key, member] of Object.entries(value)) {
    if (SEARCH_KEYS.includes(key)) continue;
    const found = findBlocks(member, depth + 1);
    if (found) return found;
  }
  return undefined;
}

export interface RichTextOptions {
  name: string;
  record?: ObjectRecord;
  align?: string;
}

interface Stretch {
  text: string;
  styles: string[];
}

function cut(block: Json): Stretch[] {
  const text = str(block.text) ?? '';
  const ranges = arr(block.inlineStyleRanges)
    .map((r) => {
      const offset = num(obj(r)?.offset);
      const length = num(obj(r)?.length);
      const style = str(obj(r)?.style);
      if (offset === undefined || length === undefined || style === undefined) return undefined;
      // Ranges are confined to the block's own text.
      const start = Math.min(text.length, Math.max(0, Math.floor(offset)));
      const end = Math.min(text.length, Math.max(start, Math.floor(offset + length)));
      return { start, end, style };
    })
    .filter((r): r is { start: number; end: number; style: string } => r !== undefined && r.end > r.start);
  const points = [...new Set([0, text.length, ...ranges.flatMap((r) => [r.start, r.end])])].sort((a, b) => a - b);
  const out: Stretch[] = [];
  for (let i = 0; i + 1 < points.length; i++) {
    const a = points[i]!;
    const b = points[i + 1]!;
    out.push({ text: text.slice(a, b), styles: ranges.filter((r) => r.start <= a && r.end >= b).map((r) => r.style) });
  }
  return out;
}

function sameStyle(a: RunStyle | undefined, b: RunStyle | undefined): boolean {
  return JSON.stringify(a ?? {}) === JSON.stringify(b ?? {});
}

export function readRichText(ctx: CptImporter, source: unknown, options: RichTextOptions): Text | null | undefined {
  let blocks: Json[] | undefined;
  if (typeof source === 'string') {
    const read = readJson(source);
    const holder = read.ok ? read.value : undefined;
    blocks = isObj(holder) ? (isBlockList(holder.blocks) ? holder.blocks : findBlocks(holder)) : undefined;
    if (!blocks) {
      ctx.issue(
        'warn',
        'text.unreadable',
        `Text in "${options.name}" could not be parsed.`,
        options.record ? { record: options.record } : {},
      );
      ctx.omit('invalidSource', `Text in "${options.name}" could not be parsed.`, {
        ...(options.record ? { record: options.record } : {}),
        aspect: 'content',
      });
      return null;
    }
  } else if (Array.isArray(source)) blocks = source as Json[];
  else return undefined;
  const theme = ctx.theme;
  const omitted = new Set<string>();
  const note = (
    reason: 'unsupported' | 'unverified' | 'invalidSource',
    message: string,
    aspect: 'styling' | 'variables' | 'interactions',
  ) => {
    if (omitted.has(message)) return;
    omitted.add(message);
    ctx.omit(reason, message, { ...(options.record ? { record: options.record } : {}), aspect });
  };
  const paragraphs: Paragraph[] = [];
  for (const block of blocks) {
    const runs: Run[] = [];
    const lineHeights: string[] = [];
    for (const stretch of cut(block)) {
      const style: RunStyle = {};
      let size: number | undefined;
      let desktopSize: number | undefined;
      for (const spec of stretch.styles) {
        const colon = spec.indexOf(':');
        const key = colon < 0 ? spec : spec.slice(0, colon);
        const value = colon < 0 ? '' : spec.slice(colon + 1).trim();
        switch (key) {
          case 'desktop-fontSize':
            desktopSize = Number.parseFloat(value);
            break;
          case 'fontSize':
            size = Number.parseFloat(value);
            break;
          case 'fontFamily': {
            const family = (theme ? theme.value(value) : value)?.replace(/^["']|["']$/g, '');
            if (family) style.fontFamily = family;
            break;
          }
          case 'color': {
            const color = normalizeColor(value) ?? theme?.color(value);
            if (color) style.color = color;
            else if (value !== 'unset') {
              const slot = /var\(\s*(--[A-Za-z0-9_-]+)/.exec(value)?.[1] ?? value;
              ctx.themeColorRefs.add(slot);
              note('unverified', `Theme colour slot "${slot}" cannot be resolved to a literal colour`, 'styling');
            }
            break;
          }
          case 'fontWeight':
            if (value === 'bold' || Number(value) >= 600) style.bold = true;
            break;
          case 'BOLD':
            style.bold = true;
            break;
          case 'fontStyle':
            if (value === 'italic') style.italic = true;
            break;
          case 'ITALIC':
            style.italic = true;
            break;
          case 'textDecoration':
            if (value.includes('underline')) style.underline = true;
            break;
          case 'UNDERLINE':
            style.underline = true;
            break;
          case 'hlnk': {
            const link = checkLink(value);
            if (link.ok) style.linkUrl = link.url;
            else note('invalidSource', `A text hyperlink was not imported. ${link.message}`, 'interactions');
            break;
          }
          case 'textTransform':
            if (value === 'uppercase' || value === 'lowercase' || value === 'capitalize') style.textTransform = value;
            break;
          case 'superScript':
          case 'SUPERSCRIPT':
            note(
              'unsupported',
              'Superscript text is drawn on the baseline (ZOZ has no raised-text style yet).',
              'styling',
            );
            break;
          case 'subScript':
          case 'SUBSCRIPT':
            note(
              'unsupported',
              'Subscript text is drawn on the baseline (ZOZ has no lowered-text style yet).',
              'styling',
            );
            break;
          case 'lineHeight':
            if (!lineHeights.includes(value)) lineHeights.push(value);
            break;
          default:
            note('unsupported', `Text style "${key}" is not mapped; the text is drawn without it.`, 'styling');
        }
      }
      const points = desktopSize !== undefined && Number.isFinite(desktopSize) ? desktopSize : size;
      if (points !== undefined && Number.isFinite(points) && points > 0) style.fontSizePt = pxToPt(points);
      const styled = Object.keys(style).length ? style : undefined;
      for (const piece of stretch.text.split(/(\$\$[^$\s]+\$\$)/)) {
        if (piece === '') continue;
        const m = /^\$\$([^$\s]+)\$\$$/.exec(piece);
        if (m) {
          const variable = ctx.variablesByName.get(m[1]!);
          if (variable && (variable.kind === 'user' || RESOLVABLE_SYSTEM.has(variable.name))) {
            runs.push({ variableId: variable.id, ...(styled ? { style: styled } : {}) });
            continue;
          }
          note('unverified', `Unresolved Captivate variable reference $$${m[1]}$$`, 'variables');
          ctx.issue(
            'warn',
            'text.system-variable',
            `Text in "${options.name}" shows Captivate variable $$${m[1]}$$, which could not be resolved; it was left as literal text.`,
            options.record ? { record: options.record } : {},
          );
        }
        const last = runs[runs.length - 1];
        if (last && 'text' in last && sameStyle(last.style, styled)) last.text += piece;
        else runs.push({ text: piece, ...(styled ? { style: styled } : {}) });
      }
    }
    if (!runs.length) runs.push({ text: '' });
    const paragraph: Paragraph = { runs };
    const data = obj(block.data) ?? {};
    const styleId = theme?.useTextStyle(data.presetId);
    if (styleId) paragraph.styleId = styleId;
    const type = str(block.type);
    const depth = num(block.depth);
    if (type === 'unordered-list-item' || type === 'ordered-list-item') {
      paragraph.list = {
        type: type === 'ordered-list-item' ? 'numbered' : 'bullet',
        level: depth !== undefined && Number.isInteger(depth) && depth >= 0 && depth <= 8 ? depth : 0,
      };
    }
    if (lineHeights.length) {
      const pct = lineHeights.length === 1 ? /^(\d+(?:\.\d+)?)%$/.exec(lineHeights[0]!) : null;
      if (pct && Number(pct[1]) > 0) paragraph.lineSpacing = Number(pct[1]) / 100;
      else
        note(
          'unsupported',
          `Line height ${lineHeights.join(' / ')} is not mapped; the paragraph uses the default line spacing.`,
          'styling',
        );
    }
    const align = ALIGN[String(data.textAlign ?? data.alignment ?? options.align ?? '').toUpperCase()];
    if (align) paragraph.align = align;
    paragraphs.push(paragraph);
  }
  while (paragraphs.length > 1 && paragraphs[paragraphs.length - 1]!.runs.every((r) => 'text' in r && r.text === ''))
    paragraphs.pop();
  if (!paragraphs.length) paragraphs.push({ runs: [{ text: '' }] });
  const plain = paragraphs
    .map((p) => p.runs.map((r) => ('text' in r ? r.text : `{{${r.variableId}}}`)).join(''))
    .join('\n');
  return { plain, paragraphs };
}
