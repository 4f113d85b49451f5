// Reading the parts of a presentation package: size and DTD checks, XML, relationships.
import { isPackageError } from '../package/errors.js';
import type { PackageReader } from '../package/reader.js';
import { parseXmlStrict, XmlRefusal } from '../xml/parse.js';

export const PPTX_LIMITS = Object.freeze({
  xmlPartBytes: 16_777_216,
  slides: 2000,
  shapesPerSlide: 5000,
  groupDepth: 16,
});

export type PptxErrorCode = 'notPptx' | 'missingPart' | 'tooLarge' | 'forbiddenDtd' | 'invalidXml';

export class PptxImportError extends Error {
  override readonly name = 'PptxImportError';
  constructor(
    readonly code: PptxErrorCode,
    message: string,
    readonly part?: string,
  ) {
    super(message);
  }
}

export interface Relationship {
  id: string;
  type: string;
  target: string;
  external: boolean;
}

const utf8 = new TextDecoder('utf-8');

/** Parts read ahead of the importer at most, so a deck of large slides is not all held at once. */
const READ_AHEAD = 8;

export class PartSource {
  private readonly files: Set<string>;
  private readonly relCache = new Map<string, Map<string, Relationship>>();
  private ahead: string[] = [];
  private readonly warmed = new Map<string, Promise<string>>();

  constructor(
    readonly reader: PackageReader,
    readonly fileList: string[],
  ) {
    this.files = new Set(fileList);
  }

  has(part: string): boolean {
    return this.files.has(part);
  }

  /**
   * Starts reading the parts the importer takes next, in that order, a few ahead of it: each read
   * of an extracted package is a round trip to the host, and these overlap. A part is taken once.
   */
  warm(parts: readonly string[]): void {
    this.ahead = [...new Set(parts)].filter((p) => this.files.has(p) && !this.warmed.has(p));
    this.topUp();
  }

  /** The relationships part that belongs to a part. */
  relsPartOf(part: string): string {
    const slash = part.lastIndexOf('/');
    const dir = slash >= 0 ? part.slice(0, slash) : '';
    return `${dir ? `${dir}/` : ''}_rels/${part.slice(slash + 1)}.rels`;
  }

  private topUp(): void {
    while (this.warmed.size < READ_AHEAD && this.ahead.length) {
      const part = this.ahead.shift()!;
      if (this.warmed.has(part)) continue;
      const read = this.read(part);
      // Its failure surfaces when the importer takes the part, in the order it would have.
      read.catch(() => undefined);
      this.warmed.set(part, read);
    }
  }

  async text(part: string): Promise<string> {
    const warmed = this.warmed.get(part);
    if (!warmed) return this.read(part);
    this.warmed.delete(part);
    // The next read starts once this one is done, so no more than the limit ever run at once.
    void warmed.then(
      () => this.topUp(),
      () => this.topUp(),
    );
    return warmed;
  }

  private async read(part: string): Promise<string> {
    if (!this.files.has(part))
      throw new PptxImportError('missingPart', `The presentation needs ${part}, which is not in the file.`, part);
    const limit = PPTX_LIMITS.xmlPartBytes;
    const stat = await this.reader.stat(part);
    if (stat && stat.sizeBytes > limit) {
      throw new PptxImportError(
        'tooLarge',
        `${part} is ${stat.sizeBytes} bytes; the importer reads up to ${limit}.`,
        part,
      );
    }
    let bytes: Uint8Array;
    try {
      bytes = await this.reader.readBytes(part, limit);
    } catch (error) {
      if (isPackageError(error) && error.code === 'entryTooLarge') {
        throw new PptxImportError(
          'tooLarge',
          `${part} is ${Math.max(stat?.sizeBytes ?? 0, limit + 1)} bytes; the importer reads up to ${limit}.`,
          part,
        );
      }
      const message = error instanceof Error ? error.message : String(error);
      throw new PptxImportError('notPptx', `This is not a readable .pptx file (${message}).`, part);
    }
    const text = utf8.decode(bytes);
    if (text.length > limit) throw new PptxImportError('tooLarge', `${part} is larger than ${limit} characters`, part);
    return text;
  }

  /** Parsed parts are not kept: a deck's slides would otherwise all stay in memory. */
  async xml(part: string): Promise<Document> {
    return parseChecked(part, await this.text(part));
  }

