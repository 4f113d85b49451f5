import { PROFILE_KEYS, PROFILE_KEY_INDEX, genericValues, type ProfileKeyDefinition } from './registry';

export interface EvidenceItem {
  level: 'none' | 'observed' | 'implemented';
  source: string;
  note: string;
}

export interface ProfileEntry {
  value: unknown;
  status: 'unproven' | 'observed';
  harnessRun?: string;
  evidence: EvidenceItem[];
}

export interface EngineProfile {
  id: string;
  engine: string;
  version: string;
  entries: Record<string, ProfileEntry>;
}

export interface AppliedDefault {
  key: string;
  value: unknown;
  status: string;
}

export interface ProfileResolver {
  readonly profile: EngineProfile;
  resolve(key: string, documentValue?: unknown): { value: any; source: 'document' | 'profile' };
  applied(): AppliedDefault[];
}

const VERSION = '0.1.0';

function entry(value: unknown, source: string): ProfileEntry {
  return {
    value,
    status: 'unproven',
    evidence: [{ level: 'implemented', source, note: 'Player default; not compared against the source tool.' }],
  };
}

function genericProfile(): EngineProfile {
  const entries: Record<string, ProfileEntry> = {};
  for (const [key, value] of genericValues()) entries[key] = entry(value, 'generic player defaults');
  return { id: 'generic', engine: 'generic', version: VERSION, entries };
}

/** Base entries with every override entry replacing the base's one of the same key. */
export function profileWithOverrides(
  base: EngineProfile,
  override: { id: string; engine: string; version: string; entries: Record<string, ProfileEntry> },
): EngineProfile {
  const entries: Record<string, ProfileEntry> = {};
  for (const [key, e] of Object.entries(base.entries)) entries[key] = structuredClone(e);
  for (const [key, e] of Object.entries(override.entries)) entries[key] = structuredClone(e);
  return { id: override.id, engine: override.engine, version: override.version, entries };
}

function overrides(values: Record<string, unknown>, source: string): Record<string, ProfileEntry> {
  const out: Record<string, ProfileEntry> = {};
  for (const [key, value] of Object.entries(values)) out[key] = entry(value, source);
  return out;
}

const NATIVE_OVERRIDES = {
  'text.defaultFontSizePt': 18,
  'text.defaultFontSizeCanvasHeightPx': 720,
  'question.panel.promptFontSizePt': 22,
  'question.panel.choiceFontSizePt': 18,
  'shape.cornerRadiusPx': 8,
  'text.marginsPx': { top: 5, right: 10, bottom: 5, left: 10 },
  'shape.text.verticalAlign': 'middle',
  'button.text.verticalAlign': 'middle',
  'question.sequence.startOrder': 'scrambled',
  'question.sequence.shownOrderIsResponse': true,
  'text.autoFit': 'none',
};

const CAPTIVATE_OVERRIDES = {
  'question.sequence.startOrder': 'scrambled',
  'question.sequence.shownOrderIsResponse': true,
  'tracking.completion.criterion': 'slidesViewedOrQuizCompleted',
  'quiz.onLeaveUnsubmitted': 'ignore',
  'tracking.completion.slidesViewedPercent': 100,
  'tracking.reportedQuiz.whenAbsent': 'soleQuiz',
  'quiz.finalizeAtEnd': true,
  'quiz.finalize.unsubmittedResponses': 'incorrect',
};

const STORYLINE_VALUES: Record<string, unknown> = {
  'tracking.completion.criterion': 'slidesViewed',
  'quiz.finalizeAtEnd': false,
  'quiz.onLeaveUnsubmitted': 'ignore',
  'question.sequence.startOrder': 'scrambled',
  'question.sequence.shownOrderIsResponse': true,
  'fillImage.fit': 'stretch',
  'layer.hideOtherLayers': true,
  'group.sharesBuiltInStates': true,
  'media.autoplay': true,
  'media.showControls': false,
  'media.volume': 0.5,
  'question.attempts': 1,
  'player.controls.captions': false,
  'player.controls.fullscreen': false,
  'player.controls.replay': false,
  'textEntry.commitOn': 'lostFocus',
  'event.variableChanged.dispatch': 'afterAction',
  'button.text.verticalAlign': 'middle',
  'button.text.align': 'center',
  'text.defaultFontSizeCanvasHeightPx': 540,
  'list.indentPx': 36,
  'list.levelIndentPx': 36,
};

