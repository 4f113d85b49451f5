// Collecting findings during an import and turning issues into course-document omissions.
import type { Omission, SourceRef } from '@dunmarrow/zoz';
import { OMISSION_ASPECTS, OMISSION_REASONS, type OmissionAspect, type OmissionReason } from './finding-types.js';
import { issueAspect, issueReason, type ImportIssue } from './issue-codes.js';
import { resolvePointer } from './pointer.js';

export interface OmissionFields {
  message: string;
  path?: string;
  sourceRef?: SourceRef;
  aspect?: OmissionAspect;
}

export interface ImportNote {
  code: string;
  message: string;
  path?: string;
  sourceRef?: SourceRef;
}

function checkFields(reason: string, fields: OmissionFields): void {
  if (!(OMISSION_REASONS as readonly string[]).includes(reason)) throw new Error(`unknown omission reason "${reason}"`);
  if (fields.aspect !== undefined && !(OMISSION_ASPECTS as readonly string[]).includes(fields.aspect)) {
    throw new Error(`unknown omission aspect "${fields.aspect}"`);
  }
  if (typeof fields.message !== 'string' || fields.message.length === 0) throw new Error('an omission needs a message');
  if (fields.path !== undefined && fields.path !== '' && !fields.path.startsWith('/')) {
    throw new Error(`omission path "${fields.path}" is not a JSON Pointer; build it with pointerTo`);
  }
}

function omissionOf(reason: OmissionReason, fields: OmissionFields): Omission {
  const out: Record<string, unknown> = {};
  if (fields.path !== undefined) out.path = fields.path;
  if (fields.sourceRef) out.sourceRef = fields.sourceRef;
  out.reason = reason;
  if (fields.aspect) out.aspect = fields.aspect;
  out.message = fields.message;
  return out as unknown as Omission;
}

export class OmissionCollector {
  readonly omissions: Omission[] = [];
  readonly notes: ImportNote[] = [];

  add(reason: OmissionReason, fields: OmissionFields): Omission {
    checkFields(reason, fields);
    const omission = omissionOf(reason, fields);
    this.omissions.push(omission);
    return omission;
  }
  unsupported(fields: OmissionFields) {
    return this.add('unsupported', fields);
  }
  unmapped(fields: OmissionFields) {
    return this.add('unmapped', fields);
  }
  ambiguous(fields: OmissionFields) {
    return this.add('ambiguous', fields);
  }
  unverified(fields: OmissionFields) {
    return this.add('unverified', fields);
  }
  invalidSource(fields: OmissionFields) {
    return this.add('invalidSource', fields);
  }
  lossy(fields: OmissionFields) {
    return this.add('lossy', fields);
  }

  note(code: string, message: string, options: { path?: string; sourceRef?: SourceRef } = {}): ImportNote {
    const note: ImportNote = { code, message, ...options };
    this.notes.push(note);
    return note;
  }

  legacy(
    severity: ImportIssue['severity'],
    code: string,
    message: string,
    options: { path?: string; sourceRef?: SourceRef } = {},
  ): Omission | ImportNote {
    if (severity === 'info') return this.note(code, message, options);
    const reason = issueReason(code, severity) ?? 'lossy';
    const aspect = issueAspect(code);
    return this.add(reason, { ...options, ...(aspect ? { aspect } : {}), message: `${message} [${code}]` });
  }

  finalize<D extends { omissions?: Omission[] }>(document: D): D {
    const broken = this.omissions
      .map((o) => o.path ?? '')
      .filter((p) => p !== '' && !resolvePointer(document, p).found);
    if (broken.length) throw new Error(`omission paths do not resolve in the document: ${broken.join(', ')}`);
    document.omissions = [...(document.omissions ?? []), ...this.omissions];
    return document;
  }
}

interface SlidesDoc {
  slides?: Array<{ id?: string }>;
  questions?: Array<{ answerKeyStatus?: string }>;
  omissions?: Omission[];
}

/** Issue path rule: which document path an issue belongs to. */
export type IssuePathRule = (issue: ImportIssue) => string | undefined;

function normalisePath(document: SlidesDoc, path: string | undefined): string {
  let p = path ?? '';
  const m = /^\/slides\/([^/]+)(\/.*)?$/.exec(p);
  if (m) {
    const index = (document.slides ?? []).findIndex((s) => s.id === m[1]);
    if (index >= 0) p = `/slides/${index}${m[2] ?? ''}`;
  }
  if (p === '') return '';
  const segments = p.split('/');
  for (let n = segments.length; n > 1; n--) {
    const prefix = segments.slice(0, n).join('/');
    if (resolvePointer(document, prefix).found) return prefix;
  }
  return '/slides';
}

const CODE_SUFFIX = / \[[^\]]+\]$/;

function slidePart(path: string): string {
  return /^\/slides\/\d+/.exec(path)?.[0] ?? path;
}

export function buildOmissions(
  document: SlidesDoc,
  collected: Omission[],
  issues: ImportIssue[],
  pathOf: IssuePathRule = () => undefined,
): Omission[] {
  const entries: Array<{ omission: Omission; fromIssue: boolean }> = [];
  const push = (omission: Omission, fromIssue: boolean) => {
    const o = { ...omission, path: normalisePath(document, omission.path) } as Omission;
    const base = o.message.replace(CODE_SUFFIX, '');
    const exact = entries.find(
      (e) =>
        e.omission.path === o.path &&
        e.omission.reason === o.reason &&
        e.omission.aspect === o.aspect &&
        e.omission.sourceRef?.id === o.sourceRef?.id &&
        e.omission.message === o.message,
    );
    if (exact) return;
    const same = entries.find(
      (e) =>
        slidePart(e.omission.path ?? '') === slidePart(o.path ?? '') &&
        e.omission.aspect === o.aspect &&
        e.omission.sourceRef?.id === o.sourceRef?.id &&
        e.omission.message.replace(CODE_SUFFIX, '') === base,
    );
    if (same) {
      if (fromIssue && !CODE_SUFFIX.test(same.omission.message))
        same.omission = { ...same.omission, message: o.message };
      return;
    }
    entries.push({ omission: o, fromIssue });
  };
  for (const omission of collected) push(omission, false);
  for (const issue of issues) {
    if (issue.severity === 'info') continue;
    const severity = issue.severity === 'warn' ? 'warning' : issue.severity;
    const fields: Record<string, unknown> = { path: pathOf(issue) ?? '' };
    if (issue.source)
      fields.sourceRef = { id: issue.source.id, kind: `class-${issue.source.type}`, part: 'objects/objects.cpo' };
    fields.reason = issueReason(issue.code, severity) ?? 'lossy';
    const aspect = issueAspect(issue.code);
    if (aspect) fields.aspect = aspect;
    fields.message = `${issue.message} [${issue.code}]`;
    push(fields as unknown as Omission, true);
  }
  (document.questions ?? []).forEach((question, index) => {
    if (question.answerKeyStatus !== 'unresolved') return;
    const path = `/questions/${index}`;
    if (entries.some((e) => e.omission.path === path)) return;
    entries.push({
      omission: {
        path,
        reason: 'unverified',
        aspect: 'assessment',
        message: 'Question answer key could not be verified.',
      } as Omission,
      fromIssue: false,
    });
  });
  return entries.map((e) => e.omission);
}
