// Reads a finished LMS package back before it may be saved or sent.
import { LMS_STANDARD_TABLE, isLmsStandard } from '../package/standards';
import { readCourseDataScript } from '../package/launch';
import type { LmsStandard } from '../types';
import { assetReferences, fileOf, parseCourse, sameJson } from './course-data';
import { credentialProblems } from './credentials';
import { checkCmi5Xml, checkScormManifest, checkTincanXml, type CheckContext } from './manifest-checks';
import type { ZipSource } from './retained';
import { INVALID_ZIP, unpackPackage, type PackageFiles } from './unpack';

export interface LmsCheckResult {
  ok: boolean;
  problems: string[];
}

const REQUIRED = ['index.html', 'runtime.js', 'course.zoz.json', 'course-data.js'];

function detectStandard(files: PackageFiles): LmsStandard {
  if (files.has('cmi5.js') || files.has('cmi5.xml')) return 'cmi5';
  if (files.has('xapi.js') || files.has('tincan.xml')) return 'xapi';
  if (files.has('scorm2004.js')) return 'scorm2004';
  return 'scorm12';
}

const decoder = () => new TextDecoder('utf-8', { fatal: true });

/** Checks a package in memory, or one streamed to a file through what was kept of it. */
export function checkLmsPackage(zip: Uint8Array | ZipSource, options: { standard?: unknown } = {}): LmsCheckResult {
  if (options.standard !== undefined && !isLmsStandard(options.standard)) {
    return { ok: false, problems: [`Unsupported publish standard: ${String(options.standard)}`] };
  }
  const problems: string[] = [];
  const add = (problem: string) => {
    if (!problems.includes(problem)) problems.push(problem);
  };
  try {
    const unpacked = unpackPackage(zip, { ignoreCase: false, allowFolderEntries: true });
    if (!unpacked) return { ok: false, problems: [INVALID_ZIP] };
    unpacked.problems.forEach(add);
    const { files } = unpacked;
    const ctx: CheckContext = { add, has: (name) => files.has(name) };
    const standard = (options.standard as LmsStandard | undefined) ?? detectStandard(files);
    const info = LMS_STANDARD_TABLE[standard];
    for (const name of [...REQUIRED, info.manifestFile, info.adapterFile])
      if (!files.has(name)) add(`Missing package file: ${name}`);

    const manifest = files.get(info.manifestFile);
    if (manifest) {
      let text: string | null = null;
      try {
        text = decoder().decode(manifest);
      } catch {
        add(
          standard === 'cmi5'
            ? 'Invalid cmi5.xml text'
            : standard === 'xapi'
              ? 'Invalid tincan.xml text'
              : 'Invalid manifest text',
        );
      }
      if (text !== null) {
        if (standard === 'cmi5') checkCmi5Xml(text, ctx);
        else if (standard === 'xapi') checkTincanXml(text, ctx);
        else checkScormManifest(text, standard === 'scorm2004', ctx);
      }
    }
    if (standard === 'cmi5' || standard === 'xapi') credentialProblems(files, unpacked.names).forEach(add);

    const course = files.get('course.zoz.json');
    if (course) checkCourseData(course, files, add);
  } catch {
    add(INVALID_ZIP);
  }
  return { ok: problems.length === 0, problems };
}

function checkCourseData(course: Uint8Array, files: PackageFiles, add: (p: string) => void): void {
  const parsed = parseCourse(new TextDecoder().decode(course));
  if ('error' in parsed) return add(parsed.error === 'json' ? 'Invalid course JSON' : 'Invalid ZOZ document');
  for (const ref of assetReferences(parsed.doc, false)) {
    const name = fileOf(ref.uri);
    if (name === null)
      add(ref.kind === 'variant' ? `Unsafe ZOZ asset variant URI: ${ref.uri}` : `Unsafe ZOZ asset URI: ${ref.uri}`);
    else if (!files.has(name)) add(`Missing package file: ${name}`);
  }
  const data = files.get('course-data.js');
  if (!data) return;
  const embedded = readCourseDataScript(new TextDecoder().decode(data));
  let same: boolean;
  try {
    same = embedded !== null && sameJson(JSON.parse(embedded), parsed.doc);
  } catch {
    same = false;
  }
  if (!same) add('Launch course data does not match course.zoz.json');
}
