import { BUILT_IN_PROFILES, createResolver, type EngineProfile } from '../src/profiles/profiles';
import type { RenderOptions } from '../src/render/options';
import type { CourseDocument } from '../src/doc';

export function options(doc: Partial<CourseDocument> = {}, extra: Partial<RenderOptions> = {}, profile: EngineProfile = BUILT_IN_PROFILES.generic!): RenderOptions {
  const full: CourseDocument = { slides: [{ id: 's1', objects: [] }], canvas: { width: 800, height: 600 }, ...doc } as CourseDocument;
  return { doc: full, resolver: createResolver(profile), ownerDocument: document, ...extra };
}

export function profileWith(values: Record<string, unknown>): EngineProfile {
  const p = structuredClone(BUILT_IN_PROFILES.generic!);
  p.id = 'test';
  for (const [k, v] of Object.entries(values)) p.entries[k]!.value = v;
  return p;
}
