// How an object looks and what its media does: shape paint, picture crop and fit, tables, transcripts, bookmarks, playback.
import { objectOfKind } from '@dunmarrow/zoz';
import { InvalidOperationError } from '../errors';
import { deepCopy, isObject, type JsonObject, type JsonValue } from '../json';
import type { OperationLog } from '../log';
import { nextAuthoredId } from '../authored-ids';
import type { DocumentOperation, TargetRef } from '../types';
import { findObject, omissionRemovals, plan, referencingTriggers, type EditPlan, type FoundObject } from './frame';
import { isColorValue } from './text';

const FILL_TYPES = ['vector', 'shape', 'button', 'textEntry', 'slider', 'dial', 'other'];
const OUTLINE_TYPES = [...FILL_TYPES, 'image'];
const DASHES = ['solid', 'dash', 'dot', 'dashDot', 'longDash'];
const round4 = (v: number) => Math.round(v * 10_000) / 10_000;
const differs = (a: unknown, b: unknown) => JSON.stringify(a ?? null) !== JSON.stringify(b ?? null);

function setOp(target: TargetRef, prop: (string | number)[], before: unknown, after: unknown): DocumentOperation {
  const op: DocumentOperation = { kind: 'set', target, prop };
  if (before !== undefined) op.before = deepCopy(before as JsonValue);
  if (after !== undefined) op.after = deepCopy(after as JsonValue);
  return op;
}

function colourProblem(value: unknown, where: string): void {
  if (isColorValue(value)) return;
  const problem = typeof value === 'string' ? `got "${value}"` : 'not a colour value';
  throw new InvalidOperationError(
    `Invalid ${where} colour value: expected #RRGGBB or #RRGGBBAA (hex digits), or a theme colour such as { "themeColor": "accent1" } (${problem}).`,
  );
}

const pictureBackedVector = (o: JsonObject) =>
  o.type === 'vector' && o.image !== undefined && !(isObject(o.shape) && o.shape.pathData !== undefined);

export interface ObjectStyleInput {
  objectId: string;
  slideId?: string;
  layerId?: string;
  fill?: unknown;
  stroke?: unknown;
  shadow?: unknown;
  glow?: unknown;
  cornerRadiusPx?: unknown;
  crop?: unknown;
  fit?: unknown;
  opacity?: unknown;
  rotationDeg?: unknown;
}

