// One import's state: the package, its findings and what later passes fold in.
import type { SourceRef } from '@dunmarrow/zoz';
import type { PackageReader } from '../../package/reader.js';
import { readPartText } from '../../support/parts.js';
import { IdRegistry, makeSourceRef } from '../../support/ids.js';
import type { OmissionAspect, OmissionReason } from '../../support/finding-types.js';
import { TextRunLedger } from '../../report/text-runs.js';
import { parseProvideData } from '../payload.js';
import type { Json } from './values.js';

export const DATA_JS = 'html5/data/js/data.js';
export const FRAME = 'story_content/frame.xml';
const MAX_JSON_DEPTH = 512;

/** Whether objects and arrays nest more than `limit` levels (the recursion stops at the limit). */
function jsonDepthExceeds(value: unknown, limit: number): boolean {
  if (!value || typeof value !== 'object') return false;
  if (limit < 1) return true;
  if (Array.isArray(value)) {
    for (const c of value) if (c && typeof c === 'object' && jsonDepthExceeds(c, limit - 1)) return true;
    return false;
  }
  for (const k in value) {
    const c = (value as Json)[k];
    if (c && typeof c === 'object' && jsonDepthExceeds(c, limit - 1)) return true;
  }
  return false;
}

interface Finding {
  path: string;
  reason: OmissionReason;
  aspect?: OmissionAspect;
  message: string;
  sourceRef?: SourceRef;
}

const QUIZ_PROPERTIES: Record<string, string> = {
  Score: 'scorePoints',
  PercentScore: 'scorePercent',
  ScorePercent: 'scorePercent',
  PassScore: 'passPoints',
  PassPercent: 'passPercent',
  MaxScore: 'maxScore',
};

export class Ctx {
  readonly findings: Finding[] = [];
  readonly texts = new TextRunLedger();
  readonly ids = new IdRegistry();
  readonly variables: Json[] = [];
  readonly implicitVariables: Json[] = [];
  readonly assets: Json[] = [];
  readonly implicitAssets: Json[] = [];
  readonly assetsByLib = new Map<string, Json>();
  readonly slidesByNative = new Map<string, Json>();
  readonly sectionsByNative = new Map<string, Json>();
  readonly actionGroups: Json[] = [];
  /** prompt lines of the message scenes' "InvalidPromptSlide" slides, by "scene.slide" */
  readonly messagePrompts = new Map<string, string[]>();
  /** jumps to such a prompt window, waiting for their slide's questions */
  readonly promptJumps: Array<{ action: Json; path: string; message: string; prompt: string[] }> = [];
  /** menu labels from the frame's outline, by slide id */
  menuLabels = new Map<string, string>();
  readonly scripts = new Map<string, string>();
  /** the command sets of paths.js ("Lib"), by "commandset-<n>" */
  drawings: Json | undefined;
  /** quiz actions with the native quiz they name, resolved once the quiz is built */
  readonly quizActions: Array<{
    action: Json;
    quizNative: string;
    path: string;
    jump?: { slideId?: string; target: string };
    review?: { slideId: string; kind: string; reference: string };
  }> = [];
  readonly files: Set<string>;
  constructor(
    readonly view: PackageReader,
    files: string[],
  ) {
    this.files = new Set(files);
  }
  add(reason: OmissionReason, path: string, message: string, aspect?: OmissionAspect, sourceRef?: SourceRef): void {
    this.findings.push({ path, reason, ...(aspect ? { aspect } : {}), message, ...(sourceRef ? { sourceRef } : {}) });
  }
  claim(nativeId: string, kind: string, part: string, fallback: string): { id: string; ref: SourceRef } {
    let ref = makeSourceRef(nativeId, kind, part);
    let id = this.ids.peek(ref);
    if (this.ids.has(id)) {
      ref = makeSourceRef(fallback, kind, part);
      id = this.ids.peek(ref);
      for (let n = 2; this.ids.has(id); n++) {
        ref = makeSourceRef(`${fallback}_${n}`, kind, part);
        id = this.ids.peek(ref);
      }
    }
    this.ids.claim(ref);
    return { id, ref };
  }
  readonly quizPropertyVars: Array<{ variable: Json; quizNative: string }> = [];
  /** The number variable a "_player.<quiz>.$<property>" reference reads, created on first use. */
  quizProperty(ref: string): Json | undefined {
    const m = /^_player\.([^.]+)\.\$([A-Za-z]+)$/.exec(ref.trim());
    const property = m ? QUIZ_PROPERTIES[m[2]!] : undefined;
    if (!m || !property) return undefined;
    const known = this.quizPropertyVars.find((x) => x.variable.name === ref.trim());
    if (known) return known.variable;
    const claimed = this.claim(ref.trim(), 'variable', DATA_JS, `${ref.trim()}_quizProperty`);
    const variable: Json = {
      id: claimed.id,
      name: ref.trim(),
      type: 'number',
      kind: 'quizProperty',
      quizId: '',
      quizProperty: property,
      sourceRef: claimed.ref,
    };
    this.implicitVariables.push(variable);
    this.quizPropertyVars.push({ variable, quizNative: m[1]! });
    return variable;
  }
  // Variables are only ever appended, so the lookups index each one once, in document order.
  private indexed: number[] = [0, 0];
  private readonly byName = new Map<string, Json>();
  private readonly byTail = new Map<string, Json[]>();
  private readonly byId = new Map<string, Json>();
  private readonly declared = new Set<string>();
  private index(): void {
    const lists = [this.variables, this.implicitVariables];
    // A declared variable that arrives after implicit ones still comes first by name.
    if (this.indexed[0] !== this.variables.length && this.indexed[1]! > 0) {
      this.indexed = [0, 0];
      this.byName.clear();
      this.byTail.clear();
      this.byId.clear();
      this.declared.clear();
    }
    lists.forEach((list, k) => {
      for (let i = this.indexed[k]!; i < list.length; i++) {
        const v = list[i]!;
        const name = String(v.name);
        if (!this.byName.has(name)) this.byName.set(name, v);
        const tail = name.split('.').pop()!;
        const same = this.byTail.get(tail);
        if (same) same.push(v);
        else this.byTail.set(tail, [v]);
        if (!this.byId.has(v.id)) this.byId.set(v.id, v);
        if (k === 0) this.declared.add(name);
      }
      this.indexed[k] = list.length;
    });
  }
  variableByName(name: string): Json | undefined {
    this.index();
    const exact = this.byName.get(name);
    if (exact) return exact;
    const matches = this.byTail.get(name.split('.').pop()!) ?? [];
    return matches.length === 1 ? matches[0] : undefined;
  }
  variableById(id: string): Json | undefined {
    this.index();
    return this.byId.get(id);
  }
  /** a name data.js declares */
  isDeclared(name: string): boolean {
    this.index();
    return this.declared.has(name);
  }
}

export async function readPayload(
  ctx: Ctx,
  part: string,
): Promise<{ value?: unknown; error?: string; missing?: boolean }> {
  if (!ctx.files.has(part)) return { missing: true };
  let text: string;
  try {
    text = await readPartText(ctx.view, part, 'other');
  } catch (error) {
    return { error: error instanceof Error ? error.message : String(error) };
  }
  try {
    const { value } = parseProvideData(text);
    if (jsonDepthExceeds(value, MAX_JSON_DEPTH)) return { error: `JSON nests deeper than ${MAX_JSON_DEPTH} levels` };
    return { value };
  } catch (error) {
    return { error: error instanceof Error ? error.message : String(error) };
  }
}
