// What the preview panel decides before and while it plays: which slides play, whether the course
// needs the isolated frame, the notices, the viewport size and what the inspector shows.
import {
  layerDisplayName,
  plainText,
  slideDisplayName,
  triggersOfSlide,
  type PreviewLogEntry,
  type PreviewStateSnapshot,
} from '@dunmarrow/preview-frame';
import {
  orientationOnSelect,
  previewDeviceSize,
  type PreviewDevice,
  type PreviewOrientation,
  type ViewportSize,
} from './devices';

type Rec = Record<string, any>;
export type PreviewScope = 'from-slide' | 'section' | 'slide' | 'course';
export type FrameMode = 'off' | 'starting' | 'running' | 'fallback';

export const RUN_SCRIPTS_KEY = 'dm-preview-run-course-scripts';
export const LOG_LIMIT = 16;
export const PREVIEW_SEED_TEXT = 'dunmarrow-preview';

export const NOTICE_ISOLATED =
  'Course scripts run in Preview inside an isolated frame. They cannot reach the app or your files.';
export const NOTICE_SCRIPTS_OFF_BY_COURSE =
  'This course has its scripts turned off in its player settings, so they do not run in Preview or in the published course.';
export const NOTICE_SCRIPTS_NOT_RUN = 'Scripts do not run in Preview; they run in the published course';
const VARIABLES_START =
  ' Variables start at their initial values, so conditions that depend on earlier slides are not skipped.';

const FALLBACK_TEXTS: Record<string, string> = {
  policy: 'The isolated frame could not be verified on this computer, so course scripts stay off in Preview.',
  asset: 'The isolated frame could not load a course file, so course scripts are now off in Preview.',
  stale: 'The project changed under the isolated frame, so course scripts are now off in Preview.',
};
export function fallbackText(reason: string): string {
  return FALLBACK_TEXTS[reason] ?? 'The isolated frame could not start, so course scripts are off in Preview.';
}

const list = (v: unknown): Rec[] => (Array.isArray(v) ? v.filter((x) => x && typeof x === 'object') : []);
const trimmed = (v: unknown): string => (typeof v === 'string' ? v.trim() : '');

// ---- run-course-scripts setting ----

export function readRunCourseScripts(storage: Pick<Storage, 'getItem'> | undefined): boolean {
  try {
    return storage?.getItem(RUN_SCRIPTS_KEY) !== 'off';
  } catch {
    return true;
  }
}

export function writeRunCourseScripts(storage: Pick<Storage, 'setItem'> | undefined, on: boolean): void {
  try {
    storage?.setItem(RUN_SCRIPTS_KEY, on ? 'on' : 'off');
  } catch {
    // The choice still holds for this preview.
  }
}

// ---- scripts in a course ----

function actionsHoldScript(doc: Rec, actions: unknown, groups: Set<string>): boolean {
  for (const a of list(actions)) {
    if (a.type === 'executeJavaScript') return true;
    if (a.type === 'if' && (actionsHoldScript(doc, a.then, groups) || actionsHoldScript(doc, a.else, groups)))
      return true;
    if (a.type === 'runActionGroup' && typeof a.actionGroupId === 'string' && !groups.has(a.actionGroupId)) {
      groups.add(a.actionGroupId);
      const group = list(doc.actionGroups).find((g) => g.id === a.actionGroupId);
      if (group && actionsHoldScript(doc, group.actions, groups)) return true;
    }
  }
  return false;
}

/** A trigger, layer trigger, widget-panel trigger or action group runs a course script. */
export function courseHasTriggerScripts(doc: Rec): boolean {
  const triggers = list(doc?.slides).flatMap(triggersOfSlide);
  if (triggers.some((t) => actionsHoldScript(doc, t.actions, new Set()))) return true;
  return list(doc?.actionGroups).some((g) => actionsHoldScript(doc, g.actions, new Set([g.id])));
}

/** A web object below the slides that carries a custom interaction. */
export function courseHasCustomInteractions(doc: Rec): boolean {
  const seen = new Set<unknown>();
  const visit = (value: unknown, depth: number): boolean => {
    if (depth > 64 || value === null || typeof value !== 'object' || seen.has(value)) return false;
    seen.add(value);
    const o = value as Rec;
    if (!Array.isArray(value) && o.type === 'webObject' && isInteraction(o.web?.interaction)) return true;
    return Object.values(o).some((child) => visit(child, depth + 1));
  };
  return visit(doc?.slides, 0);
}

