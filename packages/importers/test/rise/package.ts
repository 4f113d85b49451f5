// Builds small published Rise packages: a content page holding the course data in one of its
// serialised forms, the player folder the detector looks for, and any media files.
import { buildZip } from '../helpers/zip.js';

export type Form = 'deserialize' | 'courseData' | 'resolveJsonp' | 'jsonp';

export function base64Of(text: string): string {
  const bytes = new TextEncoder().encode(text);
  let bin = '';
  for (const b of bytes) bin += String.fromCharCode(b);
  return btoa(bin);
}

/** LZW coding with the 256 one-character dictionary, the inverse of the importer's decoder. */
export function lzwEncode(text: string): number[] {
  const dict = new Map<string, number>();
  for (let i = 0; i < 256; i++) dict.set(String.fromCharCode(i), i);
  const out: number[] = [];
  let w = '';
  for (const c of text) {
    const wc = w + c;
    if (dict.has(wc)) w = wc;
    else {
      out.push(dict.get(w)!);
      dict.set(wc, dict.size);
      w = c;
    }
  }
  if (w) out.push(dict.get(w)!);
  return out;
}

export interface RiseOptions {
  form?: Form;
  lzw?: boolean;
  /** Raw blob text instead of the encoded data. */
  blob?: string;
  files?: Record<string, string | Uint8Array>;
  /** Packaging: SCORM 1.2 manifest (default) or a plain web export. */
  web?: boolean;
  page?: string;
}

export function riseFiles(data: unknown, options: RiseOptions = {}): Record<string, string | Uint8Array> {
  const json = JSON.stringify(data);
  const blob = options.blob ?? base64Of(options.lzw ? JSON.stringify(lzwEncode(json)) : json);
  const dir = options.web ? '' : 'scormcontent/';
  const files: Record<string, string | Uint8Array> = {};
  if (!options.web) {
    files['imsmanifest.xml'] =
      `<?xml version="1.0"?><manifest identifier="m" version="1.2" xmlns="http://www.imsproject.org/xsd/imscp_rootv1p1p2" xmlns:adlcp="http://www.adlnet.org/xsd/adlcp_rootv1p2"><metadata><schema>ADL SCORM</schema><schemaversion>1.2</schemaversion></metadata><organizations default="articulate_rise"><organization identifier="articulate_rise"><title>Course</title><item identifier="i1" identifierref="r1"><title>Course</title></item></organization></organizations><resources><resource identifier="r1" type="webcontent" adlcp:scormtype="sco" href="scormdriver/indexAPI.html"><file href="scormdriver/indexAPI.html"/></resource></resources></manifest>`;
    files['scormdriver/indexAPI.html'] = '<html></html>';
  }
  files[`${dir}lib/rise/player.js`] = 'void 0;';
  const form = options.form ?? 'deserialize';
  const page = options.page ?? '<html><head><script>window.__CONFIG__ = {};</script></head><body>';
  if (form === 'deserialize')
    files[`${dir}index.html`] =
      `${page}<script>window.courseData = null; var c = deserialize("${blob}");</script></body></html>`;
  else if (form === 'courseData')
    files[`${dir}index.html`] = `${page}<script>window.courseData = "${blob}";</script></body></html>`;
  else if (form === 'jsonp') {
    files[`${dir}index.html`] = `${page}<script src="runtime-data.js"></script></body></html>`;
    files[`${dir}runtime-data.js`] = `__jsonp("runtime-data.js", "${blob}");`;
  } else {
    files[`${dir}index.html`] = `${page}<script>window.i18n = { default: "en" };</script></body></html>`;
    files[`${dir}locales/en.js`] = `__resolveJsonp("course:en", "${blob}");`;
  }
  return { ...files, ...(options.files ?? {}) };
}

export function buildRise(data: unknown, options: RiseOptions = {}): Uint8Array {
  return buildZip(Object.entries(riseFiles(data, options)).map(([name, d]) => ({ name, data: d })));
}

export function course(lessons: unknown[], extra: Record<string, unknown> = {}, top: Record<string, unknown> = {}) {
  return { course: { id: 'c1', title: 'Fire safety', lessons, ...extra }, ...top };
}

export function lesson(id: string, items: unknown[], extra: Record<string, unknown> = {}) {
  return { id, type: 'blocks', title: `Lesson ${id}`, items, ...extra };
}
