import type { SlideDoc } from '../doc';
import { triggerOwners, type TriggerInput } from './dispatcher';

const SPATIAL = new Set(['objectsIntersect', 'intersectionEnds', 'objectEntersSlide', 'objectLeavesSlide']);

interface Watch {
  ownerId: string | null;
  type: string;
  objectId: string;
  targetObjectId?: string;
  key: string;
}

export interface SpatialHost {
  stage(): HTMLElement | null;
  frame(objectId: string): HTMLElement | null;
  visible(objectId: string): boolean;
  ownerActive(ownerId: string | null): boolean;
}

const valid = (r: DOMRect | null): r is DOMRect =>
  !!r && [r.left, r.top, r.width, r.height].every(Number.isFinite) && r.width > 0 && r.height > 0;

function overlap(a: DOMRect | null, b: DOMRect | null): boolean {
  if (!valid(a) || !valid(b)) return false;
  const w = Math.min(a.right, b.right) - Math.max(a.left, b.left);
  const h = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
  return w > 0 && h > 0;
}

/** Turns object overlap and stage presence into trigger inputs by comparing samples. */
export function createSpatialEvents(host: SpatialHost) {
  let watches: Watch[] = [];
  const last = new Map<string, boolean>();
  return {
    enter(slide: SlideDoc) {
      watches = [];
      last.clear();
      for (const owner of triggerOwners(slide)) {
        for (const t of owner.triggers) {
          const e = t?.event;
          if (!e || !SPATIAL.has(e.type) || typeof e.objectId !== 'string') continue;
          const paired = e.type === 'objectsIntersect' || e.type === 'intersectionEnds';
          const key = `${owner.ownerId ?? ''}|${paired ? 'pair' : 'stage'}|${e.objectId}|${paired ? (e.targetObjectId ?? '') : ''}`;
          watches.push({
            ownerId: owner.ownerId,
            type: e.type,
            objectId: e.objectId,
            targetObjectId: e.targetObjectId,
            key,
          });
        }
      }
    },
    /** Returns the inputs caused by changes since the previous sample. */
    sample(): TriggerInput[] {
      const stage = host.stage();
      if (!stage || !watches.length) return [];
      const stageRect = stage.getBoundingClientRect();
      const rect = (id: string | undefined) => {
        if (!id || !host.visible(id)) return null;
        return host.frame(id)?.getBoundingClientRect() ?? null;
      };
      const out: TriggerInput[] = [];
      const seen = new Set<string>();
      const sampled = new Map<string, boolean>();
      for (const w of watches) {
        if (!host.ownerActive(w.ownerId)) {
          last.delete(w.key);
          continue;
        }
        const paired = w.type === 'objectsIntersect' || w.type === 'intersectionEnds';
        let inside = sampled.get(w.key);
        if (inside === undefined) {
          inside = overlap(rect(w.objectId), paired ? rect(w.targetObjectId) : stageRect);
          sampled.set(w.key, inside);
        }
        const before = last.get(w.key);
        if (before === undefined || before === inside) continue;
        const wanted = inside
          ? paired
            ? 'objectsIntersect'
            : 'objectEntersSlide'
          : paired
            ? 'intersectionEnds'
            : 'objectLeavesSlide';
        if (w.type !== wanted) continue;
        const input: TriggerInput = {
          type: wanted,
          objectId: w.objectId,
          ...(paired ? { targetObjectId: w.targetObjectId } : {}),
        };
        const id = JSON.stringify(input);
        if (!seen.has(id)) {
          seen.add(id);
          out.push(input);
        }
      }
      for (const [key, inside] of sampled) last.set(key, inside);
      return out;
    },
    clear() {
      watches = [];
      last.clear();
    },
  };
}
