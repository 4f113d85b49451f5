// The course interface summary: variables with their reads and writes, structure with jump targets,
// the supported actions and the environment, fitted into a character budget.
import { isObject } from '../json';
import { list, panelsOfWidget, quote, shortText, slidesOf, type Obj } from './course-text';
import { supportedActions } from './action-catalogue';
import { scanVariableUses, type UsePlace } from './variable-uses';

export interface InterfaceOptions {
  maxVariableUsages?: number;
  slideOffset?: number;
  slideLimit?: number;
  maxChars?: number;
}

const MAX_DEPTH = 200;
const VARIABLE_FIELDS = [
  'id',
  'name',
  'type',
  'kind',
  'defaultValue',
  'quizId',
  'quizProperty',
  'random',
  'elapsedTimeScope',
  'questionId',
  'questionProperty',
  'description',
  'exposure',
];

export const ACCESSIBILITY_RULES: readonly string[] = [
  'Images inserted with the course tools need meaningful alternative text, or the decorative flag only for purely decorative pictures; existing alternative text is never removed.',
  'Interactive controls need an accessible name and must work with the keyboard.',
  'Focus and reading order stay logical across objects and layers; modal layers trap focus or return it when they close.',
  "Text and control colours keep readable contrast against their background, matching the environment's theme colours and fonts.",
];

export const GUIDE = {
  readingVariables:
    'In text, reference a variable by name between percent signs (%Name%) or by id in double braces ({{id}}); both bind to a live variable run. In trigger conditions, compare a variable operand with a literal or with another operand.',
  addingMissingVariables:
    'When a variable you need is missing, call add_variable with a unique name, a type and an initial value. Only change user variables that you or the author created or chose.',
  wiringTriggers:
    'Call add_trigger or edit_trigger with the slideId, an optional layerId, a declarative event, optional conditions and declarative actions from supportedActions. A course script goes into an executeJavaScript action written against the course script API of get_script_kit; it is stored as text and never run by the tools.',
  workedExample: {
    title: 'Remember a learner choice in a text variable',
    steps: [
      { step: 'Inspect the variables and the first slides.', tool: 'get_course_interface', input: { slideLimit: 2 } },
      {
        step: 'Add a text variable with an initial value.',
        tool: 'add_variable',
        input: { name: 'LearnerChoice', type: 'text', initialValue: 'none' },
      },
      {
        step: 'Set it when the learner clicks a button.',
        tool: 'add_trigger',
        input: {
          slideId: '<slideId>',
          event: { type: 'click', objectId: '<buttonId>' },
          actions: [
            { type: 'setVariable', variableId: '<variableId>', operator: 'assign', value: { literal: 'chosen' } },
          ],
        },
      },
    ],
  },
};

function clampInt(value: unknown, fallback: number, min: number): number {
  const n = typeof value === 'number' && Number.isFinite(value) ? Math.trunc(value) : fallback;
  return Math.max(min, n);
}

/** A short title that collapses to nothing keeps its stored value. */
function shortOrStored(text: unknown): unknown {
  return shortText(text) ?? text;
}

function linkTargets(value: unknown, out: string[], depth = 0): void {
  if (depth > MAX_DEPTH || !isObject(value)) return;
  for (const p of list(value.paragraphs))
    for (const r of list(p.runs))
      if (isObject(r.style) && typeof r.style.linkSlideId === 'string') out.push(r.style.linkSlideId);
}