const isInteraction = (v: unknown) => v !== null && typeof v === 'object' && !Array.isArray(v);

export interface CourseScripts {
  /** Any reason to play in the isolated frame. */
  hasScripts: boolean;
  /** Trigger scripts or custom interactions, which the editor's own player cannot run. */
  triggerScriptsOrInteractions: boolean;
}

/** One look at a course's scripts; the document's text rules out most courses without a walk. */
export function analyseCourseScripts(doc: Rec): CourseScripts {
  let text: string;
  try {
    text = JSON.stringify(doc) ?? '';
  } catch {
    text = '';
  }
  const interactions = text.includes('"interaction"') && courseHasCustomInteractions(doc);
  const triggerScriptsOrInteractions =
    interactions || (text.includes('"executeJavaScript"') && courseHasTriggerScripts(doc));
  return {
    hasScripts: triggerScriptsOrInteractions || text.includes('"executeJavaScript"'),
    triggerScriptsOrInteractions,
  };
}

export function courseHasScripts(doc: Rec): boolean {
  return analyseCourseScripts(doc).hasScripts;
}

export function courseTurnsScriptsOff(doc: Rec): boolean {
  return doc?.player?.runCourseJavaScript === false;
}

// ---- which slides play ----

export function resolveStartSlide(doc: Rec, startSlideId: string | undefined): string | undefined {
  const slides = list(doc?.slides);
  const has = (id: unknown) => typeof id === 'string' && slides.some((s) => s.id === id);
  if (has(startSlideId)) return startSlideId;
  if (has(doc?.startSlideId)) return doc.startSlideId;
  return typeof slides[0]?.id === 'string' ? slides[0].id : undefined;
}

export function sectionOfSlide(doc: Rec, slideId: string | undefined): Rec | undefined {
  return list(doc?.sections).find((s) => Array.isArray(s.slideIds) && s.slideIds.includes(slideId));
}

export function sectionDisplayName(doc: Rec, section: Rec): string {
  const i = list(doc?.sections).indexOf(section);
  return trimmed(section.title) || `Section ${i + 1}`;
}

export interface ScopedPreview {
  document: Rec;
  /** The slide the author asked to start at. */
  startSlideId: string | undefined;
  /** The first slide that plays, and how many slides come before it in the course. */
  firstSlideId: string | undefined;
  earlierSlides: number;
}

export function scopedPreviewDocument(
  doc: Rec,
  startSlideId: string | undefined,
  scope: PreviewScope,
  withScripts: boolean,
): ScopedPreview {
  const S = resolveStartSlide(doc, startSlideId);
  const section = sectionOfSlide(doc, S);
  // Only the top level is copied: the player deep-copies its document and the frame gets it as
  // JSON text, so nothing below can reach the editor's course; the cut never writes below it.
  const copy: Rec = { ...doc };
  if (!withScripts) copy.player = { ...(copy.player ?? {}), runCourseJavaScript: false };
  const slides = list(copy.slides);
  const byId = new Map(slides.map((s) => [s.id, s]));
  const courseStart = resolveStartSlide(doc, undefined);
  let cut = false;
  if (scope === 'slide' && S !== undefined) {
    copy.slides = [byId.get(S)];
    copy.startSlideId = S;
    if (Array.isArray(copy.sections)) {
      copy.sections = list(copy.sections)
        .map((s) => ({
          ...s,
          slideIds: (Array.isArray(s.slideIds) ? s.slideIds : []).filter((id: unknown) => id === S),
        }))
        .filter((s) => s.slideIds.length > 0);
    }
    cut = true;
  } else if (scope === 'section' && section) {
    const ids = (section.slideIds as unknown[]).filter((id): id is string => typeof id === 'string' && byId.has(id));
    if (ids.length) {
      copy.slides = ids.map((id) => byId.get(id));
      copy.startSlideId = ids[0];
      copy.sections = [{ ...section, slideIds: ids }];
      cut = true;
    }
  } else if (scope === 'course') {
    copy.startSlideId = courseStart;
    cut = true;
  }
  if (!cut && S !== undefined) copy.startSlideId = S;
  if (copy.startSlideId === undefined) delete copy.startSlideId;

  let first = S;
  if (scope === 'course') first = courseStart;
  else if (scope === 'section' && section) {
    first = (section.slideIds as unknown[]).find((id): id is string => typeof id === 'string' && byId.has(id)) ?? S;
  }
  const earlierSlides = Math.max(
    0,
    list(doc?.slides).findIndex((s) => s.id === first),
  );
  return { document: copy, startSlideId: S, firstSlideId: first, earlierSlides };
}