const STORYLINE_RUN_A = 'docs/evidence/harness-runs/storyline-slide-basics.md';
const STORYLINE_RUN_B = 'docs/evidence/harness-runs/storyline-variable-dispatch.md';
const STORYLINE_OBSERVED: Record<string, string> = {
  'slide.advance': STORYLINE_RUN_A,
  'background.opacity': STORYLINE_RUN_A,
  'object.initiallyHidden': STORYLINE_RUN_A,
  'trigger.enabled': STORYLINE_RUN_A,
  'event.variableChanged.dispatch': STORYLINE_RUN_B,
};

function storylineProfile(): EngineProfile {
  // A complete table of its own: every key is written out, not inherited.
  const entries: Record<string, ProfileEntry> = {};
  for (const [key, generic] of genericValues()) {
    const value = key in STORYLINE_VALUES ? structuredClone(STORYLINE_VALUES[key]) : generic;
    const run = STORYLINE_OBSERVED[key];
    entries[key] = run
      ? {
          value,
          status: 'observed',
          harnessRun: run,
          evidence: [{ level: 'observed', source: run, note: 'Compared in a recorded comparison run.' }],
        }
      : entry(value, 'storyline player defaults');
  }
  return { id: 'storyline', engine: 'storyline', version: VERSION, entries };
}

function build(): Record<(typeof BUILT_IN_IDS)[number], EngineProfile> {
  const generic = genericProfile();
  const native = profileWithOverrides(generic, {
    id: 'native',
    engine: 'native',
    version: VERSION,
    entries: overrides(NATIVE_OVERRIDES, 'native course defaults'),
  });
  const captivate = overrides(CAPTIVATE_OVERRIDES, 'captivate player defaults');
  const captivateClassic = profileWithOverrides(generic, {
    id: 'captivateClassic',
    engine: 'captivateClassic',
    version: VERSION,
    entries: captivate,
  });
  const captivateModern = profileWithOverrides(generic, {
    id: 'captivateModern',
    engine: 'captivateModern',
    version: VERSION,
    entries: captivate,
  });
  return { generic, native, captivateClassic, captivateModern, storyline: storylineProfile() };
}

const BUILT_IN_IDS = ['generic', 'native', 'captivateClassic', 'captivateModern', 'storyline'] as const;
let built: Record<string, EngineProfile> | undefined;

// Built on first read: the editor's start screen loads the player without playing anything.
export const BUILT_IN_PROFILES: Readonly<Record<string, EngineProfile>> = Object.freeze(
  Object.defineProperties(
    {},
    Object.fromEntries(
      BUILT_IN_IDS.map((id) => [id, { enumerable: true, get: () => (built ??= build())[id] }]),
    ) as PropertyDescriptorMap,
  ),
);

export const PROFILE_BY_SOURCE_FORMAT: Readonly<Record<string, string>> = Object.freeze({
  storyline: 'storyline',
  captivateClassic: 'captivateClassic',
  captivateModern: 'captivateModern',
  native: 'native',
});

export function selectProfile(doc: { source?: { format?: string } } | null | undefined): EngineProfile {
  const format = doc?.source?.format;
  const name =
    typeof format === 'string' && Object.hasOwn(PROFILE_BY_SOURCE_FORMAT, format)
      ? PROFILE_BY_SOURCE_FORMAT[format]!
      : 'generic';
  return BUILT_IN_PROFILES[name]!;
}

const json = (v: unknown): string => {
  try {
    const text = JSON.stringify(v);
    return text === undefined ? String(v) : text;
  } catch {
    return String(v);
  }
};
const isPlainObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v);
const fraction = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v) && v >= 0 && v <= 1;

function valueProblem(def: ProfileKeyDefinition, v: unknown): string | null {
  switch (def.type) {
    case 'boolean':
      return typeof v === 'boolean' ? null : `expected a boolean, got ${json(v)}`;
    case 'number':
      return typeof v === 'number' && Number.isFinite(v) && (def.minimum === undefined || v >= def.minimum)
        ? null
        : `expected a number, got ${json(v)}`;
    case 'string':
      if (typeof v !== 'string') return `expected a string, got ${json(v)}`;
      if (def.allowed && !def.allowed.includes(v)) return `expected one of ${def.allowed.join(' | ')}, got ${json(v)}`;
      return null;
    case 'modifierSet': {
      const ok =
        Array.isArray(v) &&
        v.every((m) => ['ctrl', 'shift', 'alt', 'meta'].includes(m)) &&
        new Set(v).size === v.length;
      return ok ? null : 'expected a unique array of ctrl, shift, alt and meta';
    }
    case 'attempts':
      return v === 'unlimited' || (typeof v === 'number' && Number.isInteger(v) && v >= 1)
        ? null
        : `expected a positive integer or "unlimited", got ${json(v)}`;
    case 'point':
      return isPlainObject(v) && fraction(v.x) && fraction(v.y)
        ? null
        : `expected a point {x, y} with fractions 0..1, got ${json(v)}`;
    case 'crop': {
      const ok =
        isPlainObject(v) &&
        fraction(v.top) &&
        fraction(v.right) &&
        fraction(v.bottom) &&
        fraction(v.left) &&
        (v.left as number) + (v.right as number) < 1 &&
        (v.top as number) + (v.bottom as number) < 1;
      return ok ? null : `expected crop fractions with positive retained width and height, got ${json(v)}`;
    }
    case 'insets': {
      const nn = (x: unknown) => typeof x === 'number' && Number.isFinite(x) && x >= 0;
      return isPlainObject(v) && nn(v.top) && nn(v.right) && nn(v.bottom) && nn(v.left)
        ? null
        : `expected insets {top, right, bottom, left} of non-negative numbers, got ${json(v)}`;
    }
  }
}

