// One plain sentence for the author, whatever an import failure looks like.
import { cancellationError } from './cancel.js';

export class ImportCleanupError extends Error {
  override readonly name = 'ImportCleanupError';
  readonly code = 'IMPORT_CLEANUP_FAILED';
  constructor(message: string, options?: { cause?: unknown }) {
    super(message, options);
  }
}

export class FormattedImportError extends Error {
  override readonly name = 'FormattedImportError';
  readonly code: string | undefined;
  /** The technical account of an importer fault, for the import report. */
  readonly details: string | undefined;
  constructor(message: string, options: { code?: string; cause?: unknown; details?: string } = {}) {
    super(message, options.cause === undefined ? undefined : { cause: options.cause });
    this.code = options.code;
    this.details = options.details;
  }
}

export interface ValidationProblem {
  path: string;
  message: string;
}

export class ImporterValidationBugError extends Error {
  override readonly name = 'ImporterValidationBugError';
  readonly code = 'IMPORTER_VALIDATION_BUG';
  constructor(
    readonly schemaErrors: ValidationProblem[],
    readonly semanticErrors: ValidationProblem[],
  ) {
    const all = [...schemaErrors, ...semanticErrors];
    const listed = all.length
      ? all.map((e) => `${e.path || '/'}: ${e.message}`).join('; ')
      : 'unknown validation error';
    super(
      `Importer bug: the imported course failed validation (${all.length} ${all.length === 1 ? 'error' : 'errors'}): ${listed}`,
    );
  }
}

export { cancellationError };

/** The sentence for an import that failed through a fault of the importer itself. */
export const IMPORTER_FAULT_SENTENCE =
  "The import failed because of a fault in Pelmar's importer, not in your file; the import report holds the details.";

/** The sentence for a SCORM package that none of the importers' tools made. */
export const OTHER_TOOL_SCORM_SENTENCE =
  'This is a SCORM package made by another tool; Pelmar imports Storyline, Captivate, Rise and PowerPoint courses.';

const DEVELOPER_TEXT = [
  /\/[A-Za-z]+\/\d+(?:\/|\b)/, // a JSON pointer into the course
  /\b(?!iSpring\b)[a-z]+[A-Z][a-z]\w*\b/, // a function or field name
  /\b(?:TypeError|RangeError|ReferenceError|undefined|null|NaN)\b/,
  /must match|must have required|must NOT have|Cannot read propert|is not a function|is not iterable/i,
];

/** True when a text holds developer wording (pointers, function names, validator phrases). */
export function developerTextIn(text: string): boolean {
  return DEVELOPER_TEXT.some((pattern) => pattern.test(text));
}

const PROGRAM_ERRORS = new Set([
  'TypeError',
  'RangeError',
  'ReferenceError',
  'InternalError',
  'ImporterValidationBugError',
  'InvalidImportedDocumentError',
]);

/** An error that is the importer's fault rather than the file's: invalid output or a program error. */
export function isImporterFault(error: unknown): boolean {
  for (const member of chainOf(error)) {
    const name = nameOf(member);
    if (name && PROGRAM_ERRORS.has(name)) return true;
    if (codeOf(member) === 'IMPORTER_VALIDATION_BUG') return true;
    const text = textOf(member) ?? '';
    if (/produced an invalid ZOZ document|serialized output failed validateInput/.test(text)) return true;
  }
  return false;
}

/**
 * The technical account of a failure, for the import report and logs: every message of the cause
 * chain with its error name. Never shown as the author's sentence.
 */
export function importErrorDetails(error: unknown): string {
  return chainOf(error)
    .map((member) => {
      const name = nameOf(member);
      const text = textOf(member) ?? (typeof member === 'string' ? member : '');
      return name && text ? `${name}: ${text}` : (name ?? text);
    })
    .filter(Boolean)
    .join('\ncaused by ');
}

interface Descriptor {
  one: string;
  kind: string;
  verb: string;
  known: boolean;
}

const DESCRIPTORS: Record<string, Omit<Descriptor, 'known'>> = {
  story: { one: 'This Storyline project (.story)', kind: 'Storyline .story files', verb: 'import' },
  cptx: { one: 'This Captivate project (.cptx)', kind: 'Captivate .cptx files', verb: 'import' },
  cpt: { one: 'This Captivate project (.cpt)', kind: 'Captivate .cpt files', verb: 'import' },
  pptx: { one: 'This PowerPoint presentation (.pptx)', kind: 'PowerPoint .pptx files', verb: 'import' },
  zip: { one: 'This published package (.zip)', kind: 'published packages (.zip)', verb: 'import' },
  pelmarzip: { one: 'This course archive (.pelmarzip)', kind: 'course archives (.pelmarzip)', verb: 'open' },
  coursezip: {
    one: 'This course archive (.coursezip)',
    kind: 'course archives (.pelmarzip and .coursezip)',
    verb: 'open',
  },
};

