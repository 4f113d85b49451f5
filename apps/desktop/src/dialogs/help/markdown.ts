// The help documents' Markdown subset, parsed into plain blocks and inline pieces. Rendering
// makes DOM text nodes only, so no document text can become markup or a live link.

export type Inline =
  | { kind: 'text'; text: string }
  | { kind: 'code'; text: string }
  | { kind: 'strong'; children: Inline[] }
  | { kind: 'em'; children: Inline[] };

export type Block =
  | { kind: 'heading'; level: number; content: Inline[] }
  | { kind: 'code'; text: string; language?: string }
  | { kind: 'rule' }
  | { kind: 'paragraph'; content: Inline[] }
  | { kind: 'table'; header: Inline[][]; rows: Inline[][][] }
  | { kind: 'list'; ordered: boolean; items: ListItem[] };

export interface ListItem {
  content: Inline[];
  children: Block[];
}

const FENCE = /^\s*(```|~~~)\s*([\w+-]*)\s*$/;
const HEADING = /^(#{1,6})\s+(.*?)\s*#*\s*$/;
const RULE = /^\s*([-*_])(?:\s*\1){2,}\s*$/;
const ITEM = /^(\s*)([-*+]|\d+[.)])\s+(.*)$/;
const SEPARATOR = /^\s*\|?\s*:?-+:?\s*(\|\s*:?-+:?\s*)*\|?\s*$/;
const ROW = /^\s*\|.*\|\s*$/;

const indentOf = (line: string) => line.replace(/\t/g, '  ').match(/^ */)![0].length;

function splitCells(row: string): string[] {
  const body = row.trim().slice(1, -1);
  const cells: string[] = [];
  let cell = '';
  let inCode = false;
  for (const c of body) {
    if (c === '`') inCode = !inCode;
    if (c === '|' && !inCode) {
      cells.push(cell.trim());
      cell = '';
    } else cell += c;
  }
  cells.push(cell.trim());
  return cells;
}

const WEB = /^https?:\/\//i;

export function parseInline(text: string): Inline[] {
  const out: Inline[] = [];
  let plain = '';
  const flush = () => {
    if (plain) out.push({ kind: 'text', text: plain });
    plain = '';
  };
  let i = 0;
  while (i < text.length) {
    const c = text[i]!;
    if (c === '`') {
      const end = text.indexOf('`', i + 1);
      if (end > i) {
        flush();
        out.push({ kind: 'code', text: text.slice(i + 1, end) });
        i = end + 1;
        continue;
      }
    }
    if (text.startsWith('**', i)) {
      const end = text.indexOf('**', i + 2);
      if (end > i + 2) {
        flush();
        out.push({ kind: 'strong', children: parseInline(text.slice(i + 2, end)) });
        i = end + 2;
        continue;
      }
    }
    if (
      (c === '*' || c === '_') &&
      (i === 0 || /[\s([]/.test(text[i - 1]!)) &&
      text[i + 1] !== undefined &&
      !/\s/.test(text[i + 1]!) &&
      text[i + 1] !== c
    ) {
      const end = text.indexOf(c, i + 1);
      if (end > i + 1) {
        flush();
        out.push({ kind: 'em', children: parseInline(text.slice(i + 1, end)) });
        i = end + 1;
        continue;
      }
    }
    if (c === '[') {
      const m = /^\[([^\]]*)\]\(([^)\s]*)\)/.exec(text.slice(i));
      if (m) {
        plain += WEB.test(m[2]!) ? `${m[1]} (${m[2]})` : m[1]!;
        i += m[0].length;
        continue;
      }
    }
    plain += c;
    i++;
  }
  flush();
  return out;
}

function dedent(lines: string[]): string {
  const widths = lines.filter((l) => l.trim() !== '').map(indentOf);
  const cut = widths.length ? Math.min(...widths) : 0;
  return lines.map((l) => l.replace(/\t/g, '  ').slice(cut)).join('\n');
}

export function parseMarkdown(source: string): Block[] {
  const lines = source.replace(/\r\n?/g, '\n').split('\n');
  const blocks: Block[] = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i]!;
    if (line.trim() === '') {
      i++;
      continue;
    }
    const fence = FENCE.exec(line);
    if (fence) {
      const body: string[] = [];
      i++;
      while (i < lines.length && !(lines[i]!.trim() === fence[1])) body.push(lines[i++]!);
      i++;
      blocks.push({ kind: 'code', text: dedent(body), ...(fence[2] ? { language: fence[2] } : {}) });
      continue;
    }
    const heading = HEADING.exec(line);
    if (heading) {
      blocks.push({ kind: 'heading', level: heading[1]!.length, content: parseInline(heading[2]!) });
      i++;
      continue;
    }
    if (RULE.test(line)) {
      blocks.push({ kind: 'rule' });
      i++;
      continue;
    }
    if (ROW.test(line) && i + 1 < lines.length && SEPARATOR.test(lines[i + 1]!) && lines[i + 1]!.includes('-')) {
      const header = splitCells(line).map(parseInline);
      const rows: Inline[][][] = [];
      i += 2;
      while (i < lines.length && ROW.test(lines[i]!)) rows.push(splitCells(lines[i++]!).map(parseInline));
      blocks.push({ kind: 'table', header, rows });
      continue;
    }
    if (ITEM.test(line)) {
      const [list, next] = parseList(lines, i, indentOf(line));
      blocks.push(list);
      i = next;
      continue;
    }
    const para: string[] = [];
    while (i < lines.length && lines[i]!.trim() !== '' && !startsBlock(lines, i)) para.push(lines[i++]!.trim());
    blocks.push({ kind: 'paragraph', content: parseInline(para.join(' ')) });
  }
  return blocks;
}

