// The course font faces the editor ships, as data addresses for the isolated frame, which may not
// load anything from the editor's origin.
import { previewFontFaceCss } from '../mount';

const faceFiles = import.meta.glob(
  '../../../../../node_modules/@fontsource/*/files/*-{latin,latin-ext}-{400,700}-{normal,italic}.woff2',
  {
    query: '?url',
    import: 'default',
    eager: true,
  },
) as Record<string, string>;
const byName = new Map(Object.entries(faceFiles).map(([path, url]) => [path.slice(path.lastIndexOf('/') + 1), url]));
const cache = new Map<string, Promise<string | undefined>>();

function base64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

/** A "data:font/woff2;base64," address of a shipped face, or undefined when it cannot be read. */
export function bundledFontFaceDataUrl(fileName: string): Promise<string | undefined> {
  const url = byName.get(fileName);
  if (!url) return Promise.resolve(undefined);
  let pending = cache.get(fileName);
  if (!pending) {
    pending = fetch(url)
      .then(async (r) => (r.ok ? `data:font/woff2;base64,${base64(new Uint8Array(await r.arrayBuffer()))}` : undefined))
      .catch(() => undefined);
    cache.set(fileName, pending);
  }
  return pending;
}

/** The frame's font rules for a course; no rules when a font cannot be read. */
export async function frameFontFaceCss(
  document: unknown,
  faceUrl: (fileName: string) => string | undefined | Promise<string | undefined> = bundledFontFaceDataUrl,
): Promise<string> {
  try {
    return await previewFontFaceCss(document, faceUrl);
  } catch {
    return '';
  }
}