function jumpTargets(
  doc: Obj,
  slide: Obj,
  order: Map<string, number>,
): { ids: string[]; next: boolean; previous: boolean } {
  const found: string[] = [];
  let next = false;
  let previous = false;
  const groupsFollowed = new Set<string>();
  const actions = (items: unknown, depth: number): void => {
    if (depth > MAX_DEPTH) return;
    for (const a of list(items)) {
      if ((a.type === 'goToSlide' || a.type === 'lightboxSlide') && typeof a.slideId === 'string')
        found.push(a.slideId);
      else if (a.type === 'goToSection') {
        const section = list(doc.sections).find((s) => s.id === a.sectionId);
        const first = section && Array.isArray(section.slideIds) ? section.slideIds[0] : undefined;
        if (typeof first === 'string') found.push(first);
      } else if (a.type === 'nextSlide') next = true;
      else if (a.type === 'previousSlide') previous = true;
      else if (a.type === 'if') {
        actions(a.then, depth + 1);
        actions(a.else, depth + 1);
      } else if (
        a.type === 'runActionGroup' &&
        typeof a.actionGroupId === 'string' &&
        !groupsFollowed.has(a.actionGroupId)
      ) {
        groupsFollowed.add(a.actionGroupId);
        const group = list(doc.actionGroups).find((g) => g.id === a.actionGroupId);
        if (group) actions(group.actions, depth + 1);
      }
    }
  };
  const triggers = (items: unknown) => list(items).forEach((t) => actions(t.actions, 0));
  const widgetTriggers = (w: unknown, depth: number) => {
    for (const panel of panelsOfWidget(w)) {
      triggers(panel.triggers);
      objects(panel.objects, depth + 1, false);
      blocks(panel.blocks, depth + 1, false);
    }
  };
  const objects = (items: unknown, depth: number, links: boolean): void => {
    if (depth > MAX_DEPTH) return;
    for (const o of list(items)) {
      if (links) {
        linkTargets(o.text, found);
        for (const s of list(o.states)) linkTargets(s.text, found);
      }
      widgetTriggers(o.widget, depth);
      for (const s of list(o.states)) objects(s.objects, depth + 1, links);
      objects(o.children, depth + 1, links);
    }
  };
  const blocks = (items: unknown, depth: number, links: boolean): void => {
    if (depth > MAX_DEPTH) return;
    for (const b of list(items)) {
      if (links) {
        linkTargets(b.text, found);
        if (isObject(b.link) && typeof b.link.slideId === 'string') found.push(b.link.slideId);
      }
      widgetTriggers(b.widget, depth);
      objects(b.objects, depth + 1, links);
      blocks(b.blocks, depth + 1, links);
    }
  };
  triggers(slide.triggers);
  for (const layer of list(slide.layers)) triggers(layer.triggers);
  objects(slide.objects, 0, true);
  blocks(slide.blocks, 0, true);
  for (const layer of list(slide.layers)) {
    objects(layer.objects, 0, true);
    blocks(layer.blocks, 0, true);
  }
  const unique = [...new Set(found)];
  const known = unique.filter((id) => order.has(id)).sort((a, b) => order.get(a)! - order.get(b)!);
  return { ids: [...known, ...unique.filter((id) => !order.has(id))], next, previous };
}

function slideEntry(doc: Obj, slide: Obj, order: Map<string, number>): Obj {
  const e: Obj = { id: String(slide.id) };
  if (typeof slide.title === 'string') e.title = shortOrStored(slide.title) as string;
  e.kind = String(slide.kind);
  e.layout = String(slide.layout);
  const section = list(doc.sections).find((s) => Array.isArray(s.slideIds) && s.slideIds.includes(slide.id as string));
  if (section) e.sectionId = String(section.id);
  const canvas = isObject(doc.canvas) ? doc.canvas : {};
  if (isObject(slide.canvas) && typeof slide.canvas.width === 'number' && typeof slide.canvas.height === 'number')
    e.size = { width: slide.canvas.width, height: slide.canvas.height };
  else if (slide.layout === 'fixed' && typeof canvas.width === 'number' && typeof canvas.height === 'number')
    e.size = { width: canvas.width, height: canvas.height };
  e.layers = list(slide.layers).map((l) => {
    const le: Obj = { id: String(l.id) };
    if (typeof l.name === 'string') le.name = shortOrStored(l.name) as string;
    le.kind = String(l.kind);
    if (l.feedbackRole !== undefined) le.feedbackRole = l.feedbackRole;
    if (l.initiallyVisible !== undefined) le.initiallyVisible = l.initiallyVisible;
    return le;
  });
  const jumps = jumpTargets(doc, slide, order);
  e.jumpTargetSlideIds = jumps.ids;
  e.jumpsNextSlide = jumps.next;
  e.jumpsPreviousSlide = jumps.previous;
  return e;
}

