// Reads QTI question files (item files or zipped content packages) into questions.
import { isPackageError } from '../package/errors.js';
import { normalizePackagePath } from '../package/paths.js';
import type { PackageReader } from '../package/reader.js';
import { openZipPackage } from '../package/zip.js';
import { buildQuestion, type BuiltItem } from './build.js';
import { QTI_LIMITS, QtiImportError, type QtiLimits } from './limits.js';
import { ItemRefusal, type ItemSpec, type QtiLoss } from './item.js';
import type { TextStats } from './text.js';
import { readV1Item } from './v1.js';
import { readV2Item } from './v2.js';
import { attr, children, decodeXmlBytes, find, parseQtiXml, qtiName } from './xml.js';

export type QtiItem = BuiltItem;

export interface QtiRefusal {
  sourceId?: string;
  part?: string;
  title?: string;
  reason: string;
}

export interface QtiReadResult {
  format: 'qti';
  version: string;
  container: 'package' | 'file';
  items: QtiItem[];
  refusals: QtiRefusal[];
  notes: string[];
}

export interface QtiReadOptions {
  fileName?: string;
  limits?: Partial<QtiLimits>;
}

const NOT_XML = 'The file is neither a zip package nor an XML file.';
const MANIFEST_ONLY =
  'This is a package manifest on its own; import the whole package (.zip) so its items come with it.';
const TEST_ONLY =
  'This is a QTI test, which lists items stored in other files; import the whole package (.zip) instead.';
const NO_ITEMS = 'The file contains no QTI items.';
const NO_MANIFEST = 'The zip has no imsmanifest.xml, so it is not a QTI content package.';
const ROOT_NAMES = new Set(['assessmentItem', 'assessmentTest', 'assessmentSection']);

type Version = '1.2' | '2.1' | '2.2' | '3.0';

interface RootInfo {
  version: Version;
  kind: 'items' | 'test';
}

function versionOf(doc: Document, part: string): RootInfo {
  const root = doc.documentElement;
  const name = qtiName(root);
  if (name === 'questestinterop') return { version: '1.2', kind: 'items' };
  if (ROOT_NAMES.has(name)) {
    const ns = root.namespaceURI ?? '';
    let version: Version | null = null;
    if (ns.includes('imsqti_v2p1')) version = '2.1';
    else if (ns.includes('imsqti_v2p2')) version = '2.2';
    else if (ns.includes('imsqtiasi_v3p0') || ns.includes('qti/v3p0') || ns.includes('imsqti_asiv3p0')) version = '3.0';
    if (!version) {
      throw new QtiImportError(
        'unsupportedVersion',
        `${part} uses a QTI version Pelmar does not read (namespace "${ns || 'none'}"); QTI 1.2, 2.1, 2.2 and 3.0 are read.`,
        part,
      );
    }
    return { version, kind: name === 'assessmentItem' ? 'items' : 'test' };
  }
  throw new QtiImportError(
    'notQti',
    `${part} is not a QTI item (its top element is <${root.localName ?? root.nodeName}>).`,
    part,
  );
}

interface RawItem {
  element: Element;
  version: Version;
  part: string;
  /** Folder of the item file, for media paths. */
  folder: string;
}

function itemsOf(doc: Document, info: RootInfo, part: string, folder: string): RawItem[] {
  if (info.kind === 'test') return [];
  if (info.version === '1.2')
    return find(doc, 'item').map((element) => ({ element, version: info.version, part, folder }));
  return [{ element: doc.documentElement, version: info.version, part, folder }];
}

function folderOf(path: string): string {
  const at = path.lastIndexOf('/');
  return at < 0 ? '' : path.slice(0, at + 1);
}

/** Joins a relative reference onto a folder; null when it climbs above the root. */
function resolveRelative(folder: string, reference: string): string | null {
  const segments = `${folder}${reference}`.replace(/\\/g, '/').split('/');
  const out: string[] = [];
  for (const segment of segments) {
    if (segment === '' || segment === '.') continue;
    if (segment === '..') {
      if (out.length === 0) return null;
      out.pop();
    } else out.push(segment);
  }
  return out.join('/');
}

const SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:/;
const FILE_BASE = /(?:\$|%24)IMS[-_]CC[-_]FILEBASE(?:\$|%24)/i;

function safeDecode(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

async function existsEither(reader: PackageReader, path: string): Promise<boolean> {
  if (await reader.exists(path)) return true;
  const decoded = safeDecode(path);
  return decoded !== path && reader.exists(decoded);
}

interface MediaContext {
  reader: PackageReader | null;
  manifestFolder: string;
}

async function mediaRefusal(stats: TextStats, raw: RawItem, ctx: MediaContext): Promise<string | null> {
  for (const source of stats.media) {
    if (/^data:/i.test(source)) continue;
    if (SCHEME.test(source) || source.startsWith('//'))
      return `The item shows media from the internet (${source}), which Pelmar does not fetch.`;
    // A bare item file cannot carry its pictures; the item comes in with the media note, as from a package.
    if (!ctx.reader) continue;
    const bare = source.replace(/[?#].*$/, '');
    const fromBase = FILE_BASE.test(bare);
    const relative = fromBase ? bare.replace(FILE_BASE, '').replace(/^\/+/, '') : bare;
    const resolved = resolveRelative(fromBase ? ctx.manifestFolder : raw.folder, relative);
    if (resolved === null) return `The item shows media (${source}) that points outside the package.`;
    if (!(await existsEither(ctx.reader, resolved)))
      return `The item shows media (${source}) that is missing from the package.`;
  }
  return null;
}

function textFindings(stats: TextStats): QtiLoss[] {
  const out: QtiLoss[] = [];
  if (stats.scripts > 0) {
    out.push({
      path: '',
      reason: 'unsupported',
      aspect: 'interactions',
      message:
        stats.scripts === 1
          ? 'The item carried a script or event handler; it was removed and never run.'
          : `The item carried ${stats.scripts} scripts or event handlers; they were removed and never run.`,
    });
  }
  if (stats.media.length > 0) {
    const shown = stats.media.slice(0, 5).join(', ');
    out.push({
      path: '',
      reason: 'unmapped',
      aspect: 'media',
      message: `The item shows media that was not brought in: ${shown}${stats.media.length > 5 ? ', …' : ''}. Add the image or file to the question by hand.`,
    });
  }
  if (stats.math) {
    out.push({
      path: '',
      reason: 'lossy',
      aspect: 'content',
      message: 'Mathematics in the item was kept as plain characters; check the formula reads correctly.',
    });
  }
  if (stats.table)
    out.push({
      path: '',
      reason: 'lossy',
      aspect: 'styling',
      message: 'A table in the item was kept as lines of text.',
    });
  return out;
}

function unreadableReason(error: QtiImportError): string {
  if (error.code === 'forbiddenEntity') {
    return `${error.part ?? 'The file'} declares an entity or an inline DTD; it was refused and nothing in it was expanded or fetched.`;
  }
  if (error.code === 'tooLarge') return `${error.message}; it was not read.`;
  return `${error.message}.`;
}

async function readXmlPart(reader: PackageReader, path: string, limits: QtiLimits): Promise<Document> {
  let bytes: Uint8Array;
  try {
    bytes = await reader.readBytes(path, limits.xmlPartBytes);
  } catch (error) {
    if (isPackageError(error) && error.code === 'entryTooLarge') {
      throw new QtiImportError('tooLarge', `${path} is larger than ${limits.xmlPartBytes} bytes`, path);
    }
    const message = error instanceof Error ? error.message : String(error);
    throw new QtiImportError('invalidArchive', `${path} could not be read: ${message}`, path);
  }
  return parseQtiXml(decodeXmlBytes(bytes), path, limits);
}

interface Collected {
  raw: RawItem[];
  refusals: QtiRefusal[];
  notes: string[];
  container: 'package' | 'file';
  media: MediaContext;
}

async function collectFromPackage(bytes: Uint8Array, limits: QtiLimits): Promise<Collected> {
  let reader: PackageReader;
  try {
    reader = openZipPackage(bytes, { archiveBytes: limits.inputBytes, expandedBytes: limits.expandedBytes });
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    const tooLarge = isPackageError(error) && (error.code === 'archiveTooLarge' || error.code === 'expandedTooLarge');
    throw new QtiImportError(tooLarge ? 'tooLarge' : 'invalidArchive', `The zip could not be opened: ${message}.`);
  }
  const manifests = (await reader.listFiles())
    .filter((p) => (p.split('/').pop() ?? '').toLowerCase() === 'imsmanifest.xml')
    .sort((a, b) => a.split('/').length - b.split('/').length || (a < b ? -1 : a > b ? 1 : 0));
  const manifestPath = manifests[0];
  if (!manifestPath) throw new QtiImportError('noItems', NO_MANIFEST);
  const manifest = await readXmlPart(reader, manifestPath, limits);
  const manifestFolder = folderOf(manifestPath);
  const collected: Collected = {
    raw: [],
    refusals: [],
    notes: [],
    container: 'package',
    media: { reader, manifestFolder },
  };
  let tests = 0;
  for (const resources of find(manifest, 'resources')) {
    const outerBase = xmlBase(resources);
    for (const resource of children(resources, 'resource')) {
      const type = (attr(resource, 'type') ?? '').toLowerCase();
      if (type.includes('imsqti_test_xmlv') || type.includes('imsqti_section_xmlv')) {
        tests++;
        continue;
      }
      const isItem =
        /imsqti_item_xmlv(2p1|2p2|3p0)/.test(type) ||
        type.includes('imsqti_xmlv1p2') ||
        type.includes('imsqti_assessment_xmlv1p2');
      if (!isItem) continue;
      const identifier = attr(resource, 'identifier');
      const href =
        attr(resource, 'href') ??
        children(resource, 'file')
          .map((f) => attr(f, 'href'))
          .find((h) => h);
      if (!href) {
        collected.refusals.push({
          reason: `The manifest lists item resource "${identifier ?? '?'}" without naming its file.`,
        });
        continue;
      }
      const reference = `${outerBase}${xmlBase(resource)}${href}`;
      const resolved =
        SCHEME.test(reference) || reference.startsWith('//') ? null : resolveRelative(manifestFolder, reference);
      if (resolved === null) {
        collected.refusals.push({
          reason: `The item file "${href}" points outside the package or to the internet, so it was not read.`,
        });
        continue;
      }
      let path = normalizePackagePath(resolved);
      if (!(await reader.exists(path))) {
        const decoded = safeDecode(path);
        if (decoded !== path && (await reader.exists(decoded))) path = decoded;
        else {
          collected.refusals.push({
            part: path,
            reason: `The manifest lists "${path}", but the package does not contain it.`,
          });
          continue;
        }
      }
      try {
        const doc = await readXmlPart(reader, path, limits);
        collected.raw.push(...itemsOf(doc, versionOf(doc, path), path, folderOf(path)));
      } catch (error) {
        if (!(error instanceof QtiImportError)) throw error;
        collected.refusals.push({ part: path, reason: unreadableReason(error) });
      }
    }
  }
  if (tests === 1)
    collected.notes.push(
      'The package has a test; its sections, order and rules were not imported, only the items, in manifest order.',
    );
  else if (tests > 1) {
    collected.notes.push(
      `The package has ${tests} tests; their sections, order and rules were not imported, only the items, in manifest order.`,
    );
  }
  return collected;
}

function xmlBase(el: Element): string {
  return el.getAttributeNS('http://www.w3.org/XML/1998/namespace', 'base') || el.getAttribute('xml:base') || '';
}

function collectFromFile(bytes: Uint8Array, fileName: string | undefined, limits: QtiLimits): Collected {
  const part = (fileName ?? '').replace(/\\/g, '/').split('/').pop()?.trim() || 'item.xml';
  const text = decodeXmlBytes(bytes);
  if (
    !text
      .replace(/^\ufeff/, '')
      .trimStart()
      .startsWith('<')
  )
    throw new QtiImportError('notQti', NOT_XML);
  const doc = parseQtiXml(text, part, limits);
  const rootName = qtiName(doc.documentElement);
  if (rootName === 'manifest') throw new QtiImportError('noItems', MANIFEST_ONLY, part);
  if (rootName === 'assessmentTest' || rootName === 'assessmentSection')
    throw new QtiImportError('noItems', TEST_ONLY, part);
  const info = versionOf(doc, part);
  return {
    raw: itemsOf(doc, info, part, ''),
    refusals: [],
    notes: [],
    container: 'file',
    media: { reader: null, manifestFolder: '' },
  };
}

function isZip(bytes: Uint8Array): boolean {
  return (
    bytes[0] === 0x50 && bytes[1] === 0x4b && ((bytes[2] === 3 && bytes[3] === 4) || (bytes[2] === 5 && bytes[3] === 6))
  );
}

export async function readQtiQuestions(
  input: Uint8Array | ArrayBuffer,
  options: QtiReadOptions = {},
): Promise<QtiReadResult> {
  const limits: QtiLimits = { ...QTI_LIMITS };
  for (const [key, value] of Object.entries(options.limits ?? {})) {
    if (typeof value === 'number' && key in limits) limits[key as keyof QtiLimits] = value;
  }
  const bytes = input instanceof Uint8Array ? input : new Uint8Array(input);
  if (bytes.length > limits.inputBytes) {
    throw new QtiImportError('tooLarge', `The file is ${bytes.length} bytes; the limit is ${limits.inputBytes}.`);
  }
  const collected = isZip(bytes)
    ? await collectFromPackage(bytes, limits)
    : collectFromFile(bytes, options.fileName, limits);

  const result: QtiReadResult = {
    format: 'qti',
    version: collected.raw[0]?.version ?? '',
    container: collected.container,
    items: [],
    refusals: collected.refusals,
    notes: collected.notes,
  };
  const packageName = (options.fileName ?? '').replace(/\\/g, '/').split('/').pop()?.trim() || 'package.zip';
  const scopeOf = (raw: RawItem) => (collected.container === 'package' ? `${packageName}!${raw.part}` : raw.part);
  const seen = new Set<string>();
  let beyond = 0;
  for (const raw of collected.raw) {
    const idAttr = raw.version === '1.2' ? 'ident' : 'identifier';
    const identifier = (attr(raw.element, idAttr) ?? '').trim();
    const title = attr(raw.element, 'title');
    const refusal = (reason: string): QtiRefusal => ({
      ...(identifier ? { sourceId: identifier } : {}),
      part: raw.part,
      ...(title ? { title } : {}),
      reason,
    });
    const key = `${raw.part}\u0000${identifier}`;
    if (identifier && seen.has(key)) {
      result.refusals.push(refusal(`Another item in this import already has the identifier "${identifier}".`));
      continue;
    }
    if (result.items.length >= limits.items) {
      beyond++;
      continue;
    }
    if (identifier) seen.add(key);
    try {
      const spec: ItemSpec = raw.version === '1.2' ? readV1Item(raw.element) : readV2Item(raw.element);
      const mediaProblem = await mediaRefusal(spec.stats, raw, collected.media);
      if (mediaProblem) {
        result.refusals.push(refusal(mediaProblem));
        continue;
      }
      spec.losses.push(...textFindings(spec.stats));
      result.items.push(buildQuestion(spec, raw.part, limits, scopeOf(raw)));
    } catch (error) {
      if (!(error instanceof ItemRefusal)) throw error;
      result.refusals.push(refusal(error.message));
    }
  }
  if (beyond > 0) {
    result.refusals.push({
      reason:
        beyond === 1
          ? `1 more item was not read: one import takes at most ${limits.items} questions. Split the bank and import the rest separately.`
          : `${beyond} more items were not read: one import takes at most ${limits.items} questions. Split the bank and import the rest separately.`,
    });
  }
  if (result.items.length === 0 && result.refusals.length === 0) throw new QtiImportError('noItems', NO_ITEMS);
  const versions = [...new Set(collected.raw.map((r) => r.version))];
  if (versions.length > 1) result.notes.push(`The package mixes QTI versions (${versions.join(', ')}).`);
  return result;
}
