// Plain text scans over markup: linear, tolerant of broken files, never a parse.

export function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

export function decodeXmlReferences(text: string): string {
  return text.replace(/&(lt|gt|quot|apos|amp|#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6});/g, (whole, body: string) => {
    switch (body) {
      case 'lt':
        return '<';
      case 'gt':
        return '>';
      case 'quot':
        return '"';
      case 'apos':
        return "'";
      case 'amp':
        return '&';
    }
    const code = body[1] === 'x' || body[1] === 'X' ? parseInt(body.slice(2), 16) : parseInt(body.slice(1), 10);
    return code <= 0x10ffff && !(code >= 0xd800 && code <= 0xdfff) ? String.fromCodePoint(code) : whole;
  });
}

/** Every value of an attribute (with an optional namespace prefix) anywhere in the text. */
export function attributeValues(text: string, name: string): string[] {
  const re = new RegExp(`(?:^|[\\s<:])${escapeRegExp(name)}\\s*=\\s*(?:"([^"]*)"|'([^']*)')`, 'gi');
  const out: string[] = [];
  for (const match of text.matchAll(re)) out.push(decodeXmlReferences(match[1] ?? match[2] ?? ''));
  return out;
}

export function attributeOf(tag: string, name: string): string | undefined {
  return attributeValues(tag, name)[0];
}

export interface TagMatch {
  index: number;
  tag: string;
  closing: boolean;
  name: string;
}

/**
 * Tags of the given names in order. A tag runs to the next ">" and may not hold a "<" (XML
 * forbids it in attribute values), so tags never overlap and the scan stays linear.
 */
export function scanTags(text: string, names: string[]): TagMatch[] {
  const start = new RegExp(`<(/?)(?:[\\w.-]+:)?(${names.map(escapeRegExp).join('|')})(?=[\\s/>])`, 'gi');
  const out: TagMatch[] = [];
  let match: RegExpExecArray | null;
  while ((match = start.exec(text))) {
    const gt = text.indexOf('>', match.index + 1);
    if (gt < 0) break;
    const lt = text.indexOf('<', match.index + 1);
    if (lt >= 0 && lt < gt) {
      start.lastIndex = lt;
      continue;
    }
    out.push({
      index: match.index,
      tag: text.slice(match.index, gt + 1),
      closing: match[1] === '/',
      name: match[2]!.toLowerCase(),
    });
    start.lastIndex = gt + 1;
  }
  return out;
}

export function openingTags(text: string, name: string): Array<{ index: number; tag: string }> {
  return scanTags(text, [name])
    .filter((t) => !t.closing)
    .map((t) => ({ index: t.index, tag: t.tag }));
}

export interface ElementMatch {
  start: number;
  tag: string;
  content: string;
  end: number;
}

/** Every <name ...>...</name> (optional prefix), not overlapping; linear in the text. */
export function elements(text: string, name: string, limit = Number.POSITIVE_INFINITY): ElementMatch[] {
  const tags = scanTags(text, [name]);
  const out: ElementMatch[] = [];
  for (let i = 0; i < tags.length && out.length < limit; i++) {
    const open = tags[i]!;
    if (open.closing) continue;
    const afterOpen = open.index + open.tag.length;
    if (open.tag.endsWith('/>')) {
      out.push({ start: open.index, tag: open.tag, content: '', end: afterOpen });
      continue;
    }
    let j = i + 1;
    while (j < tags.length && !tags[j]!.closing) j++;
    const close = tags[j];
    if (!close) break;
    out.push({
      start: open.index,
      tag: open.tag,
      content: text.slice(afterOpen, close.index),
      end: close.index + close.tag.length,
    });
    i = j;
  }
  return out;
}

export function firstElementText(text: string, name: string): string | undefined {
  const found = elements(text, name, 1)[0];
  return found ? found.content.trim() : undefined;
}
