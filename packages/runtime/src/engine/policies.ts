import type { SlideDoc } from '../doc';
import type { ProfileResolver } from '../profiles/profiles';
import type { Labels } from '../chrome/labels';
import { PLAYBACK_RATES } from '../chrome/bar';
import { playerNextCanAct } from './dispatcher';

export interface NextLockFacts {
  slide: SlideDoc;
  reviewing: boolean;
  navigation: string;
  /** Whether the page still has continue gates open. */
  gatesPending: boolean;
  /** Whether a later slide can be entered. */
  hasLater: boolean;
  holdAtEnd: boolean;
}

/** Why the bar's Next is held, or null. */
export function nextLockReason(facts: NextLockFacts, labels: Labels): string | null {
  const { slide } = facts;
  if ((slide.layout ?? 'fixed') === 'blocks' && facts.gatesPending && !facts.reviewing && facts.navigation !== 'free')
    return labels('nextLocked');
  if (facts.reviewing || facts.hasLater || !facts.holdAtEnd) return null;
  const triggers = [...(slide.triggers ?? []), ...(slide.layers ?? []).flatMap((l: any) => l?.triggers ?? [])];
  const acts = triggers.some(
    (t: any) => t?.enabled !== false && t?.event?.type === 'playerNext' && playerNextCanAct(t.actions),
  );
  return acts ? null : labels('nextAtEnd');
}

export const isPlaybackRate = (rate: unknown): rate is number =>
  typeof rate === 'number' && (PLAYBACK_RATES as readonly number[]).includes(rate);

/** A question counts as marked once locked or answered correctly (or as a survey). */
export const isMarked = (record: { locked?: boolean; outcome?: string } | undefined) =>
  !!record && (record.locked === true || record.outcome === 'correct' || record.outcome === 'survey');

/** The questions a stage object submits when every enabled click trigger on it only submits questions. */
export function submitOnlyTargets(slide: SlideDoc, objectId: string): string[] | null {
  const triggers = [...(slide.triggers ?? []), ...(slide.layers ?? []).flatMap((l: any) => l?.triggers ?? [])].filter(
    (t: any) => t?.enabled !== false && t?.event?.type === 'click' && t?.event?.objectId === objectId,
  );
  if (!triggers.length) return null;
  const ids: string[] = [];
  for (const t of triggers) {
    const actions: any[] = Array.isArray(t.actions) ? t.actions : [];
    if (!actions.length || !actions.every((a) => a?.type === 'submitQuestion')) return null;
    for (const a of actions) {
      const id = typeof a.questionId === 'string' ? a.questionId : slide.questionId;
      if (typeof id === 'string' && !ids.includes(id)) ids.push(id);
    }
  }
  return ids.length ? ids : null;
}

export const holdsWhenMarked = (resolver: ProfileResolver, stated: unknown) =>
  resolver.resolve('player.submit.holdWhenMarked', stated).value === true;

export const PRINT_STYLE_ID = 'dm-print-stylesheet';
export const PRINT_STYLES = `@media print {
  body * { visibility: hidden !important; }
  [data-ccf-printing], [data-ccf-printing] * { visibility: visible !important; }
  [data-ccf-printing] { position: absolute !important; left: 0 !important; top: 0 !important; transform: none !important; margin: 0 !important; }
  .dm-player, .dm-body, .dm-slide-content, .dm-stage-viewport, [data-ccf-generated-question] { height: auto !important; max-height: none !important; overflow: visible !important; }
}`;
