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

export interface ElementMatch {
  start: number;
  tag: string;
  content: string;
  end: number;
}

/** Every <name ...>...</name> (optional prefix); stops once no closing tag remains. */
export function elements(text: string, name: string, limit = Number.POSITIVE_INFINITY): ElementMatch[] {
  const open = new RegExp(`<(?:[\\w.-]+:)?${escapeRegExp(name)}(?=[\\s/>])[^>]*>`, 'gi');
  const close = new RegExp(`</(?:[\\w.-]+:)?${escapeRegExp(name)}\\s*>`, 'gi');
  const out: ElementMatch[] = [];
  let match: RegExpExecArray | null;
  // The first closing tag after an opener serves every later opener before it: linear time.
  let closing: RegExpExecArray | null = null;
  while (out.length < limit && (match = open.exec(text))) {
    const tag = match[0];
    const afterOpen = match.index + tag.length;
    if (tag.endsWith('/>')) {
      out.push({ start: match.index, tag, content: '', end: afterOpen });
      continue;
    }
    if (!closing || closing.index < afterOpen) {
      close.lastIndex = afterOpen;
      closing = close.exec(text);
    }
    if (!closing) break;
    out.push({ start: match.index, tag, content: text.slice(afterOpen, closing.index), end: closing.index + closing[0].length });
    open.lastIndex = closing.index + closing[0].length;
  }
  return out;
}

export function openingTags(text: string, name: string): Array<{ index: number; tag: string }> {
  const open = new RegExp(`<(?:[\\w.-]+:)?${escapeRegExp(name)}(?=[\\s/>])[^>]*>`, 'gi');
  return [...text.matchAll(open)].map((m) => ({ index: m.index ?? 0, tag: m[0] }));
}

export function firstElementText(text: string, name: string): string | undefined {
  const found = elements(text, name, 1)[0];
  return found ? found.content.trim() : undefined;
}
