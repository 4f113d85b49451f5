// Makes SVG files safe to show: a single pass over the text that drops active content; nothing is resolved.
import { InvalidOperationError } from '../errors';
import { cleanCss, cssValueIsUnsafe } from './css';

const REMOVED_ELEMENTS = new Set([
  'script',
  'foreignobject',
  'iframe',
  'object',
  'embed',
  'applet',
  'frame',
  'frameset',
  'audio',
  'video',
  'canvas',
  'portal',
  'handler',
  'listener',
]);
const ANIMATION_ELEMENTS = new Set(['animate', 'animatemotion', 'animatetransform', 'animatecolor', 'set']);
const URL_ATTRIBUTES = new Set([
  'href',
  'xlink:href',
  'src',
  'data',
  'action',
  'formaction',
  'poster',
  'xlink:arcrole',
  'xlink:role',
]);
const PAINT_ATTRIBUTES = new Set([
  'fill',
  'stroke',
  'filter',
  'clip-path',
  'mask',
  'marker',
  'marker-start',
  'marker-mid',
  'marker-end',
  'cursor',
  'shape-inside',
  'shape-subtract',
]);
const NON_DRAWING = new Set(['svg', 'defs', 'metadata', 'title', 'desc']);
const SAFE_DATA_IMAGE = /^data:image\/(png|jpeg|jpg|gif|webp);base64,[a-z0-9+/=]*$/i;
const SAME_DOCUMENT = /^#[A-Za-z0-9_.:-]+$/;
const NAME_START = /[A-Za-z_:]/;
const NAME_CHAR = /[A-Za-z0-9\-._:]/;

export interface SanitizedSvg {
  bytes: Uint8Array;
  sanitized: boolean;
  removed: string[];
}

function fail(name: string | undefined, rest: string): never {
  throw new InvalidOperationError(`SVG${name ? ` "${name}"` : ''} ${rest}`);
}

const NAMED_ENTITIES: Record<string, string> = {
  colon: ':',
  tab: ' ',
  newline: ' ',
  amp: '&',
  lt: '<',
  gt: '>',
  quot: '"',
  apos: "'",
};

/** Character references and a few names, decoded only to judge a value, never to write it. */
export function decodeEntities(value: string): string {
  return value.replace(/&(#x[0-9a-f]+|#[0-9]+|[a-z]+);?/gi, (whole, body: string) => {
    if (body[0] === '#') {
      const code = body[1] === 'x' || body[1] === 'X' ? parseInt(body.slice(2), 16) : parseInt(body.slice(1), 10);
      return code >= 1 && code <= 0x10ffff ? String.fromCodePoint(code) : '';
    }
    const named = NAMED_ENTITIES[body.toLowerCase()];
    return named ?? whole;
  });
}

const squeeze = (v: string) => decodeEntities(v).replace(/[\s\u0000-\u001f\u007f-\u009f]/g, '');
const isSafeReference = (value: string) => {
  const v = squeeze(value);
  return v === '' || SAME_DOCUMENT.test(v) || SAFE_DATA_IMAGE.test(v);
};

// A named reference outside the few that XML and the judge know: an HTML page showing the picture
// inline would decode it (&lpar; is "("), so a value holding one cannot be judged.
const UNKNOWN_REFERENCE = /&([A-Za-z][A-Za-z0-9]*);?/g;
function unknownReference(decoded: string): string | undefined {
  for (const m of decoded.matchAll(UNKNOWN_REFERENCE))
    if (NAMED_ENTITIES[m[1]!.toLowerCase()] === undefined) return m[0];
  return undefined;
}

function unsafePaint(decoded: string): boolean {
  const compact = decoded.toLowerCase().replace(/[\s\u0000-\u001f]/g, '');
  if (compact.includes('javascript:') || compact.includes('vbscript:') || compact.includes('expression(')) return true;
  return cssValueIsUnsafe(decoded, 'same-document');
}

const localName = (name: string) => {
  const colon = name.lastIndexOf(':');
  return (colon >= 0 ? name.slice(colon + 1) : name).toLowerCase();
};

interface Attribute {
  name: string;
  value: string;
  quote: string;
}

