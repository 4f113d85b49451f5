// Omissions: each points at something that exists, and what needs one has one.
import { resolveJsonPointer } from '../pointer';
import { type CheckState, list } from './state';

export function checkOmissions(cs: CheckState) {
  const paths = new Set<string>();
  list(cs.doc.omissions).forEach((o, i) => {
    if (typeof o.path !== 'string') return;
    paths.add(o.path);
    if (!resolveJsonPointer(cs.doc, o.path).found) {
      cs.report(`/omissions/${i}/path`, `path "${o.path}" does not exist in this document`);
    }
  });
  for (const p of [...cs.needsOmission, ...cs.unmappedActions]) {
    if (!paths.has(p)) cs.report(p, 'unmapped/other constructs need an omission whose path points here');
  }
  list(cs.doc.questions).forEach((q, i) => {
    const p = `/questions/${i}`;
    if (q.answerKeyStatus === 'unresolved' && !paths.has(p)) {
      cs.report(`${p}/answerKeyStatus`, 'an unresolved answer key needs an omission whose path points at the question');
    }
  });
}
