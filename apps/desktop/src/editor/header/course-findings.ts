// When the header's finding count is made: the walk reads the whole course (a tenth of a second on
// a large one), so it never runs in the frame that first shows a course. A course the check worker
// read is counted there, on its own parse of the same bytes; any other once that frame is up.
import { getCurrentScope, onScopeDispose, shallowRef, watch, type Ref } from 'vue';

import { courseFindings } from './findings';

const countedElsewhere = new WeakMap<object, Promise<number>>();

/** `count`: the finding count of exactly the course `doc` was opened with, made away from the page. */
export function findingsCountedElsewhere(doc: object, count: Promise<number>): void {
  count.catch(() => undefined);
  countedElsewhere.set(doc, count);
}

/** The count of the course `doc` holds, once known: counted once for each course opened. */
export function useCourseFindings(doc: Readonly<Ref<unknown>>): Readonly<Ref<number | undefined>> {
  const findings = shallowRef<number | undefined>(undefined);
  let frame: number | undefined;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const cancel = () => {
    if (frame !== undefined) cancelAnimationFrame(frame);
    if (timer !== undefined) clearTimeout(timer);
    frame = timer = undefined;
  };
  // After the next frame's paint: a task queued from its animation callback runs once it is drawn.
  const countInPage = (course: object) => {
    const count = () => {
      timer = undefined;
      if (doc.value === course) findings.value = courseFindings(course);
    };
    const later = () => {
      frame = undefined;
      timer = setTimeout(count);
    };
    if (typeof requestAnimationFrame === 'function') frame = requestAnimationFrame(later);
    else later();
  };
  watch(
    doc,
    (course) => {
      cancel();
      findings.value = undefined;
      if (!course || typeof course !== 'object') return;
      const elsewhere = countedElsewhere.get(course);
      if (!elsewhere) return countInPage(course);
      elsewhere.then(
        (n) => {
          if (doc.value === course) findings.value = n;
        },
        () => {
          if (doc.value === course) countInPage(course);
        },
      );
    },
    { immediate: true },
  );
  if (getCurrentScope()) onScopeDispose(cancel);
  return findings;
}
