import type { CourseKind } from './kinds.js';

export type UnsupportedCode =
  | 'INVALID_COURSE_ARCHIVE'
  | 'AMBIGUOUS_COURSE_FILE'
  | 'FORMAT_MISMATCH'
  | 'OUT_OF_SCOPE_COURSE_TOOL'
  | 'UNKNOWN_COURSE_FILE';

export class UnsupportedCourseFileError extends Error {
  override readonly name = 'UnsupportedCourseFileError';
  kind: CourseKind = 'unknown';
  detectedTool?: string;
  detectedToolLabel?: string;
  courseFormat?: string;

  constructor(
    readonly code: UnsupportedCode,
    message: string,
    fields: {
      kind?: CourseKind;
      detectedTool?: string;
      detectedToolLabel?: string;
      courseFormat?: string;
      cause?: unknown;
    } = {},
  ) {
    super(message, fields.cause === undefined ? undefined : { cause: fields.cause });
    if (fields.kind) this.kind = fields.kind;
    if (fields.detectedTool !== undefined) this.detectedTool = fields.detectedTool;
    if (fields.detectedToolLabel !== undefined) this.detectedToolLabel = fields.detectedToolLabel;
    if (fields.courseFormat !== undefined) this.courseFormat = fields.courseFormat;
  }
}

export class InspectCourseError extends Error {
  override readonly name = 'InspectCourseError';
  constructor(
    readonly code: 'inspection-invalid-file' | 'inspection-format-mismatch',
    message: string,
  ) {
    super(message);
  }
}

/** The plain error of a kind whose importer is not part of this build yet. */
export class ImporterMissingError extends Error {
  override readonly name = 'ImporterMissingError';
  constructor(
    readonly kind: CourseKind,
    readonly importer: string,
  ) {
    super(`The ${importer} is not available in this version of Pelmar yet, so this course cannot be imported.`);
  }
}