function environment(doc: Obj): Obj {
  const canvas = isObject(doc.canvas) ? doc.canvas : {};
  const c: Obj = { layout: canvas.layout ?? null };
  for (const k of ['width', 'height', 'breakpoints']) if (canvas[k] !== undefined) c[k] = canvas[k]!;
  const env: Obj = { canvas: c };
  if (isObject(doc.theme)) {
    const t: Obj = {};
    for (const k of ['name', 'colors', 'fonts', 'fontFamilies', 'fontScalePercent'])
      if (doc.theme[k] !== undefined) t[k] = doc.theme[k]!;
    env.theme = t;
  }
  if (doc.language !== undefined) env.language = doc.language;
  if (doc.textDirection !== undefined) env.textDirection = doc.textDirection;
  env.accessibilityRules = [...ACCESSIBILITY_RULES];
  return env;
}

export interface CourseInterface {
  courseId: string;
  title: string;
  interfaceSettings?: Obj;
  variables: Obj[];
  structure: Obj;
  supportedActions: unknown[];
  environment: Obj;
  guide: typeof GUIDE;
  totalChars: number;
  estimatedTokens: number;
  truncationNotice?: string;
}

export function courseInterface(doc: Obj, options: InterfaceOptions = {}): CourseInterface {
  const maxUsages = clampInt(options.maxVariableUsages, 10, 0);
  const offset = clampInt(options.slideOffset, 0, 0);
  const limit = clampInt(options.slideLimit, 100, 1);
  const budget = clampInt(options.maxChars, 24_000, 1000);

  const variables = list(doc.variables);
  const reads = new Map<string, UsePlace[]>();
  const writes = new Map<string, UsePlace[]>();
  for (const v of variables) {
    if (typeof v.id !== 'string') continue;
    reads.set(v.id, []);
    writes.set(v.id, []);
  }
  scanVariableUses(doc, (use) => (use.access === 'read' ? reads : writes).get(use.variableId)?.push(use.place));

  const slides = slidesOf(doc);
  const order = new Map<string, number>();
  slides.forEach((s, i) => {
    if (typeof s.id === 'string' && !order.has(s.id)) order.set(s.id, i);
  });
  const page = slides.slice(offset, offset + limit).map((s) => slideEntry(doc, s, order));
  const base = {
    courseId: String(doc.id ?? ''),
    title: String(doc.title ?? ''),
    interfaceSettings: isObject(doc.interfaceSettings) ? { ...doc.interfaceSettings } : undefined,
    sections: list(doc.sections).map((s) => ({
      id: String(s.id),
      title: shortOrStored(s.title),
      slideIds: Array.isArray(s.slideIds) ? s.slideIds : [],
    })),
    actionGroups: list(doc.actionGroups).map((g) => {
      const e: Obj = { id: String(g.id) };
      for (const k of ['name', 'slideId', 'exposedAs']) if (g[k] !== undefined) e[k] = g[k]!;
      return e;
    }),
    actions: supportedActions(),
    environment: environment(doc),
  };

  const variableEntries = (cap: number) => {
    let capped = false;
    const entries = variables.map((v) => {
      const e: Obj = {};
      for (const key of VARIABLE_FIELDS) if (v[key] !== undefined) e[key] = v[key]!;
      const r = reads.get(String(v.id)) ?? [];
      const w = writes.get(String(v.id)) ?? [];
      e.readCount = r.length;
      e.reads = r.slice(0, cap) as unknown as Obj[];
      e.readsTruncated = r.length > cap;
      e.writeCount = w.length;
      e.writes = w.slice(0, cap) as unknown as Obj[];
      e.writesTruncated = w.length > cap;
      if (r.length > cap || w.length > cap) capped = true;
      return e;
    });
    return { entries, capped };
  };

  /** The record for the first k slides of the page and a usage cap, with its counters at 0. */
  const assemble = (
    k: number,
    cap: number,
    vars: { entries: Obj[]; capped: boolean },
    shown: Obj[],
  ): CourseInterface => {
    const slidesTruncated = offset > 0 || offset + k < slides.length;
    const structure: Obj = {
      sectionCount: base.sections.length,
      slideCount: slides.length,
      shownSlideCount: k,
      slideOffset: offset,
      slidesTruncated,
    };
    if (typeof doc.startSlideId === 'string') structure.startSlideId = doc.startSlideId;
    structure.sections = base.sections as unknown as Obj[];
    structure.slides = shown;
    structure.actionGroups = base.actionGroups;
    const notice: string[] = [];
    if (slidesTruncated) {
      notice.push(
        `Showing ${k} of ${slides.length} slide(s) starting at slideOffset ${offset}. Pass slideOffset (for example ${offset + k}) and slideLimit to inspect additional slides.`,
      );
    }
    if (vars.capped)
      notice.push(
        `Variable read/write locations are capped at ${cap} entry(ies) per variable; inspect readCount/writeCount or pass a larger maxVariableUsages.`,
      );
    const out = { courseId: base.courseId, title: base.title } as CourseInterface;
    if (base.interfaceSettings) out.interfaceSettings = base.interfaceSettings;
    out.variables = vars.entries;
    out.structure = structure;
    out.supportedActions = base.actions;
    out.environment = base.environment;
    out.guide = GUIDE;
    out.totalChars = 0;
    out.estimatedTokens = 0;
    if (notice.length > 0) out.truncationNotice = notice.join(' ');
    return out;
  };

  // Lengths of the parts, so a search measures a candidate without serialising it again:
  // a list's JSON is its items' JSON joined by commas inside the brackets.
  const slideLengths = page.map((e) => JSON.stringify(e).length);
  const listLength = (lengths: number[]) =>
    lengths.length === 0 ? 0 : lengths.reduce((a, b) => a + b, 0) + lengths.length - 1;
  const byCap = new Map<number, { vars: { entries: Obj[]; capped: boolean }; length: number }>();
  const varsFor = (cap: number) => {
    let hit = byCap.get(cap);
    if (!hit) {
      const vars = variableEntries(cap);
      hit = { vars, length: listLength(vars.entries.map((e) => JSON.stringify(e).length)) };
      byCap.set(cap, hit);
    }
    return hit;
  };
  /** totalChars of a candidate, measured twice so that it counts its own digits. */
  const measure = (k: number, cap: number): number => {
    const v = varsFor(cap);
    const skeleton = assemble(k, cap, { entries: [], capped: v.vars.capped }, []);
    const parts = v.length + listLength(slideLengths.slice(0, k));
    const first = JSON.stringify(skeleton).length + parts;
    skeleton.totalChars = first;
    skeleton.estimatedTokens = Math.ceil(first / 4);
    return JSON.stringify(skeleton).length + parts;
  };
  const candidate = (k: number, cap: number): CourseInterface => {
    const out = assemble(k, cap, varsFor(cap).vars, page.slice(0, k));
    const first = JSON.stringify(out).length;
    out.totalChars = first;
    out.estimatedTokens = Math.ceil(first / 4);
    const second = JSON.stringify(out).length;
    out.totalChars = second;
    out.estimatedTokens = Math.ceil(second / 4);
    return out;
  };
  const fits = (k: number, cap: number) => measure(k, cap) <= budget;

  if (fits(page.length, maxUsages)) return candidate(page.length, maxUsages);
  const reduced = Math.min(maxUsages, 2);
  if (reduced < maxUsages && fits(page.length, reduced)) return candidate(page.length, reduced);
  // An empty page has nothing to page through: only the usage lists can shrink.
  if (page.length === 0) return candidate(0, 0);
  let lo = 0;
  let hi = page.length;
  while (lo < hi) {
    const mid = Math.ceil((lo + hi) / 2);
    if (fits(mid, reduced)) lo = mid;
    else hi = mid - 1;
  }
  if (lo >= 1) return candidate(lo, reduced);
  return candidate(1, 0);
}

export function interfaceSummary(ci: CourseInterface): string {
  return `Course interface for ${quote(ci.title)} (${ci.variables.length} variables, ${(ci.structure.slideCount as number) ?? 0} slides, ${(ci.structure.sectionCount as number) ?? 0} sections).`;
}
