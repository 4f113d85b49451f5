// What a QTI item reader hands to the question builder, whatever the QTI version.
import type { OmissionAspect, OmissionReason } from '../support/finding-types.js';
import type { TextStats } from './text.js';

export interface QtiLoss {
  path: string;
  reason: OmissionReason;
  aspect?: OmissionAspect;
  message: string;
}

export interface SpecChoice {
  ident: string;
  text: string;
  feedback?: string;
}

export type KeyStatus = 'declared' | 'inferred' | 'unresolved';

export interface ItemSpecBase {
  sourceId: string;
  title?: string;
  prompt: string;
  points?: number;
  shuffle?: boolean;
  keyStatus: KeyStatus;
  keyNote?: string;
  correctFeedback?: string;
  incorrectFeedback?: string;
  vendor?: Record<string, unknown>;
  losses: QtiLoss[];
  stats: TextStats;
}

export type ItemSpec = ItemSpecBase &
  (
    | { kind: 'choice'; choices: SpecChoice[]; multiple: boolean; correct: string[] }
    | { kind: 'order'; choices: SpecChoice[]; correct: string[] }
    | { kind: 'match'; sources: SpecChoice[]; targets: SpecChoice[]; pairs: Array<[string, string]> }
    | { kind: 'text'; answers: Array<{ text: string; caseSensitive?: boolean }> }
    | { kind: 'numeric'; answer?: { equals: number } | { min: number; max: number } }
    | { kind: 'essay' }
  );

/** An item the reader refused, with the sentence for the author. */
export class ItemRefusal extends Error {
  override readonly name = 'ItemRefusal';
}

export function refuse(reason: string): never {
  throw new ItemRefusal(reason);
}
