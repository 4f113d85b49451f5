// The open course fonts travel with every package whose course names them.
import {
  FONT_SUBSET_RANGES,
  catalogueFontsNeeded,
  fontFaces,
  fontLicenceFileName,
  type CourseFontFace,
  type CourseFontFamily,
} from '@dunmarrow/zoz';
import type { PublishDocument, PublishWarning } from '../types';

import { FONT_FOLDER, FONT_STYLESHEET } from './names';

export { FONT_FOLDER, FONT_STYLESHEET };

type CatalogueFamily = CourseFontFamily;
type CatalogueFace = CourseFontFace;

export interface FontBundle {
  entries: Map<string, Uint8Array>;
  warnings: PublishWarning[];
  families: string[];
}

function cssString(text: string): string {
  return `"${text.replace(/[\r\n\f]/g, '').replace(/[\\"]/g, (c) => `\\${c}`)}"`;
}

// The range list is written without spaces, as one compact declaration.
function unicodeRange(face: CatalogueFace): string {
  return FONT_SUBSET_RANGES[face.subset].replace(/\s+/g, '');
}

export function fontFaceRule(family: CatalogueFamily, face: CatalogueFace): string {
  return (
    `@font-face{font-family:${cssString(family.family)};font-style:${face.style};font-weight:${face.weight};` +
    `font-display:swap;src:url(${cssString(face.fileName)}) format("woff2");` +
    `unicode-range:${unicodeRange(face)}}`
  );
}

/** The files each catalogue family needs: its faces and its licence text. */
export function familyFiles(family: CatalogueFamily): string[] {
  return [...fontFaces(family).map((face) => face.fileName), fontLicenceFileName(family.slug)];
}

export function usedFamilies(doc: PublishDocument): CatalogueFamily[] {
  return catalogueFontsNeeded(doc as never);
}

export function bundleCourseFonts(doc: PublishDocument, fontFiles: Map<string, Uint8Array>): FontBundle {
  const entries = new Map<string, Uint8Array>();
  const warnings: PublishWarning[] = [];
  const kept: CatalogueFamily[] = [];
  for (const family of usedFamilies(doc)) {
    const files = familyFiles(family);
    if (files.some((name) => !fontFiles.get(name)?.length)) {
      warnings.push({
        code: 'bundled-font-unavailable',
        path: '/theme/fonts',
        message:
          `The font ${family.family} is included with every course, but its files were not supplied to the publisher, ` +
          `so this package does not carry it. Learners without ${family.family} installed see a similar standard font instead.`,
      });
      continue;
    }
    for (const name of files) entries.set(`${FONT_FOLDER}/${name}`, fontFiles.get(name)!);
    kept.push(family);
  }
  if (kept.length > 0) {
    const rules = kept.flatMap((family) => fontFaces(family).map((face) => fontFaceRule(family, face)));
    entries.set(FONT_STYLESHEET, new TextEncoder().encode(rules.join('\n') + '\n'));
  }
  return { entries, warnings, families: kept.map((f) => f.family) };
}

/** Where face bytes and licence texts come from: the front end's built-in font data, or files on disk. */
export interface FontSource {
  /** A base64 data address of the face file, or null when unknown. */
  face(fileName: string): string | null | undefined;
  licence(fileName: string): string | null | undefined;
}

export const FONT_READ_ERROR = 'A bundled font file could not be read.';

function decodeDataAddress(address: string): Uint8Array {
  const m = /^data:[^,;]*(;[^,;]*)*;base64,([A-Za-z0-9+/]*={0,2})$/.exec(address);
  if (!m) throw new Error(FONT_READ_ERROR);
  const binary = atob(m[2]!);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export function collectCourseFontFiles(doc: PublishDocument, source: FontSource): Map<string, Uint8Array> {
  const out = new Map<string, Uint8Array>();
  for (const family of usedFamilies(doc)) {
    for (const face of fontFaces(family)) {
      const address = source.face(face.fileName);
      if (typeof address === 'string') out.set(face.fileName, decodeDataAddress(address));
    }
    const licenceName = fontLicenceFileName(family.slug);
    const text = source.licence(licenceName);
    if (typeof text === 'string') out.set(licenceName, new TextEncoder().encode(text));
  }
  return out;
}
