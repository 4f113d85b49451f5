// Interactive input objects: scrolling panel settings.
import { InvalidOperationError } from '../errors';
import type { JsonObject } from '../json';
import type { DocumentOperation } from '../types';
import { findObject, plan, type EditPlan } from './frame';

export function setObjectScrollOverflow(doc: JsonObject, input: { objectId: string; slideId?: string; layerId?: string; scrollOverflow: unknown }): EditPlan {
  const value = input?.scrollOverflow;
  if (value !== null && typeof value !== 'boolean') throw new InvalidOperationError('scrollOverflow must be true, false or null. Try: pass true to scroll, false to clip, or null to clear.');
  const found = findObject(doc, input.objectId, input.slideId, input.layerId);
  const object = found.object;
  const id = String(object.id);
  if (object.type !== 'group') throw new InvalidOperationError(`Object "${id}" is a ${String(object.type)}, not a group. Try: select a group or scrolling panel object.`);
  const label = value === true ? `Enable scrolling panel (${id})` : value === false ? `Disable scrolling panel (${id})` : `Clear scrolling panel overflow (${id})`;
  const current = object.scrollOverflow;
  if ((value === null && current === undefined) || current === value) return plan(label, [], []);
  const op: DocumentOperation = { kind: 'set', target: found.target, prop: ['scrollOverflow'] };
  if (current !== undefined) op.before = current as boolean;
  if (value !== null) op.after = value;
  return plan(label, [op], [id]);
}
