// IBM Plex Sans, regular and bold, carried in the program as Base64 data URLs for the sample course.
import regular from '../../../../node_modules/@fontsource/ibm-plex-sans/files/ibm-plex-sans-latin-400-normal.woff2?inline';
import bold from '../../../../node_modules/@fontsource/ibm-plex-sans/files/ibm-plex-sans-latin-700-normal.woff2?inline';
import { bytesFromDataUrl, type SampleFonts } from '@dunmarrow/ops';

export function sampleFonts(): SampleFonts {
  return { regular: bytesFromDataUrl(regular), bold: bytesFromDataUrl(bold) };
}
