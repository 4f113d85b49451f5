// The course fonts, shipped with the editor so the stage draws text as the published course will.
import { COURSE_FONT_CATALOGUE, fontFaceCss } from '@dunmarrow/zoz';

export const BUNDLED_FONTS_ATTRIBUTE = 'data-dunmarrow-bundled-fonts';

export function installBundledFonts(fileUrl: (fileName: string) => string | undefined, doc: Document = document): void {
  if (doc.head.querySelector(`style[${BUNDLED_FONTS_ATTRIBUTE}]`)) return;
  const style = doc.createElement('style');
  style.setAttribute(BUNDLED_FONTS_ATTRIBUTE, '');
  style.textContent = fontFaceCss(COURSE_FONT_CATALOGUE, fileUrl);
  doc.head.appendChild(style);
}
