// Quiz totals: which questions count, the maximum, the percentage and the pass decision.

const EPS = Number.EPSILON;

export function countsTowardQuiz(question: { type?: string; scoring?: { mode?: string } } | undefined): boolean {
  if (!question) return false;
  if (question.type === 'essay' || question.type === 'likert') return false;
  return (question.scoring?.mode ?? 'graded') === 'graded';
}

/** At least the threshold, allowing a shortfall of floating-point error only. */
export function meetsThreshold(value: number, threshold: number): boolean {
  if (value >= threshold) return true;
  return threshold - value <= 8 * EPS * Math.max(1, Math.abs(value), Math.abs(threshold));
}

/** The percentage cut (not rounded) to two decimals, after a nudge of a few ulps away from zero. */
export function truncatedPercent(raw: number): number {
  const scaled = raw * 100;
  const nudged = scaled + Math.sign(scaled) * 8 * EPS * Math.max(1, Math.abs(scaled));
  return Math.trunc(nudged) / 100;
}

export interface PassInput {
  score: number;
  max: number;
  rule: { percent: number } | { points: number };
  decidable: boolean;
  counted: number;
}

export interface PassResult {
  rawPercent: number;
  scorePercent: number;
  passPoints: number;
  passPercent: number;
  passed: boolean | null;
}

export function passDecision(input: PassInput): PassResult {
  const { score, max, rule } = input;
  const rawPercent = max === 0 ? 0 : (score / max) * 100;
  let passPoints: number;
  let passPercent: number;
  let passed: boolean | null;
  if ('points' in rule) {
    passPoints = rule.points;
    passPercent = max === 0 ? 0 : (rule.points / max) * 100;
    passed = meetsThreshold(score, passPoints);
  } else {
    passPercent = rule.percent;
    passPoints = (rule.percent / 100) * max;
    passed = max === 0 ? null : meetsThreshold(rawPercent, passPercent);
  }
  if (!input.decidable || input.counted === 0) passed = null;
  return { rawPercent, scorePercent: truncatedPercent(rawPercent), passPoints, passPercent, passed };
}