/** How many slides come before the first one played, without building the scoped course. */
export function earlierSlideCount(doc: Rec, startSlideId: string | undefined, scope: PreviewScope): number {
  const S = resolveStartSlide(doc, startSlideId);
  const slides = list(doc?.slides);
  let first = S;
  if (scope === 'course') first = resolveStartSlide(doc, undefined);
  else if (scope === 'section') {
    const section = sectionOfSlide(doc, S);
    const ids = new Set(slides.map((s) => s.id));
    first =
      (section?.slideIds as unknown[] | undefined)?.find((id): id is string => typeof id === 'string' && ids.has(id)) ??
      S;
  }
  return Math.max(
    0,
    slides.findIndex((s) => s.id === first),
  );
}

export function partialPlayNotice(scope: PreviewScope, earlierSlides: number): string | null {
  if (earlierSlides > 0) {
    return (
      (earlierSlides === 1 ? '1 earlier slide was' : `${earlierSlides} earlier slides were`) +
      ' not played.' +
      VARIABLES_START
    );
  }
  switch (scope) {
    case 'course':
      return null;
    case 'section':
      return 'Section preview: earlier slides were not played.' + VARIABLES_START;
    case 'slide':
      return (
        'Single-slide preview: earlier slides were not played and playback stops at the end of this slide.' +
        VARIABLES_START
      );
    default:
      return 'Preview from this slide: earlier slides were not played.' + VARIABLES_START;
  }
}

// ---- seed ----

/** 32-bit FNV-1a over the UTF-16 code units of the text; never 0. */
export function previewSeed(text: string): number {
  let hash = 2166136261;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash >>> 0 || 1;
}

export function seedForDocument(doc: Rec): number {
  return previewSeed(typeof doc?.id === 'string' && doc.id !== '' ? doc.id : PREVIEW_SEED_TEXT);
}

// ---- device, orientation and breakpoints ----

export interface DeviceState {
  device: PreviewDevice;
  orientation: PreviewOrientation;
  breakpointSize: ViewportSize | null;
}

export interface BreakpointButton {
  id: string;
  label: string;
  size: ViewportSize;
}

export function breakpointPreviewSize(bp: Rec): ViewportSize {
  const min = typeof bp.minWidth === 'number' ? bp.minWidth : 0;
  let width: number;
  if (typeof bp.canvasWidth === 'number') width = bp.canvasWidth;
  else if (typeof bp.maxWidth !== 'number') width = Math.max(min, 1280);
  else width = Math.max(min, Math.min(bp.maxWidth, Math.round((min + bp.maxWidth) / 2)));
  const height = typeof bp.canvasHeight === 'number' ? bp.canvasHeight : width >= 768 ? 768 : 844;
  return { width, height };
}

export function breakpointButtons(doc: Rec): BreakpointButton[] {
  const canvas = doc?.canvas;
  if (canvas?.layout !== 'responsive') return [];
  return list(canvas.breakpoints).map((bp) => ({
    id: String(bp.id),
    label: `${trimmed(bp.name) || bp.id} (${typeof bp.canvasWidth === 'number' ? bp.canvasWidth : bp.minWidth}px)`,
    size: breakpointPreviewSize(bp),
  }));
}

export function chooseDevice(state: DeviceState, device: PreviewDevice): DeviceState {
  return { device, orientation: orientationOnSelect(device, state.orientation), breakpointSize: null };
}

export function chooseOrientation(state: DeviceState, orientation: PreviewOrientation): DeviceState {
  let size = state.breakpointSize;
  if (size) {
    const landscape = size.width >= size.height;
    if ((orientation === 'landscape') !== landscape) size = { width: size.height, height: size.width };
  }
  return { ...state, orientation, breakpointSize: size };
}

export function chooseBreakpoint(_state: DeviceState, size: ViewportSize): DeviceState {
  const device: PreviewDevice = size.width >= 1024 ? 'desktop' : size.width >= 768 ? 'tablet' : 'phone';
  return { device, orientation: size.width >= size.height ? 'landscape' : 'portrait', breakpointSize: { ...size } };
}

export function viewportSize(state: DeviceState, doc: Rec): ViewportSize | null {
  if (state.breakpointSize) return { ...state.breakpointSize };
  return previewDeviceSize(state.device, state.orientation, doc);
}

