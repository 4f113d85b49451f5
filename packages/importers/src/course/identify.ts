// What a course file is: one of eight kinds, decided once per reader.
import { detectPackageTool, type DetectionResult } from '../detect/detector.js';
import { openPackageView, type RootOptions } from '../detect/subroot.js';
import { DEFAULT_DETECTOR_CONFIG } from '../detect/tables.js';
import { openingTags } from '../detect/textscan.js';
import { isPackageReader, type PackageReader } from '../package/reader.js';
import { openZipPackage } from '../package/zip.js';
import { InspectCourseError, UnsupportedCourseFileError } from './errors.js';
import { inspectAuthoringProject } from './authoring-project.js';
import { EXTENSION_KINDS, fileExtension, type CourseKind } from './kinds.js';

export interface IdentificationDetail {
  source: 'authoring' | 'published';
  format?: 'story' | 'cptx' | 'cpt';
  detectedToolLabel?: string;
  detectedTool?: string;
  courseFormat?: string;
  subRoot?: string;
  detection?: DetectionResult;
  fileNameMismatch?: { extension: string; contents: CourseKind };
}

export interface Identification {
  kind: CourseKind;
  detail: IdentificationDetail;
}

export interface IdentifyOptions {
  fileName?: string;
  rootOptions?: RootOptions;
}

const memo = new WeakMap<object, Map<string, Promise<Identification>>>();

export function openCourseInput(input: Uint8Array | ArrayBuffer | PackageReader): PackageReader {
  if (isPackageReader(input)) return input;
  try {
    return openZipPackage(input instanceof Uint8Array ? input : new Uint8Array(input));
  } catch (error) {
    throw new UnsupportedCourseFileError(
      'INVALID_COURSE_ARCHIVE',
      'We could not read this course file because the archive is missing or damaged.',
      {
        cause: error,
      },
    );
  }
}

export function identifyCourseFile(
  input: Uint8Array | ArrayBuffer | PackageReader,
  options: IdentifyOptions = {},
): Promise<Identification> {
  if (!isPackageReader(input)) return Promise.resolve().then(() => identify(openCourseInput(input), options));
  const key = JSON.stringify([options.fileName ?? null, options.rootOptions ?? null]);
  let perReader = memo.get(input);
  if (!perReader) {
    perReader = new Map();
    memo.set(input, perReader);
  }
  const known = perReader.get(key);
  if (known) return known;
  const pending = identify(input, options);
  perReader.set(key, pending);
  // A failed identification is forgotten so that a later call runs again.
  pending.catch(() => perReader.delete(key));
  return pending;
}

async function identify(reader: PackageReader, options: IdentifyOptions): Promise<Identification> {
  const hasStory = await reader.exists('story/story.xml');
  const hasObjects = await reader.exists('objects/objects.cpo');
  if (hasStory && hasObjects) {
    throw new UnsupportedCourseFileError(
      'AMBIGUOUS_COURSE_FILE',
      'Refusing to identify ambiguous course archive containing both story/story.xml and objects/objects.cpo.',
    );
  }
  let result: Identification;
  if (hasStory || hasObjects) {
    let format: 'story' | 'cptx' | 'cpt';
    try {
      format = await inspectAuthoringProject(reader);
    } catch (error) {
      const mismatch = error instanceof InspectCourseError && error.code === 'inspection-format-mismatch';
      const message =
        error instanceof Error && error.message
          ? error.message
          : mismatch
            ? 'Course format mismatch.'
            : 'Invalid authoring course archive.';
      throw new UnsupportedCourseFileError(mismatch ? 'FORMAT_MISMATCH' : 'INVALID_COURSE_ARCHIVE', message, {
        cause: error,
      });
    }
    result = { kind: format, detail: { source: 'authoring', format } };
  } else if (await reader.exists('ppt/presentation.xml')) {
    result = { kind: 'pptx', detail: { source: 'authoring', detectedToolLabel: 'Microsoft PowerPoint' } };
  } else {
    const { subRoot, view } = await openPackageView(reader, options.rootOptions);
    const detection = await detectPackageTool(view);
    const published: Record<string, CourseKind> = {
      articulate_storyline: 'storyline-published',
      adobe_captivate: 'captivate-published',
      articulate_rise: 'rise-published',
    };
    const kind = published[detection.detectedTool];
    const base = {
      source: 'published' as const,
      detectedTool: detection.detectedTool,
      courseFormat: detection.courseFormat,
      subRoot,
      detection,
    };
    if (kind) {
      result = { kind, detail: kind === 'rise-published' ? { ...base, detectedToolLabel: 'Articulate Rise' } : base };
    } else {
      const outOfScope = await detectOutOfScopeTool(view);
      result = outOfScope
        ? {
            kind: 'unknown',
            detail: {
              ...base,
              detectedTool: outOfScope.tool,
              detectedToolLabel: outOfScope.label,
              courseFormat: `${outOfScope.label} (${detection.courseFormat})`,
            },
          }
        : { kind: 'unknown', detail: base };
    }
  }
  const extension = options.fileName ? fileExtension(options.fileName) : undefined;
  const named = extension ? EXTENSION_KINDS[extension] : undefined;
  if (extension && named && result.kind !== 'unknown' && named !== result.kind) {
    result.detail.fileNameMismatch = { extension, contents: result.kind };
  }
  return result;
}

