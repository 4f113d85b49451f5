// The course data a package carries must be the course it says it is.
import { validateDocument } from '@dunmarrow/zoz';
import { decodePackageHref, isSafePackageUri } from '../package/uri';

export function parseCourse(text: string): { doc: any } | { error: 'json' | 'invalid' } {
  let doc: any;
  try {
    doc = JSON.parse(text);
  } catch {
    return { error: 'json' };
  }
  const result = validateDocument(doc);
  if (result.schemaErrors.length > 0 || result.semanticErrors.length > 0) return { error: 'invalid' };
  return { doc };
}

/** The package file a document URI names, or null when the URI is not a safe package path. */
export function fileOf(uri: unknown): string | null {
  if (typeof uri !== 'string' || !isSafePackageUri(uri)) return null;
  const name = decodePackageHref(uri);
  return name !== null && isSafePackageUri(name) ? name : null;
}

export interface AssetReference {
  uri: string;
  kind: 'uri' | 'variant' | 'container';
}

/** The files a document says the package holds, in document order. */
export function assetReferences(doc: any, withContainers: boolean): AssetReference[] {
  const out: AssetReference[] = [];
  for (const asset of Array.isArray(doc?.assets) ? doc.assets : []) {
    if (asset?.availability === 'present') {
      if (typeof asset.uri === 'string') out.push({ uri: asset.uri, kind: 'uri' });
      for (const v of Array.isArray(asset.variants) ? asset.variants : [])
        if (typeof v?.uri === 'string') out.push({ uri: v.uri, kind: 'variant' });
    } else if (withContainers && asset?.availability === 'bundled' && typeof asset.containerUri === 'string') {
      out.push({ uri: asset.containerUri, kind: 'container' });
    }
  }
  return out;
}

export function sameJson(a: unknown, b: unknown): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}