function readName(text: string, at: number): number {
  if (at >= text.length || !NAME_START.test(text[at]!)) return at;
  let end = at + 1;
  while (end < text.length && NAME_CHAR.test(text[end]!)) end++;
  return end;
}

/** Keeps or drops one element's attributes; `refuse` fails the file for a value that cannot be judged. */
function cleanAttributes(
  attributes: Attribute[],
  removed: Set<string>,
  refuse: (detail: string) => never,
): Attribute[] {
  const out: Attribute[] = [];
  const judged = (a: Attribute) => {
    const unknown = unknownReference(a.value);
    if (unknown) refuse(`unknown character reference ${unknown} in the ${a.name} attribute`);
    return decodeEntities(a.value);
  };
  for (const a of attributes) {
    const lower = a.name.toLowerCase();
    const local = localName(a.name);
    if (lower.startsWith('on') || local.startsWith('on')) {
      removed.add(`${a.name} attribute`);
      continue;
    }
    if (URL_ATTRIBUTES.has(lower) || local === 'href') {
      if (!isSafeReference(a.value)) {
        removed.add(`external or unsafe ${a.name} attribute`);
        continue;
      }
    }
    if (PAINT_ATTRIBUTES.has(lower) && unsafePaint(judged(a))) {
      removed.add(`external or unsafe ${a.name} url() reference`);
      continue;
    }
    if (lower === 'style') {
      const decoded = judged(a);
      const css = cleanCss(decoded, removed);
      if (css !== decoded) {
        if (css.trim() === '') continue;
        out.push({
          name: a.name,
          value: css.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;'),
          quote: '"',
        });
        continue;
      }
    }
    out.push(a);
  }
  return out;
}

/**
 * The CSS a <style> element hands to the browser: its text with references decoded, CDATA as it
 * stands, comments left out. Returns where the end tag starts and ends, or undefined when it has none.
 */
function readStyleText(
  text: string,
  from: number,
  tag: string,
  refuse: (detail: string) => never,
): { css: string; endStart: number; endEnd: number } | undefined {
  const endTag = new RegExp(`^</\\s*${tag.replace(/[.:]/g, '\\$&')}\\s*>`, 'i');
  let css = '';
  let at = from;
  for (;;) {
    const lt = text.indexOf('<', at);
    if (lt < 0) return undefined;
    const plain = text.slice(at, lt);
    const unknown = unknownReference(plain);
    if (unknown) refuse(`unknown character reference ${unknown} in a <${tag}> element`);
    css += decodeEntities(plain);
    if (text.startsWith('<![CDATA[', lt)) {
      const end = text.indexOf(']]>', lt + 9);
      if (end < 0) return undefined;
      css += text.slice(lt + 9, end);
      at = end + 3;
    } else if (text.startsWith('<!--', lt)) {
      const end = text.indexOf('-->', lt + 4);
      if (end < 0) return undefined;
      at = end + 3;
    } else {
      const m = endTag.exec(text.slice(lt, lt + tag.length + 64));
      if (!m) refuse(`markup inside a <${tag}> element`);
      return { css, endStart: lt, endEnd: lt + m[0].length };
    }
  }
}

/** Where the root "<svg" tag starts, skipping the prolog; undefined when there is none. */
export function findSvgRoot(text: string): number | undefined {
  let at = text.charCodeAt(0) === 0xfeff ? 1 : 0;
  for (;;) {
    while (at < text.length && /\s/.test(text[at]!)) at++;
    if (text.startsWith('<?', at)) {
      const end = text.indexOf('?>', at + 2);
      if (end < 0) return undefined;
      at = end + 2;
    } else if (text.startsWith('<!--', at)) {
      const end = text.indexOf('-->', at + 4);
      if (end < 0) return undefined;
      at = end + 3;
    } else if (/^<!DOCTYPE\s+svg/i.test(text.slice(at, at + 20))) {
      const end = text.indexOf('>', at);
      if (end < 0) return undefined;
      at = end + 1;
    } else break;
  }
  return /^<svg[\s/>]/.test(text.slice(at, at + 5)) ? at : undefined;
}

