// Package metadata of a published Captivate package: the manifest with its LOM sidecar checks, and
// the generator marker of metadata.xml.
import { readManifestMetadata } from '../../published/metadata.js';
import { normalizePackagePath } from '../../package/paths.js';
import type { PackageReader } from '../../package/reader.js';
import { readPartText } from '../../support/parts.js';
import type { CaptivateContext } from './context.js';
import type { Json } from './project.js';

export interface PackageMetadata {
  identifier?: string;
  packageIdentifier?: string;
  title?: string;
  language?: string;
  generator?: string;
  metadata: Json;
  extra?: Json;
}

/** Why a declared LOM sidecar path is refused, or undefined when it is an internal path. */
export function sidecarRefusal(path: string): string | undefined {
  if (!path || path.startsWith('/') || path.startsWith('\\') || /^[A-Za-z][\w+.-]*:/.test(path) || /[\0?#]/.test(path))
    return 'LOM sidecar must be an internal package path';
  const parts: string[] = [];
  for (const segment of path.replace(/\\/g, '/').split('/')) {
    if (segment === '..') {
      if (!parts.length) return 'LOM sidecar cannot escape the package root';
      parts.pop();
    } else if (segment && segment !== '.') parts.push(segment);
  }
  return undefined;
}

function rootName(xml: string): string | undefined {
  const body = xml
    .replace(/<\?[\s\S]*?\?>/g, '')
    .replace(/<!--[\s\S]*?-->/g, '')
    .replace(/<!DOCTYPE[^>[]*(\[[\s\S]*?\])?\s*>/i, '');
  return /<([A-Za-z_][\w.-]*:)?([A-Za-z_][\w.-]*)/.exec(body)?.[2];
}

export async function readPackageMetadata(
  ctx: CaptivateContext,
  view: PackageReader,
  has: (path: string) => Promise<boolean>,
  project: Json | undefined,
): Promise<PackageMetadata> {
  const out: PackageMetadata = { metadata: {} };
  if (await has('imsmanifest.xml')) {
    try {
      const text = await readPartText(view, 'imsmanifest.xml', 'xml');
      if (rootName(text) !== 'manifest') throw new Error('imsmanifest.xml: expected manifest metadata root');
      const location = /<(?:[\w.-]+:)?location\s*>([^<]*)<\/(?:[\w.-]+:)?location\s*>/i.exec(text)?.[1]?.trim();
      if (location !== undefined) {
        try {
          const refusal = sidecarRefusal(location);
          if (refusal) throw new Error(refusal);
          const target = normalizePackagePath(location);
          if (!(await has(target))) throw new Error('Declared LOM sidecar is missing');
          if (rootName(await readPartText(view, target, 'xml')) !== 'lom')
            throw new Error(`${target}: expected lom metadata root`);
        } catch (error) {
          ctx.add(
            'invalidSource',
            '',
            `Captivate LOM sidecar was not read: ${error instanceof Error ? error.message : String(error)}`,
            'tracking',
          );
        }
      }
      const manifest = await readManifestMetadata(view);
      if (manifest.identifier) {
        out.identifier = manifest.identifier;
        out.packageIdentifier = manifest.identifier;
      }
      if (manifest.title) out.title = manifest.title;
      if (manifest.language) out.language = manifest.language;
      if (manifest.author) out.metadata.authors = [{ name: manifest.author }];
      if (manifest.keywords?.length) out.metadata.keywords = manifest.keywords;
      if (manifest.catalog?.length) out.metadata.catalog = manifest.catalog;
      if (manifest.date) out.metadata.publishedAt = manifest.date;
    } catch (error) {
      ctx.add(
        'invalidSource',
        '',
        `Captivate imsmanifest.xml metadata was not read: ${error instanceof Error ? error.message : String(error)}`,
        'tracking',
      );
    }
  }
  const meta = project?.metadata && typeof project.metadata === 'object' ? (project.metadata as Json) : {};
  if (typeof meta.generator !== 'string' && (await has('metadata.xml'))) {
    try {
      const xml = await readPartText(view, 'metadata.xml', 'xml');
      for (const m of xml.matchAll(/<(?:[\w.-]+:)?entity\b[^>]*>([\s\S]*?)<\/(?:[\w.-]+:)?entity\s*>/gi)) {
        const body = m[1]!.replace(/\r?\n[ \t]/g, '');
        const fn = /^FN(?:;[^:\n]*)?:(Adobe Captivate(?: [\d.]+)?)\s*$/m.exec(body);
        if (fn) {
          out.generator = fn[1]!;
          break;
        }
      }
    } catch (error) {
      ctx.add(
        'invalidSource',
        '',
        `Captivate metadata.xml generator marker was not read: ${error instanceof Error ? error.message : String(error)}`,
        'content',
      );
    }
  }
  const extra: Json = {};
  for (const key of ['author', 'description', 'email', 'website', 'tags', 'thumbnail'])
    if (typeof meta[key] === 'string' && meta[key].trim()) extra[key] = meta[key];
  if (Object.keys(extra).length) out.extra = extra;
  return out;
}
