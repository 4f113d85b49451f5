// Package metadata shared by the published-package importers: meta.xml, imsmanifest.xml and
// learning-object metadata. Parsed leniently; any failure gives the reader's empty result.
import { compareCodeUnits, normalizePackagePath } from '../package/paths.js';
import type { PackageReader } from '../package/reader.js';
import { childElements, parseXmlLenient, XML_PART_BYTES } from '../xml/parse.js';

/** Declares every prefix the text uses, so a missing declaration cannot fail the parse. */
export function declarePrefixes(text: string): string {
  const prefixes = new Set<string>();
  for (const m of text.matchAll(/<\/?([A-Za-z_][\w.-]*):[A-Za-z_]/g)) prefixes.add(m[1]!);
  for (const m of text.matchAll(/\s([A-Za-z_][\w.-]*):[A-Za-z_][\w.-]*\s*=/g)) prefixes.add(m[1]!);
  prefixes.delete('xml');
  prefixes.delete('xmlns');
  const root = /<(?![?!])[A-Za-z_][\w.:-]*/.exec(text);
  if (!root || prefixes.size === 0) return text;
  const at = root.index + root[0].length;
  const declared = text.slice(at, text.indexOf('>', at));
  const extra = [...prefixes]
    .filter((p) => !new RegExp(`xmlns:${p.replace(/[.]/g, '\\.')}\\s*=`).test(declared))
    .map((p) => ` xmlns:${p}="urn:dunmarrow:xmlns:${p}"`)
    .join('');
  return text.slice(0, at) + extra + text.slice(at);
}

function parse(text: string): Document | null {
  return parseXmlLenient(declarePrefixes(text.replace(/^\ufeff/, '')));
}

const named = (el: Element, name: string) => {
  const wanted = name.toLowerCase();
  return (el.tagName ?? '').toLowerCase() === wanted || (el.localName ?? '').toLowerCase() === wanted;
};
const kids = (el: Element | null | undefined, name: string): Element[] =>
  el ? childElements(el).filter((c) => named(c, name)) : [];
const kid = (el: Element | null | undefined, name: string): Element | undefined => kids(el, name)[0];
const text = (el: Element | null | undefined): string | undefined => {
  const value = el?.textContent?.trim();
  return value ? value : undefined;
};

function attr(el: Element | null | undefined, name: string): string | undefined {
  if (!el) return undefined;
  let value = el.getAttribute(name);
  if (value === null || value === '') {
    const wanted = name.toLowerCase();
    for (let i = 0; i < el.attributes.length; i++) {
      const a = el.attributes[i]!;
      if (a.name.toLowerCase() === wanted || (a.localName ?? '').toLowerCase() === wanted) {
        value = a.value;
        break;
      }
    }
  }
  const trimmed = value?.trim();
  return trimmed ? trimmed : undefined;
}

function descendants(root: Element, name: string): Element[] {
  const out: Element[] = [];
  const stack: Element[] = [...childElements(root)].reverse();
  while (stack.length) {
    const el = stack.pop()!;
    if (named(el, name)) out.push(el);
    stack.push(...childElements(el).reverse());
  }
  return out;
}

export interface MetaXml {
  title?: string;
  datePublished?: string;
  version?: string;
  durationText?: string;
  id?: string;
  courseId?: string;
  author?: string;
  applicationName?: string;
  applicationVersion?: string;
  generator?: string;
  keywords?: string[];
}

function splitKeywords(value: string | undefined): string[] {
  const out: string[] = [];
  for (const part of (value ?? '').split(/[,;|]/)) {
    const word = part.trim();
    if (word && !out.includes(word)) out.push(word);
  }
  return out;
}

function clean<T extends object>(record: T): T {
  for (const [k, v] of Object.entries(record))
    if (v === undefined || (Array.isArray(v) && v.length === 0)) delete (record as Record<string, unknown>)[k];
  return record;
}

export function readMetaXml(source: string): MetaXml {
  try {
    const root = parse(source)?.documentElement;
    if (!root || !named(root, 'meta')) return {};
    const project = kid(root, 'project');
    if (!project) return {};
    const app = kid(project, 'application') ?? kid(root, 'application');
    const name = attr(app, 'name');
    const version = attr(app, 'version');
    return clean({
      title: attr(project, 'title'),
      datePublished: attr(project, 'datepublished'),
      version: attr(project, 'version'),
      durationText: attr(project, 'duration'),
      id: attr(project, 'id'),
      courseId: attr(project, 'courseid'),
      author: attr(kid(project, 'author'), 'name'),
      applicationName: name,
      applicationVersion: version,
      generator: [name, version].filter(Boolean).join(' ') || undefined,
      keywords: splitKeywords(text(kid(project, 'keywords'))),
    });
  } catch {
    return {};
  }
}

