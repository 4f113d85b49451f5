// A write that would change the object the person is typing into waits for nobody: it is refused
// at once, so the person's text is never overwritten under their cursor.
import type { JsonObject } from '@dunmarrow/ops';

import { agentRefusal, type AgentRefusal } from './refusals';
import type { HandlerDocument } from './types';

export const OBJECT_BEING_EDITED = 'Object is being edited by the person; try again shortly.';

/** The object with this id anywhere in the course (slides, layers, groups), or undefined. */
export function findObject(doc: JsonObject | undefined, id: string): unknown {
  if (!doc) return undefined;
  let found: unknown;
  const walk = (value: unknown, depth: number): void => {
    if (found !== undefined || depth > 64 || value === null || typeof value !== 'object') return;
    if (Array.isArray(value)) {
      for (const v of value) walk(v, depth + 1);
      return;
    }
    const record = value as Record<string, unknown>;
    for (const key of ['objects', 'children', 'layers', 'blocks']) {
      const list = record[key];
      if (!Array.isArray(list)) continue;
      for (const item of list) {
        if (item && typeof item === 'object' && (item as { id?: unknown }).id === id) {
          found = item;
          return;
        }
        walk(item, depth + 1);
      }
    }
  };
  walk(doc.slides, 0);
  return found;
}

export function objectConflictRefusal(objectId: string): AgentRefusal {
  return agentRefusal(
    OBJECT_BEING_EDITED,
    `wait a few seconds for the person to finish editing object ${JSON.stringify(objectId)}, read it again, and send a new request id. Changes to other objects are queued until they finish.`,
  );
}

/** Dry-runs the write; a conflict when it changes or removes the edited object. */
export async function objectEditConflict(
  document: HandlerDocument,
  objectId: string,
  request: { tool: string; args: unknown; author: string },
  store: Parameters<HandlerDocument['runAgentTool']>[3],
): Promise<AgentRefusal | null> {
  const live = findObject(document.doc, objectId);
  if (live === undefined) return null;
  const before = JSON.stringify(live);
  let dry: Awaited<ReturnType<HandlerDocument['previewAgentTool']>>;
  try {
    dry = await document.previewAgentTool(request.tool, request.args, request.author, store);
  } catch {
    return null;
  }
  if (!('doc' in dry) || dry.result.ok !== true) return null;
  const after = findObject(dry.doc, objectId);
  return after === undefined || JSON.stringify(after) !== before ? objectConflictRefusal(objectId) : null;
}
