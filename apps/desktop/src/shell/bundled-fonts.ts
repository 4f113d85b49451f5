// The course fonts, shipped with the editor so the stage draws text as the published course will.
import { COURSE_FONT_CATALOGUE, fontFaceCss, fontFaces } from '@dunmarrow/zoz';

export const BUNDLED_FONTS_ATTRIBUTE = 'data-dunmarrow-bundled-fonts';

const LATIN_FACES = new Set(
  COURSE_FONT_CATALOGUE.flatMap((family) => fontFaces(family))
    .filter((face) => face.subset === 'latin')
    .map((face) => face.fileName),
);

export function installBundledFonts(fileUrl: (fileName: string) => string | undefined, doc: Document = document): void {
  if (doc.head.querySelector(`style[${BUNDLED_FONTS_ATTRIBUTE}]`)) return;
  const style = doc.createElement('style');
  style.setAttribute(BUNDLED_FONTS_ATTRIBUTE, '');
  // The latin faces come last, so WebKit tries them first: with a face it has not loaded first
  // (latin-ext, which the start screen never needs), it resolves an invisible stand-in face
  // through fontconfig for every size and weight on screen.
  style.textContent =
    fontFaceCss(COURSE_FONT_CATALOGUE, (name) => (LATIN_FACES.has(name) ? undefined : fileUrl(name))) +
    fontFaceCss(COURSE_FONT_CATALOGUE, (name) => (LATIN_FACES.has(name) ? fileUrl(name) : undefined));
  doc.head.appendChild(style);
}
