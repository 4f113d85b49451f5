// The accessibility check: the whole course played screen by screen in one
// hidden player and evaluated with axe-core against WCAG 2.x A and AA.
import {
  compactAxeResult,
  levelOf,
  mergeScanResults,
  summarizeAxeResult,
  type AxeResult,
  type CriterionFindings,
  type TargetMapping,
} from './axe-results';
import { buildScanDocument, type ScanStep } from './scan-document';

export const WCAG_RULE_TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa'] as const;
export const AXE_RUN_MISSING = 'axe-core run function is unavailable';
const HOST_WIDTH = 1280;
const HOST_HEIGHT = 720;
const MAX_SAMPLES = 5;

export interface ScanPlayer {
  mount(element: HTMLElement): void;
  dispose(): void;
  navigate(target: { kind: 'slide'; slideId: string }, origin?: 'action'): void;
  fire(input: { type: string; cuePointId?: string }): number;
  getState(): { slideId?: string | null; currentSlideId?: string | null; [key: string]: unknown };
}

export interface AccessibilityScanInput {
  document: any;
  axe: unknown;
  assets?: (asset: any) => string | null | Promise<string | null>;
  host?: HTMLElement;
  createPlayer(options: { document: any; assets: (asset: any) => string | null | Promise<string | null> }): ScanPlayer;
  progress?(info: { current: number; total: number; step: ScanStep }): void;
}

export type ScreenRecord = Omit<ScanStep, 'cuePointId'> & {
  violations: ReturnType<typeof summarizeAxeResult>['violations'];
  passingCriteria: string[];
  incompleteCriteria: string[];
  targetMappings: TargetMapping[];
};

export interface AccessibilityReport {
  schemaVersion: '1.0';
  documentId: string;
  courseTitle: string;
  wcagTags: string[];
  failingCriteria: string[];
  passingCriteria: string[];
  incompleteCriteria: string[];
  byCriterion: Record<
    string,
    CriterionFindings & { level: 'A' | 'AA' | null; mappedObjectIds: string[]; sampleTargets: TargetMapping[] }
  >;
  totalViolations: number;
  screensScanned: number;
  screens: ScreenRecord[];
}

export async function runAxe(axe: unknown, element: Element, tags: readonly string[]): Promise<AxeResult> {
  const run = (axe as { run?: unknown } | null)?.run;
  if (typeof run !== 'function') throw new Error(AXE_RUN_MISSING);
  return (await run.call(axe, element, {
    runOnly: { type: 'tag', values: [...tags] },
    resultTypes: ['violations', 'incomplete', 'passes'],
    elementRef: true,
  })) as AxeResult;
}

const settle = () => new Promise<void>((done) => queueMicrotask(() => setTimeout(done, 0)));

function scanHost(): HTMLElement {
  const host = document.createElement('div');
  host.setAttribute('data-accessibility-scan-host', '');
  Object.assign(host.style, {
    position: 'fixed',
    left: '0',
    top: '0',
    width: `${HOST_WIDTH}px`,
    height: `${HOST_HEIGHT}px`,
    opacity: '0',
    pointerEvents: 'none',
    zIndex: '-1',
    overflow: 'hidden',
  });
  // Inside an open modal dialog the host stays in the top layer, where axe can see it rendered.
  const dialog = document.querySelector('dialog[open]');
  (dialog ?? document.body).appendChild(host);
  return host;
}

function currentSlide(player: ScanPlayer): string | null {
  try {
    const state = player.getState() as any;
    return state?.currentSlideId ?? state?.slideId ?? state?.navigation?.currentSlideId ?? null;
  } catch {
    return null;
  }
}

const objectFrom = (selector: string) => /data-ccf-object=(?:"([^"]*)"|'([^']*)'|([^\]\s]+))/.exec(selector);

