// The import report's views of a course, as the problem report reads them: the course summary with
// readable locations, the known report codes, and the place an omission's path leads to.
import { guidanceKeys } from '@dunmarrow/importers/client';
import { courseSummary, type JsonObject } from '@dunmarrow/ops';
import { locationOf } from '../../import/report/rollups';

import type { ImportReportViews } from './report-context';

const isObj = (v: unknown): v is JsonObject => v !== null && typeof v === 'object' && !Array.isArray(v);

/** The counts and the omissions in document order, each with its readable place. */
export function courseFidelitySummary(doc: unknown): ReturnType<ImportReportViews['summary']> {
  const summary = courseSummary(isObj(doc) ? doc : {});
  const { slides, objects, omissions } = summary.counts;
  return {
    counts: { slides: slides ?? 0, objects: objects ?? 0, omissions: omissions ?? 0 },
    entries: summary.entries,
  };
}

export const importReportCodes: readonly string[] = guidanceKeys;

/** The construct an entry's path leads to: its label and count, and its id when it has one. */
export function findingTarget(doc: unknown, path: string | undefined): { label: string; count: number; id?: string } {
  // Native data under an item is about the source, not about the item itself.
  if (typeof path === 'string' && /\/(vendorExtensions|sourceRef)(\/|$)/.test(path)) return locationOf({}, undefined);
  const { label, count, id } = locationOf(isObj(doc) ? doc : {}, path);
  return id === undefined ? { label, count } : { label, count, id };
}

export const documentReportViews: ImportReportViews = {
  summary: courseFidelitySummary,
  codes: importReportCodes,
  target: findingTarget,
};
