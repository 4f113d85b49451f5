// One XML parse for every importer. The strict form refuses any DTD or entity declaration
// before parsing; the lenient form drops a DOCTYPE and ignores parser errors. Entities
// declared in a document are never expanded and nothing outside the package is read.
import { DOMParser } from '@xmldom/xmldom';
import { scanXml } from './scan.js';
import { stripBom } from '../package/paths.js';

export const XML_PART_BYTES = 67_108_864;
export const MAX_NESTING = 256;

export type XmlProblem = 'entity' | 'dtd' | 'depth' | 'invalid';

export class XmlRefusal extends Error {
  override readonly name = 'XmlRefusal';
  constructor(
    readonly problem: XmlProblem,
    message: string,
    readonly parserMessage?: string,
  ) {
    super(message);
  }
}

export interface StrictOptions {
  /** Drop a DOCTYPE without internal subset instead of refusing it. */
  allowPlainDoctype?: boolean;
  maxDepth?: number;
}

function firstLine(message: string): string {
  return message
    .replace(/^\[xmldom [^\]]*\]\s*/, '')
    .split('\n')[0]!
    .trim();
}

function parseDom(text: string, strict: boolean): Document {
  let failure: string | undefined;
  const parser = new DOMParser({
    onError: (level: string, message: string) => {
      if (level === 'warning') return;
      if (strict) {
        failure ??= message;
        throw new Error(message);
      }
    },
  });
  try {
    const doc = parser.parseFromString(text, 'text/xml') as unknown as Document;
    if (!doc.documentElement) throw new Error(failure ?? 'missing root element');
    return doc;
  } catch (error) {
    const message = failure ?? (error instanceof Error ? error.message : String(error));
    throw new XmlRefusal('invalid', 'not well-formed XML', firstLine(message));
  }
}

export function parseXmlStrict(input: string, options: StrictOptions = {}): Document {
  let text = stripBom(input);
  const scan = scanXml(text, options.maxDepth ?? MAX_NESTING);
  if (scan.entityDeclared) throw new XmlRefusal('entity', 'declares an entity');
  if (scan.doctype) {
    if (!options.allowPlainDoctype || scan.doctype.internalSubset) throw new XmlRefusal('dtd', 'declares a DTD');
    text = text.slice(0, scan.doctype.start) + text.slice(scan.doctype.end);
  }
  if (scan.tooDeep) throw new XmlRefusal('depth', 'nests elements too deep');
  return parseDom(text, true);
}

/** For readers whose parser errors are ignored: null when nothing usable was parsed. */
export function parseXmlLenient(input: string): Document | null {
  let text = stripBom(input);
  const scan = scanXml(text, MAX_NESTING);
  if (scan.tooDeep) return null;
  if (scan.doctype) text = text.slice(0, scan.doctype.start) + text.slice(scan.doctype.end);
  // Entity declarations outside a DOCTYPE are not XML; they never reach the parser.
  if (/<!ENTITY/i.test(text)) return null;
  try {
    return parseDom(text, false);
  } catch {
    return null;
  }
}

export function localNameOf(node: Node): string {
  return (node as Element).localName ?? node.nodeName;
}

export function childElements(parent: Node): Element[] {
  const out: Element[] = [];
  for (let c = parent.firstChild; c; c = c.nextSibling) if (c.nodeType === 1) out.push(c as Element);
  return out;
}

/** Descendant elements in document order, walked without recursion. */
export function descendantElements(root: Node, match: (el: Element) => boolean): Element[] {
  const out: Element[] = [];
  const stack: Node[] = [];
  for (let c = root.lastChild; c; c = c.previousSibling) stack.push(c);
  while (stack.length) {
    const node = stack.pop()!;
    if (node.nodeType !== 1) continue;
    const el = node as Element;
    if (match(el)) out.push(el);
    for (let c = el.lastChild; c; c = c.previousSibling) stack.push(c);
  }
  return out;
}
