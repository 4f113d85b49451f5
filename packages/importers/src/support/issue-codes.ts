// Importer issue codes and how each becomes a course-document finding.
import type { OmissionAspect, OmissionReason } from './finding-types.js';

export type IssueSide = 'reader' | 'writer' | 'other';
export type IssueSeverity = 'info' | 'warn' | 'warning' | 'manual';

export interface IssueCodeEntry {
  side: IssueSide;
  alsoWriter?: boolean;
  aspect?: OmissionAspect;
  reason?: OmissionReason;
}

export interface ImportIssue {
  severity: IssueSeverity;
  code: string;
  message: string;
  slideId?: string;
  source?: { id: string; type: string; name?: string };
  details?: Record<string, unknown>;
}

type Row = [OmissionAspect, OmissionReason | null, string];

// aspect, reason (null: from the severity), codes; a trailing "*" marks codes the writer raises too.
const READER_ROWS: Row[] = [
  ['styling', 'unsupported', 'captivate.background-omitted* classic.background-omitted'],
  ['styling', 'unverified', 'classic.shape-appearance classic.text-duplicate-key'],
  ['styling', null, 'classic.rounded-corner-scaling text.theme-colors'],
  [
    'states',
    null,
    'captivate.button-state-omitted* captivate.states-omitted* captivate.image-initial-state-unreadable classic.object-initial-state classic.object-state',
  ],
  ['states', 'unsupported', 'captivate.object-state-omitted* captivate.state-cycle-omitted*'],
  ['states', 'invalidSource', 'captivate.state-action-omitted*'],
  ['layout', null, 'captivate.state-layout* captivate.fixed-canvas-fit classic.fluid-layout classic.zero-size'],
  ['layout', 'lossy', 'captivate.imported-layout layout.overflow layout.split'],
  ['layout', 'unverified', 'story.canvas-default'],
  [
    'content',
    null,
    'captivate.fixed-object-omitted captivate.fixed-shape-omitted classic.master-content classic.text-hyperlink',
  ],
  ['content', 'unsupported', 'captivate.imported-shape-omitted classic.mouse-pointer'],
  ['content', 'unmapped', 'classic.object-unsupported'],
  ['content', 'invalidSource', 'classic.text-missing classic.text-parse classic.text-store-missing text.unreadable'],
  ['assessment', 'unsupported', 'captivate.quiz-settings-omitted*'],
  ['assessment', 'invalidSource', 'classic.question-missing story.question-choice story.question-prompt'],
  [
    'assessment',
    'unverified',
    'classic.question-semantics story.question-answer-key story.question-settings story.question-stale-score',
  ],
  ['assessment', 'unmapped', 'classic.question-type story.question-kind'],
  [
    'assessment',
    null,
    'classic.question-sequence-method classic.quiz-result classic.quiz-settings classic.quiz-settings-read quiz.native-question quiz.native-semantics story.multiple-questions story.quiz-results',
  ],
  [
    'interactions',
    'unverified',
    'classic.action-definition classic.playback classic.state-image-default-action trigger.toggle-inferred',
  ],
  [
    'interactions',
    null,
    'classic.action-unsupported classic.conditional-action classic.slide-exit interaction.widget interaction.widget-navigation story.trigger-condition story.trigger-else trigger.conditional trigger.disable-empty trigger.enable-empty trigger.hide-empty trigger.javascript trigger.show-empty trigger.show-other-page',
  ],
  [
    'interactions',
    'invalidSource',
    'classic.advanced-action input.unbound trigger.javascript-unreadable trigger.jump-target',
  ],
  [
    'interactions',
    'unmapped',
    'classic.trigger-event story.trigger-action story.trigger-event trigger.unknown-action trigger.unknown-event',
  ],
  [
    'interactions',
    'unsupported',
    'interaction.drag-drop interaction.widget-action-omitted interaction.widget-omitted trigger.effect trigger.toc',
  ],
  ['interactions', 'lossy', 'interaction.widget-adapted'],
  ['media', 'unverified', 'classic.audio-store'],
  [
    'media',
    'invalidSource',
    'classic.audio-unavailable classic.media-decode classic.media-missing media.audio-trigger media.missing-data media.missing-record story.media-reference',
  ],
  ['media', null, 'classic.powerpoint-picture classic.powerpoint-unavailable'],
  ['structure', 'invalidSource', 'classic.manifest'],
  ['structure', null, 'classic.tabs-layers interaction.layers interaction.process interaction.tabs'],
  ['structure', 'unverified', 'slides.order-unknown'],
  ['variables', null, 'classic.system-variable text.system-variable trigger.adjust'],
  ['variables', 'invalidSource', 'classic.variable-reference trigger.variable-missing'],
  ['variables', 'lossy', 'variable.renamed'],
  ['variables', 'unmapped', 'variable.unknown-type'],
];

function buildTable(): Readonly<Record<string, IssueCodeEntry>> {
  const table: Record<string, IssueCodeEntry> = {};
  for (const [aspect, reason, codes] of READER_ROWS) {
    for (const token of codes.split(' ')) {
      const alsoWriter = token.endsWith('*');
      const code = alsoWriter ? token.slice(0, -1) : token;
      const entry: IssueCodeEntry = { side: 'reader', aspect };
      if (reason) entry.reason = reason;
      if (alsoWriter) entry.alsoWriter = true;
      table[code] = Object.freeze(entry);
    }
  }
  table['writer.warning'] = Object.freeze({ side: 'other' });
  return Object.freeze(table);
}

export const ISSUE_CODES = buildTable();

const PREFIX_ASPECTS: Array<[string, OmissionAspect]> = [
  ['media.', 'media'],
  ['layout.', 'layout'],
  ['trigger.', 'interactions'],
  ['interaction.', 'interactions'],
  ['input.', 'interactions'],
  ['quiz.', 'assessment'],
  ['story.question', 'assessment'],
  ['variable.', 'variables'],
  ['text.', 'content'],
  ['slides.', 'structure'],
];

export function issueAspect(code: string): OmissionAspect | undefined {
  const own = Object.hasOwn(ISSUE_CODES, code) ? ISSUE_CODES[code]?.aspect : undefined;
  if (own) return own;
  return PREFIX_ASPECTS.find(([prefix]) => code.startsWith(prefix))?.[1];
}

export function issueReason(code: string, severity: IssueSeverity): OmissionReason | undefined {
  const own = Object.hasOwn(ISSUE_CODES, code) ? ISSUE_CODES[code]?.reason : undefined;
  if (own) return own;
  if (severity === 'manual') return 'unsupported';
  if (severity === 'warning' || severity === 'warn') return 'lossy';
  return undefined;
}

/** Count of reader-side codes, a guard against a table row lost in editing. */
export const READER_CODE_COUNT = Object.values(ISSUE_CODES).filter((e) => e.side === 'reader').length;
