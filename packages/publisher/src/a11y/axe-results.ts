// axe-core results of one screen, compacted and read as WCAG success
// criteria, and the screens merged into one course-wide view.
import type { ScanStep } from './scan-document';

export type Impact = 'minor' | 'moderate' | 'serious' | 'critical';
const IMPACT_ORDER: Impact[] = ['minor', 'moderate', 'serious', 'critical'];

export interface AxeNode {
  target?: unknown[];
  element?: Element;
}
export interface AxeRule {
  id: string;
  impact?: string | null;
  tags: string[];
  help?: string;
  helpUrl?: string;
  nodes?: AxeNode[];
}
export interface AxeResult {
  violations: AxeRule[];
  incomplete: AxeRule[];
  passes: AxeRule[];
}

export interface TargetMapping {
  selector: string;
  slideId: string | null;
  layerId: string | null;
  objectId: string | null;
  questionId: string | null;
}

export interface CompactResult {
  violations: Array<{
    id: string;
    impact: Impact | null;
    tags: string[];
    help: string;
    helpUrl: string;
    targets: string[];
    nodeCount: number;
  }>;
  incomplete: Array<{ id: string; tags: string[] }>;
  passes: Array<{ tags: string[] }>;
  targetMappings: TargetMapping[];
}

const fromSelector = (selector: string, attr: string): string | null => {
  const m = new RegExp(`${attr}=(?:"([^"]*)"|'([^']*)'|([^\\]\\s]+))`).exec(selector);
  return m ? (m[1] ?? m[2] ?? m[3] ?? null) : null;
};

const closestAttr = (el: Element | null, attr: string, selector = `[${attr}]`): string | null =>
  el?.closest(selector)?.getAttribute(attr) ?? null;

const impactOf = (value: unknown): Impact | null => (IMPACT_ORDER.includes(value as Impact) ? (value as Impact) : null);

function flatTarget(target: unknown[] | undefined): string {
  return (target ?? []).map((part) => (Array.isArray(part) ? part.join(' ') : String(part))).join(' ');
}

export function compactAxeResult(
  result: AxeResult,
  host: Element | null,
  step: Pick<ScanStep, 'slideId' | 'layerId'>,
): CompactResult {
  const mappings = new Map<string, TargetMapping>();
  const violations = (result.violations ?? []).map((rule) => {
    const targets: string[] = [];
    for (const node of (rule.nodes ?? []).slice(0, 3)) {
      const selector = flatTarget(node.target);
      let element: Element | null = node.element ?? null;
      if (!element && host && selector) {
        try {
          element = host.querySelector(selector);
        } catch {
          element = null;
        }
      }
      const objectId = closestAttr(element, 'data-ccf-object') ?? fromSelector(selector, 'data-ccf-object');
      const questionId = closestAttr(element, 'data-ccf-question') ?? fromSelector(selector, 'data-ccf-question');
      const layerId =
        closestAttr(element, 'data-ccf-layer') ?? fromSelector(selector, 'data-ccf-layer') ?? step.layerId;
      const slideId =
        closestAttr(element, 'data-ccf-slide', '.dm-stage[data-ccf-slide]') ??
        step.slideId ??
        fromSelector(selector, 'data-ccf-slide');
      let target = selector;
      if (objectId !== null && !selector.includes('data-ccf-object=')) {
        const prefix = `[data-ccf-object="${objectId}"]`;
        target = selector === '' ? prefix : `${prefix} ${selector}`;
      }
      if (target !== '') {
        targets.push(target);
        if (!mappings.has(target)) mappings.set(target, { selector: target, slideId, layerId, objectId, questionId });
      }
    }
    return {
      id: rule.id,
      impact: impactOf(rule.impact),
      tags: [...rule.tags],
      help: rule.help ?? '',
      helpUrl: rule.helpUrl ?? '',
      targets,
      nodeCount: (rule.nodes ?? []).length,
    };
  });
  return {
    violations,
    incomplete: (result.incomplete ?? []).map((r) => ({ id: r.id, tags: [...r.tags] })),
    passes: (result.passes ?? []).map((r) => ({ tags: [...r.tags] })),
    targetMappings: [...mappings.values()],
  };
}

