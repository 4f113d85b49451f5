// Play here: a one-interaction course built from a custom interaction on a slide, played in an
// isolated frame over its placeholder and thrown away afterwards.
import { validateDocument } from '@dunmarrow/zoz';
import type { PreviewStateSnapshot } from '@dunmarrow/preview-frame';

type Rec = Record<string, any>;

export const PLAY_HERE_SCRIPTS_OFF = 'This course turns scripts off, so its interactions do not run.';
export const PLAY_HERE_GONE = 'This interaction is no longer on the slide.';
export const PLAY_HERE_NOT_INTERACTION = 'Only a custom interaction can play here.';
export const PLAY_HERE_NO_SIZE = 'This interaction has no size on the slide. Preview the slide to try it.';
export const PLAY_HERE_INVALID = 'This interaction cannot play on its own. Preview the slide to try it.';
export const PLAY_HERE_FAILED = 'This interaction could not play here. Preview the slide to try it.';
export const PLAY_HERE_NO_FRAME =
  'Play here needs the isolated preview frame, which is not available here. Preview the slide to try it.';
export const PLAY_HERE_FRAME_FAILED =
  'This interaction could not start in the isolated frame. Preview the slide to try it.';

const COPIED_KEYS = [
  'schemaVersion',
  'id',
  'title',
  'language',
  'locales',
  'textDirection',
  'source',
  'interfaceSettings',
  'theme',
  'variables',
  'assets',
  'textStyles',
  'defaultFormatting',
  'objectStyles',
] as const;

const list = (v: unknown): Rec[] => (Array.isArray(v) ? v.filter((x) => x && typeof x === 'object') : []);
const copy = <T>(v: T): T => JSON.parse(JSON.stringify(v));

function findIn(objects: Rec[], id: string): Rec | undefined {
  for (const o of objects) {
    if (o.id === id) return o;
    const child = findIn(list(o.children), id);
    if (child) return child;
  }
  return undefined;
}

export type PlayHereBuild = { ok: true; document: Rec } | { ok: false; message: string };

export function buildPlayHereDocument(
  doc: Rec,
  slideId: string,
  objectId: string,
  validate: (d: unknown) => { valid: boolean } = validateDocument,
): PlayHereBuild {
  if (doc?.player?.runCourseJavaScript === false) return { ok: false, message: PLAY_HERE_SCRIPTS_OFF };
  const slide = list(doc?.slides).find((s) => s.id === slideId);
  const object = slide
    ? (findIn(list(slide.objects), objectId) ??
      list(slide.layers).reduce<Rec | undefined>((hit, l) => hit ?? findIn(list(l.objects), objectId), undefined))
    : undefined;
  if (!slide || !object) return { ok: false, message: PLAY_HERE_GONE };
  const interaction = object.web?.interaction;
  if (object.type !== 'webObject' || !interaction || typeof interaction !== 'object' || Array.isArray(interaction)) {
    return { ok: false, message: PLAY_HERE_NOT_INTERACTION };
  }
  const b = object.bounds;
  if (!b || !(typeof b.width === 'number' && b.width > 0) || !(typeof b.height === 'number' && b.height > 0)) {
    return { ok: false, message: PLAY_HERE_NO_SIZE };
  }
  const out: Rec = {};
  for (const key of COPIED_KEYS) if (doc[key] !== undefined) out[key] = copy(doc[key]);
  if (Array.isArray(out.variables)) {
    out.variables = out.variables.filter(
      (v: Rec) =>
        v?.quizId === undefined &&
        v?.questionId === undefined &&
        v?.kind !== 'quizProperty' &&
        v?.kind !== 'questionResult',
    );
  }
  out.canvas = { layout: 'fixed', width: b.width, height: b.height };
  out.player = { runCourseJavaScript: true, controls: { playbar: false }, menu: { enabled: false } };
  const placed = copy(object);
  placed.bounds = { ...placed.bounds, x: 0, y: 0 };
  out.slides = [{ id: slide.id, kind: 'content', layout: 'fixed', objects: [placed] }];
  out.startSlideId = slide.id;
  let valid: boolean;
  try {
    valid = validate(out).valid;
  } catch {
    valid = false;
  }
  return valid ? { ok: true, document: out } : { ok: false, message: PLAY_HERE_INVALID };
}

export function interactionName(doc: Rec, slideId: string, objectId: string): string {
  const slide = list(doc?.slides).find((s) => s.id === slideId);
  const object = slide ? findIn(list(slide.objects), objectId) : undefined;
  return typeof object?.name === 'string' && object.name.trim() ? object.name.trim() : 'the interaction';
}

/** Variables the interaction has changed from their defaults, as "name = value" lines. */
export function playHereShownValues(doc: Rec, snapshot: PreviewStateSnapshot | null): string[] {
  if (!snapshot) return [];
  const out: string[] = [];
  for (const v of list(doc?.variables)) {
    const value = snapshot.variables[v.id];
    if (value === undefined || JSON.stringify(value) === JSON.stringify(v.defaultValue)) continue;
    const name = typeof v.name === 'string' && v.name ? v.name : String(v.id);
    out.push(`${name} = ${typeof value === 'string' ? value : JSON.stringify(value)}`);
  }
  return out;
}