export function setObjectStyle(doc: JsonObject, input: ObjectStyleInput): EditPlan {
  const found = findObject(doc, input.objectId, input.slideId, input.layerId);
  const o = found.object;
  const id = input.objectId;
  const type = String(o.type);
  const tryFormat = `Try: format outline (border), shadow, crop, opacity, or rotation on ${type} objects.`;
  if (input.fill !== undefined) {
    if (pictureBackedVector(o))
      throw new InvalidOperationError(
        `Vector object "${id}" is backed by an image asset without SVG path data, so shape fill cannot be set directly. Try: format its outline, crop, opacity or rotation instead.`,
      );
    if (!FILL_TYPES.includes(type))
      throw new InvalidOperationError(`Shape fill is not valid on a ${type} object ("${id}") in ZOZ. ${tryFormat}`);
  }
  if (
    [input.stroke, input.shadow, input.glow, input.cornerRadiusPx].some((v) => v !== undefined) &&
    !OUTLINE_TYPES.includes(type)
  ) {
    throw new InvalidOperationError(
      `Outline and shadow are not valid on a ${type} object ("${id}") in ZOZ. Only opacity and rotation can be formatted on ${type} objects. Try: set opacity or rotationDeg instead.`,
    );
  }
  const hasPicture = o.type === 'image' || (o.type === 'vector' && isObject(o.image));
  if ((input.crop !== undefined || input.fit !== undefined) && !hasPicture) {
    throw new InvalidOperationError(
      `Image crop and fit are only valid on an image or image-backed vector object, not a ${type} object ("${id}"). Try: choose an image object.`,
    );
  }
  const shape: JsonObject = isObject(o.shape) ? deepCopy(o.shape) : {};
  const shapeFields: string[] = [];
  const edit = (field: string, value: JsonValue | undefined) => {
    if (!differs(shape[field], value)) return;
    if (value === undefined) delete shape[field];
    else shape[field] = value;
    shapeFields.push(field);
  };
  if (input.fill !== undefined) {
    if (input.fill === null) edit('fill', undefined);
    else {
      const f = input.fill;
      if (!isObject(f) || typeof f.type !== 'string')
        throw new InvalidOperationError(
          'Invalid fill value: expected a Fill object (`{ type: "none" }`, `{ type: "solid", color }`, etc.).',
        );
      if (f.type === 'solid') colourProblem(f.color, 'fill');
      if (f.type === 'gradient' && isObject(f.gradient) && Array.isArray(f.gradient.stops))
        f.gradient.stops.forEach((s) => isObject(s) && colourProblem(s.color, 'gradient stop'));
      edit('fill', deepCopy(f));
    }
  }
  if (input.stroke !== undefined) {
    if (input.stroke === null) edit('stroke', undefined);
    else {
      if (!isObject(input.stroke))
        throw new InvalidOperationError('Invalid outline value: expected an object with widthPx, color and dash.');
      const next: JsonObject = isObject(shape.stroke) ? deepCopy(shape.stroke) : {};
      for (const [k, v] of Object.entries(input.stroke)) {
        if (k === 'color') {
          if (v === null || v === '') delete next.color;
          else {
            colourProblem(v, 'outline');
            next.color = deepCopy(v as JsonValue);
          }
        } else if (k === 'dash') {
          if (v === null) delete next.dash;
          else if (!DASHES.includes(v as string))
            throw new InvalidOperationError(`Invalid outline dash "${String(v)}". Try: use ${DASHES.join(', ')}.`);
          else next.dash = v as string;
        } else if (k === 'widthPx') {
          if (v === null) delete next.widthPx;
          else if (typeof v !== 'number' || !Number.isFinite(v) || v < 0 || v > 1_000_000)
            throw new InvalidOperationError('Invalid outline widthPx: must be a number from 0 to 1000000.');
          else next.widthPx = v;
        } else throw new InvalidOperationError(`Unknown outline field "${k}".`);
      }
      if (next.widthPx === undefined) {
        if (next.color !== undefined || next.dash !== undefined)
          throw new InvalidOperationError(
            'Outline width (px) is required in ZOZ when setting an outline colour or dash pattern. Try: specify a widthPx >= 0.',
          );
        edit('stroke', undefined);
      } else edit('stroke', next);
    }
  }
  if (input.shadow !== undefined) {
    if (input.shadow === null) edit('shadow', undefined);
    else {
      if (!isObject(input.shadow))
        throw new InvalidOperationError('Invalid shadow value: expected an object with color, blurPx and offsets.');
      const next: JsonObject = isObject(shape.shadow) ? deepCopy(shape.shadow) : {};
      for (const [k, v] of Object.entries(input.shadow)) {
        if (v === null) {
          delete next[k];
          continue;
        }
        if (k === 'color') colourProblem(v, 'shadow');
        else if (k === 'blurPx' && !(typeof v === 'number' && v >= 0 && v <= 1_000_000))
          throw new InvalidOperationError('Invalid shadow blurPx: must be a number from 0 to 1000000.');
        else if ((k === 'offsetXPx' || k === 'offsetYPx') && !(typeof v === 'number' && Math.abs(v) <= 1_000_000))
          throw new InvalidOperationError(`Invalid shadow ${k}: must be within ±1000000.`);
        else if (!['color', 'blurPx', 'offsetXPx', 'offsetYPx'].includes(k))
          throw new InvalidOperationError(`Unknown shadow field "${k}".`);
        next[k] = deepCopy(v as JsonValue);
      }
      if (next.color === undefined) {
        if (Object.keys(next).length > 0) {
          throw new InvalidOperationError(
            'Shadow colour is required in ZOZ when setting shadow blur or offsets. Try: specify a hex shadow colour (for example "#00000066") or pass shadow: null to clear the shadow.',
          );
        }
        edit('shadow', undefined);
      } else edit('shadow', next);
    }
  }
  if (input.glow !== undefined) {
    if (input.glow === null) edit('glow', undefined);
    else {
      const g = input.glow;
      const ok = isObject(g) && isColorValue(g.color) && typeof g.radiusPx === 'number' && g.radiusPx >= 0;
      if (!ok)
        throw new InvalidOperationError(
          'Glow requires both a colour and a non-negative radiusPx in ZOZ. Try: pass {"color": "#3B82F666", "radiusPx": 8} or glow: null.',
        );
      edit('glow', {
        color: deepCopy((g as JsonObject).color as JsonValue),
        radiusPx: (g as JsonObject).radiusPx as number,
      });
    }
  }
  if (input.cornerRadiusPx !== undefined) {
    const v = input.cornerRadiusPx;
    if (v !== null && !(typeof v === 'number' && Number.isFinite(v) && v >= 0))
      throw new InvalidOperationError('Invalid cornerRadiusPx: must be a number of 0 or more.');
    edit('cornerRadiusPx', v === null ? undefined : (v as number));
  }
  const ops: DocumentOperation[] = [];
  const labels: string[] = [];
  const words: Record<string, string> = {
    fill: 'fill',
    stroke: 'outline',
    shadow: 'shadow',
    glow: 'glow',
    cornerRadiusPx: 'corner radius',
  };
  if (shapeFields.length > 0) {
    const keepEmpty = o.type === 'shape';
    const nextShape = Object.keys(shape).length === 0 && !keepEmpty ? undefined : shape;
    const appears = o.shape === undefined || nextShape === undefined;
    if (shapeFields.length === 1 && !appears)
      ops.push(
        setOp(
          found.target,
          ['shape', shapeFields[0]!],
          isObject(o.shape) ? o.shape[shapeFields[0]!] : undefined,
          shape[shapeFields[0]!],
        ),
      );
    else ops.push(setOp(found.target, ['shape'], o.shape, nextShape));
    labels.push(
      shapeFields.length === 1
        ? `${shape[shapeFields[0]!] === undefined ? 'Clear' : 'Edit'} object ${words[shapeFields[0]!]} (${id})`
        : `Edit object shape style (${id})`,
    );
  }
  if (input.crop !== undefined || input.fit !== undefined) {
    const image: JsonObject = isObject(o.image) ? deepCopy(o.image) : {};
    const pictureFields: string[] = [];
    if (input.crop !== undefined) {
      let crop: JsonObject | undefined;
      if (input.crop === null) crop = undefined;
      else {
        if (!isObject(input.crop))
          throw new InvalidOperationError(
            `Invalid image crop on "${id}": expected {left, top, right, bottom} fractions.`,
          );
        const patch = input.crop;
        const edges = ['left', 'top', 'right', 'bottom'] as const;
        if (Object.keys(patch).length === 0)
          throw new InvalidOperationError(
            `Empty image crop patch on "${id}": specify at least one crop edge or pass crop: null to clear. Try: pass {"left": 0.1}.`,
          );
        const onlyNulls = Object.values(patch).every((v) => v === null);
        if (onlyNulls) crop = undefined;
        else {
          const current = isObject(image.crop) ? image.crop : undefined;
          if (!current) {
            const missing = edges.find((e) => patch[e] === undefined);
            if (missing) {
              throw new InvalidOperationError(
                `Initial image crop on "${id}" is missing crop.${missing}: ZOZ requires all four crop edges (left, top, right, bottom) when setting an initial crop so unstated edges are not defaulted (Rule 4). Try: pass all four edges.`,
              );
            }
          }
          // An edge kept from the course counts only as the number it is; anything else reads as no crop.
          const next = { left: 0, top: 0, right: 0, bottom: 0 };
          for (const e of edges) {
            const v = patch[e];
            const kept = current?.[e];
            if (v === undefined) next[e] = typeof kept === 'number' ? kept : 0;
            else if (v === null) next[e] = 0;
            else if (typeof v !== 'number' || !(v >= 0 && v < 1))
              throw new InvalidOperationError(`Invalid crop.${e} on "${id}": must be a fraction from 0 up to 1.`);
            else next[e] = round4(v);
          }
          crop = next;
          if (next.left + next.right >= 1) {
            throw new InvalidOperationError(
              `Invalid horizontal crop on "${id}": crop.left (${crop.left}) + crop.right (${crop.right}) must be strictly less than 1 so a positive image width remains. Try: reduce one of the edges.`,
            );
          }
          if (next.top + next.bottom >= 1) {
            throw new InvalidOperationError(
              `Invalid vertical crop on "${id}": crop.top (${crop.top}) + crop.bottom (${crop.bottom}) must be strictly less than 1 so a positive image height remains. Try: reduce one of the edges.`,
            );
          }
          if (edges.every((e) => next[e] === 0)) crop = undefined;
        }
      }
      if (differs(image.crop, crop)) {
        if (crop) image.crop = crop;
        else delete image.crop;
        pictureFields.push('crop');
      }
    }
    if (input.fit !== undefined) {
      if (input.fit !== null && !['cover', 'contain', 'stretch', 'none'].includes(input.fit as string))
        throw new InvalidOperationError(
          `Invalid image fit "${String(input.fit)}". Try: use cover, contain, stretch or none.`,
        );
      if (differs(image.fit, input.fit ?? undefined)) {
        if (input.fit === null) delete image.fit;
        else image.fit = input.fit as string;
        pictureFields.push('fit');
      }
    }
    if (pictureFields.length === 1) {
      const f = pictureFields[0]!;
      ops.push(setOp(found.target, ['image', f], isObject(o.image) ? o.image[f] : undefined, image[f]));
      labels.push(
        f === 'crop'
          ? image.crop
            ? 'Crop image'
            : 'Clear image crop'
          : image.fit
            ? 'Set image fit'
            : 'Clear image fit',
      );
    } else if (pictureFields.length === 2) {
      ops.push(setOp(found.target, ['image'], o.image, image));
      labels.push('Edit image crop and fit');
    }
  }
  if (input.opacity !== undefined) {
    const v = input.opacity;
    if (v !== null && !(typeof v === 'number' && v >= 0 && v <= 1))
      throw new InvalidOperationError('Invalid opacity: must be a number from 0 to 1.');
    const next = v === null ? undefined : round4(v as number);
    if (differs(o.opacity, next)) {
      ops.push(setOp(found.target, ['opacity'], o.opacity, next));
      labels.push(next === undefined ? 'Clear object opacity' : 'Edit object opacity');
    }
  }
  if (input.rotationDeg !== undefined) {
    const v = input.rotationDeg;
    if (v !== null && !(typeof v === 'number' && Number.isFinite(v)))
      throw new InvalidOperationError('Invalid rotationDeg: must be a finite number of degrees.');
    let next = v === null ? undefined : round4((((v as number) % 360) + 360) % 360);
    if (next === 360) next = 0;
    if (differs(o.rotationDeg, next)) {
      ops.push(setOp(found.target, ['rotationDeg'], o.rotationDeg, next));
      labels.push(next === undefined ? 'Clear object rotation' : 'Edit object rotation');
    }
  }
  const label = labels.length === 1 ? labels[0]! : `Format object (${id})`;
  return plan(label, ops, [id]);
}