export interface LomMetadata {
  title?: string;
  language?: string;
  identifier?: string;
  catalog?: Array<{ catalog: string; entry: string }>;
  keywords?: string[];
  version?: string;
  author?: string;
  date?: string;
}

export function vcardName(vcard: string | undefined): string | undefined {
  if (!vcard) return undefined;
  const lines = vcard.split(/\r\n|\r|\n/).map((l) => l.trim());
  const fn = lines.find((l) => /^FN(?:;[^:]*)?:/i.test(l));
  if (fn) return fn.slice(fn.indexOf(':') + 1).trim() || undefined;
  return lines.find((l) => l && !l.includes(':'));
}

function langText(el: Element | undefined): string | undefined {
  if (!el) return undefined;
  return text(kid(el, 'string') ?? kid(el, 'langstring') ?? kid(el, 'LangString')) ?? text(el);
}

export function readLom(lom: Element | undefined): LomMetadata {
  try {
    if (!lom) return {};
    const general = kid(lom, 'general');
    const identifiers = kids(general, 'identifier');
    const entryOf = (id: Element) => text(kid(id, 'entry')) ?? attr(id, 'entry');
    const catalog = identifiers
      .map((id) => ({ catalog: text(kid(id, 'catalog')) ?? attr(id, 'catalog'), entry: entryOf(id) }))
      .filter((c): c is { catalog: string; entry: string } => !!c.catalog && !!c.entry);
    const keywords: string[] = [];
    for (const k of kids(general, 'keyword')) {
      const word = langText(k);
      if (word && !keywords.includes(word)) keywords.push(word);
    }
    const life = kid(lom, 'lifeCycle');
    const contributions = kids(life, 'contribute').map((c) => ({
      role: (text(kid(kid(c, 'role'), 'value')) ?? text(kid(c, 'role')))?.toLowerCase(),
      name: vcardName(text(kid(c, 'entity'))),
      date: text(kid(kid(c, 'date'), 'dateTime')),
    }));
    const authors = contributions.filter((c) => c.role === 'author' && c.name);
    return clean({
      title: langText(kid(general, 'title')),
      language: text(kid(general, 'language')),
      identifier: identifiers[0] ? entryOf(identifiers[0]) : undefined,
      catalog,
      keywords,
      version: langText(kid(life, 'version')),
      author: authors.length ? authors[authors.length - 1]!.name : contributions.find((c) => c.name)?.name,
      date: contributions.find((c) => c.date)?.date,
    });
  } catch {
    return {};
  }
}

export interface ManifestItem {
  identifier: string;
  identifierRef?: string;
  title?: string;
  launchHref?: string;
  scormType?: string;
}

export interface ManifestMetadata extends LomMetadata {
  identifier?: string;
  version?: string;
  organizationId?: string;
  organizationTitle?: string;
  schema?: string;
  schemaVersion?: string;
  location?: string;
  resources?: Record<string, { href?: string; scormType?: string }>;
  items?: ManifestItem[];
}