export function fileDescriptor(fileName?: string): Descriptor {
  const name = (fileName ?? '').trim();
  const dot = name.lastIndexOf('.');
  const extension = dot >= 0 ? name.slice(dot + 1).toLowerCase() : '';
  const found =
    extension && !/[./\\]/.test(extension) && Object.hasOwn(DESCRIPTORS, extension)
      ? DESCRIPTORS[extension]
      : undefined;
  return found
    ? { ...found, known: true }
    : { one: 'This course file', kind: 'course files', verb: 'import', known: false };
}

const capitalise = (t: string) => t.charAt(0).toUpperCase() + t.slice(1);
const lowerFirst = (t: string) => t.charAt(0).toLowerCase() + t.slice(1);

function oneDecimal(n: number): string {
  const rounded = Math.floor(n * 10 + 0.5) / 10;
  return Number.isInteger(rounded) ? String(rounded) : rounded.toFixed(1);
}

export function sizeText(bytes: number): string {
  if (bytes / 1_073_741_824 >= 1) return `${oneDecimal(bytes / 1_073_741_824)} GB`;
  if (bytes / 1_048_576 >= 1) return `${oneDecimal(bytes / 1_048_576)} MB`;
  return `${bytes} bytes`;
}

function safeGet(value: unknown, key: string): unknown {
  try {
    return value !== null && typeof value === 'object' ? (value as Record<string, unknown>)[key] : undefined;
  } catch {
    return undefined;
  }
}

function textOf(value: unknown): string | undefined {
  if (typeof value === 'string') return value;
  const message = safeGet(value, 'message');
  return typeof message === 'string' ? message : undefined;
}

function codeOf(value: unknown): string | undefined {
  const code = safeGet(value, 'code');
  return code === undefined || code === null ? undefined : String(code);
}

function nameOf(value: unknown): string | undefined {
  const name = safeGet(value, 'name');
  return typeof name === 'string' ? name : undefined;
}

function chainOf(error: unknown): unknown[] {
  const chain: unknown[] = [];
  let current: unknown = error;
  while (chain.length < 8 && current !== undefined && current !== null && !chain.includes(current)) {
    chain.push(current);
    current = safeGet(current, 'cause');
  }
  if (chain.length === 0) chain.push(error);
  return chain;
}

const SIZE_RULES: Array<[RegExp, 'archive' | 'expanded' | 'entry' | 'entries']> = [
  [/the archive is \d+ bytes; the limit is (\d+)/, 'archive'],
  [/the archive expands to \d+ bytes; the limit is (\d+)/, 'expanded'],
  [/is \d+ bytes; the caller allows (\d+)/, 'entry'],
  [/Archive size \d+ bytes exceeds limit of (\d+) bytes/, 'archive'],
  [/Archive uncompressed (?:size|stream) exceeds limit of (\d+) bytes/, 'expanded'],
  [/Archive (?:file )?entry count (?:\d+ )?exceeds limit of (\d+)/, 'entries'],
];

const ZIP_CLASSES: Array<[RegExp, string]> = [
  [/not enough space on the disk|no space left on device|os error (?:112|28)\b/i, 'diskFull'],
  [/zip64/i, 'zip64'],
  [/\bencrypted\b|password required|decrypt/i, 'encrypted'],
  [/unsupported compression method|compression method not supported/i, 'compression'],
  [
    /zip-slip|escapes the package root|escapes destination|symlink entr|duplicate normalized entry|duplicates "/i,
    'unsafePaths',
  ],
  [
    /fails its CRC-32 check|invalid checksum|could not be inflated|inflated to (?:more than )?\d+ bytes,? but|runs past the end of the archive|has no local file header|failed while inflating entry|central directory entry \d+ (?:is (?:truncated|malformed)|length overflow)|central directory lies outside/i,
    'damaged',
  ],
  [
    /could not find EOCD|end of central directory|end-of-central-directory|invalid zip archive|invalid zip header|not a zip archive|invalid zip file|not a readable zip archive|shorter than an EOCD record/i,
    'notZip',
  ],
];