/** Points an image object (and its Normal state's own picture) at another asset. */
export function pictureReplacementOps(found: FoundObject, assetId: string): DocumentOperation[] {
  const o = found.object;
  const ops: DocumentOperation[] = [];
  if (isObject(o.image) && o.image.assetId !== assetId)
    ops.push(setOp(found.target, ['image', 'assetId'], o.image.assetId, assetId));
  const states = Array.isArray(o.states) ? o.states : [];
  states.forEach((s, i) => {
    if (isObject(s) && s.builtIn === 'normal' && isObject(s.image) && s.image.assetId !== assetId)
      ops.push(setOp(found.target, ['states', i, 'image', 'assetId'], s.image.assetId, assetId));
  });
  return ops;
}

// ---- tables ----

export function editTable(
  doc: JsonObject,
  input: { objectId: string; slideId?: string; cells?: unknown; headerRow?: unknown; caption?: unknown },
): EditPlan {
  const found = findObject(doc, input.objectId, input.slideId);
  const o = found.object;
  if (o.type !== 'table' || !isObject(o.table))
    throw new InvalidOperationError(`Object "${input.objectId}" is not a table object.`);
  const table = deepCopy(o.table);
  if (input.cells !== undefined) {
    const cells = input.cells;
    if (!Array.isArray(cells) || cells.length < 1 || cells.length > 20)
      throw new InvalidOperationError('Table must have between 1 and 20 rows.');
    const width = Array.isArray(cells[0]) ? cells[0].length : 0;
    if (width < 1 || width > 12) throw new InvalidOperationError('Table must have between 1 and 12 columns.');
    if (!cells.every((r) => Array.isArray(r) && r.length === width && r.every((t) => typeof t === 'string')))
      throw new InvalidOperationError('Every table row must have the same number of cells.');
    const oldRows = Array.isArray(table.rows) ? table.rows : [];
    const oldCells = (r: number) => {
      const row = oldRows[r];
      return isObject(row) && Array.isArray(row.cells) ? row.cells : [];
    };
    table.rows = (cells as string[][]).map((row, r) => ({
      cells: row.map((text, c) => {
        const oldCell = oldCells(r)[c];
        const direction = isObject(oldCell) && isObject(oldCell.text) ? oldCell.text.direction : undefined;
        const t: JsonObject = { plain: text };
        if (direction !== undefined) t.direction = direction;
        return { text: t };
      }),
    }));
  }
  if (input.headerRow !== undefined) {
    if (input.headerRow === null) delete table.headerRow;
    else if (typeof input.headerRow !== 'boolean')
      throw new InvalidOperationError('headerRow must be true, false or null.');
    else table.headerRow = input.headerRow;
  }
  if (input.caption !== undefined) {
    const caption = typeof input.caption === 'string' ? input.caption.trim() : '';
    if (caption === '') delete table.caption;
    else {
      const direction = isObject(table.caption) ? table.caption.direction : undefined;
      table.caption = direction === undefined ? { plain: caption } : { plain: caption, direction };
    }
  }
  const ops = differs(o.table, table) ? [setOp(found.target, ['table'], o.table, table)] : [];
  return plan(`Edit table (${input.objectId})`, ops, [input.objectId]);
}

