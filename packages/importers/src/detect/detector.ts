// Which authoring tool made a published package, how it is packaged and what launches it.
import type { PackageReader } from '../package/reader.js';
import { evaluateMarker, readCapped, type MarkerContext } from './markers.js';
import {
  DEFAULT_DETECTOR_CONFIG,
  LAUNCH_FILE_PRIORITY,
  PACKAGING_LABELS,
  PACKAGING_TABLE,
  SIGNATURE_TABLE,
  TOOL_LABELS,
  type DetectedTool,
  type Marker,
  type Packaging,
  type RuntimeType,
  type ToolSignature,
} from './tables.js';
import { attributeOf, firstElementText, openingTags } from './textscan.js';

export interface Signal {
  layer: string;
  signatureId: string;
  marker: string;
  note: string;
  weight: number;
  matchedIn?: string;
}

export interface Candidate {
  signatureId: string;
  tool: DetectedTool;
  confidence: number;
  specificity: number;
  signals: Signal[];
}

export interface PackagingDetection {
  packaging: Packaging;
  runtimeType: RuntimeType;
  isPackaged: boolean;
  manifestLaunchFile: string | null;
  confidence: number;
  signals: Signal[];
}

export interface DetectionResult {
  detectedTool: DetectedTool | 'unknown';
  winningSignatureId: string | null;
  runtimeType: RuntimeType;
  packaging: Packaging;
  launchFile: string | null;
  courseFormat: string;
  confidence: number;
  signals: Signal[];
  candidates: Candidate[];
  packagingDetection: PackagingDetection;
  warnings: string[];
}

const clamp = (w: number) => (Number.isNaN(w) || w < 0 ? 0 : w > 1 ? 1 : w);

export function combineSupporting(base: number, cap: number, weights: number[]): number {
  const product = weights.reduce((p, w) => p * (1 - clamp(w)), 1);
  return Math.min(cap, clamp(base + (1 - base) * (1 - product)));
}

export const PROBABILISTIC_OR_POLICY = combineSupporting;

const round2 = (n: number) => Math.round(n * 100) / 100;

export function courseFormatLabel(tool: string, packaging: string): string {
  const label = TOOL_LABELS[tool] ?? tool;
  return packaging === 'none' ? label : `${label} (${PACKAGING_LABELS[packaging] ?? packaging})`;
}

function signalOf(layer: string, signatureId: string, marker: Marker, matchedIn?: string): Signal {
  const signal: Signal = { layer, signatureId, marker: marker.pattern, note: marker.note, weight: marker.weight };
  if (matchedIn !== undefined) signal.matchedIn = matchedIn;
  return signal;
}

async function scoreSignature(ctx: MarkerContext, signature: ToolSignature, cap: number): Promise<Candidate | null> {
  for (const guard of signature.negativeGuards ?? []) if (await evaluateMarker(ctx, guard)) return null;
  const signals: Signal[] = [];
  for (const marker of signature.required) {
    const hit = await evaluateMarker(ctx, marker);
    if (!hit) return null;
    signals.push(signalOf(signature.layer, signature.id, marker, hit.matchedIn));
  }
  const weights: number[] = [];
  for (const marker of signature.supporting) {
    const hit = await evaluateMarker(ctx, marker);
    if (!hit) continue;
    signals.push(signalOf(signature.layer, signature.id, marker, hit.matchedIn));
    weights.push(marker.weight);
  }
  return {
    signatureId: signature.id,
    tool: signature.tool,
    confidence: combineSupporting(signature.baseConfidence, signature.maxConfidence ?? cap, weights),
    specificity: signature.specificity,
    signals,
  };
}

function bySpecificity<T extends { specificity: number }>(list: readonly T[]): T[] {
  return list
    .map((item, index) => ({ item, index }))
    .sort((a, b) => b.item.specificity - a.item.specificity || a.index - b.index)
    .map((x) => x.item);
}

function safeDecodeUri(text: string): string {
  try {
    return decodeURI(text);
  } catch {
    return text;
  }
}

export async function manifestLaunchFile(ctx: MarkerContext): Promise<string | null> {
  if (ctx.fileSet.has('imsmanifest.xml')) {
    const text = await readCapped(ctx, 'imsmanifest.xml');
    const resource = openingTags(text, 'resource')[0];
    const href = resource ? attributeOf(resource.tag, 'href') : undefined;
    if (href && href.trim()) return safeDecodeUri(href.trim());
  }
  if (ctx.fileSet.has('tincan.xml')) {
    const launch = firstElementText(await readCapped(ctx, 'tincan.xml'), 'launch');
    if (launch) return launch;
  }
  return null;
}

