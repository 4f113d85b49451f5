// The course fonts a preview copy carries, read from the editor's own built-in font files.
import type { FontSource } from '@dunmarrow/publisher';
import { catalogueFontsNeeded, fontFaces, fontLicenceFileName } from '@dunmarrow/zoz';

const FACE_URLS = import.meta.glob(
  '../../../../../node_modules/@fontsource/*/files/*-{latin,latin-ext}-{400,700}-{normal,italic}.woff2',
  {
    query: '?url',
    import: 'default',
    eager: true,
  },
) as Record<string, string>;
const LICENCES = import.meta.glob('../../../../../node_modules/@fontsource/*/LICENSE', {
  query: '?raw',
  import: 'default',
}) as Record<string, () => Promise<string>>;

const faceUrl = new Map(Object.entries(FACE_URLS).map(([path, url]) => [path.slice(path.lastIndexOf('/') + 1), url]));

function licenceLoader(slug: string): (() => Promise<string>) | undefined {
  for (const [path, load] of Object.entries(LICENCES)) if (path.endsWith(`/@fontsource/${slug}/LICENSE`)) return load;
  return undefined;
}

function dataAddress(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 16384) binary += String.fromCharCode(...bytes.subarray(i, i + 16384));
  return `data:font/woff2;base64,${btoa(binary)}`;
}

/** Loads the faces and licences the course names; a file that cannot be read is left out (the package warns). */
export async function loadCourseFontSource(doc: unknown, fetchBytes = defaultFetch): Promise<FontSource> {
  const faces = new Map<string, string>();
  const licences = new Map<string, string>();
  for (const family of catalogueFontsNeeded(doc as never)) {
    for (const face of fontFaces(family)) {
      const url = faceUrl.get(face.fileName);
      if (!url) continue;
      try {
        faces.set(face.fileName, dataAddress(await fetchBytes(url)));
      } catch {
        /* left out */
      }
    }
    const load = licenceLoader(family.slug);
    if (load) {
      try {
        licences.set(fontLicenceFileName(family.slug), await load());
      } catch {
        /* left out */
      }
    }
  }
  return { face: (name) => faces.get(name) ?? null, licence: (name) => licences.get(name) ?? null };
}

async function defaultFetch(url: string): Promise<Uint8Array> {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${response.status}`);
  return new Uint8Array(await response.arrayBuffer());
}