export async function accessibilityScan(input: AccessibilityScanInput): Promise<AccessibilityReport> {
  const { document: scanDoc, steps } = buildScanDocument(input.document);
  const created = input.host === undefined;
  const host = input.host ?? scanHost();
  let player: ScanPlayer | null = null;
  const screens: ScreenRecord[] = [];
  const firstLevel = new Map<string, 'A' | 'AA' | null>();
  const samples = new Map<string, TargetMapping[]>();
  try {
    player = input.createPlayer({ document: scanDoc, assets: input.assets ?? (() => null) });
    player.mount(host);
    await settle();
    for (const step of steps) {
      input.progress?.({ current: step.index + 1, total: steps.length, step });
      if (currentSlide(player) !== step.slideId) player.navigate({ kind: 'slide', slideId: step.slideId }, 'action');
      if (step.cuePointId) player.fire({ type: 'cuePoint', cuePointId: step.cuePointId });
      await settle();
      // An inert or detached host still lets the rules that ignore hidden content pass, so it is
      // refused by its own state as well as by an empty result.
      const unseen = !host.isConnected || host.closest('[inert]') !== null;
      const result = await runAxe(input.axe, host, WCAG_RULE_TAGS);
      if (
        unseen ||
        (result.violations?.length ?? 0) + (result.incomplete?.length ?? 0) + (result.passes?.length ?? 0) === 0
      ) {
        const where = step.kind === 'layer' ? `${step.slideId}:${step.layerId}` : step.slideId;
        throw new Error(
          `Accessibility scan evaluated zero WCAG rules on screen ${where} (scan host may be inert or detached).`,
        );
      }
      const compact = compactAxeResult(result, host, step);
      const summary = summarizeAxeResult(compact);
      const { cuePointId: _cue, ...fields } = step;
      void _cue;
      screens.push({ ...fields, ...summary, targetMappings: compact.targetMappings });
      for (const v of summary.violations) {
        for (const c of v.criteria) {
          if (!firstLevel.has(c)) firstLevel.set(c, v.level ?? levelOf([]));
          const list = samples.get(c) ?? [];
          for (const target of v.targets) {
            if (list.length >= MAX_SAMPLES || list.some((s) => s.selector === target)) continue;
            const mapped = compact.targetMappings.find((m) => m.selector === target);
            const m = objectFrom(target);
            list.push(
              mapped ?? {
                selector: target,
                slideId: step.slideId,
                layerId: step.layerId,
                objectId: m ? (m[1] ?? m[2] ?? m[3] ?? null) : null,
                questionId: null,
              },
            );
          }
          samples.set(c, list);
        }
      }
    }
  } finally {
    try {
      player?.dispose();
    } finally {
      if (created) host.remove();
    }
  }
  const merged = mergeScanResults(screens);
  const byCriterion: AccessibilityReport['byCriterion'] = {};
  for (const c of merged.failingCriteria) {
    const sampleTargets = samples.get(c) ?? [];
    const ids = sampleTargets
      .map(
        (s) =>
          s.objectId ??
          objectFrom(s.selector)
            ?.slice(1)
            .find((x) => x !== undefined) ??
          null,
      )
      .filter((id): id is string => id !== null);
    byCriterion[c] = {
      ...merged.byCriterion[c]!,
      level: firstLevel.get(c) ?? null,
      mappedObjectIds: [...new Set(ids)],
      sampleTargets,
    };
  }
  const doc = input.document ?? {};
  return {
    schemaVersion: '1.0',
    documentId: typeof doc.id === 'string' ? doc.id : '',
    courseTitle: typeof doc.title === 'string' ? doc.title : '',
    wcagTags: [...WCAG_RULE_TAGS],
    failingCriteria: merged.failingCriteria,
    passingCriteria: merged.passingCriteria,
    incompleteCriteria: merged.incompleteCriteria,
    byCriterion,
    totalViolations: merged.totalViolations,
    screensScanned: screens.length,
    screens,
  };
}

export const ACCESSIBILITY_REPORT_FILE = 'accessibility-report.json';

export function accessibilityReportText(report: AccessibilityReport): string {
  return JSON.stringify(report, null, 2) + '\n';
}
