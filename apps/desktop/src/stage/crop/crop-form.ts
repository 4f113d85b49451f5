// The crop form of the selected picture: what its fields show and what typed values change.
import { type JsonObject, type OperationLogEntry } from '@dunmarrow/ops';
import { builders } from '../../stores/builders';

type Builders = typeof import('../../stores/editing-builders');

export const CROP_EDGES = ['left', 'top', 'right', 'bottom'] as const;
export type CropEdge = (typeof CROP_EDGES)[number];
export type CropFields = Record<CropEdge, string>;

export type CropResult =
  | { kind: 'unchanged' }
  | { kind: 'error'; message: string }
  | { kind: 'set'; edges: Partial<Record<CropEdge, number | null>> };

export const ALL_EDGES_NEEDED =
  'Enter all four crop edges (left, top, right, bottom) to crop this picture. Use 0 for an edge you keep.';
export const edgeProblem = (edge: CropEdge) => `Crop ${edge} must be a percent from 0 up to but not including 100.`;

const isObject = (v: unknown): v is JsonObject => typeof v === 'object' && v !== null && !Array.isArray(v);
const round4 = (v: number) => Math.round(v * 10_000) / 10_000;
const one = (v: number) => Math.round(v * 10) / 10;
const NUMBER = /^(?:\d+(?:\.\d*)?|\.\d+)$/;

/** A picture: an image object, or a vector with an image and no path of its own. */
export function isPicture(object: JsonObject | undefined): boolean {
  if (!object) return false;
  if (object.type === 'image') return true;
  return (
    object.type === 'vector' &&
    object.image !== undefined &&
    !(isObject(object.shape) && object.shape.pathData !== undefined)
  );
}

export function storedCrop(object: JsonObject | undefined): Partial<Record<CropEdge, number>> | undefined {
  const crop = isObject(object?.image) ? (object!.image as JsonObject).crop : undefined;
  if (!isObject(crop)) return undefined;
  const out: Partial<Record<CropEdge, number>> = {};
  for (const e of CROP_EDGES) if (typeof crop[e] === 'number') out[e] = crop[e] as number;
  return out;
}

/** Each stored edge as a percentage with one decimal, empty when unset. */
export function shownCrop(crop: Partial<Record<CropEdge, number>> | undefined): CropFields {
  const fields = { left: '', top: '', right: '', bottom: '' };
  for (const e of CROP_EDGES) if (crop && typeof crop[e] === 'number') fields[e] = String(one(crop[e]! * 100));
  return fields;
}

/** A typed edge as a fraction; null when empty. */
export function parseEdge(edge: CropEdge, typed: string): { fraction: number | null } | { message: string } {
  const text = typed.trim().replace(/\s*%$/, '').trim();
  if (text === '') return { fraction: null };
  const n = Number(text);
  if (!NUMBER.test(text) || !Number.isFinite(n) || n < 0 || n >= 100) return { message: edgeProblem(edge) };
  return { fraction: round4(n / 100) };
}

/** Compares the typed fields with the picture's crop. */
export function cropChange(crop: Partial<Record<CropEdge, number>> | undefined, typed: CropFields): CropResult {
  const parsed = {} as Record<CropEdge, number | null>;
  for (const e of CROP_EDGES) {
    const p = parseEdge(e, typed[e]);
    if ('message' in p) return { kind: 'error', message: p.message };
    parsed[e] = p.fraction;
  }
  if (!crop || CROP_EDGES.every((e) => crop[e] === undefined)) {
    const empty = CROP_EDGES.filter((e) => parsed[e] === null).length;
    if (empty === 4) return { kind: 'unchanged' };
    if (empty > 0) return { kind: 'error', message: ALL_EDGES_NEEDED };
    return { kind: 'set', edges: { ...parsed } };
  }
  const shown = shownCrop(crop);
  const edges: Partial<Record<CropEdge, number | null>> = {};
  for (const e of CROP_EDGES) {
    if (typed[e].trim() === shown[e]) continue;
    const value = parsed[e];
    if (value === null) {
      if (crop[e] !== undefined) edges[e] = null;
    } else if (value !== crop[e]) edges[e] = value;
  }
  return Object.keys(edges).length === 0 ? { kind: 'unchanged' } : { kind: 'set', edges };
}

export interface PictureRef {
  objectId: string;
  slideId?: string;
  layerId?: string;
}

interface Editing {
  readonly doc: JsonObject | undefined;
  edit(label: string, ops: ReturnType<Builders['set_object_style']>['ops']): OperationLogEntry;
}

/** Applies a "set" result (or the removal of the whole crop) as one batch through the picture builder. */
export function applyCrop(
  documents: Editing,
  picture: PictureRef,
  crop: Partial<Record<CropEdge, number | null>> | null,
): OperationLogEntry | undefined {
  const doc = documents.doc;
  if (!doc) throw new Error('Open a course first.');
  const plan = builders().set_object_style(doc, { ...picture, crop });
  return plan.ops.length > 0 ? documents.edit(plan.label, plan.ops) : undefined;
}