export function profileProblems(profile: EngineProfile): string[] {
  const problems: string[] = [];
  const entries = isPlainObject(profile?.entries) ? profile.entries : {};
  for (const def of PROFILE_KEYS) {
    if (!Object.hasOwn(entries, def.key)) {
      problems.push(`missing key ${def.key}`);
      continue;
    }
    const e = entries[def.key] as ProfileEntry;
    const problem = valueProblem(def, e?.value);
    if (problem) problems.push(`${def.key}: ${problem}`);
    if (e?.status !== 'unproven' && !e?.harnessRun)
      problems.push(`${def.key}: status ${e?.status} without a harnessRun`);
    if (!Array.isArray(e?.evidence) || e.evidence.length === 0) problems.push(`${def.key}: no evidence`);
  }
  for (const key of Object.keys(entries)) {
    if (!PROFILE_KEY_INDEX.has(key)) problems.push(`unknown key ${key}`);
  }
  return problems;
}

export function assertProfileComplete(profile: EngineProfile): void {
  const problems = profileProblems(profile);
  if (problems.length > 0) {
    throw new Error(`engine profile "${profile?.id}" is not usable: ${problems.join('; ')}`);
  }
}

// Most profile values are words, numbers and flags, which need no copy.
const clone = <T>(v: T): T => (typeof v === 'object' && v !== null ? structuredClone(v) : v);

// Profile records are handed out frozen, so callers can neither change the profile nor need a copy.
function frozen<T>(v: T): T {
  if (typeof v !== 'object' || v === null) return v;
  const c = structuredClone(v) as any;
  const freeze = (o: any) => {
    Object.freeze(o);
    for (const x of Object.values(o)) if (typeof x === 'object' && x !== null) freeze(x);
  };
  freeze(c);
  return c;
}

export function createResolver(
  profile: EngineProfile,
  onApplied?: (info: { key: string; value: unknown; status: string; profileId: string }) => void,
): ProfileResolver {
  assertProfileComplete(profile);
  const applied: AppliedDefault[] = [];
  const seen = new Set<string>();
  const values = new Map<string, unknown>();
  const copy = (key: string, v: unknown) => {
    if (typeof v !== 'object' || v === null) return v;
    if (!values.has(key)) values.set(key, frozen(v));
    return values.get(key);
  };
  return {
    profile,
    resolve(key, documentValue) {
      if (!PROFILE_KEY_INDEX.has(key)) throw new Error(`engine profile key "${key}" is not in the registry`);
      if (documentValue !== undefined) return { value: documentValue, source: 'document' };
      const e = profile.entries[key]!;
      if (!seen.has(key)) {
        seen.add(key);
        applied.push({ key, value: clone(e.value), status: e.status });
        onApplied?.({ key, value: clone(e.value), status: e.status, profileId: profile.id });
      }
      return { value: copy(key, e.value), source: 'profile' };
    },
    applied: () => applied.map((a) => ({ key: a.key, value: clone(a.value), status: a.status })),
  };
}

export function nonBlank(text: unknown): string | undefined {
  return typeof text === 'string' && /\S/u.test(text) ? text : undefined;
}

export function resolveWhenAbsent(
  resolver: ProfileResolver,
  candidates: unknown[],
  fallbackId: string,
  policyKey = 'accessibleName.whenAbsent',
): string {
  for (const c of candidates) if (c !== undefined && c !== null) return String(c);
  const policy = resolver.resolve(policyKey).value;
  if (policy === 'id') return fallbackId;
  if (policy === 'omit') return '';
  return String(policy);
}

export function resolveSlideTitle(resolver: ProfileResolver, slide?: { id: string; title?: string } | null): string {
  return resolveWhenAbsent(resolver, [slide?.title], slide?.id ?? '', 'systemVariable.slideTitle.whenAbsent');
}
