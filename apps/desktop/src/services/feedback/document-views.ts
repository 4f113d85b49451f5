// The import report's views of a course read straight from the document: its counts, its
// omissions in document order, and the construct with an id that an omission's path leads to.
import { resolveJsonPointer } from '@dunmarrow/zoz';

import type { FidelityEntry, ImportReportViews } from './report-context';

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => v !== null && typeof v === 'object' && !Array.isArray(v);
const list = (v: unknown): Obj[] => (Array.isArray(v) ? v.filter(isObj) : []);

function countObjects(objects: Obj[]): number {
  return objects.reduce((n, o) => n + 1 + countObjects(list(o.children)), 0);
}

function summary(doc: unknown) {
  const d = isObj(doc) ? doc : {};
  const slides = list(d.slides);
  const objects = slides.reduce(
    (n, s) => n + countObjects(list(s.objects)) + list(s.layers).reduce((m, l) => m + countObjects(list(l.objects)), 0),
    0,
  );
  const entries: FidelityEntry[] = list(d.omissions).map((o) => ({
    ...(typeof o.path === 'string' ? { path: o.path } : {}),
    location: typeof o.path === 'string' && o.path !== '' ? o.path : 'course',
    reason: typeof o.reason === 'string' ? o.reason : 'other',
    message: typeof o.message === 'string' ? o.message : '',
  }));
  return { counts: { slides: slides.length, objects, omissions: entries.length }, entries };
}

function target(doc: unknown, path: string | undefined): { id?: string } {
  if (typeof path !== 'string' || !path.startsWith('/')) return {};
  const segments = path.slice(1).split('/');
  if (segments.some((s) => s === 'vendorExtensions' || s === 'sourceRef')) return {};
  // The deepest construct with an id on the way down.
  let id: string | undefined;
  for (let i = 1; i <= segments.length; i++) {
    const at = resolveJsonPointer(doc, '/' + segments.slice(0, i).join('/'));
    if (!at.found) return {};
    if (isObj(at.value) && typeof at.value.id === 'string') id = at.value.id;
  }
  return id === undefined ? {} : { id };
}

export const documentReportViews: ImportReportViews = { summary, codes: [], target };