/** "wcag111" is 1.1.1 and "wcag2411" is 2.4.11; other tags name no criterion. */
export function criterionOf(tag: string): string | null {
  const m = /^wcag(\d)(\d)(\d{1,2})$/.exec(tag);
  return m ? `${m[1]}.${m[2]}.${m[3]}` : null;
}

export function levelOf(tags: string[]): 'A' | 'AA' | null {
  if (tags.some((t) => /^wcag\d*aa$/.test(t))) return 'AA';
  if (tags.some((t) => /^wcag\d*a$/.test(t))) return 'A';
  return null;
}

const criteria = (tags: string[]) => [...new Set(tags.map(criterionOf).filter((c): c is string => c !== null))];

export interface ScreenViolation {
  ruleId: string;
  impact: Impact | null;
  help: string;
  helpUrl: string;
  criteria: string[];
  level: 'A' | 'AA' | null;
  targets: string[];
  nodeCount: number;
}

export interface ScreenSummary {
  violations: ScreenViolation[];
  passingCriteria: string[];
  incompleteCriteria: string[];
}

export function summarizeAxeResult(compact: CompactResult): ScreenSummary {
  const violations = compact.violations.map((v) => ({
    ruleId: v.id,
    impact: v.impact,
    help: v.help,
    helpUrl: v.helpUrl,
    criteria: criteria(v.tags),
    level: levelOf(v.tags),
    targets: v.targets.slice(0, 3),
    nodeCount: v.nodeCount,
  }));
  const failing = new Set(violations.flatMap((v) => v.criteria));
  const passing = [...new Set(compact.passes.flatMap((p) => criteria(p.tags)))].filter((c) => !failing.has(c));
  const incomplete = [...new Set(compact.incomplete.flatMap((r) => criteria(r.tags)))].filter((c) => !failing.has(c));
  return { violations, passingCriteria: passing, incompleteCriteria: incomplete };
}

export interface CriterionFindings {
  ruleIds: string[];
  impact: Impact | null;
  help: string;
  helpUrl: string;
  targets: string[];
  nodeCount: number;
}

export interface MergedResults {
  failingCriteria: string[];
  passingCriteria: string[];
  incompleteCriteria: string[];
  byCriterion: Record<string, CriterionFindings>;
  totalViolations: number;
}

export function mergeScanResults(screens: ScreenSummary[]): MergedResults {
  const byCriterion: Record<string, CriterionFindings> = {};
  const failing: string[] = [];
  let total = 0;
  for (const screen of screens) {
    for (const v of screen.violations) {
      total++;
      for (const c of v.criteria) {
        let entry = byCriterion[c];
        if (!entry) {
          entry = { ruleIds: [], impact: null, help: '', helpUrl: '', targets: [], nodeCount: 0 };
          byCriterion[c] = entry;
          failing.push(c);
        }
        if (!entry.ruleIds.includes(v.ruleId)) entry.ruleIds.push(v.ruleId);
        if (v.impact && (entry.impact === null || IMPACT_ORDER.indexOf(v.impact) > IMPACT_ORDER.indexOf(entry.impact)))
          entry.impact = v.impact;
        if (!entry.help && v.help) entry.help = v.help;
        if (!entry.helpUrl && v.helpUrl) entry.helpUrl = v.helpUrl;
        entry.nodeCount += v.nodeCount;
        for (const t of v.targets) if (entry.targets.length < 5 && !entry.targets.includes(t)) entry.targets.push(t);
      }
    }
  }
  const failed = new Set(failing);
  const passing = [...new Set(screens.flatMap((s) => s.passingCriteria))].filter((c) => !failed.has(c));
  const passed = new Set(passing);
  const incomplete = [...new Set(screens.flatMap((s) => s.incompleteCriteria))].filter(
    (c) => !failed.has(c) && !passed.has(c),
  );
  return {
    failingCriteria: failing,
    passingCriteria: passing,
    incompleteCriteria: incomplete,
    byCriterion,
    totalViolations: total,
  };
}