// ---- media ----

type MediaHit = { found: FoundObject; media: JsonObject };

function mediaObject(doc: JsonObject, objectId: string, slideId?: string): MediaHit {
  const found = findObject(doc, objectId, slideId);
  const media = objectOfKind(found.object, ['audio', 'video'])?.media;
  if (!isObject(media)) throw new InvalidOperationError(`Object "${objectId}" is not an audio or video media object.`);
  return { found, media };
}

export function setMediaTranscript(
  doc: JsonObject,
  input: { objectId: string; slideId?: string; transcript: unknown; direction?: unknown },
): EditPlan {
  const { found, media } = mediaObject(doc, input.objectId, input.slideId);
  if (
    input.direction !== undefined &&
    input.direction !== null &&
    input.direction !== 'ltr' &&
    input.direction !== 'rtl'
  ) {
    throw new InvalidOperationError('Transcript direction must be "ltr", "rtl", or null.');
  }
  const text = typeof input.transcript === 'string' ? input.transcript.trim() : '';
  let next: JsonObject | undefined;
  if (text !== '') {
    const kept = isObject(media.transcript) ? media.transcript.direction : undefined;
    const direction = input.direction === undefined ? kept : input.direction;
    next = { plain: text };
    if (direction) next.direction = direction as string;
  }
  const ops = differs(media.transcript, next)
    ? [setOp(found.target, ['media', 'transcript'], media.transcript, next)]
    : [];
  return plan(`${next ? 'Edit' : 'Clear'} media transcript (${input.objectId})`, ops, [input.objectId]);
}