/** Sizes the player host and its stage viewport for a device size, or lets them fill the panel. */
export function applyViewportSize(host: HTMLElement, size: ViewportSize | null): void {
  const stage = host.querySelector<HTMLElement>('.dm-stage-viewport');
  if (size) {
    host.style.width = `${size.width + 280}px`;
    host.style.maxWidth = '100%';
    host.style.height = `${size.height + 100}px`;
    host.style.flex = 'none';
    host.style.marginInline = 'auto';
    if (stage) {
      stage.style.width = `${size.width}px`;
      stage.style.height = `${size.height}px`;
      stage.style.flex = '0 0 auto';
    }
  } else {
    host.removeAttribute('style');
    if (stage) {
      stage.style.width = '';
      stage.style.height = '';
      stage.style.flex = '1 1 0%';
    }
  }
}

// ---- inspector ----

export function currentSlideLabel(doc: Rec, slideId: string | null | undefined): string {
  if (typeof slideId !== 'string' || slideId === '') return '—';
  const split = slideId.indexOf('__');
  if (split >= 0) {
    const qid = slideId.slice(split + 2);
    const q = list(doc?.questions).find((x) => x.id === qid);
    if (q) return trimmed(q.title) || plainText(q.prompt).trim() || qid;
  }
  return slideDisplayName(doc, slideId) || slideId;
}

export function openLayerRows(
  doc: Rec,
  snapshot: PreviewStateSnapshot | null,
): Array<{ id: string; name: string; kind: string }> {
  if (!snapshot) return [];
  const slide = list(doc?.slides).find((s) => s.id === snapshot.currentSlideId);
  return snapshot.openLayerIds.map((id) => {
    const layer = list(slide?.layers).find((l) => l.id === id);
    return { id, name: layerDisplayName(slide, id), kind: typeof layer?.kind === 'string' ? layer.kind : 'layer' };
  });
}

export function formatValue(value: unknown): string {
  if (value === undefined || value === null) return '(not set)';
  return typeof value === 'string' ? value : JSON.stringify(value);
}

export function variableRows(
  doc: Rec,
  snapshot: PreviewStateSnapshot | null,
  current?: (id: string) => unknown,
): Array<{ id: string; name: string; value: string }> {
  return list(doc?.variables).map((v) => {
    let value = current?.(v.id);
    if (value === undefined) value = snapshot?.variables[v.id];
    if (value === undefined) value = v.defaultValue;
    return {
      id: String(v.id),
      name: typeof v.name === 'string' && v.name ? v.name : String(v.id),
      value: formatValue(value),
    };
  });
}

export function quizDrawRows(
  snapshot: PreviewStateSnapshot | null,
): Array<{ id: string; attempts: number; seed: string; drawn: string }> {
  if (!snapshot) return [];
  return Object.entries(snapshot.quizzes).map(([id, q]) => ({
    id,
    attempts: q.attemptCount,
    seed: q.drawSeed === undefined ? 'seed —' : `seed ${q.drawSeed}`,
    drawn: `Drawn (${q.presentedQuestionIds.length}): ${q.presentedQuestionIds.join(', ')}`,
  }));
}

export function pushLogEntry(log: readonly PreviewLogEntry[], entry: PreviewLogEntry): PreviewLogEntry[] {
  return [entry, ...log].slice(0, LOG_LIMIT);
}

/** The inspector's view of an in-editor player, in the same shape the frame reports. */
export function snapshotOfPlayer(
  doc: Rec,
  player: {
    getState(): { currentSlideId: string | null; openLayerIds: string[]; quizzes: Record<string, unknown> };
    getVariable(id: string): unknown;
  },
): PreviewStateSnapshot {
  const state = player.getState();
  const variables: Record<string, boolean | number | string> = {};
  for (const v of list(doc?.variables)) {
    const value = player.getVariable(v.id);
    if (typeof value === 'boolean' || typeof value === 'number' || typeof value === 'string') variables[v.id] = value;
  }
  const quizzes: PreviewStateSnapshot['quizzes'] = {};
  for (const [id, raw] of Object.entries(state.quizzes ?? {})) {
    const q = (raw ?? {}) as Rec;
    quizzes[id] = {
      attemptCount: typeof q.attemptCount === 'number' ? q.attemptCount : 0,
      presentedQuestionIds: Array.isArray(q.presentedQuestionIds) ? q.presentedQuestionIds.map(String) : [],
      ...(typeof q.drawSeed === 'number' ? { drawSeed: q.drawSeed } : {}),
    };
  }
  return { currentSlideId: state.currentSlideId, openLayerIds: [...state.openLayerIds], variables, quizzes };
}