function startsBlock(lines: string[], i: number): boolean {
  const l = lines[i]!;
  return (
    FENCE.test(l) ||
    HEADING.test(l) ||
    RULE.test(l) ||
    ITEM.test(l) ||
    (ROW.test(l) && i + 1 < lines.length && SEPARATOR.test(lines[i + 1]!) && lines[i + 1]!.includes('-'))
  );
}

function parseList(lines: string[], start: number, indent: number): [Block, number] {
  const ordered = /\d/.test(ITEM.exec(lines[start]!)![2]!);
  const items: ListItem[] = [];
  let i = start;
  while (i < lines.length) {
    const line = lines[i]!;
    if (line.trim() === '') break;
    const m = ITEM.exec(line);
    const at = indentOf(line);
    if (m && at === indent) {
      if (/\d/.test(m[2]!) !== ordered) break;
      items.push({ content: [], children: [] });
      let text = m[3]!;
      i++;
      // An indented line that is not an item continues the item's text.
      while (i < lines.length && lines[i]!.trim() !== '' && !ITEM.test(lines[i]!) && indentOf(lines[i]!) > indent) {
        text += ` ${lines[i++]!.trim()}`;
      }
      items.at(-1)!.content = parseInline(text);
      continue;
    }
    if (m && at > indent && items.length > 0) {
      const [nested, next] = parseList(lines, i, at);
      items.at(-1)!.children.push(nested);
      i = next;
      continue;
    }
    break;
  }
  return [{ kind: 'list', ordered, items }, i];
}

export function renderInline(parent: Node, content: readonly Inline[]) {
  const doc = parent.ownerDocument ?? document;
  for (const piece of content) {
    if (piece.kind === 'text') parent.appendChild(doc.createTextNode(piece.text));
    else if (piece.kind === 'code') parent.appendChild(doc.createElement('code')).textContent = piece.text;
    else renderInline(parent.appendChild(doc.createElement(piece.kind)), piece.children);
  }
}

/** The document as DOM nodes built from text, never from parsed HTML. */
export function renderMarkdown(blocks: readonly Block[], into: HTMLElement): void {
  const doc = into.ownerDocument;
  for (const b of blocks) {
    switch (b.kind) {
      case 'heading':
        renderInline(into.appendChild(doc.createElement(`h${b.level}`)), b.content);
        break;
      case 'code':
        into.appendChild(doc.createElement('pre')).appendChild(doc.createElement('code')).textContent = b.text;
        break;
      case 'rule':
        into.appendChild(doc.createElement('hr'));
        break;
      case 'paragraph':
        renderInline(into.appendChild(doc.createElement('p')), b.content);
        break;
      case 'table': {
        const table = into.appendChild(doc.createElement('table'));
        const head = table.appendChild(doc.createElement('thead')).appendChild(doc.createElement('tr'));
        for (const cell of b.header) renderInline(head.appendChild(doc.createElement('th')), cell);
        const body = table.appendChild(doc.createElement('tbody'));
        for (const row of b.rows) {
          const tr = body.appendChild(doc.createElement('tr'));
          for (const cell of row) renderInline(tr.appendChild(doc.createElement('td')), cell);
        }
        break;
      }
      case 'list': {
        const list = into.appendChild(doc.createElement(b.ordered ? 'ol' : 'ul'));
        for (const item of b.items) {
          const li = list.appendChild(doc.createElement('li'));
          renderInline(li, item.content);
          renderMarkdown(item.children, li);
        }
        break;
      }
    }
  }
}

export interface HelpSection {
  title?: Inline[];
  blocks: Block[];
}

/**
 * The document cut at every heading of level 1 or 2; deeper headings move one level down, kept
 * between 4 and 6 so they sit below the section titles.
 */
export function helpSections(blocks: readonly Block[]): HelpSection[] {
  const out: HelpSection[] = [];
  let current: HelpSection | undefined;
  for (const b of blocks) {
    if (b.kind === 'heading' && b.level <= 2) {
      current = { title: b.content, blocks: [] };
      out.push(current);
      continue;
    }
    if (!current) {
      current = { blocks: [] };
      out.push(current);
    }
    current.blocks.push(b.kind === 'heading' ? { ...b, level: Math.min(6, Math.max(4, b.level + 1)) } : b);
  }
  return out;
}

export function inlineText(content: readonly Inline[]): string {
  return content.map((p) => (p.kind === 'text' || p.kind === 'code' ? p.text : inlineText(p.children))).join('');
}
