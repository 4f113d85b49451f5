// Reads a finished LMS package back and lists every reference that names no
// entry: the manifest's file and resource hrefs (URI references, decoded to
// entry names) and the course's packaged asset files.
import { DOMParser } from '@xmldom/xmldom';
import { unzipSync } from 'fflate';
import { decodePackageHref, isSafePackageUri } from './uri';

const MANIFESTS = ['imsmanifest.xml'];

function manifestHrefs(text: string): string[] {
  const hrefs: string[] = [];
  const doc = new DOMParser({ onError: () => {} }).parseFromString(text, 'application/xml');
  for (const tag of ['resource', 'file']) {
    const list = doc.getElementsByTagName(tag);
    for (let i = 0; i < list.length; i++) {
      const href = list.item(i)?.getAttribute('href');
      if (href !== null && href !== undefined) hrefs.push(href);
    }
  }
  return hrefs;
}

/** What the check needs of a package: which entries it has and the text of a few. */
export interface PackageReader {
  has(name: string): boolean;
  text(name: string): string;
}

/** Problems in the order found, each once: "Missing package file: " or "Unsafe manifest reference: " and the name. */
export function packageReferenceProblems(zip: Uint8Array): string[] {
  let files: Record<string, Uint8Array>;
  try {
    files = unzipSync(zip);
  } catch {
    return ['Invalid ZIP archive'];
  }
  return referenceProblemsIn({
    has: (name) => Object.hasOwn(files, name),
    text: (name) => new TextDecoder().decode(files[name]),
  });
}

export function referenceProblemsIn(files: PackageReader): string[] {
  const problems = new Set<string>();
  for (const manifest of MANIFESTS) {
    if (!files.has(manifest)) continue;
    for (const href of manifestHrefs(files.text(manifest))) {
      const name = decodePackageHref(href);
      if (name === null || !isSafePackageUri(name)) problems.add(`Unsafe manifest reference: ${href}`);
      else if (!files.has(name)) problems.add(`Missing package file: ${name}`);
    }
  }
  if (files.has('course.zoz.json')) {
    let doc: any = null;
    try {
      doc = JSON.parse(files.text('course.zoz.json'));
    } catch {
      problems.add('Invalid course JSON');
    }
    const assets: any[] = Array.isArray(doc?.assets) ? doc.assets : [];
    for (const asset of assets) {
      if (asset?.availability !== 'present') continue;
      for (const uri of [asset.uri, ...(Array.isArray(asset.variants) ? asset.variants.map((v: any) => v?.uri) : [])]) {
        if (typeof uri !== 'string') continue;
        const name = decodePackageHref(uri);
        if (name === null || !isSafePackageUri(name)) problems.add(`Unsafe ZOZ asset URI: ${uri}`);
        else if (!files.has(name)) problems.add(`Missing package file: ${name}`);
      }
    }
  }
  return [...problems];
}