function videoObject(doc: JsonObject, objectId: string, slideId?: string): MediaHit {
  const found = findObject(doc, objectId, slideId);
  const media = objectOfKind(found.object, ['video'])?.media;
  if (!isObject(media))
    throw new InvalidOperationError(
      `Object "${objectId}" must be a video with media settings. Try: choose a video object from get_slide.`,
    );
  return { found, media };
}

function checkBookmarkTime(v: unknown): number {
  if (typeof v !== 'number' || !Number.isFinite(v) || v < 0)
    throw new InvalidOperationError(
      'Bookmark timeSeconds must be a finite number >= 0. Try: provide a time on the video clock in seconds.',
    );
  return v;
}

export function addMediaBookmark(
  doc: JsonObject,
  input: { objectId: string; slideId?: string; timeSeconds: unknown; label?: unknown },
  history?: OperationLog,
): EditPlan & { bookmarkId: string } {
  const { found, media } = videoObject(doc, input.objectId, input.slideId);
  const timeSeconds = checkBookmarkTime(input.timeSeconds);
  if (input.label === null)
    throw new InvalidOperationError('A new bookmark label must be text or absent. Try: omit label instead of null.');
  if (input.label !== undefined && typeof input.label !== 'string')
    throw new InvalidOperationError('Bookmark label must be text. Try: pass a short label.');
  const id = history ? history.nextAuthoredId(doc, 'media-bookmark') : nextAuthoredId(doc, 'media-bookmark');
  const bookmark: JsonObject = { id, timeSeconds };
  if (typeof input.label === 'string') bookmark.label = input.label;
  const list = [...(Array.isArray(media.bookmarks) ? deepCopy(media.bookmarks) : []), bookmark];
  return {
    ...plan(
      `Add video bookmark (${input.objectId})`,
      [setOp(found.target, ['media', 'bookmarks'], media.bookmarks, list)],
      [input.objectId, id],
    ),
    bookmarkId: id,
  };
}