export async function readManifestMetadata(reader: PackageReader, path = 'imsmanifest.xml'): Promise<ManifestMetadata> {
  try {
    const root = parse(await reader.readText(path, XML_PART_BYTES))?.documentElement;
    if (!root || !named(root, 'manifest')) return {};
    const organizations = kid(root, 'organizations');
    const all = kids(organizations, 'organization');
    const wanted = attr(organizations, 'default');
    const organization = all.find((o) => wanted && attr(o, 'identifier') === wanted) ?? all[0];
    const resources: Record<string, { href?: string; scormType?: string }> = {};
    for (const r of kids(kid(root, 'resources'), 'resource')) {
      const id = attr(r, 'identifier');
      if (!id) continue;
      const type = attr(r, 'scormtype')?.toLowerCase();
      resources[id] = clean({
        href: attr(r, 'href'),
        scormType: type === 'sco' || type === 'asset' ? type : undefined,
      });
    }
    const items: ManifestItem[] = [];
    if (organization) {
      for (const item of descendants(organization, 'item')) {
        const identifier = attr(item, 'identifier');
        if (!identifier) continue;
        const ref = attr(item, 'identifierref');
        const resource = ref ? resources[ref] : undefined;
        items.push(
          clean({
            identifier,
            identifierRef: ref,
            title: text(kid(item, 'title')),
            launchHref: resource?.href,
            scormType: resource?.scormType,
          }),
        );
      }
    }
    if (items.length === 0) {
      for (const [identifier, r] of Object.entries(resources))
        items.push(clean({ identifier, launchHref: r.href, scormType: r.scormType }));
    }
    const metadata = kid(root, 'metadata');
    const location = text(kid(metadata, 'adlcp:location') ?? kid(metadata, 'location'));
    const lom = readLom(kid(metadata, 'lom') ?? kid(root, 'lom'));
    const result: ManifestMetadata = clean({
      identifier: attr(root, 'identifier') ?? lom.identifier,
      version: attr(root, 'version') ?? lom.version,
      organizationId: attr(organization, 'identifier'),
      organizationTitle: text(kid(organization, 'title')),
      schema: text(kid(metadata, 'schema')),
      schemaVersion: text(kid(metadata, 'schemaversion')),
      location,
      resources,
      items,
      title: text(kid(organization, 'title')) ?? lom.title,
      language: lom.language,
      author: lom.author,
      date: lom.date,
      keywords: lom.keywords,
      catalog: lom.catalog,
    });
    if (location) {
      const folder = path.includes('/') ? path.slice(0, path.lastIndexOf('/') + 1) : '';
      const target = normalizePackagePath(`${folder}${location}`);
      if (!target.split('/').includes('..') && (await reader.exists(target))) {
        const doc = parse(await reader.readText(target, XML_PART_BYTES))?.documentElement;
        const external = readLom(doc && named(doc, 'lom') ? doc : kid(doc, 'lom'));
        for (const key of ['title', 'language', 'identifier', 'version', 'author', 'date'] as const) {
          if (result[key] === undefined && external[key] !== undefined) result[key] = external[key];
        }
        if (!result.keywords?.length && external.keywords?.length) result.keywords = external.keywords;
        if (!result.catalog?.length && external.catalog?.length) result.catalog = external.catalog;
      }
    }
    return result;
  } catch {
    return {};
  }
}

const SKIPPED_FOLDERS = new Set([
  'resources',
  'images',
  'img',
  'media',
  'assets',
  'audio',
  'video',
  'videos',
  'fonts',
  'font',
  'mobile',
  'dr',
  'ar',
  'vr',
  'thumb',
  'thumbs',
  'thumbnails',
]);
const KEPT_EXTENSIONS = new Set(['js', 'mjs', 'htm', 'html', 'json', 'xml', 'css', 'txt']);
const STORY_CONTENT_KEPT = new Set(['frame.xml', 'user.js', 'data.js']);

function fingerprintPath(raw: string): string | undefined {
  const path = raw.replace(/\\/g, '/').replace(/^\/+/, '').trim();
  const segments = path.split('/');
  const name = segments[segments.length - 1] ?? '';
  const ext = name.includes('.') ? name.slice(name.lastIndexOf('.') + 1).toLowerCase() : '';
  if (!KEPT_EXTENSIONS.has(ext)) return undefined;
  if (segments.slice(0, -1).some((s) => SKIPPED_FOLDERS.has(s.toLowerCase()))) return undefined;
  if (
    segments[0]?.toLowerCase() === 'story_content' &&
    !(segments.length === 2 && STORY_CONTENT_KEPT.has(name.toLowerCase()))
  )
    return undefined;
  return segments
    .map((segment) => {
      const dot = segment.lastIndexOf('.');
      const base = dot > 0 ? segment.slice(0, dot) : segment;
      const extension = dot > 0 ? segment.slice(dot) : '';
      if (/^[0-9a-f]{16,}$/i.test(base) || /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i.test(base))
        return `*${extension}`;
      return segment.replace(/\d+/g, '#');
    })
    .join('/')
    .toLowerCase();
}

/** A layout fingerprint of a published package: launch file and script paths, names generalised. */
export async function fingerprint(paths: string[], launchFile: string | null | undefined): Promise<string | undefined> {
  const kept = [...new Set(paths.map(fingerprintPath).filter((p): p is string => p !== undefined))].sort(
    compareCodeUnits,
  );
  if (kept.length === 0) return undefined;
  const launch = launchFile ? (fingerprintPath(launchFile) ?? launchFile.toLowerCase()) : '';
  const text = `launch:${launch}\n${kept.map((p) => `${p}\n`).join('')}`;
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  return [...new Uint8Array(digest)]
    .map((b) => b.toString(16).padStart(2, '0'))
    .join('')
    .slice(0, 32);
}
