// Trigger-order findings beside the cards they concern, with the "After:" line of each offered fix.
import {
  cachedTriggerOrderIssues,
  eventInput,
  planTriggerFix,
  simulateTriggers,
  variableLabel,
  type JsonObject,
  type TriggerFinding,
} from '@dunmarrow/ops';

export const CHECKER_FAILED = '[trigger-findings] the trigger order checker failed on this slide';

export const CERTAINTY_LABELS: Record<string, string> = { mistake: 'Mistake', checkThis: 'Check this', tidy: 'Tidy' };

export function findingHeadline(message: string): string {
  const m = /^[\s\S]*?[.!?](?=\s|$)/.exec(message);
  return m ? m[0] : message;
}

export const findingTone = (f: TriggerFinding) => (f.certainty === 'mistake' ? 'warning' : 'info');

/** The slide's findings; a failing checker gives none and says so once on the console. */
export function slideFindings(doc: JsonObject, slideId: string): TriggerFinding[] {
  try {
    return cachedTriggerOrderIssues(doc, { slideId });
  } catch {
    console.warn(CHECKER_FAILED);
    return [];
  }
}

/** Ignored findings live until the program closes. */
const ignored = new Set<string>();
const ignoreKey = (courseId: string, findingId: string, triggerId: string) =>
  JSON.stringify([courseId, findingId, triggerId]);
export const ignoreFinding = (courseId: string, findingId: string, triggerId: string) =>
  void ignored.add(ignoreKey(courseId, findingId, triggerId));
export const isIgnored = (courseId: string, findingId: string, triggerId: string) =>
  ignored.has(ignoreKey(courseId, findingId, triggerId));

export function findingsByTrigger(
  findings: readonly TriggerFinding[],
  courseId: string,
): Map<string, TriggerFinding[]> {
  const out = new Map<string, TriggerFinding[]>();
  for (const f of findings)
    for (const id of f.triggerIds) {
      if (isIgnored(courseId, f.findingId, id)) continue;
      const at = out.get(id) ?? [];
      if (!at.includes(f)) at.push(f);
      out.set(id, at);
    }
  return out;
}

function valueWords(value: unknown): string {
  if (value === null || value === undefined) return 'unknown';
  if (value === true) return 'True';
  if (value === false) return 'False';
  if (typeof value === 'number') return String(value);
  return JSON.stringify(value);
}

function values(doc: JsonObject, record: Record<string, unknown>, ids: readonly string[]): string {
  return ids.map((id) => `${variableLabel(doc, id)} ${valueWords(record[id])}`).join(', ');
}

const FIX_AFTER: Record<string, string> = {
  deleteCopy: 'After: the trigger runs once instead of twice.',
  moveJumpToEnd: 'After: the triggers below run first, then the jump.',
  moveUp: 'After: this trigger runs first, so it checks the value from before the other one changes it.',
  reverseOrder: 'After: these triggers run in the opposite order.',
  combineToggle: 'After: one trigger flips the value each time.',
  combineElse: 'After: one trigger picks the first condition that is true.',
  moveWriteToEnd: 'After: the other triggers check the value from before this trigger changes it.',
};

function layerOfTrigger(slide: JsonObject | undefined, triggerId: string | undefined): string | null {
  for (const layer of Array.isArray(slide?.layers) ? (slide!.layers as JsonObject[]) : [])
    if (Array.isArray(layer.triggers) && (layer.triggers as JsonObject[]).some((t) => t.id === triggerId))
      return String(layer.id);
  return null;
}

/** A "jump" finding whose first trigger leaves by hiding its layer rather than by going to another slide. */
function closesLayer(doc: JsonObject, finding: TriggerFinding): boolean {
  const slide = (Array.isArray(doc.slides) ? (doc.slides as JsonObject[]) : []).find((s) => s.id === finding.slideId);
  const all = [slide, ...(Array.isArray(slide?.layers) ? (slide!.layers as JsonObject[]) : [])].flatMap((o) =>
    Array.isArray(o?.triggers) ? (o!.triggers as JsonObject[]) : [],
  );
  const first = all.find((t) => t.id === finding.triggerIds[0]);
  const types = (Array.isArray(first?.actions) ? (first!.actions as JsonObject[]) : []).map((a) => a.type);
  return (
    types.includes('hideLayer') && !types.some((t) => t === 'goToSlide' || t === 'nextSlide' || t === 'previousSlide')
  );
}

export interface FixPreview {
  fixId: string;
  label: string;
  after: string;
}

const previews = new WeakMap<JsonObject, Map<string, FixPreview | null>>();

/** The fix applied to a copy: its "After:" line, or nothing when the fix would not go through. */
export function fixPreview(
  doc: JsonObject,
  findings: readonly TriggerFinding[],
  finding: TriggerFinding,
  fix: { fixId: string; label: string },
): FixPreview | null {
  let cache = previews.get(doc);
  if (!cache) previews.set(doc, (cache = new Map()));
  const key = `${finding.findingId}\u0000${fix.fixId}`;
  if (cache.has(key)) return cache.get(key)!;
  let result: FixPreview | null = null;
  try {
    const outcome = planTriggerFix(doc, findings, finding, fix.fixId, 'user');
    if (outcome.ok) {
      let after: string | undefined;
      const ids = Object.keys(finding.start);
      if (ids.length > 0 && finding.event && typeof finding.event === 'object') {
        const slide = (outcome.plan.staged.slides as JsonObject[]).find((s) => s.id === finding.slideId);
        const owner = layerOfTrigger(slide, finding.triggerIds[0]);
        const run = simulateTriggers(outcome.plan.staged, {
          slideId: finding.slideId,
          input: eventInput(finding.event as JsonObject, owner),
          start: finding.start,
          activeOwners: finding.activeOwners,
        });
        if (ids.some((id) => JSON.stringify(run.end[id] ?? null) !== JSON.stringify(finding.end[id] ?? null)))
          after = `After: starting from ${values(doc, finding.start, ids)}, it ends with ${values(doc, run.end, ids)} (now it ends with ${values(doc, finding.end, ids)}).`;
      }
      if (after === undefined && fix.fixId === 'moveJumpToEnd' && closesLayer(doc, finding))
        after = 'After: the triggers below run first, then the layer closes.';
      after ??= FIX_AFTER[fix.fixId];
      if (after !== undefined) result = { fixId: fix.fixId, label: fix.label, after };
    }
  } catch {
    result = null;
  }
  cache.set(key, result);
  return result;
}
