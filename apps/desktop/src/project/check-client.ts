// The page's side of the course check worker. Without a worker (tests, one that failed to start)
// there is no checker and the document store checks the course in the page.
import type { ValidationSummary } from '@dunmarrow/ops';

import type { CourseCheckAnswer } from './check-worker';
import workerUrl from './check-worker?worker&url';

/** The check of a course's bytes, and the header's finding count of the course they hold. */
export interface CourseCheck {
  validation: ValidationSummary;
  findings: number;
}

export type CourseChecker = (bytes: Uint8Array) => Promise<CourseCheck>;

/**
 * Checks course bytes in a worker; rejects when the worker cannot answer. The worker gets a copy:
 * the recovery session keeps the same bytes for the next save to send only what changed.
 */
export function createCourseChecker(
  create: () => Worker = () => new Worker(workerUrl, { type: 'module' }),
): CourseChecker | undefined {
  if (typeof Worker === 'undefined') return undefined;
  let worker: Worker | undefined;
  let nextId = 1;
  const waiting = new Map<number, { resolve: (v: CourseCheck) => void; reject: (e: Error) => void }>();
  const fail = (message: string) => {
    worker?.terminate();
    worker = undefined;
    const left = [...waiting.values()];
    waiting.clear();
    for (const w of left) w.reject(new Error(message));
  };
  const started = () => {
    if (worker) return worker;
    const w = create();
    w.onmessage = ({ data }: MessageEvent<CourseCheckAnswer>) => {
      const entry = waiting.get(data.id);
      if (!entry) return;
      waiting.delete(data.id);
      if ('error' in data) entry.reject(new Error(data.error));
      else entry.resolve({ validation: data.validation, findings: data.findings });
    };
    w.onerror = (event) => {
      event.preventDefault();
      fail('The course check could not run in its worker.');
    };
    return (worker = w);
  };
  return (bytes) =>
    new Promise<CourseCheck>((resolve, reject) => {
      const id = nextId++;
      waiting.set(id, { resolve, reject });
      try {
        // Handed over rather than cloned: a copy made here and moved costs the page about half
        // what the structured clone of a large course does, in the frame that first shows it.
        const copy = bytes.slice();
        started().postMessage({ id, bytes: copy }, [copy.buffer]);
      } catch (error) {
        waiting.delete(id);
        reject(error instanceof Error ? error : new Error(String(error)));
      }
    });
}