  async rels(part: string): Promise<Map<string, Relationship>> {
    const known = this.relCache.get(part);
    if (known) return known;
    const slash = part.lastIndexOf('/');
    const dir = slash >= 0 ? part.slice(0, slash) : '';
    const relsPart = this.relsPartOf(part);
    const out = new Map<string, Relationship>();
    if (this.files.has(relsPart)) {
      const doc = await this.xml(relsPart);
      for (const el of childrenNamed(doc.documentElement, 'Relationship')) {
        const id = el.getAttribute('Id');
        const type = el.getAttribute('Type');
        const target = el.getAttribute('Target');
        if (!id || !type || target === null || target === '') continue;
        const external = el.getAttribute('TargetMode') === 'External';
        out.set(id, {
          id,
          type: type.slice(type.lastIndexOf('/') + 1),
          target: external ? target : resolveTarget(relsPart, dir, target),
          external,
        });
      }
    }
    this.relCache.set(part, out);
    return out;
  }
}

export function parseChecked(part: string, text: string): Document {
  if (/<!DOCTYPE|<!ENTITY/i.test(text)) {
    throw new PptxImportError(
      'forbiddenDtd',
      `${part} declares a DTD or entity, which a presentation never needs`,
      part,
    );
  }
  try {
    return parseXmlStrict(text);
  } catch (error) {
    const detail =
      error instanceof XmlRefusal ? error.parserMessage : error instanceof Error ? error.message : undefined;
    throw new PptxImportError('invalidXml', `${part} is not well-formed XML${detail ? `: ${detail}` : ''}`, part);
  }
}

function resolveTarget(relsPart: string, dir: string, target: string): string {
  const raw = target.split('#')[0]!;
  const segments = raw.startsWith('/') ? [] : dir ? dir.split('/') : [];
  for (const segment of raw.replace(/^\/+/, '').split('/')) {
    if (segment === '' || segment === '.') continue;
    if (segment === '..') {
      if (!segments.length) {
        throw new PptxImportError(
          'invalidXml',
          `${relsPart} has a target that leaves the package: ${target}`,
          relsPart,
        );
      }
      segments.pop();
    } else segments.push(segment);
  }
  let joined = segments.join('/');
  try {
    joined = decodeURIComponent(joined);
  } catch {
    // keep the target as written
  }
  return joined;
}

export function localOf(el: Element): string {
  return el.localName ?? el.nodeName.replace(/^.*:/, '');
}

export function elementChildren(el: Element | null | undefined): Element[] {
  const out: Element[] = [];
  if (!el) return out;
  for (let c = el.firstChild; c; c = c.nextSibling) if (c.nodeType === 1) out.push(c as Element);
  return out;
}

export function childrenNamed(el: Element | null | undefined, name: string): Element[] {
  return elementChildren(el).filter((c) => localOf(c) === name);
}

export function child(el: Element | null | undefined, name: string): Element | undefined {
  if (!el) return undefined;
  for (let c = el.firstChild; c; c = c.nextSibling)
    if (c.nodeType === 1 && localOf(c as Element) === name) return c as Element;
  return undefined;
}

export function path(el: Element | null | undefined, ...names: string[]): Element | undefined {
  let cur: Element | undefined = el ?? undefined;
  for (const n of names) cur = child(cur, n);
  return cur;
}

/** Attribute by local name, whatever its prefix. */
export function attr(el: Element | null | undefined, name: string): string | undefined {
  if (!el) return undefined;
  const direct = el.getAttribute(name);
  if (direct !== null && direct !== '') return direct;
  const attrs = el.attributes;
  for (let i = 0; i < attrs.length; i++) {
    const a = attrs.item(i)!;
    if ((a.localName ?? a.name.replace(/^.*:/, '')) === name) return a.value;
  }
  return direct ?? undefined;
}

export function numAttr(el: Element | null | undefined, name: string): number | undefined {
  const v = attr(el, name);
  if (v === undefined || v.trim() === '') return undefined;
  const n = Number(v);
  return Number.isFinite(n) ? n : undefined;
}

export function descendants(root: Element, name: string): Element[] {
  // Document order (pre-order): section and list order depend on it.
  const out: Element[] = [];
  const stack: Element[] = [...elementChildren(root)].reverse();
  while (stack.length) {
    const el = stack.pop()!;
    if (localOf(el) === name) out.push(el);
    const kids = elementChildren(el);
    for (let i = kids.length - 1; i >= 0; i--) stack.push(kids[i]!);
  }
  return out;
}
