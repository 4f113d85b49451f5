// Refusals of the operation engine, the log and the edit builders.

export interface Problem {
  path: string;
  message: string;
  hint: string;
}

export interface EntityRef {
  type: string;
  id?: string;
  slideId?: string;
  layerId?: string;
}

export class InvalidOperationError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'InvalidOperationError';
  }
}

/** A request that would leave the course as it is; nothing is recorded. */
export class NothingToChangeError extends InvalidOperationError {
  constructor(message: string) {
    super(message);
    this.name = 'NothingToChangeError';
  }
}

export class ImmutableIdError extends InvalidOperationError {
  readonly target: unknown;
  readonly prop: unknown;
  constructor(target: unknown, prop: unknown) {
    super(
      `Cannot mutate immutable 'id' field on ${JSON.stringify(target)} at path ${JSON.stringify(prop)} (Hard Rule 6)`,
    );
    this.name = 'ImmutableIdError';
    this.target = target;
    this.prop = prop;
  }
}

export class UnknownEntityError extends Error {
  readonly ref: EntityRef;
  readonly detail: string | undefined;
  constructor(ref: EntityRef, detail?: string) {
    super(`Unknown ZOZ entity ${JSON.stringify(ref)}${detail ? `: ${detail}` : ''}`);
    this.name = 'UnknownEntityError';
    this.ref = ref;
    this.detail = detail;
  }
}

export class OrphanedOmissionError extends Error {
  readonly omissionIndex: number;
  readonly omissionPath: string;
  readonly removedPrefix: string;
  constructor(omissionIndex: number, omissionPath: string, removedPrefix: string) {
    super(
      `Operation would orphan omission[${omissionIndex}] at path "${omissionPath}" by removing "${removedPrefix}" without removing the omission (Hard Rule 5)`,
    );
    this.name = 'OrphanedOmissionError';
    this.omissionIndex = omissionIndex;
    this.omissionPath = omissionPath;
    this.removedPrefix = removedPrefix;
  }
}

export function formatProblems(problems: readonly Problem[]): string {
  return problems.map((p) => `${p.path === '' ? '/' : p.path}: ${p.message} ${p.hint}`).join('; ');
}

export class BatchRejectedError extends Error {
  readonly problems: Problem[];
  /** `sentence` replaces the technical message when the problems are already in the author's words. */
  constructor(problems: Problem[], sentence?: string) {
    super(sentence ?? `That change was not applied: ${formatProblems(problems)}`);
    this.name = 'BatchRejectedError';
    this.problems = problems;
  }
}

export function problem(path: string, message: string, hint: string): Problem {
  return { path, message, hint: withTry(hint) };
}

/** The problems as sentences for the author, each ending in a full stop before its hint; no paths. */
export function authorSentences(problems: readonly Problem[]): string {
  return problems
    .map((p) => {
      const message = /[.!?…"]$/.test(p.message.trim()) ? p.message.trim() : `${p.message.trim()}.`;
      return p.hint ? `${message} ${withTry(p.hint)}` : message;
    })
    .join(' ');
}

/** The same refusal with its message in the author's words; other errors pass unchanged. */
export function inAuthorWords(error: unknown): unknown {
  return error instanceof BatchRejectedError
    ? new BatchRejectedError(error.problems, authorSentences(error.problems))
    : error;
}

export function withTry(hint: string): string {
  return /^Try: /.test(hint) ? hint : `Try: ${hint}`;
}

/** A refusal with a single problem, the common shape of the builders' input checks. */
export function reject(path: string, message: string, hint: string): BatchRejectedError {
  return new BatchRejectedError([problem(path, message, hint)]);
}
