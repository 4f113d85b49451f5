// Finding and decoding the serialised course data of a Rise publication.
import type { PackageReader } from '../package/reader.js';
import { compareCodeUnits } from '../package/paths.js';
import { PART_LIMITS, readPartText } from '../support/parts.js';

export class RiseCourseDataError extends Error {
  override readonly name = 'RiseCourseDataError';
  constructor(
    readonly code: 'RISE_COURSE_DATA_MISSING' | 'RISE_COURSE_DATA_INVALID',
    message: string,
  ) {
    super(message);
  }
}

export type BlobForm = 'deserialize' | 'courseData' | 'varData' | 'resolveJsonp' | 'jsonp';

export interface CourseDataBlob {
  part: string;
  form: BlobForm;
  recordedAs: string;
  blob: string;
}

export interface DecodedCourseData {
  data: Record<string, unknown>;
  lzw: boolean;
}

const MARKERS = /__resolveJsonp|window\.courseData|deserialize\(|__CONFIG__|\bvar\s+data\s*=/;
const FORMS: Array<{ form: BlobForm; re: RegExp; keyed: boolean }> = [
  { form: 'deserialize', re: /deserialize\(\s*/g, keyed: false },
  { form: 'courseData', re: /window\.courseData\s*=\s*/g, keyed: false },
  // Older exports assign the blob to a page variable.
  { form: 'varData', re: /\bvar\s+data\s*=\s*/g, keyed: false },
  { form: 'resolveJsonp', re: /__resolveJsonp\(\s*/g, keyed: true },
  { form: 'jsonp', re: /__jsonp\(\s*/g, keyed: true },
];
const BASE64 = /^[A-Za-z0-9+/=]+$/;
const LOCALE = /^[A-Za-z0-9_-]{1,35}$/;

function dirOf(p: string): string {
  const i = p.lastIndexOf('/');
  return i >= 0 ? p.slice(0, i + 1) : '';
}

function depth(p: string): number {
  return p.split('/').length;
}

/** The content page: scormcontent/index.html, else an index.html holding course data or its markers. */
export async function findContentPage(reader: PackageReader, files: string[]): Promise<{ page: string; text: string }> {
  if (files.includes('scormcontent/index.html'))
    return { page: 'scormcontent/index.html', text: await readPartText(reader, 'scormcontent/index.html', 'other') };
  const pages = files
    .filter((f) => f === 'index.html' || f.endsWith('/index.html'))
    .sort((a, b) => {
      const sa = a.startsWith('scormcontent/') ? 0 : 1;
      const sb = b.startsWith('scormcontent/') ? 0 : 1;
      return sa - sb || depth(a) - depth(b) || a.length - b.length || compareCodeUnits(a, b);
    });
  for (const page of pages) {
    const text = await readPartText(reader, page, 'other');
    if (MARKERS.test(text) || findBlob(text)) return { page, text };
  }
  throw new RiseCourseDataError(
    'RISE_COURSE_DATA_MISSING',
    'This Rise package has no content page (looked for scormcontent/index.html and any index.html with Rise course data).',
  );
}

function unescapeJs(text: string): string {
  return text.replace(/\\(u[0-9A-Fa-f]{4}|x[0-9A-Fa-f]{2}|.)/g, (_m, e: string) => {
    if (e[0] === 'u' && e.length === 5) return String.fromCharCode(parseInt(e.slice(1), 16));
    if (e[0] === 'x' && e.length === 3) return String.fromCharCode(parseInt(e.slice(1), 16));
    return e === 'n' ? '\n' : e === 't' ? '\t' : e === 'r' ? '\r' : e;
  });
}

/** A quoted JavaScript string starting at `at`, read without a regular expression (blobs are megabytes long). */
function readQuoted(text: string, at: number): { value: string; end: number } | undefined {
  const quote = text[at];
  if (quote !== '"' && quote !== "'") return undefined;
  let i = at + 1;
  let escaped = false;
  for (;;) {
    const close = text.indexOf(quote, i);
    if (close < 0) return undefined;
    let slashes = 0;
    for (let k = close - 1; k > at && text.charCodeAt(k) === 92; k--) slashes++;
    if (slashes % 2 === 0) {
      const raw = text.slice(at + 1, close);
      escaped ||= raw.includes('\\');
      return { value: escaped ? unescapeJs(raw) : raw, end: close + 1 };
    }
    escaped = true;
    i = close + 1;
  }
}

function findBlob(text: string): { form: BlobForm; blob: string } | undefined {
  for (const { form, re, keyed } of FORMS) {
    re.lastIndex = 0;
    let m: RegExpExecArray | null;
    while ((m = re.exec(text))) {
      let at = m.index + m[0].length;
      if (keyed) {
        const key = readQuoted(text, at);
        if (!key) continue;
        const comma = /^\s*,\s*/.exec(text.slice(key.end, key.end + 64));
        if (!comma) continue;
        at = key.end + comma[0].length;
      }
      const blob = readQuoted(text, at);
      if (blob && blob.value.length >= 100 && BASE64.test(blob.value)) return { form, blob: blob.value };
      if (blob) re.lastIndex = Math.max(re.lastIndex, blob.end);
    }
  }
  return undefined;
}

function defaultLocaleOf(page: string): string | undefined {
  const m = /window\.i18n\s*=\s*\{[^}]*?default\s*["']?\s*:\s*["']([^"']*)["']/.exec(page);
  const locale = m?.[1];
  return locale && LOCALE.test(locale) ? locale : undefined;
}

function recorded(form: BlobForm, part: string, pageDir: string): string {
  const rel = part.startsWith(pageDir) ? part.slice(pageDir.length) : part;
  if (form === 'deserialize') return `inline deserialize() in ${rel}`;
  if (form === 'courseData') return `inline window.courseData in ${rel}`;
  if (form === 'varData') return `inline var data in ${rel}`;
  return `${rel} ${form === 'resolveJsonp' ? '__resolveJsonp()' : '__jsonp()'}`;
}

export async function locateCourseData(
  reader: PackageReader,
  files: string[],
): Promise<CourseDataBlob & { page: string }> {
  const { page, text } = await findContentPage(reader, files);
  const dir = dirOf(page);
  const candidates: string[] = [];
  const seen = new Set<string>([page]);
  const push = (p: string) => {
    if (!seen.has(p) && files.includes(p)) {
      seen.add(p);
      candidates.push(p);
    }
  };
  push(`${dir}runtime-data.js`);
  push('runtime-data.js');
  const localeFiles = files
    .filter((f) => f.startsWith(`${dir}locales/`) && f.endsWith('.js') && !f.slice(dir.length + 8).includes('/'))
    .sort(compareCodeUnits);
  const def = defaultLocaleOf(text);
  if (def) push(`${dir}locales/${def}.js`);
  for (const f of localeFiles) push(f);
  const looked = [page];
  const inPage = findBlob(text);
  if (inPage) return { page, part: page, ...inPage, recordedAs: recorded(inPage.form, page, dir) };
  for (const part of candidates) {
    looked.push(part);
    const hit = findBlob(await readPartText(reader, part, 'other'));
    if (hit) return { page, part, ...hit, recordedAs: recorded(hit.form, part, dir) };
  }
  throw new RiseCourseDataError(
    'RISE_COURSE_DATA_MISSING',
    `No Rise course data was found (looked in ${looked.join(', ')}).`,
  );
}

function decodeBase64(blob: string): Uint8Array | undefined {
  const clean = blob.replace(/=+$/, '');
  if (/=/.test(clean) || clean.length % 4 === 1) return undefined;
  try {
    const bin = atob(clean + '='.repeat((4 - (clean.length % 4)) % 4));
    const out = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
    return out;
  } catch {
    return undefined;
  }
}

function isCodeList(v: unknown): v is number[] {
  return Array.isArray(v) && v.length > 0 && v.every((n) => typeof n === 'number' && Number.isInteger(n) && n >= 0);
}

/** LZW with a dictionary of the 256 one-character strings; stops once the text passes `limit`. */
export function lzwDecode(codes: number[], limit: number = PART_LIMITS.other): string {
  const dict: string[] = [];
  for (let i = 0; i < 256; i++) dict.push(String.fromCharCode(i));
  const first = codes[0]!;
  if (first >= dict.length) throw new Error(`LZW code ${first} is out of range`);
  let prev = dict[first]!;
  const out: string[] = [prev];
  let length = prev.length;
  for (let k = 1; k < codes.length; k++) {
    const code = codes[k]!;
    let entry: string;
    if (code < dict.length) entry = dict[code]!;
    else if (code === dict.length) entry = prev + prev[0];
    else throw new Error(`LZW code ${code} is out of range`);
    length += entry.length;
    if (length > limit) throw new RangeError('decoded text passes the part limit');
    out.push(entry);
    dict.push(prev + entry[0]);
    prev = entry;
  }
  return out.join('');
}

const MAX_JSON_DEPTH = 512;

/** JSON.parse after a depth scan, so hostile nesting fails as bad data rather than a stack overflow. */
function parseJson(text: string): unknown {
  let depth = 0;
  let inString = false;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (inString) {
      if (c === 92) i++;
      else if (c === 34) inString = false;
    } else if (c === 34) inString = true;
    else if (c === 91 || c === 123) {
      if (++depth > MAX_JSON_DEPTH) throw new Error('nested too deep');
    } else if (c === 93 || c === 125) depth--;
  }
  return JSON.parse(text);
}

export function decodeCourseData(blob: CourseDataBlob): DecodedCourseData {
  const fail = () =>
    new RiseCourseDataError('RISE_COURSE_DATA_INVALID', `The Rise course data in ${blob.part} could not be decoded.`);
  const bytes = decodeBase64(blob.blob);
  if (!bytes) throw fail();
  let value: unknown;
  try {
    value = parseJson(new TextDecoder('utf-8', { fatal: true }).decode(bytes));
  } catch {
    throw fail();
  }
  let lzw = false;
  const codes = isCodeList(value)
    ? value
    : value &&
        typeof value === 'object' &&
        !Array.isArray(value) &&
        !('course' in value) &&
        isCodeList((value as { d?: unknown }).d)
      ? (value as { d: number[] }).d
      : undefined;
  if (codes) {
    lzw = true;
    let text: string;
    try {
      text = lzwDecode(codes);
    } catch (error) {
      if (error instanceof Error && /^LZW code/.test(error.message))
        throw new RiseCourseDataError('RISE_COURSE_DATA_INVALID', error.message);
      throw fail();
    }
    try {
      value = parseJson(text);
    } catch {
      throw fail();
    }
  }
  const record =
    value && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : undefined;
  // Older exports serialise the course itself, with its lessons at the top.
  if (record && record.course === undefined && Array.isArray(record.lessons)) value = { course: record };
  const course =
    value && typeof value === 'object' && !Array.isArray(value) ? (value as { course?: unknown }).course : undefined;
  if (!course || typeof course !== 'object' || Array.isArray(course)) {
    throw new RiseCourseDataError(
      'RISE_COURSE_DATA_INVALID',
      `The Rise course data in ${blob.part} has no course object.`,
    );
  }
  return { data: value as Record<string, unknown>, lzw };
}