/** The bookmark's place in the video's list, and a copy of that list to edit. */
function bookmarkAt(
  media: JsonObject,
  bookmarkId: string,
  objectId: string,
): { at: number; copy: JsonValue[]; bookmark: JsonObject } {
  const copy = deepCopy(Array.isArray(media.bookmarks) ? media.bookmarks : []);
  const at = copy.findIndex((b) => isObject(b) && b.id === bookmarkId);
  const bookmark = copy[at];
  if (!isObject(bookmark))
    throw new InvalidOperationError(
      `Bookmark "${bookmarkId}" was not found on video "${objectId}". Try: choose a bookmark on this video.`,
    );
  return { at, copy, bookmark };
}

export function updateMediaBookmark(
  doc: JsonObject,
  input: { objectId: string; slideId?: string; bookmarkId: string; timeSeconds?: unknown; label?: unknown },
): EditPlan {
  const { found, media } = videoObject(doc, input.objectId, input.slideId);
  const { at, copy: list, bookmark } = bookmarkAt(media, input.bookmarkId, input.objectId);
  if (input.timeSeconds !== undefined) bookmark.timeSeconds = checkBookmarkTime(input.timeSeconds);
  const ops: DocumentOperation[] = [];
  if (input.label === null) {
    delete bookmark.label;
    ops.push(...omissionRemovals(doc, [...found.path, 'media', 'bookmarks', at, 'label']));
  } else if (input.label !== undefined) {
    if (typeof input.label !== 'string')
      throw new InvalidOperationError('Bookmark label must be text. Try: pass a short label.');
    bookmark.label = input.label;
  }
  const before = media.bookmarks;
  if (differs(before, list)) ops.push(setOp(found.target, ['media', 'bookmarks'], before, list));
  return plan(`Update video bookmark (${input.objectId})`, ops, [input.objectId, input.bookmarkId]);
}

export function deleteMediaBookmark(
  doc: JsonObject,
  input: { objectId: string; slideId?: string; bookmarkId: string },
): EditPlan {
  const { found, media } = videoObject(doc, input.objectId, input.slideId);
  const { at } = bookmarkAt(media, input.bookmarkId, input.objectId);
  const triggers = referencingTriggers(doc, [input.bookmarkId], [...found.path, 'media', 'bookmarks', at]);
  if (triggers.length > 0) {
    throw new InvalidOperationError(
      `Bookmark "${input.bookmarkId}" is referenced by interaction(s): ${triggers.join(', ')}. Try: delete or edit those interactions before deleting the bookmark.`,
    );
  }
  const ops: DocumentOperation[] = [...omissionRemovals(doc, [...found.path, 'media', 'bookmarks', at])];
  ops.push({ kind: 'remove', target: found.target, prop: ['media', 'bookmarks'], index: at });
  return plan(`Delete video bookmark (${input.objectId})`, ops, [input.objectId, input.bookmarkId]);
}

export function setMediaPlayback(
  doc: JsonObject,
  input: { objectId: string; slideId?: string; autoplay?: unknown; loop?: unknown; showControls?: unknown },
): EditPlan {
  const fields = ['autoplay', 'loop', 'showControls'] as const;
  if (fields.every((f) => input[f] === undefined))
    throw new InvalidOperationError(
      'Nothing to change. Try: supply autoplay, loop or showControls as true, false or null.',
    );
  for (const f of fields) {
    const v = input[f];
    if (v !== undefined && v !== null && typeof v !== 'boolean')
      throw new InvalidOperationError(
        `${f} must be true, false or null. Try: true to turn it on, false to turn it off, or null to leave it to the player.`,
      );
  }
  const found = findObject(doc, input.objectId, input.slideId);
  const o = found.object;
  if ((o.type !== 'audio' && o.type !== 'video') || !isObject(o.media))
    throw new InvalidOperationError(
      `Object "${input.objectId}" must be a video or audio object with media settings. Try: choose a video or audio object from get_slide.`,
    );
  const media = o.media;
  const ops: DocumentOperation[] = [];
  for (const f of fields) {
    const v = input[f];
    if (v === undefined) continue;
    const next = v === null ? undefined : v;
    if (differs(media[f], next)) ops.push(setOp(found.target, ['media', f], media[f], next));
  }
  const word = o.type === 'video' ? 'Video' : 'Audio';
  if (ops.length === 0)
    throw new InvalidOperationError(
      `${word} "${input.objectId}" already has these playback values. Try: get_object to read them, then supply a different value.`,
    );
  return plan(`Set ${String(o.type)} playback (${input.objectId})`, ops, [input.objectId]);
}
