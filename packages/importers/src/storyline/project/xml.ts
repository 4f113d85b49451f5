// XML parts of the package: parsing, relationships and small element readers.
import { isPackageError } from '../../package/errors.js';
import type { PackageReader } from '../../package/reader.js';
import { readPartBytes } from '../../support/parts.js';
import { parseXmlStrict, childElements, localNameOf, XmlRefusal } from '../../xml/parse.js';
import { StoryImportError } from './errors.js';

export const STORY = 'story/story.xml';
export const STORY_RELS = 'story/_rels/story.xml.rels';

/** Relationship target resolution against the source part's folder; undefined when unsafe. */
export function resolvePartTarget(sourcePart: string, target: string): string | undefined {
  const hash = target.indexOf('#');
  let rest = hash >= 0 ? target.slice(0, hash) : target;
  if (rest === '') return sourcePart;
  try {
    rest = decodeURIComponent(rest);
  } catch {
    return undefined;
  }
  if (/[\\?:\u0000%]/.test(rest)) return undefined;
  const out = rest.startsWith('/') ? [] : sourcePart.split('/').slice(0, -1);
  for (const seg of rest.split('/')) {
    if (seg === '' || seg === '.') continue;
    if (seg === '..') {
      if (!out.length) return undefined;
      out.pop();
    } else out.push(seg);
  }
  return out.length ? out.join('/') : undefined;
}

export function relsPathOf(part: string): string {
  const slash = part.lastIndexOf('/');
  return `${part.slice(0, slash + 1)}_rels/${part.slice(slash + 1)}.rels`;
}

export function child(el: Element | undefined, name: string): Element | undefined {
  return el ? childElements(el).find((c) => localNameOf(c) === name) : undefined;
}
export function children(el: Element | undefined, name: string): Element[] {
  return el ? childElements(el).filter((c) => localNameOf(c) === name) : [];
}
export function attr(el: Element | undefined, name: string): string | undefined {
  if (!el || !el.hasAttribute(name)) return undefined;
  return el.getAttribute(name) ?? undefined;
}
export function num(text: string | undefined): number | undefined {
  if (text === undefined || text.trim() === '') return undefined;
  const n = Number(text);
  return Number.isFinite(n) ? n : undefined;
}
export function textOf(el: Element | undefined): string {
  return el?.textContent ?? '';
}

function parsePart(text: string, part: string, root?: string): Document {
  let doc: Document;
  try {
    doc = parseXmlStrict(text);
  } catch (error) {
    if (error instanceof XmlRefusal && (error.problem === 'dtd' || error.problem === 'entity')) {
      throw new StoryImportError('invalid-package', `${part}: DTDs are unsupported`);
    }
    const message =
      error instanceof XmlRefusal
        ? (error.parserMessage ?? error.message)
        : error instanceof Error
          ? error.message
          : String(error);
    throw new StoryImportError('invalid-package', `${part}: ${message}`);
  }
  if (root && localNameOf(doc.documentElement) !== root)
    throw new StoryImportError('invalid-package', `${part}: Expected ${root} root.`);
  return doc;
}

export async function readXml(
  reader: PackageReader,
  part: string,
  root?: string,
): Promise<{ doc: Document; text: string }> {
  let text: string;
  try {
    const bytes = await readPartBytes(reader, part, 'xml');
    text = new TextDecoder('utf-8', { fatal: true }).decode(bytes).replace(/^\ufeff/, '');
  } catch (error) {
    // Damaged or encrypted archive data keeps its own error so the author sees the archive sentence.
    if (isPackageError(error) && error.code === 'invalidArchive') throw error;
    throw new StoryImportError('invalid-package', `${part}: ${error instanceof Error ? error.message : String(error)}`);
  }
  return { doc: parsePart(text, part, root), text };
}

export interface Rel {
  id: string;
  target: string;
  type: string;
  external: boolean;
}

export function readRels(doc: Document): { rels: Rel[]; faulty: boolean } {
  const rels: Rel[] = [];
  let faulty = false;
  const seen = new Set<string>();
  for (const r of childElements(doc.documentElement)) {
    if (localNameOf(r) !== 'Relationship') continue;
    const id = attr(r, 'Id');
    const target = attr(r, 'Target');
    if (!id || !target || seen.has(id)) {
      faulty = true;
      continue;
    }
    seen.add(id);
    rels.push({
      id,
      target,
      type: attr(r, 'Type') ?? '',
      external: (attr(r, 'TargetMode') ?? '').toLowerCase() === 'external',
    });
  }
  return { rels, faulty };
}

/** Serialises one element for vendor data without pulling in a DOM serializer per call. */
export class XMLSerializerLite {
  serialize(node: Node): string {
    return String((node as unknown as { toString(): string }).toString());
  }
}
