import type { CourseDocument } from '../doc';
import type { ProfileResolver } from '../profiles/profiles';
import { LABEL_KEYS } from '../profiles/registry';

export type LabelKey = (typeof LABEL_KEYS)[number];
export type Labels = (key: LabelKey) => string;

/** The document's label first, then the profile's. */
export function createLabels(doc: CourseDocument, resolver: ProfileResolver): Labels {
  const own = doc.player?.labels ?? {};
  const cache = new Map<LabelKey, string>();
  return (key) => {
    let v = cache.get(key);
    if (v === undefined) {
      v = String(resolver.resolve(`player.labels.${key}`, own[key]).value);
      cache.set(key, v);
    }
    return v;
  };
}

/** Replaces every "{n}" and, when given, every "{total}". */
export function fillLabel(template: string, n: number | string, total?: number | string): string {
  let out = template.split('{n}').join(String(n));
  if (total !== undefined) out = out.split('{total}').join(String(total));
  return out;
}