const TOOL_NAMES: Record<string, string> = {
  lectora: 'Lectora',
  ispring: 'iSpring',
  gomo: 'gomo',
  articulate_rise: 'Articulate Rise',
};
const UNKNOWN_PHRASES: Record<string, string> = {
  story: 'a Storyline project',
  cptx: 'a Captivate Classic project',
  cpt: 'a Captivate project',
  pptx: 'a PowerPoint presentation',
};

function sizeSentence(measure: string, limit: number, d: Descriptor): string {
  switch (measure) {
    case 'archive':
      return `${d.one} is too large to ${d.verb}. ${capitalise(d.kind)} can be up to ${sizeText(limit)}. Choose a smaller file.`;
    case 'expanded':
      return `${d.one} is too large to ${d.verb}: the files inside it add up to more than ${sizeText(limit)} when unpacked, the limit for ${d.kind}.`;
    case 'entries':
      return `${d.one} contains too many files to ${d.verb}: ${capitalise(d.kind)} can hold up to ${limit.toLocaleString('en-US')} files.`;
    default:
      return `${d.one} cannot be read: one of the files inside it is larger than ${sizeText(limit)}, the most Pelmar reads for a single file.`;
  }
}

function zipSentence(cls: string, d: Descriptor): string {
  switch (cls) {
    case 'notZip':
      return d.known
        ? `${d.one} is not a readable zip archive. The file may be incomplete, for example a download or copy that did not finish. Choose an intact copy of the file.`
        : 'This is not a readable course file. Choose a Storyline .story, Captivate .cptx or .cpt, PowerPoint .pptx, or a published Storyline, Captivate 11/12 or Rise .zip package.';
    case 'damaged':
      return `${d.one} is damaged: one of the files inside it does not unpack correctly. Choose an intact copy of the file, or open it in its authoring tool, save it again and import the new copy.`;
    case 'zip64':
      return `${d.one} uses the zip64 format, which archives over 4 GB or with more than 65,535 files need. Pelmar cannot read zip64 archives; choose a smaller file.`;
    case 'encrypted':
      return `${d.one} is password-protected, so Pelmar cannot read it. Save a copy without a password and import that.`;
    case 'compression':
      return `${d.one} uses a compression method Pelmar cannot read. Save it again in its authoring tool and import the new copy.`;
    case 'unsafePaths':
      return `${d.one} was not imported: it contains file names that are not safe to unpack (a path outside the archive, a link, or two files with the same name).`;
    default:
      return `There is not enough free disk space to unpack ${lowerFirst(d.one)}. Free some space and try again.`;
  }
}

export function importErrorMessage(error: unknown, options: { fileName?: string } = {}): string {
  try {
    return formatError(error, options.fileName);
  } catch {
    return 'An unexpected error occurred while reading the course file.';
  }
}