const LECTORA_FILES = new Set(['trivantis-titlemgr.js', 'trivantis-pagetracking.js']);
const LECTORA_PAGES = [
  'a001index.html',
  'a001content.html',
  'a001titlemgr.html',
  'index.html',
  'metadata.xml',
  'imsmanifest.xml',
];
const LECTORA_TEXT = [
  /GENERATED BY:\s*Lectora\b/i,
  /appLectora\.(?:pageId|titlePubName|pagePubName)\s*=|trivSetupPage\s*\(/,
];
const ISPRING_PAGES = ['res/index.html', 'index.html', 'story.html'];
const ISPRING_TEXT = [
  /Created with iSpring/i,
  /iSpring\.LMS\.(?:create|instance)|ispringPresentationConnector|PresentationPlayer\.start/,
];
const GOMO_PAGES = ['imsmanifest.xml', 'index.html', 'content/data/project.json'];
const GOMO_TEXT = [/\b(?:gomolearning|gomo\s+learning|created\s+(?:with|by)\s+gomo)\b/i];

async function presentationGuid(textOf: (path: string) => Promise<string>): Promise<boolean> {
  return openingTags(await textOf('res/metainfo.xml'), 'presentation').some((t) => /\sguid\s*=/i.test(t.tag));
}

export async function detectOutOfScopeTool(view: PackageReader): Promise<{ tool: string; label: string } | undefined> {
  let files: string[];
  try {
    files = await view.listFiles();
  } catch {
    files = [];
  }
  const byLower = new Map<string, string>();
  for (const f of files) if (!byLower.has(f.toLowerCase())) byLower.set(f.toLowerCase(), f);
  // Candidate texts are read through the detector's cap; a failed read is an empty text.
  const textOf = async (lowerPath: string) => {
    const path = byLower.get(lowerPath);
    if (!path) return '';
    return view.readText(path, DEFAULT_DETECTOR_CONFIG.maxScanBytes).catch(() => '');
  };
  const anyMatches = async (pages: string[], patterns: RegExp[]) => {
    for (const page of pages) {
      const text = await textOf(page);
      if (text && patterns.some((p) => p.test(text))) return true;
    }
    return false;
  };
  const lowerFiles = [...byLower.keys()];
  if (
    lowerFiles.some((f) => LECTORA_FILES.has(f.split('/').pop() ?? '')) ||
    (await anyMatches(LECTORA_PAGES, LECTORA_TEXT))
  ) {
    return { tool: 'lectora', label: 'Lectora' };
  }
  const ispringSlides = lowerFiles.some((f) => /^res\/data\/slide\d*\.js$/.test(f));
  if (
    (byLower.has('res/data/player.js') && ispringSlides) ||
    (await presentationGuid(textOf)) ||
    (await anyMatches(ISPRING_PAGES, ISPRING_TEXT))
  ) {
    return { tool: 'ispring', label: 'iSpring' };
  }
  if (lowerFiles.some((f) => f.includes('gomo')) || (await anyMatches(GOMO_PAGES, GOMO_TEXT)))
    return { tool: 'gomo', label: 'gomo' };
  return undefined;
}