export function sanitizeSvg(bytes: Uint8Array, name?: string): SanitizedSvg {
  if (bytes.includes(0))
    fail(name, 'contains NUL bytes and cannot be made safe. Try: export a valid UTF-8 XML SVG file.');
  let text: string;
  try {
    text = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes);
  } catch {
    fail(name, 'contains NUL bytes and cannot be made safe. Try: export a valid UTF-8 XML SVG file.');
  }
  const malformed = (detail: string): never =>
    fail(name, `is malformed and cannot be made safe (${detail}). Try: provide a well-formed SVG file.`);
  const removed = new Set<string>();
  let out = '';
  let changed = false;
  const stack: string[] = [];
  let sawRoot = false;
  let drawing = 0;
  let skipDepth = 0; // > 0 while inside a removed element
  let at = 0;
  const emit = (s: string) => {
    if (skipDepth === 0) out += s;
  };
  while (at < text.length) {
    const lt = text.indexOf('<', at);
    if (lt < 0) {
      emit(text.slice(at));
      break;
    }
    emit(text.slice(at, lt));
    if (text.startsWith('<!--', lt)) {
      const end = text.indexOf('-->', lt + 4);
      if (end < 0)
        fail(name, 'has an unclosed XML comment and cannot be made safe. Try: provide a well-formed SVG file.');
      emit(text.slice(lt, end + 3));
      at = end + 3;
      continue;
    }
    if (text.startsWith('<![CDATA[', lt)) {
      const end = text.indexOf(']]>', lt + 9);
      if (end < 0)
        fail(name, 'has an unclosed CDATA section and cannot be made safe. Try: provide a well-formed SVG file.');
      emit(text.slice(lt, end + 3));
      at = end + 3;
      continue;
    }
    if (text.startsWith('<?', lt)) {
      const end = text.indexOf('?>', lt + 2);
      if (end < 0)
        fail(
          name,
          'has an unclosed XML processing instruction and cannot be made safe. Try: provide a well-formed SVG file.',
        );
      const target = /^<\?([^\s?]*)/.exec(text.slice(lt))![1]!;
      if (target.toLowerCase() === 'xml' && !sawRoot) emit(text.slice(lt, end + 2));
      else {
        removed.add(`<?${target}?> processing instruction`);
        changed = true;
      }
      at = end + 2;
      continue;
    }
    if (text.startsWith('<!', lt)) {
      if (/^<!(ENTITY|ELEMENT|ATTLIST|NOTATION)/i.test(text.slice(lt, lt + 12))) {
        fail(
          name,
          'contains custom XML DTD/ENTITY declarations and cannot be made safe. Try: remove <!DOCTYPE> internal DTD subsets and <!ENTITY> declarations before importing.',
        );
      }
      if (/^<!DOCTYPE/i.test(text.slice(lt, lt + 9))) {
        const end = text.indexOf('>', lt);
        if (end < 0)
          fail(
            name,
            'has an unclosed <!DOCTYPE> declaration and cannot be made safe. Try: provide a well-formed SVG file.',
          );
        const decl = text.slice(lt, end + 1);
        if (/\[|ENTITY|SYSTEM/i.test(decl)) {
          fail(
            name,
            'contains an external or custom DTD subset in <!DOCTYPE> and cannot be made safe. Try: remove the <!DOCTYPE> declaration or export a clean standalone SVG.',
          );
        }
        emit(decl);
        at = end + 1;
        continue;
      }
      fail(
        name,
        `contains an unsupported XML declaration at offset ${lt} and cannot be made safe. Try: export a clean SVG 1.1 / 2.0 file.`,
      );
    }
    if (text[lt + 1] === '/') {
      const nameEnd = readName(text, lt + 2);
      if (nameEnd === lt + 2) malformed(`invalid closing tag at offset ${lt}`);
      const tag = text.slice(lt + 2, nameEnd);
      let k = nameEnd;
      while (k < text.length && /\s/.test(text[k]!)) k++;
      if (text[k] !== '>') malformed('unclosed closing tag');
      if (stack[stack.length - 1] !== tag) malformed('mismatched closing tag');
      stack.pop();
      if (skipDepth > 0) {
        skipDepth--;
      } else emit(`</${tag}>`);
      at = k + 1;
      continue;
    }
    // An opening tag.
    const nameEnd = readName(text, lt + 1);
    if (nameEnd === lt + 1) malformed(`invalid tag name at offset ${lt}`);
    const tag = text.slice(lt + 1, nameEnd);
    const attributes: Attribute[] = [];
    let k = nameEnd;
    let selfClosing = false;
    for (;;) {
      const spaceStart = k;
      while (k < text.length && /\s/.test(text[k]!)) k++;
      if (k >= text.length) malformed('unclosed tag');
      if (text[k] === '>') {
        k++;
        break;
      }
      if (text[k] === '/') {
        if (text[k + 1] !== '>') malformed('unexpected "/"');
        selfClosing = true;
        k += 2;
        break;
      }
      if (k === spaceStart) malformed('unexpected character in the attributes');
      const attrEnd = readName(text, k);
      if (attrEnd === k) malformed('unexpected character in the attributes');
      const attrName = text.slice(k, attrEnd);
      k = attrEnd;
      while (k < text.length && /\s/.test(text[k]!)) k++;
      if (text[k] !== '=') malformed('attribute missing an "=" value');
      k++;
      while (k < text.length && /\s/.test(text[k]!)) k++;
      if (k >= text.length) malformed('unclosed attribute');
      const quote = text[k]!;
      if (quote !== '"' && quote !== "'") malformed('unquoted attribute');
      const close = text.indexOf(quote, k + 1);
      if (close < 0) malformed('unterminated quote');
      attributes.push({ name: attrName, value: text.slice(k + 1, close), quote });
      k = close + 1;
    }
    if (!sawRoot) {
      if (tag !== 'svg')
        fail(
          name,
          `root element is <${tag}>, not <svg>, and cannot be made safe. Try: provide a valid SVG document whose root element is <svg>.`,
        );
      sawRoot = true;
    }
    const local = localName(tag);
    let drop = skipDepth > 0;
    if (!drop && REMOVED_ELEMENTS.has(local)) {
      removed.add(`<${local}> element`);
      drop = true;
    }
    if (!drop && ANIMATION_ELEMENTS.has(local)) {
      const target = attributes.find((a) => a.name.toLowerCase() === 'attributename');
      const v = target ? squeeze(target.value).toLowerCase() : '';
      if (target && (['href', 'xlink:href', 'src', 'data'].includes(v) || v.startsWith('on'))) {
        removed.add(`<${local}> targeting ${v}`);
        drop = true;
      }
    }
    if (drop) {
      changed = true;
      if (!selfClosing) {
        stack.push(tag);
        skipDepth++;
        // Style and script text is skipped up to its end tag below through the normal walk.
      }
      at = k;
      continue;
    }
    if (!NON_DRAWING.has(local) && local !== 'style') drawing++;
    const kept = cleanAttributes(attributes, removed, malformed);
    if (kept.length !== attributes.length || kept.some((a, i) => a !== attributes[i])) changed = true;
    emit(`<${tag}${kept.map((a) => ` ${a.name}=${a.quote}${a.value}${a.quote}`).join('')}${selfClosing ? '/>' : '>'}`);
    at = k;
    if (selfClosing) continue;
    stack.push(tag);
    if (local === 'style') {
      const style = readStyleText(text, at, tag, malformed);
      if (!style)
        fail(name, `has an unclosed <${tag}> element and cannot be made safe. Try: provide a well-formed SVG file.`);
      const cleaned = cleanCss(style.css, removed);
      if (cleaned !== style.css) {
        changed = true;
        emit(cleaned.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;'));
      } else emit(text.slice(at, style.endStart));
      emit(`</${tag}>`);
      stack.pop();
      at = style.endEnd;
    }
  }
  if (!sawRoot)
    fail(name, 'does not contain a root <svg> element and cannot be made safe. Try: provide a valid SVG document.');
  if (stack.length > 0)
    fail(
      name,
      `has unclosed XML element(s) (<${stack[stack.length - 1]}>) and cannot be made safe. Try: provide a complete, well-formed SVG file.`,
    );
  if (!changed && removed.size === 0) return { bytes, sanitized: false, removed: [] };
  if (drawing === 0) {
    const reasons = [...removed].join(', ');
    fail(
      name,
      `cannot be made safe because it contains only forbidden active content (${reasons}) and no vector graphics. Try: export static SVG vector paths or shapes instead of ${reasons}.`,
    );
  }
  return { bytes: new TextEncoder().encode(out), sanitized: true, removed: [...removed] };
}