async function detectPackaging(ctx: MarkerContext): Promise<PackagingDetection> {
  const applicable: Array<{ rule: (typeof PACKAGING_TABLE)[number]; score: number; signals: Signal[] }> = [];
  for (const rule of bySpecificity(PACKAGING_TABLE)) {
    const signals: Signal[] = [];
    let all = true;
    for (const marker of rule.markers) {
      const hit = await evaluateMarker(ctx, marker);
      if (!hit) {
        all = false;
        break;
      }
      signals.push(signalOf('packaging', rule.id, marker, hit.matchedIn));
    }
    if (all)
      applicable.push({
        rule,
        score: combineSupporting(
          rule.baseConfidence,
          0.99,
          rule.markers.map((m) => m.weight),
        ),
        signals,
      });
  }
  if (applicable.length === 0) {
    return {
      packaging: 'unknown',
      runtimeType: 'unknown',
      isPackaged: false,
      manifestLaunchFile: null,
      confidence: 0,
      signals: [],
    };
  }
  const winner = [...applicable].sort((a, b) => b.rule.specificity - a.rule.specificity || b.score - a.score)[0]!;
  return {
    packaging: winner.rule.packaging,
    runtimeType: winner.rule.runtimeType,
    isPackaged: winner.rule.packaging !== 'none',
    manifestLaunchFile: await manifestLaunchFile(ctx),
    confidence: round2(winner.score),
    signals: applicable.flatMap((a) => a.signals),
  };
}

function resolveLaunchFile(files: string[], fileSet: Set<string>, manifestLaunch: string | null): string | null {
  if (manifestLaunch) return manifestLaunch;
  const candidate = LAUNCH_FILE_PRIORITY.find((p) => fileSet.has(p));
  if (candidate) return candidate;
  const rootPages = files.filter((p) => !p.includes('/') && p.toLowerCase().endsWith('.html'));
  let best: string | null = null;
  for (const page of rootPages) if (best === null || page.length < best.length) best = page;
  return best;
}

/** Higher confidence first, unless two are within `tieEpsilon`: then the more specific first. */
export function rankCandidates<T extends { confidence: number; specificity: number }>(
  candidates: T[],
  tieEpsilon: number,
): T[] {
  return candidates.sort((a, b) =>
    Math.abs(a.confidence - b.confidence) > tieEpsilon ? b.confidence - a.confidence : b.specificity - a.specificity,
  );
}

export async function detectPackageTool(
  reader: PackageReader,
  config: Partial<typeof DEFAULT_DETECTOR_CONFIG> = {},
): Promise<DetectionResult> {
  const cfg = { ...DEFAULT_DETECTOR_CONFIG, ...config };
  const warnings: string[] = [];
  let files: string[] = [];
  try {
    files = await reader.listFiles();
  } catch (error) {
    warnings.push(`Failed to list files: ${error instanceof Error ? error.message : String(error)}`);
  }
  const ctx: MarkerContext = {
    reader,
    files,
    fileSet: new Set(files),
    maxScanBytes: cfg.maxScanBytes,
    texts: new Map(),
  };
  const packaging = await detectPackaging(ctx);
  const candidates: Candidate[] = [];
  for (const signature of bySpecificity(SIGNATURE_TABLE)) {
    const candidate = await scoreSignature(ctx, signature, cfg.defaultMaxConfidence);
    if (candidate) candidates.push(candidate);
  }
  rankCandidates(candidates, cfg.tieEpsilon);
  const launchFile = resolveLaunchFile(files, ctx.fileSet, packaging.manifestLaunchFile);
  const top = candidates[0];
  const result: DetectionResult = {
    detectedTool: 'unknown',
    winningSignatureId: null,
    runtimeType: packaging.runtimeType,
    packaging: packaging.packaging,
    launchFile,
    courseFormat: '',
    confidence: round2(top?.confidence ?? 0),
    signals: top?.signals ?? [],
    candidates: candidates.map((c) => ({ ...c, confidence: round2(c.confidence) })),
    packagingDetection: packaging,
    warnings,
  };
  if (!top || top.confidence < cfg.escalationThreshold) {
    warnings.push(
      top
        ? `Top candidate ${top.signatureId} below escalation threshold (${top.confidence.toFixed(2)} < ${cfg.escalationThreshold}); tool=unknown.`
        : 'No tool signature fired; tool=unknown.',
    );
    if (!launchFile) {
      warnings.push('No launchable HTML file found; not a runnable course (storyboard/source-only?).');
      result.packaging = 'unknown';
      result.runtimeType = 'unknown';
      result.packagingDetection = { ...packaging, packaging: 'unknown', runtimeType: 'unknown', isPackaged: false };
    }
  } else {
    result.detectedTool = top.tool;
    result.winningSignatureId = top.signatureId;
  }
  result.courseFormat = courseFormatLabel(result.detectedTool, result.packaging);
  return result;
}