function formatError(error: unknown, fileName: string | undefined): string {
  const code = codeOf(error);
  const text = textOf(error);
  const d = fileDescriptor(fileName);
  const chain = chainOf(error);
  if (code === 'IMPORT_CLEANUP_FAILED') return text?.trim() || 'Temporary import files could not be fully removed.';
  if (code === 'IMPORT_CANCELLED' || nameOf(error) === 'AbortError') return 'Import cancelled.';
  if (error instanceof FormattedImportError || nameOf(error) === 'FormattedImportError') return text ?? '';
  if (isImporterFault(error)) return IMPORTER_FAULT_SENTENCE;
  for (const member of chain) {
    const memberText = textOf(member);
    if (!memberText) continue;
    for (const [pattern, measure] of SIZE_RULES) {
      const match = pattern.exec(memberText);
      if (match) return sizeSentence(measure, Number(match[1]), d);
    }
  }
  for (const member of chain) {
    if (nameOf(member) !== 'PackageError') continue;
    if (codeOf(member) === 'archiveTooLarge') return sizeSentence('archive', 536_870_912, d);
    if (codeOf(member) === 'expandedTooLarge') return sizeSentence('expanded', 2_147_483_648, d);
  }
  const firstText = chain.map(textOf).find((t) => t !== undefined && t !== '');
  if (firstText) {
    const cls = ZIP_CLASSES.find(([pattern]) => pattern.test(firstText))?.[1];
    if (cls) return zipSentence(cls, d);
  }
  for (const member of chain) {
    if (nameOf(member) !== 'InspectCourseError') continue;
    const message = textOf(member)?.trim();
    if (message && message !== 'The course could not be read as a supported project.')
      return `${d.one} could not be read: ${lowerFirst(message)}`;
  }
  if (nameOf(error) === 'PackageError') {
    if (code === 'entryTooLarge')
      return 'One of the files inside this course archive exceeds the maximum supported entry size.';
    if (code === 'invalidArchive' || code === 'missing') {
      return 'We could not read this file as a valid course archive. Make sure it is an intact .story, .cptx, .cpt, .pptx, or published .zip package.';
    }
  }
  if (nameOf(error) === 'UnsupportedCourseFileError') {
    switch (code) {
      case 'AMBIGUOUS_COURSE_FILE':
        return 'This archive contains both Storyline (story/story.xml) and Captivate (objects/objects.cpo) project files and cannot be imported safely.';
      case 'FORMAT_MISMATCH':
        return text?.trim() || 'The file extension does not match the course format inside the archive.';
      case 'OUT_OF_SCOPE_COURSE_TOOL': {
        const label = String(safeGet(error, 'detectedToolLabel') ?? '').trim();
        const tool = String(safeGet(error, 'detectedTool') ?? '');
        const name = label || TOOL_NAMES[tool] || 'this authoring tool';
        return `Courses created with ${name} are out of scope for Pelmar v1. Supported formats are Storyline (.story or published package), Captivate (.cptx, .cpt, or a published Captivate 11/12 package) and Rise (a published SCORM, xAPI or web package).`;
      }
      case 'INVALID_COURSE_ARCHIVE': {
        const inner = textOf(safeGet(error, 'cause'))?.trim();
        if (safeGet(error, 'kind') === 'rise-published' && inner)
          return `This looks like an Articulate Rise package, but its course content could not be read: ${lowerFirst(inner)}`;
        return 'We could not read this course file because the archive is not a valid zip or is damaged.';
      }
      case 'UNKNOWN_COURSE_FILE': {
        const extension = /\.(story|cptx|cpt|pptx)$/i.exec((fileName ?? '').trim())?.[1]?.toLowerCase();
        if (extension) {
          return `This file is named .${extension}, but what is inside is not ${UNKNOWN_PHRASES[extension]} or any other course Pelmar can read. Check that it is the right file, or export it again from its authoring tool.`;
        }
        const tool = String(safeGet(error, 'detectedTool') ?? '');
        const format = String(safeGet(error, 'courseFormat') ?? '');
        if (tool === 'generic_scorm' || /\(SCORM [^)]*\)$/.test(format)) return OTHER_TOOL_SCORM_SENTENCE;
        return 'We could not recognize this course file. Choose a Storyline .story, Captivate .cptx or .cpt, PowerPoint .pptx, or a published Storyline, Captivate 11/12 or Rise .zip package.';
      }
      default:
        break;
    }
  }
  if (error !== null && typeof error === 'object') {
    switch (code) {
      case 'title-unknown':
        return 'This course does not contain a readable title. Please enter a course title before importing.';
      case 'canvas-unknown':
        return 'This course file is missing required slide canvas dimensions and cannot be imported.';
      case 'slide-order-unknown':
      case 'slide-identity-unknown':
        return `This Storyline file has incomplete or ambiguous slide structure (${code}).`;
      case 'invalid-package':
        return `We could not import this course archive because its internal project data is invalid or incomplete: ${text ?? String(error)}`;
      default:
        break;
    }
  }
  if (error instanceof Error && text && text.trim()) return developerTextIn(text) ? IMPORTER_FAULT_SENTENCE : text;
  if (text && text.trim()) {
    const flat = text.trim().replace(/\s+/g, ' ');
    return `The course file could not be read: ${flat.length > 300 ? `${flat.slice(0, 300)}…` : flat}`;
  }
  return 'An unexpected error occurred while reading the course file.';
}

const CLEANUP_FALLBACK = 'The operating system did not allow cleanup.';

export function cleanupReason(failure: unknown): string {
  const text = (textOf(failure) ?? '').trim().replace(/\s+/g, ' ').slice(0, 300);
  return text || CLEANUP_FALLBACK;
}

export function importCleanupError(error: unknown, failures: unknown[], fileName?: string): ImportCleanupError {
  const message = `${importErrorMessage(error, fileName !== undefined ? { fileName } : {})} Temporary import files could not be fully removed: ${failures.map(cleanupReason).join(' ')}`;
  return new ImportCleanupError(message, { cause: error });
}

export function cleanupWarning(failures: unknown[]): string {
  return `The project was created, but temporary import files could not be fully removed: ${failures.map(cleanupReason).join(' ')}`;
}
