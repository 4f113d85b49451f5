// The importer fault raised when an imported document fails validation.

export interface ValidationIssue {
  path: string;
  message: string;
}

const GENERIC = [
  'must match exactly one schema in oneOf',
  'must match a schema in anyOf',
  'must match "then" schema',
  'must match "else" schema',
];

interface NamedSlides {
  slides?: Array<Record<string, unknown>>;
}

export class InvalidImportedDocumentError extends Error {
  override readonly name = 'InvalidImportedDocumentError';
  readonly summary: string;
  readonly details: string[];

  constructor(
    readonly importer: string,
    schemaErrors: ValidationIssue[],
    semanticErrors: ValidationIssue[],
    document?: NamedSlides,
  ) {
    const details = [
      ...schemaErrors.map((e) => `schema ${e.path}: ${e.message}`),
      ...semanticErrors.map((e) => `semantic ${e.path}: ${e.message}`),
    ];
    const summary = summarise(schemaErrors.length ? schemaErrors : semanticErrors, document);
    super(summary);
    this.summary = summary;
    this.details = details;
  }
}

function depth(path: string): number {
  return path === '' ? 0 : path.split('/').length - 1;
}

function summarise(errors: ValidationIssue[], document?: NamedSlides): string {
  const specific = errors.filter((e) => !GENERIC.some((g) => e.message.includes(g)));
  const pool = specific.length ? specific : errors;
  let chosen: ValidationIssue | undefined;
  for (const error of pool) if (!chosen || depth(error.path) > depth(chosen.path)) chosen = error;
  if (!chosen)
    return 'The course could not be imported because the imported document is not valid. This is a bug in the importer.';
  const segments = chosen.path.split('/').slice(1);
  const field = [...segments].reverse().find((s) => !/^\d+$/.test(s));
  const isFormat = /must match format/.test(chosen.message);
  let what: string;
  if ((isFormat && /"uri"/.test(chosen.message)) || field === 'url' || field === 'linkUrl' || field === 'uri') {
    what = 'a link address that is not a valid web address';
  } else if (isFormat && field) what = `a "${field}" value in the wrong format`;
  else if (field) what = `a "${field}" value the course format does not accept`;
  else what = 'data the course format does not accept';
  return `The course could not be imported because it has ${what} ${where(segments, document)}. This is a bug in the importer; the details list what was wrong.`;
}

function where(segments: string[], document?: NamedSlides): string {
  if (segments[0] !== 'slides' || !/^\d+$/.test(segments[1] ?? '')) return 'in the course settings';
  const index = Number(segments[1]);
  let node: unknown = document?.slides?.[index];
  let name: string | undefined;
  for (const segment of segments.slice(2)) {
    if (node === null || typeof node !== 'object') break;
    node = (node as Record<string, unknown>)[segment];
    const candidate = node && typeof node === 'object' ? (node as Record<string, unknown>).name : undefined;
    if (typeof candidate === 'string' && candidate.trim()) name = candidate.trim();
  }
  return name ? `on slide ${index + 1} ("${name}")` : `on slide ${index + 1}`;
}
