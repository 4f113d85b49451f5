import { BUILT_IN_PROFILES, createResolver, type EngineProfile } from '../src/profiles/profiles';
import type { RenderOptions } from '../src/render/options';
import type { CourseDocument } from '../src/doc';

export function options(
  doc: Partial<CourseDocument> = {},
  extra: Partial<RenderOptions> = {},
  profile: EngineProfile = BUILT_IN_PROFILES.generic!,
): RenderOptions {
  const full: CourseDocument = {
    slides: [{ id: 's1', objects: [] }],
    canvas: { width: 800, height: 600 },
    ...doc,
  } as CourseDocument;
  return { doc: full, resolver: createResolver(profile), ownerDocument: document, ...extra };
}

export function profileWith(values: Record<string, unknown>): EngineProfile {
  const p = structuredClone(BUILT_IN_PROFILES.generic!);
  p.id = 'test';
  for (const [k, v] of Object.entries(values)) p.entries[k]!.value = v;
  return p;
}

/** A session clock driven by the test: timers run in order as time is advanced. */
export function fakeClock() {
  let now = 0;
  let id = 0;
  const timers = new Map<number, { at: number; fn: () => void }>();
  return {
    now: () => now,
    setTimeout: (fn: () => void, ms: number) => {
      id += 1;
      timers.set(id, { at: now + ms, fn });
      return id;
    },
    clearTimeout: (h: unknown) => {
      timers.delete(h as number);
    },
    advance(ms: number) {
      const end = now + ms;
      for (;;) {
        const next = [...timers.entries()].sort((a, b) => a[1].at - b[1].at)[0];
        if (!next || next[1].at > end) break;
        timers.delete(next[0]);
        now = Math.max(now, next[1].at);
        next[1].fn();
      }
      now = end;
    },
  };
}
