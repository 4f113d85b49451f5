// Plain sentences for importer findings: the guidance table, prose rules and fallbacks.
import { GUIDANCE_ROWS, PROSE_RULES, type ProseRule } from './guidance-table.js';

export interface Guidance {
  message: string;
  action: string;
}

const TABLE = new Map<string, Guidance>(GUIDANCE_ROWS.map(([key, message, action]) => [key, { message, action }]));

export const guidanceKeys: readonly string[] = GUIDANCE_ROWS.map(([key]) => key);

const KEY = '[a-z_][a-z0-9_]*(?:[.-][a-z0-9_]+)+';
const WHOLE_KEY = new RegExp(`^${KEY}$`, 'i');
const LEADING_KEY = new RegExp(`^(${KEY}):\\s*`, 'i');
const TRAILING_TAG = new RegExp(` (?:\\[(${KEY})\\]|\\([a-z]+(?:-[a-z]+)+\\))$`, 'i');

function tableRow(key: string): Guidance | undefined {
  return TABLE.get(key);
}

export function lookUpGuidance(message: string): { guidance: Guidance; matchedExactOrPrefix: boolean } | undefined {
  const text = message.trim();
  const exact = tableRow(text);
  if (exact) return { guidance: exact, matchedExactOrPrefix: true };
  const leading = LEADING_KEY.exec(text)?.[1];
  const byPrefix = leading ? tableRow(leading) : undefined;
  if (byPrefix) return { guidance: byPrefix, matchedExactOrPrefix: true };
  const trailing = TRAILING_TAG.exec(text)?.[1];
  const byTag = trailing ? tableRow(trailing) : undefined;
  if (byTag) return { guidance: byTag, matchedExactOrPrefix: false };
  return undefined;
}

function withoutTrailingTag(text: string): string {
  return text.replace(TRAILING_TAG, '');
}

function proseRule(text: string): ProseRule | undefined {
  const body = withoutTrailingTag(text.trim());
  return PROSE_RULES.find((rule) => rule.pattern.test(body));
}

const TECHNICAL_WORDS =
  /(?:^|[^A-Za-z0-9_])(?:ZOZ|vendorExtensions|ActionUnmapped|JSON|sourceRef|positional ID|project\.txt|data\.js|CPM\.js|paths\.js)(?![A-Za-z0-9_])/;
const LIST_MARK = /[A-Za-z0-9_]\[\]|\[\d+\]/;
const SNAKE = /(?:^|[^A-Za-z0-9_])[a-z]+(?:_[a-z]+)+(?![A-Za-z0-9_])/;
const TOOL_ID = /(?:Storyline|Captivate) "[a-z][A-Za-z0-9_]*"/;

export function isTechnical(message: string): boolean {
  return TECHNICAL_WORDS.test(message) || LIST_MARK.test(message) || SNAKE.test(message) || TOOL_ID.test(message);
}

const REASON_MESSAGES: Record<string, string> = {
  unsupported: 'Some source content could not be imported.',
  unmapped: 'Some source information could not be matched to a Pelmar feature.',
  invalidSource: 'Some source data could not be read correctly.',
  ambiguous: 'Some source information has more than one possible meaning and needs checking.',
  unverified: 'Some imported information still needs checking before publishing.',
  lossy: 'Some content was imported approximately and needs checking.',
};

export interface FindingLike {
  message: string;
  reason: string;
  aspect?: string;
  path?: string;
}

export function authorMessage(finding: FindingLike): string {
  const text = String(finding.message ?? '').trim();
  const found = lookUpGuidance(text);
  if (found?.matchedExactOrPrefix) {
    let sentence = found.guidance.message;
    const parts = /^unmapped-package-parts:\s*(.*)$/s.exec(text);
    if (parts) {
      const n = parts[1]!.split(',').filter((p) => p.trim() !== '').length;
      if (n > 0) sentence += n === 1 ? ' 1 part was kept.' : ` ${n} parts were kept.`;
    }
    return sentence;
  }
  if (text && !LEADING_KEY.test(text) && !WHOLE_KEY.test(text)) {
    const rule = proseRule(text);
    if (rule) return rule.message;
    const rest = withoutTrailingTag(text).trim();
    if (rest && !isTechnical(rest)) return /[.!?]$/.test(rest) ? rest : `${rest}.`;
  }
  return REASON_MESSAGES[finding.reason] ?? REASON_MESSAGES.lossy!;
}

export function authorAction(finding: FindingLike): string {
  const text = String(finding.message ?? '').trim();
  const found = lookUpGuidance(text);
  if (found) return found.guidance.action;
  const rule = proseRule(text);
  if (rule) return rule.action;
  const { reason, aspect } = finding;
  if ((aspect === 'assessment' || (finding.path ?? '').startsWith('/questions/')) && reason === 'unverified') {
    return 'Check the question in Properties and set its correct answer before publishing.';
  }
  switch (reason) {
    case 'unsupported':
      if (aspect === 'interactions') return 'Recreate this trigger action in Triggers if the slide still needs it.';
      if (aspect === 'content') return 'Replace the placeholder with an image or delete it.';
      return 'Replace the placeholder or recreate this feature in the editor if the slide still needs it.';
    case 'unmapped':
      return aspect === 'interactions'
        ? 'Recreate this trigger action in Triggers if the slide still needs it.'
        : 'Recreate this item in the editor if the slide still needs it.';
    case 'invalidSource':
      return 'Inspect the affected item in the editor and replace or remove any missing content.';
    case 'ambiguous':
      return 'Check this item in the editor and Preview to confirm it behaves as intended.';
    case 'unverified':
      return 'Preview this slide and check its settings before publishing.';
    default:
      return 'No action needed if the slide looks right in Preview.';
  }
}

export function findingKey(message: string): string {
  const text = String(message ?? '').trim();
  if (tableRow(text)) return text;
  const leading = LEADING_KEY.exec(text)?.[1];
  if (leading && tableRow(leading)) return leading;
  const rule = proseRule(text);
  if (rule) return rule.key;
  if (isTechnical(text)) return 'prose:technical';
  return text;
}
