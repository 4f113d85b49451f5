// Placing and arranging objects on fixed-canvas slides and layers.
import { nextAuthoredId } from '../authored-ids';
import { InvalidOperationError, UnknownEntityError, reject } from '../errors';
import { boundsOf as checkedBounds } from '@dunmarrow/zoz';
import { deepCopy, isObject, pointerOf, type JsonObject, type JsonValue } from '../json';
import type { OperationLog } from '../log';
import { resolveTarget, type Path } from '../resolve';
import type { DocumentOperation, TargetRef } from '../types';
import {
  commitPlan,
  dedupe,
  findBaseObject,
  findObject,
  idsInside,
  omissionRemovals,
  optionalName,
  plan,
  referencingTriggers,
  requireId,
  round2,
  withReferencingHint,
  type AppliedEdit,
  type EditPlan,
  type EditSession,
  type FoundObject,
} from './frame';

type Field = 'x' | 'y' | 'width' | 'height';
const FIELDS: Field[] = ['x', 'y', 'width', 'height'];
export const ALIGN_MODES = ['left', 'center', 'right', 'top', 'middle', 'bottom'] as const;
export type AlignMode = (typeof ALIGN_MODES)[number];
export type DistributeAxis = 'horizontal' | 'vertical';

interface Bounds {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The bounds record as it stands, whole or not: a geometry edit may fill in what is missing. */
const boundsOf = (object: JsonObject): JsonObject | undefined => (isObject(object.bounds) ? object.bounds : undefined);

/** Bounds with four finite numbers, the only kind arranging can measure. */
function finiteBox(object: JsonObject): Bounds | undefined {
  return checkedBounds(object.bounds);
}

function childTarget(parent: TargetRef, id: string): TargetRef {
  const t: TargetRef = { type: 'object', id, slideId: parent.slideId! };
  if (parent.layerId !== undefined) t.layerId = parent.layerId;
  return t;
}

/** Descendants of a group that carry bounds, depth first. */
function descendantsWithBounds(object: JsonObject): { child: JsonObject; bounds: JsonObject }[] {
  const out: { child: JsonObject; bounds: JsonObject }[] = [];
  const visit = (o: JsonObject) => {
    if (o.type !== 'group' || !Array.isArray(o.children)) return;
    for (const child of o.children) {
      if (!isObject(child)) continue;
      const bounds = boundsOf(child);
      if (bounds) out.push({ child, bounds });
      visit(child);
    }
  };
  visit(object);
  return out;
}

function setBounds(target: TargetRef, field: Field, before: JsonValue | undefined, after: number): DocumentOperation {
  return { kind: 'set', target, prop: ['bounds', field], before, after };
}

/** Moves every descendant with bounds by the same delta. */
function shiftDescendants(
  found: { object: JsonObject; target: TargetRef },
  dx: number,
  dy: number,
  ops: DocumentOperation[],
  changed: string[],
): void {
  for (const { child, bounds: b } of descendantsWithBounds(found.object)) {
    const t = childTarget(found.target, String(child.id));
    changed.push(String(child.id));
    if (dx !== 0 && typeof b.x === 'number') ops.push(setBounds(t, 'x', b.x, round2(b.x + dx)));
    if (dy !== 0 && typeof b.y === 'number') ops.push(setBounds(t, 'y', b.y, round2(b.y + dy)));
  }
}

function optionalId(input: JsonObject, key: string): string | undefined {
  const v = input[key];
  return typeof v === 'string' && v.trim() !== '' ? v : undefined;
}

// ---- set geometry ----

export interface SetGeometryInput {
  objectId: string;
  slideId?: string;
  layerId?: string;
  x?: number;
  y?: number;
  width?: number;
  height?: number;
}

export function setObjectGeometry(doc: JsonObject, input: SetGeometryInput): EditPlan {
  const raw = input as unknown as JsonObject;
  const objectId = requireId(raw, 'objectId', 'pass a non-empty objectId.');
  const found = findObject(doc, objectId, optionalId(raw, 'slideId'), optionalId(raw, 'layerId'));
  const bounds = boundsOf(found.object);
  if (!bounds) {
    throw new InvalidOperationError(
      `Object "${objectId}" has no base layout bounds (for example, a flow/block object). Try: select a fixed-canvas object with base bounds.`,
    );
  }
  const ops: DocumentOperation[] = [];
  const changedFields: Field[] = [];
  for (const field of FIELDS) {
    const value = raw[field];
    if (value === undefined) continue;
    if (typeof value !== 'number' || !Number.isFinite(value))
      throw new InvalidOperationError(`Invalid ${field} value: must be a finite number.`);
    if ((field === 'width' || field === 'height') && value < 0) {
      throw new InvalidOperationError(`Invalid ${field} value: must be greater than or equal to 0.`);
    }
    if (bounds[field] === value) continue;
    ops.push(setBounds(found.target, field, bounds[field], value));
    changedFields.push(field);
  }
  const label =
    changedFields.length === 1
      ? `Edit object bounds.${changedFields[0]} (${objectId})`
      : `Edit object geometry (${objectId})`;
  return plan(label, ops, [objectId]);
}

// ---- move ----

export function moveObject(session: EditSession, input: { objectId: string; x?: number; y?: number }): AppliedEdit {
  const raw = input as unknown as JsonObject;
  const objectId = requireId(raw, 'objectId', 'pass a non-empty objectId.');
  const found = findBaseObject(session.doc, objectId);
  const bounds = boundsOf(found.object);
  if (!bounds || typeof bounds.x !== 'number' || typeof bounds.y !== 'number') {
    throw reject(
      '/objectId',
      'The object has no recorded base bounds',
      'choose an object with known base bounds; no engine position is inferred.',
    );
  }
  if (raw.x === undefined && raw.y === undefined) throw reject('', 'No position was supplied', 'state x, y or both.');
  for (const axis of ['x', 'y'] as const) {
    const v = raw[axis];
    if (v !== undefined && (typeof v !== 'number' || !Number.isFinite(v))) {
      throw reject(
        `/${axis}`,
        'Position must be finite',
        'state finite x/y coordinates in the object container canvas.',
      );
    }
  }
  const dx = raw.x === undefined ? 0 : (raw.x as number) - bounds.x;
  const dy = raw.y === undefined ? 0 : (raw.y as number) - bounds.y;
  const ops: DocumentOperation[] = [];
  if (dx !== 0) ops.push(setBounds(found.target, 'x', bounds.x, raw.x as number));
  if (dy !== 0) ops.push(setBounds(found.target, 'y', bounds.y, raw.y as number));
  if (dx === 0 && dy === 0)
    throw reject(
      '',
      `Object "${objectId}" is already at x ${bounds.x}, y ${bounds.y}.`,
      'pass a position that differs from the current one.',
    );
  shiftDescendants(found, dx, dy, ops, []);
  for (const op of ops) {
    if (op.kind === 'set' && (typeof op.after !== 'number' || !Number.isFinite(op.after))) {
      throw reject(
        '',
        'The resulting movement is not finite',
        'use finite coordinates that keep every group child coordinate finite.',
      );
    }
  }
  return commitPlan(session, { label: `Move object ${objectId}`, ops, changed: idsInside(found.object), warnings: [] });
}

// ---- align ----

export interface AlignInput {
  objectIds: unknown[];
  mode: string;
  slideId?: string;
  layerId?: string;
  canvasSize?: { width: number; height: number };
}

interface Member {
  id: string;
  found: FoundObject;
}

function distinctIds(list: unknown[]): string[] {
  return dedupe(list.filter((v): v is string => typeof v === 'string' && v.trim() !== ''));
}

function resolveMembers(doc: JsonObject, ids: string[], raw: JsonObject, sameMessage: string, verb: string): Member[] {
  const slideId = optionalId(raw, 'slideId');
  const layerId = optionalId(raw, 'layerId');
  const members = ids.map((id) => ({ id, found: findObject(doc, id, slideId, layerId) }));
  const first = members[0]!.found;
  for (const m of members) {
    if (m.found.slideIndex !== first.slideIndex || m.found.layerId !== first.layerId)
      throw new InvalidOperationError(sameMessage);
  }
  if (first.slide.layout !== 'fixed') {
    throw new InvalidOperationError(
      `Slide "${first.slide.id}" uses ${first.slide.layout} layout; ${verb} requires a fixed-canvas slide.`,
    );
  }
  return members;
}

/** Drops listed objects that lie inside another listed group: the group carries them. */
function topLevelOnly(members: Member[]): Member[] {
  const groupIds = new Set(members.filter((m) => m.found.object.type === 'group').map((m) => m.id));
  if (groupIds.size === 0) return members;
  return members.filter((m) => {
    const path = m.found.path;
    // An ancestor group's path is a prefix ending at its index, followed by "children".
    return !members.some((other) => other !== m && groupIds.has(other.id) && isPrefix(other.found.path, path));
  });
}

function isPrefix(prefix: Path, path: Path): boolean {
  return prefix.length < path.length && prefix.every((seg, i) => seg === path[i]);
}

/** A member's bounds; arranging measures every member, so partial bounds are refused like missing ones. */
function memberBox(m: Member): Bounds {
  const box = finiteBox(m.found.object);
  if (!box)
    throw new InvalidOperationError(`Object "${m.id}" has no recorded base bounds; no engine position is inferred.`);
  return box;
}

function requireBounds(members: Member[]): void {
  for (const m of members) memberBox(m);
}

function courseCanvas(
  doc: JsonObject,
  slide: JsonObject,
  size?: unknown,
): { width: number; height: number } | undefined {
  const pick = (c: unknown) =>
    isObject(c) && typeof c.width === 'number' && typeof c.height === 'number'
      ? { width: c.width, height: c.height }
      : undefined;
  const chosen = pick(size) ?? pick(slide.canvas) ?? pick(doc.canvas);
  if (!chosen || !(chosen.width > 0) || !(chosen.height > 0)) return undefined;
  return chosen;
}

/** Moves one member to a new x or y through geometry sets, carrying a group's descendants. */
function moveMemberTo(m: Member, field: 'x' | 'y', value: number, ops: DocumentOperation[], changed: string[]): void {
  const current = memberBox(m)[field];
  if (current === value) return;
  ops.push(setBounds(m.found.target, field, current, value));
  changed.push(m.id);
  const delta = value - current;
  shiftDescendants(m.found, field === 'x' ? delta : 0, field === 'y' ? delta : 0, ops, changed);
}

export function alignObjects(doc: JsonObject, input: AlignInput): EditPlan {
  const raw = input as unknown as JsonObject;
  const mode = raw.mode;
  if (typeof mode !== 'string' || !(ALIGN_MODES as readonly string[]).includes(mode)) {
    throw new InvalidOperationError(
      `Invalid align mode "${String(mode)}": must be one of left, center, right, top, middle, bottom.`,
    );
  }
  if (!Array.isArray(raw.objectIds) || raw.objectIds.length === 0) {
    throw new InvalidOperationError(
      'Align requires at least one objectId. Try: pass one objectId to align to the slide canvas, or two or more objectIds to align to their selection bounds.',
    );
  }
  const ids = distinctIds(raw.objectIds);
  if (ids.length === 0) throw new InvalidOperationError('Align requires at least one non-empty objectId.');
  const all = resolveMembers(doc, ids, raw, 'All aligned objects must belong to the same slide and layer.', 'align');
  const members = topLevelOnly(all);
  requireBounds(members);
  const slide = all[0]!.found.slide;
  let box: Bounds;
  if (members.length === 1) {
    const canvas = courseCanvas(doc, slide, raw.canvasSize);
    if (!canvas)
      throw new InvalidOperationError(
        `Slide "${slide.id}" has no recorded canvas dimensions to align a single object against.`,
      );
    box = { x: 0, y: 0, width: canvas.width, height: canvas.height };
  } else {
    const boxes = members.map(memberBox);
    const left = round2(Math.min(...boxes.map((b) => b.x)));
    const top = round2(Math.min(...boxes.map((b) => b.y)));
    const right = round2(Math.max(...boxes.map((b) => b.x + b.width)));
    const bottom = round2(Math.max(...boxes.map((b) => b.y + b.height)));
    box = { x: left, y: top, width: right - left, height: bottom - top };
  }
  const ops: DocumentOperation[] = [];
  const changed: string[] = [];
  for (const m of members) {
    const { width, height } = memberBox(m);
    switch (mode as AlignMode) {
      case 'left':
        moveMemberTo(m, 'x', round2(box.x), ops, changed);
        break;
      case 'center':
        moveMemberTo(m, 'x', round2(box.x + box.width / 2 - width / 2), ops, changed);
        break;
      case 'right':
        moveMemberTo(m, 'x', round2(box.x + box.width - width), ops, changed);
        break;
      case 'top':
        moveMemberTo(m, 'y', round2(box.y), ops, changed);
        break;
      case 'middle':
        moveMemberTo(m, 'y', round2(box.y + box.height / 2 - height / 2), ops, changed);
        break;
      case 'bottom':
        moveMemberTo(m, 'y', round2(box.y + box.height - height), ops, changed);
        break;
    }
  }
  const modeWord = mode === 'center' ? 'centre' : mode;
  const only = members[0]!.found.object;
  const label =
    members.length === 1
      ? `Align ${optionalName(only.name) ?? members[0]!.id} ${modeWord}`
      : `Align ${members.length} objects ${modeWord}`;
  return plan(label, ops, changed);
}

// ---- distribute ----

export function distributeObjects(
  doc: JsonObject,
  input: { objectIds: unknown[]; axis: string; slideId?: string; layerId?: string },
): EditPlan {
  const raw = input as unknown as JsonObject;
  const axis = raw.axis;
  if (axis !== 'horizontal' && axis !== 'vertical') {
    throw new InvalidOperationError(`Invalid distribute axis "${String(axis)}": must be one of horizontal, vertical.`);
  }
  if (!Array.isArray(raw.objectIds) || raw.objectIds.length < 3) {
    throw new InvalidOperationError(
      'Distribute requires at least 3 objectIds. Try: pass 3 or more fixed-canvas object IDs on the same slide.',
    );
  }
  const ids = distinctIds(raw.objectIds);
  if (ids.length < 3) throw new InvalidOperationError('Distribute requires at least 3 distinct objectIds.');
  const all = resolveMembers(
    doc,
    ids,
    raw,
    'All distributed objects must belong to the same slide and layer.',
    'distribute',
  );
  const members = topLevelOnly(all);
  if (members.length < 3)
    throw new InvalidOperationError('Distribute requires at least 3 top-level objects (excluding group descendants).');
  requireBounds(members);
  const pos: 'x' | 'y' = axis === 'horizontal' ? 'x' : 'y';
  const size: 'width' | 'height' = axis === 'horizontal' ? 'width' : 'height';
  const at = (m: Member) => memberBox(m)[pos];
  const len = (m: Member) => memberBox(m)[size];
  const sorted = [...members].sort((a, b) => at(a) - at(b) || a.id.localeCompare(b.id));
  const first = sorted[0]!;
  const last = sorted[sorted.length - 1]!;
  const start = at(first);
  const end = at(last) + len(last);
  const total = sorted.reduce((sum, m) => sum + len(m), 0);
  const gap = (end - start - total) / (sorted.length - 1);
  const ops: DocumentOperation[] = [];
  const changed: string[] = [];
  let p = start + len(first) + gap;
  for (const m of sorted.slice(1, -1)) {
    moveMemberTo(m, pos, round2(p), ops, changed);
    p += len(m) + gap;
  }
  return plan(
    `Distribute ${members.length} objects ${axis === 'horizontal' ? 'horizontally' : 'vertically'}`,
    ops,
    changed,
  );
}

// ---- reorder ----

export function reorderObject(session: EditSession, input: { objectId: string; toIndex: number }): AppliedEdit {
  const raw = input as unknown as JsonObject;
  const objectId = requireId(raw, 'objectId', 'pass a non-empty objectId.');
  return commitPlan(session, planReorder(session.doc, objectId, raw.toIndex));
}

/** The stage's arrange commands collect these on a scratch copy and commit them as one batch. */
export function planReorder(doc: JsonObject, objectId: string, toIndex: unknown): EditPlan {
  const found = findBaseObject(doc, objectId);
  if (!Array.isArray(found.container))
    throw reject('/objectId', 'Object container is not an array', 'choose an object in an ordered collection.');
  const length = found.container.length;
  if (typeof toIndex !== 'number' || !Number.isInteger(toIndex) || toIndex < 0 || toIndex >= length) {
    throw reject(
      '/toIndex',
      `Index ${String(toIndex)} is outside this collection`,
      `use an integer from 0 to ${length - 1}.`,
    );
  }
  const op: DocumentOperation = {
    kind: 'move',
    target: { type: 'document' },
    prop: [...found.containerPath],
    fromIndex: found.index,
    toIndex,
  };
  return { label: `Reorder object ${objectId}`, ops: [op], changed: [objectId], warnings: [] };
}

// ---- group and ungroup ----

interface ContainerRef {
  slide: JsonObject;
  owner: TargetRef;
  list: JsonValue[];
  path: Path;
  word: 'slide' | 'layer';
}

function fixedContainer(doc: JsonObject, slideId: string, layerId: string | undefined): ContainerRef {
  const slideHit = resolveTarget(doc, { type: 'slide', id: slideId });
  const slide = slideHit.entity;
  if (slide.layout !== 'fixed') {
    throw new InvalidOperationError(
      `Slide "${slideId}" uses "${String(slide.layout)}" layout; grouping is only supported on fixed-layout canvases.`,
    );
  }
  if (layerId !== undefined) {
    const layerHit = resolveTarget(doc, { type: 'layer', id: layerId, slideId });
    const list = Array.isArray(layerHit.entity.objects) ? layerHit.entity.objects : [];
    return {
      slide,
      owner: { type: 'layer', id: layerId, slideId },
      list,
      path: [...layerHit.path, 'objects'],
      word: 'layer',
    };
  }
  const list = Array.isArray(slide.objects) ? slide.objects : [];
  return { slide, owner: { type: 'slide', id: slideId }, list, path: [...slideHit.path, 'objects'], word: 'slide' };
}

/** Set operations that re-point omissions under one position to another place. */
function repointOmissions(doc: JsonObject, fromPointer: string, toPointer: string): DocumentOperation[] {
  const omissions = Array.isArray(doc.omissions) ? doc.omissions : [];
  const ops: DocumentOperation[] = [];
  omissions.forEach((record, i) => {
    if (!isObject(record) || typeof record.path !== 'string') return;
    if (record.path !== fromPointer && !record.path.startsWith(fromPointer + '/')) return;
    ops.push({
      kind: 'set',
      target: { type: 'document' },
      prop: ['omissions', i, 'path'],
      before: record.path,
      after: toPointer + record.path.slice(fromPointer.length),
    });
  });
  return ops;
}

export interface GroupInput {
  slideId: string;
  layerId?: string;
  objectIds: unknown[];
  name?: string;
  history?: OperationLog;
}

export function groupObjects(doc: JsonObject, input: GroupInput): EditPlan & { groupId: string } {
  const raw = input as unknown as JsonObject;
  const ids = Array.isArray(raw.objectIds) ? distinctIds(raw.objectIds) : [];
  if (ids.length < 2)
    throw new InvalidOperationError('Select at least two objects on the same slide or layer to group them.');
  const slideId = requireId(raw, 'slideId', 'pass an existing slideId from get_outline.');
  const container = fixedContainer(doc, slideId, optionalId(raw, 'layerId'));
  for (const id of ids) {
    const member = container.list.find((o): o is JsonObject => isObject(o) && o.id === id);
    if (!member) {
      throw new InvalidOperationError(
        `Object "${id}" is not a direct object on the active ${container.word}. Try: select top-level objects in the same container.`,
      );
    }
    if (!finiteBox(member)) throw new InvalidOperationError(`Object "${id}" has no base bounds and cannot be grouped.`);
  }
  const wanted = new Set(ids);
  const chosen = container.list.flatMap((entry, index) => {
    const object = isObject(entry) && typeof entry.id === 'string' && wanted.has(entry.id) ? entry : undefined;
    const box = object && finiteBox(object);
    return object && box ? [{ index, object, box }] : [];
  });
  const indices = chosen.map((c) => c.index);
  const members = chosen.map((c) => c.object);
  const boxes = chosen.map((c) => c.box);
  const minX = Math.min(...boxes.map((b) => b.x));
  const minY = Math.min(...boxes.map((b) => b.y));
  const bounds = {
    x: minX,
    y: minY,
    width: Math.max(...boxes.map((b) => b.x + b.width)) - minX,
    height: Math.max(...boxes.map((b) => b.y + b.height)) - minY,
  };
  const history = input.history;
  const groupId = history ? history.nextAuthoredId(doc, 'object') : nextAuthoredId(doc, 'object');
  const group = {
    id: groupId,
    name: optionalName(raw.name) ?? 'Group',
    type: 'group',
    bounds,
    children: members.map((m) => deepCopy(m)),
  };
  const groupIndex = indices[indices.length - 1]! + 1;
  const ops: DocumentOperation[] = [
    { kind: 'insert', target: container.owner, prop: ['objects'], index: groupIndex, value: group },
  ];
  const listPointer = pointerOf(container.path);
  indices.forEach((memberIndex, position) => {
    ops.push(
      ...repointOmissions(doc, `${listPointer}/${memberIndex}`, `${listPointer}/${groupIndex}/children/${position}`),
    );
  });
  for (let k = indices.length - 1; k >= 0; k--) {
    ops.push({
      kind: 'remove',
      target: container.owner,
      prop: ['objects'],
      index: indices[k]!,
      value: deepCopy(members[k]!),
    });
  }
  return {
    ...plan(`Group ${members.length} objects (${groupId})`, ops, [groupId, ...members.map((m) => String(m.id))]),
    groupId,
  };
}

export function ungroupObject(
  doc: JsonObject,
  input: { slideId: string; layerId?: string; groupId: string },
): EditPlan & { childIds: string[] } {
  const raw = input as unknown as JsonObject;
  const slideId = requireId(raw, 'slideId', 'pass an existing slideId from get_outline.');
  const groupId = requireId(raw, 'groupId', 'pass a non-empty groupId.');
  const layerId = optionalId(raw, 'layerId');
  const container = fixedContainer(doc, slideId, layerId);
  const groupIndex = container.list.findIndex((o) => isObject(o) && o.id === groupId);
  const group = container.list[groupIndex];
  if (!isObject(group)) {
    const ref: TargetRef = { type: 'object', id: groupId, slideId };
    if (layerId !== undefined) ref.layerId = layerId;
    throw new UnknownEntityError(ref);
  }
  if (group.type !== 'group' || !Array.isArray(group.children)) {
    throw new InvalidOperationError(
      `Object "${groupId}" is a ${String(group.type)} object, not a group. Try: select a group object to ungroup.`,
    );
  }
  const children = group.children;
  const ops: DocumentOperation[] = children.map((child, k) => ({
    kind: 'insert' as const,
    target: container.owner,
    prop: ['objects'],
    index: groupIndex + 1 + k,
    value: deepCopy(child),
  }));
  const listPointer = pointerOf(container.path);
  children.forEach((_child, k) => {
    // Written at the position the child holds while the group is still in place; the group's removal shifts it down.
    ops.push(
      ...repointOmissions(doc, `${listPointer}/${groupIndex}/children/${k}`, `${listPointer}/${groupIndex + 1 + k}`),
    );
  });
  ops.push({ kind: 'remove', target: container.owner, prop: ['objects'], index: groupIndex, value: deepCopy(group) });
  const childIds = children.map((c) => String(isObject(c) ? c.id : undefined));
  return { ...plan(`Ungroup ${optionalName(group.name) ?? groupId}`, ops, [groupId, ...childIds]), childIds };
}

// ---- delete ----

export function planDeleteObject(
  doc: JsonObject,
  objectId: string,
): { edit: EditPlan; found: FoundObject; removedIds: string[] } {
  const found = findBaseObject(doc, objectId);
  const removedIds = idsInside(found.object);
  const removed = new Set(removedIds);
  const ops: DocumentOperation[] = omissionRemovals(doc, found.path);
  (Array.isArray(doc.slides) ? doc.slides : []).forEach((slide) => {
    if (!isObject(slide) || !Array.isArray(slide.layers)) return;
    for (const layer of slide.layers) {
      if (!isObject(layer) || !Array.isArray(layer.hideBaseObjectIds)) continue;
      const hidden = layer.hideBaseObjectIds;
      const isRemoved = (id: JsonValue) => typeof id === 'string' && removed.has(id);
      if (!hidden.some(isRemoved)) continue;
      const remaining = hidden.filter((id) => !isRemoved(id));
      const op: DocumentOperation = {
        kind: 'set',
        target: { type: 'layer', id: String(layer.id), slideId: String(slide.id) },
        prop: ['hideBaseObjectIds'],
        before: [...hidden],
      };
      if (remaining.length > 0) op.after = remaining;
      ops.push(op);
    }
  });
  ops.push({
    kind: 'remove',
    target: { type: 'document' },
    prop: [...found.containerPath],
    index: found.index,
    value: deepCopy(found.object),
  });
  return { edit: { label: `Delete object ${objectId}`, ops, changed: removedIds, warnings: [] }, found, removedIds };
}

export function deleteObject(session: EditSession, input: { objectId: string }): AppliedEdit {
  const objectId = requireId(input as unknown as JsonObject, 'objectId', 'pass a non-empty objectId.');
  const { edit, found, removedIds } = planDeleteObject(session.doc, objectId);
  try {
    return commitPlan(session, edit);
  } catch (error) {
    throw withReferencingHint(error, referencingTriggers(session.doc, removedIds, found.path));
  }
}
