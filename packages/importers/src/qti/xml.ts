// XML access for QTI: the safety rules, name normalisation across versions, attributes.
import { parseXmlStrict, XmlRefusal, childElements } from '../xml/parse.js';
import { QtiImportError, type QtiLimits } from './limits.js';

export function parseQtiXml(text: string, part: string, limits: QtiLimits): Document {
  if (text.length > limits.xmlPartBytes) {
    throw new QtiImportError('tooLarge', `${part} is larger than ${limits.xmlPartBytes} characters`, part);
  }
  try {
    return parseXmlStrict(text, { allowPlainDoctype: true, maxDepth: limits.xmlDepth });
  } catch (error) {
    if (!(error instanceof XmlRefusal)) throw error;
    switch (error.problem) {
      case 'entity':
        throw new QtiImportError(
          'forbiddenEntity',
          `${part} declares an entity; entities are refused because they can point outside the file`,
          part,
        );
      case 'dtd':
        throw new QtiImportError('forbiddenEntity', `${part} carries an internal DTD subset, which is refused`, part);
      case 'depth':
        throw new QtiImportError('tooLarge', `${part} nests elements more than ${limits.xmlDepth} deep`, part);
      default:
        throw new QtiImportError(
          'invalidXml',
          `${part} is not well-formed XML${error.parserMessage ? `: ${error.parserMessage}` : ''}`,
          part,
        );
    }
  }
}

/** QTI 3.0 names lose "qti-" and become camel case, so one name serves every version. */
export function qtiName(el: Element): string {
  const name = el.localName ?? el.nodeName;
  if (!name.startsWith('qti-')) return name;
  return name.slice(4).replace(/-([a-z0-9])/g, (_m, c: string) => c.toUpperCase());
}

function hyphenated(name: string): string {
  return name.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`);
}

export function attr(el: Element, name: string): string | undefined {
  if (el.hasAttribute(name)) return el.getAttribute(name) ?? undefined;
  const alt = hyphenated(name);
  if (alt !== name && el.hasAttribute(alt)) return el.getAttribute(alt) ?? undefined;
  return undefined;
}

export function children(el: Element, name?: string): Element[] {
  const all = childElements(el);
  return name === undefined ? all : all.filter((c) => qtiName(c) === name);
}

export function child(el: Element, name: string): Element | undefined {
  return children(el, name)[0];
}

/** Descendants by normalised name, in document order, without recursion. */
export function find(root: Node, name: string | ((n: string) => boolean)): Element[] {
  const test = typeof name === 'string' ? (n: string) => n === name : name;
  const out: Element[] = [];
  const stack: Node[] = [];
  for (let c = root.lastChild; c; c = c.previousSibling) stack.push(c);
  while (stack.length) {
    const node = stack.pop()!;
    if (node.nodeType !== 1) continue;
    const el = node as Element;
    if (test(qtiName(el))) out.push(el);
    for (let c = el.lastChild; c; c = c.previousSibling) stack.push(c);
  }
  return out;
}

/** Decodes an XML file's bytes by its byte-order mark or declared encoding. */
export function decodeXmlBytes(bytes: Uint8Array): string {
  if (bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf)
    return new TextDecoder('utf-8').decode(bytes.subarray(3));
  if (bytes[0] === 0xff && bytes[1] === 0xfe) return new TextDecoder('utf-16le').decode(bytes.subarray(2));
  if (bytes[0] === 0xfe && bytes[1] === 0xff) return new TextDecoder('utf-16be').decode(bytes.subarray(2));
  if (bytes[0] === 0x3c && bytes[1] === 0x00) return new TextDecoder('utf-16le').decode(bytes);
  if (bytes[0] === 0x00 && bytes[1] === 0x3c) return new TextDecoder('utf-16be').decode(bytes);
  const head = new TextDecoder('latin1').decode(bytes.subarray(0, 200));
  const declared = /^\s*<\?xml[^>]*\bencoding\s*=\s*["']([A-Za-z0-9._-]+)["']/.exec(head)?.[1]?.toLowerCase();
  if (declared && declared !== 'utf-8' && declared !== 'utf8' && !declared.startsWith('utf-16')) {
    try {
      return new TextDecoder(declared).decode(bytes);
    } catch {
      // An encoding the platform does not know is read as UTF-8; bad bytes become U+FFFD.
    }
  }
  return new TextDecoder('utf-8').decode(bytes);
}
