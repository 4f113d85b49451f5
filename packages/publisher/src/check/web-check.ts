// Reads a finished web package back: no LMS parts, and the launch page
// carries exactly the course of "course.zoz.json".
import { assetReferences, fileOf, parseCourse, sameJson } from './course-data';
import type { ZipSource } from './retained';
import { unpackPackage } from './unpack';

export interface WebCheckResult {
  valid: boolean;
  errors: string[];
}

const REQUIRED = ['index.html', 'runtime.js', 'course.zoz.json'];
const LMS_PARTS = new Set([
  'imsmanifest.xml',
  'tincan.xml',
  'cmi5.xml',
  'scorm12.js',
  'scorm2004.js',
  'xapi.js',
  'cmi5.js',
]);
export const LMS_PARTS_ERROR = 'A plain web package must not include LMS adapters or manifests.';
export const UNREADABLE_WEB = 'The web package could not be read safely.';
const DATA_SCRIPT =
  /<script\b(?=[^>]*\bid\s*=\s*["']course-data["'])(?=[^>]*\btype\s*=\s*["']application\/json["'])[^>]*>([\s\S]*?)<\/script>/i;

export function checkWebPackage(zip: Uint8Array | ZipSource): WebCheckResult {
  const errors: string[] = [];
  const add = (error: string) => {
    if (!errors.includes(error)) errors.push(error);
  };
  try {
    const unpacked = unpackPackage(zip, { ignoreCase: true, allowFolderEntries: false });
    if (!unpacked) return { valid: false, errors: [UNREADABLE_WEB] };
    unpacked.problems.forEach(add);
    const { files } = unpacked;
    for (const name of REQUIRED) if (!files.get(name)?.length) add(`Missing web package file: ${name}`);
    if (unpacked.names.some((name) => LMS_PARTS.has(name.toLowerCase()))) add(LMS_PARTS_ERROR);

    const page = files.get('index.html');
    const pageText = page ? new TextDecoder().decode(page) : '';
    const course = files.get('course.zoz.json');
    if (course?.length) {
      const parsed = parseCourse(new TextDecoder().decode(course));
      if ('error' in parsed) add('Invalid packaged ZOZ document.');
      else {
        for (const ref of assetReferences(parsed.doc, true)) {
          const name = fileOf(ref.uri) ?? ref.uri;
          if (!files.has(name)) add(`Missing package file: ${name}`);
        }
        const match = DATA_SCRIPT.exec(pageText);
        if (match) {
          let embedded: unknown;
          let readable = true;
          try {
            embedded = JSON.parse(match[1]!);
          } catch {
            readable = false;
          }
          if (!readable) add('Embedded launch ZOZ is invalid.');
          else if (!sameJson(embedded, parsed.doc)) add('Embedded launch ZOZ does not match course.zoz.json.');
        }
      }
    }
    if (page && !pageText.includes('id="course-data"')) add('Web launch data is missing.');
  } catch {
    add(UNREADABLE_WEB);
  }
  return { valid: errors.length === 0, errors };
}
