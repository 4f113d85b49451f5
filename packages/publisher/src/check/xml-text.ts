// The small, strict XML reading the package checks do by hand: manifests come
// from the zip under check, so no DTD, no entity beyond the five, no parser
// that could be talked into fetching or expanding anything.

export class XmlTextError extends Error {}

export const INVALID_ENTITY = 'Invalid XML entity';
export const INVALID_REFERENCE = 'Invalid XML character reference';

const NAMED: Record<string, string> = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" };

export function removeComments(text: string): string {
  return text.replace(/<!--[\s\S]*?-->/g, '');
}

export function hasDoctypeOrEntity(text: string): boolean {
  return /<!DOCTYPE|<!ENTITY/i.test(text);
}

/** Decodes the five entities and character references; anything else fails. */
export function decodeXmlText(text: string): string {
  return text.replace(/&([^;&]*);?/g, (whole, body: string) => {
    if (!whole.endsWith(';')) throw new XmlTextError(INVALID_ENTITY);
    if (Object.hasOwn(NAMED, body)) return NAMED[body]!;
    const dec = /^#([0-9]+)$/.exec(body);
    const hex = /^#x([0-9A-Fa-f]+)$/.exec(body);
    if (!dec && !hex) throw new XmlTextError(INVALID_ENTITY);
    const code = dec ? Number.parseInt(dec[1]!, 10) : Number.parseInt(hex![1]!, 16);
    if (!Number.isFinite(code) || code < 1 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
      throw new XmlTextError(INVALID_REFERENCE);
    return String.fromCodePoint(code);
  });
}

export interface XmlElement {
  /** The name as written, prefix included. */
  qname: string;
  /** The name without its prefix. */
  name: string;
  attrs: Array<[string, string]>;
  children: XmlElement[];
  /** The raw text directly inside, child elements left out. */
  text: string;
  /** Where the start tag begins, and where the content ends (the end tag's start). */
  start: number;
  contentStart: number;
  contentEnd: number;
}

const TAG =
  /<(\/?)([A-Za-z_][\w.:-]*)((?:\s+[^\s=/>]+\s*=\s*(?:"[^"]*"|'[^']*'))*)\s*(\/?)>|<\?[\s\S]*?\?>|<!\[CDATA\[[\s\S]*?\]\]>/g;
const ATTR = /([^\s=/>]+)\s*=\s*(?:"([^"]*)"|'([^']*)')/g;

const local = (qname: string) => qname.slice(qname.indexOf(':') + 1);

export interface XmlTree {
  /** The elements opened at depth 0, in order. */
  top: XmlElement[];
  /** Text outside every element that is not white space. */
  strayText: boolean;
  /** A tag that was never closed or closed the wrong element. */
  broken: boolean;
}

/** Reads the element structure of a text whose comments are removed. */
export function readXml(text: string): XmlTree {
  const top: XmlElement[] = [];
  const stack: XmlElement[] = [];
  let strayText = false;
  let broken = false;
  let last = 0;
  const addText = (from: number, to: number) => {
    const piece = text.slice(from, to);
    if (stack.length > 0) stack[stack.length - 1]!.text += piece;
    else if (piece.trim() !== '') strayText = true;
  };
  TAG.lastIndex = 0;
  for (let m = TAG.exec(text); m !== null; m = TAG.exec(text)) {
    addText(last, m.index);
    last = TAG.lastIndex;
    if (m[2] === undefined) {
      // A processing instruction is allowed only as the declaration before everything.
      if (m[0].startsWith('<?') && (top.length > 0 || stack.length > 0 || text.slice(0, m.index).trim() !== ''))
        broken = true;
      if (m[0].startsWith('<![CDATA[') && stack.length > 0) stack[stack.length - 1]!.text += m[0].slice(9, -3);
      continue;
    }
    const [, closing, qname, rawAttrs, selfClosing] = m;
    if (closing) {
      const open = stack.pop();
      if (!open || open.qname !== qname) broken = true;
      else open.contentEnd = m.index;
      continue;
    }
    const attrs: Array<[string, string]> = [];
    ATTR.lastIndex = 0;
    for (let a = ATTR.exec(rawAttrs ?? ''); a !== null; a = ATTR.exec(rawAttrs ?? ''))
      attrs.push([a[1]!, a[2] ?? a[3] ?? '']);
    const element: XmlElement = {
      qname: qname!,
      name: local(qname!),
      attrs,
      children: [],
      text: '',
      start: m.index,
      contentStart: TAG.lastIndex,
      contentEnd: TAG.lastIndex,
    };
    (stack.length > 0 ? stack[stack.length - 1]!.children : top).push(element);
    if (!selfClosing) stack.push(element);
  }
  addText(last, text.length);
  if (stack.length > 0) broken = true;
  // Anything that looks like markup but did not read as a tag.
  if (/<(?![A-Za-z_/?!])/.test(text)) broken = true;
  return { top, strayText, broken };
}

export function topLevelElements(fragment: string): string[] {
  return readXml(fragment).top.map((e) => e.name);
}

/** An attribute's raw value; null when it is missing or occurs more than once. */
export function uniqueAttr(element: XmlElement, name: string): string | null {
  const found = element.attrs.filter(([n]) => n === name);
  return found.length === 1 ? found[0]![1] : null;
}

export function descendants(element: XmlElement, name: string): XmlElement[] {
  const out: XmlElement[] = [];
  const walk = (e: XmlElement) => {
    for (const child of e.children) {
      if (child.name === name) out.push(child);
      walk(child);
    }
  };
  walk(element);
  return out;
}
