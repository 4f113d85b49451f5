// Published Captivate packages (HTML, SCORM or xAPI) to course documents. project.txt and the
// generated content script are read as data; the script is scanned, never run.
import { validateDocument, type Omission, type Slide, type Tracking, loadSchemaValidators } from '@dunmarrow/zoz';
import { openCourseInput } from '../../course/identify.js';
import { detectPackageTool, type DetectionResult } from '../../detect/detector.js';
import { readPublishedSourceFacts } from '../../detect/facts.js';
import { openPackageView, type RootOptions } from '../../detect/subroot.js';
import type { PackageReader } from '../../package/reader.js';
import { fingerprint } from '../../published/metadata.js';
import { buildFidelityReport, type FidelityReport } from '../../report/fidelity.js';
import type { TextRunCounts } from '../../report/text-runs.js';
import { InvalidImportedDocumentError } from '../../support/invalid-document.js';
import { readBack, readsBackAsItself } from '../../support/read-back.js';
import { OmissionCollector } from '../../support/omissions.js';
import { compareFindings, PartTooLargeError, readPartText } from '../../support/parts.js';
import {
  buildQuiz,
  buildRadioQuestions,
  scanRadioGroups,
  trackingCompletion,
  version11QuizFindings,
} from './assessment.js';
import { readAssets } from './assets.js';
import { CaptivateContext } from './context.js';
import { readPackageMetadata } from './metadata.js';
import { exportVariant, packageVariant, readProjectFacts, type Json } from './project.js';
import { collapseWhiteSpace } from './scan.js';
import { backgroundOf, buildBlocks, buildFixedObjects } from './slides.js';
import { scanTables, type ScriptTables } from './tables.js';
import { htmlPlain } from './text.js';
import { themeFonts } from './theme.js';
import { buildTriggers } from './triggers.js';
import { scanVariables } from './variables.js';

export class UnsupportedCaptivatePackageError extends Error {
  override readonly name = 'UnsupportedCaptivatePackageError';
  readonly code = 'UNSUPPORTED_CAPTIVATE_PACKAGE';
}

export interface CaptivatePublishedOptions {
  detection?: DetectionResult;
  rootOptions?: RootOptions;
  fileName?: string;
  onBuildSlide?: (nativeSlideId: string, index: number) => void;
}

export interface CaptivatePublishedResult {
  document: Record<string, unknown>;
  omissions: {
    total: number;
    byReason: Record<string, number>;
    byAspect: Record<string, number>;
    entries: Omission[];
  };
  fidelityReport: FidelityReport;
  fingerprint?: string;
  subRoot: string;
  detection: DetectionResult;
  textRuns: TextRunCounts;
}

const MAX_JSON_DEPTH = 256;

/** Depth of a parsed JSON value, walked without recursion. */
function tooDeep(value: unknown): boolean {
  const stack: Array<[unknown, number]> = [[value, 1]];
  while (stack.length) {
    const [v, d] = stack.pop()!;
    if (!v || typeof v !== 'object') continue;
    if (d > MAX_JSON_DEPTH) return true;
    for (const member of Object.values(v as object)) stack.push([member, d + 1]);
  }
  return false;
}

const reasonOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

const ISO_DATE_TIME = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})$/;
const VENDOR_SKIPPED = new Set(['metadata', 'contentStructure', 'toc', 'contentReporting', 'quizData']);

/** `withItems`: the slides some item names, listed once rather than searched for every slide. */
function isStub(tables: ScriptTables, key: string, withItems: () => Set<string>): boolean {
  const s = tables.slides.get(key);
  if (!s) return false;
  if (!s.hidden || s.hasOrder || (s.label ?? '').trim() || s.backgroundImage) return false;
  const c = tables.coordinates.get(key);
  if (c?.box || c?.imagePath) return false;
  if (withItems().has(key)) return false;
  const bc = s.backgroundColor;
  return !bc || bc === '#ffffff' || bc === '#ffffffff';
}

interface BuiltDocument {
  document: Json;
  textRuns: TextRunCounts;
  files: string[] | undefined;
  detection: DetectionResult;
  subRoot: string;
}

export async function importPublishedCaptivate(
  input: Uint8Array | ArrayBuffer | PackageReader,
  options: CaptivatePublishedOptions = {},
): Promise<CaptivatePublishedResult> {
  await loadSchemaValidators();
  // Built apart, so the script, its tables and the text ledger are gone before the checks.
  const built: { document?: Json } & Omit<BuiltDocument, 'document'> = await buildDocument(input, options);
  const { textRuns, files, detection, subRoot } = built;
  const checked = validateDocument(built.document);
  if (!checked.valid)
    throw new InvalidImportedDocumentError(
      'importPublishedCaptivate',
      checked.schemaErrors,
      checked.semanticErrors,
      built.document as never,
    );
  // A document of JSON values that shares nothing reads back as itself, so its written form
  // validates as it did and needs no copy. Anything else is read back and checked again, and that
  // copy is the one kept, so the built document can go as soon as it is copied.
  const document = readsBackAsItself(built.document) ? built.document! : readBackWrittenForm(built);

  const entries = (document.omissions ?? []) as Omission[];
  const byReason: Record<string, number> = {};
  const byAspect: Record<string, number> = {};
  for (const o of entries) {
    byReason[o.reason] = (byReason[o.reason] ?? 0) + 1;
    if (o.aspect) byAspect[o.aspect] = (byAspect[o.aspect] ?? 0) + 1;
  }
  const print = files ? await fingerprint(files, detection.launchFile) : undefined;
  return {
    document,
    omissions: { total: entries.length, byReason, byAspect, entries },
    fidelityReport: buildFidelityReport(document as never, 'implemented'),
    ...(print ? { fingerprint: print } : {}),
    subRoot,
    detection,
    textRuns,
  };
}

async function buildDocument(
  input: Uint8Array | ArrayBuffer | PackageReader,
  options: CaptivatePublishedOptions,
): Promise<BuiltDocument> {
  const reader = openCourseInput(input);
  const { subRoot, view } = await openPackageView(reader, options.rootOptions ?? {});
  const detection = options.detection ?? (await detectPackageTool(view));
  if (detection.detectedTool !== 'adobe_captivate') {
    throw new UnsupportedCaptivatePackageError(
      `Refusing to import non-Captivate package: detected tool "${detection.detectedTool}" (${detection.courseFormat}); expected "adobe_captivate".`,
    );
  }
  const facts = await readPublishedSourceFacts(detection, view);
  let files: string[] | undefined;
  try {
    files = await view.listFiles();
  } catch {
    files = undefined;
  }
  const has = async (p: string) => (files ? files.includes(p) : await view.exists(p).catch(() => false));

  // project.txt
  const ctx = new CaptivateContext('project.txt');
  let raw: Json | undefined;
  if (!(await has('project.txt')))
    ctx.add(
      'invalidSource',
      '',
      'captivate:project.txt Expected project.txt not found; Captivate package may be incomplete.',
      'content',
    );
  else {
    try {
      const parsed: unknown = JSON.parse(await readPartText(view, 'project.txt', 'other'));
      if (tooDeep(parsed)) throw new Error(`JSON nesting is deeper than ${MAX_JSON_DEPTH} levels`);
      if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed))
        throw new Error('the top level is not a JSON object');
      raw = parsed as Json;
    } catch (error) {
      ctx.add(
        'invalidSource',
        '',
        error instanceof PartTooLargeError
          ? `captivate:project.txt ${error.message}`
          : `captivate:project.txt failed to parse project.txt: ${reasonOf(error)}`,
        'content',
      );
    }
  }
  const project = readProjectFacts(raw);
  const major = project.major ?? majorFrom(facts.source.applicationVersion);
  const variant = packageVariant(major, await has('assets/js/project.js'), await has('assets/js/CPM.js'));

  // The content script.
  let script = '';
  if (!variant.script)
    ctx.add(
      'invalidSource',
      '',
      'captivate:content-js No Captivate content JS (assets/js/project.js or assets/js/CPM.js) found; only project.txt metadata extracted.',
      'content',
    );
  else {
    try {
      script = await readPartText(view, variant.script, 'other');
    } catch (error) {
      ctx.add(
        'invalidSource',
        '',
        `captivate:content-js failed to read or parse ${variant.script}: ${reasonOf(error)}`,
        'content',
      );
    }
  }
  const scriptPart = variant.script ?? 'project.txt';
  const collapsed = collapseWhiteSpace(script);
  const tables = scanTables(collapsed);
  const metadata = await readPackageMetadata(ctx, view, has, raw);

  // Assets and variables.
  const assetTable = await readAssets(ctx, view, files, tables, scriptPart);
  const variables = scanVariables(collapsed, (key) => ctx.claim(key, 'variable', undefined, scriptPart).id);
  // A dropped variable may leave no list to point at; the finding then belongs to the course.
  const variablesPath = variables.list.length ? '/variables' : '';
  for (const f of variables.findings) ctx.add(f.reason, variablesPath, f.message, 'variables');
  if (!variant.newer && !variables.list.length && script)
    ctx.add(
      'unsupported',
      '',
      'Captivate 11.x (v11) package declares no static varNNN variable table in CPM.js; runtime variables are not recoverable as declarative data.',
      'variables',
    );

  // Canvas.
  let canvas: Json;
  if (variant.newer)
    canvas = {
      layout: 'flow',
      ...((project.width ?? 0) > 0 && (project.height ?? 0) > 0
        ? { width: project.width, height: project.height }
        : {}),
    };
  else if ((project.width ?? 0) > 0 && (project.height ?? 0) > 0)
    canvas = { layout: 'fixed', width: project.width, height: project.height };
  else {
    canvas = { layout: 'fixed', width: 1024, height: 627 };
    ctx.add(
      'invalidSource',
      '/canvas',
      'project.txt did not provide positive width and height for fixed Captivate canvas; defaulted to 1024x627.',
      'layout',
    );
  }

  // Slide order.
  const order: string[] = [];
  const seen = new Set<string>();
  const push = (id: string | undefined) => {
    const t = id?.trim();
    if (!t || seen.has(t)) return;
    seen.add(t);
    order.push(t);
  };
  project.slideOrder.forEach(push);
  let itemSlides: Set<string> | undefined;
  const withItems = () =>
    (itemSlides ??= new Set([...tables.items.values()].flatMap((i) => (i.slide ? [i.slide] : []))));
  for (const key of tables.slideOrder) {
    if (seen.has(key)) continue;
    if (isStub(tables, key, withItems)) {
      seen.add(key);
      ctx.add(
        'unmapped',
        '',
        `Unlisted Captivate slide stub "${key}" (v:false, b:[0,0,0,0], no items or label, not in project.txt slideOrder) was omitted from slides[].`,
        'structure',
      );
      continue;
    }
    push(key);
  }
  const slideLike = (k: string | undefined) => (k && /^Slide\d+$/.test(k) ? k : undefined);
  for (const t of tables.texts) push(slideLike(t.slide));
  for (const m of tables.media) push(slideLike(m.slide));
  for (const id of tables.itemOrder) push(slideLike(tables.items.get(id)!.slide));

  const slides: Slide[] = [];
  const slideIds = new Map<string, string>();
  const targets = clickTargets(tables);
  order.forEach((key, index) => {
    const path = `/slides/${slides.length}`;
    const claimed = ctx.claim(key, 'slide', undefined, scriptPart);
    const title = htmlPlain(project.tocTitles.get(key) ?? '') || htmlPlain(tables.slides.get(key)?.label ?? '');
    try {
      options.onBuildSlide?.(key, index);
      const slide: Slide = {
        id: claimed.id,
        ...(title ? { title } : {}),
        kind: 'content',
        layout: variant.newer ? 'blocks' : 'fixed',
        sourceRef: claimed.sourceRef,
      };
      const background = backgroundOf(tables, assetTable, key);
      if (background) slide.background = background;
      const inputSlide = {
        id: key,
        slideId: claimed.id,
        path,
        ...(tables.slides.get(key) ? { scanned: tables.slides.get(key)! } : {}),
      };
      if (variant.newer) {
        const size = canvas.width ? { width: canvas.width as number, height: canvas.height as number } : undefined;
        slide.blocks = buildBlocks(ctx, tables, assetTable, inputSlide, size, targets);
      } else {
        const objects = buildFixedObjects(ctx, tables, assetTable, inputSlide);
        if (objects.length) slide.objects = objects;
      }
      slides.push(slide);
      slideIds.set(key, claimed.id);
    } catch (error) {
      ctx.findings.splice(
        0,
        ctx.findings.length,
        ...ctx.findings.filter((f) => !f.path.startsWith(`${path}/`) && f.path !== path),
      );
      ctx.add('invalidSource', '', `captivate:slide:${key} failed to build slide: ${reasonOf(error)}`, 'structure');
    }
  });
  if (!slides.length) {
    const claimed = ctx.claim('placeholder', 'slide', undefined, scriptPart);
    slides.push({
      id: claimed.id,
      kind: 'content',
      layout: variant.newer ? 'blocks' : 'fixed',
      sourceRef: claimed.sourceRef,
      ...(variant.newer ? { blocks: [] } : {}),
    });
    ctx.add(
      'invalidSource',
      '/slides/0',
      'No slides were found in project.txt or content JS; a placeholder slide was emitted so the document remains valid.',
      'structure',
    );
  }
  // Items whose slide was not built.
  for (const id of tables.itemOrder) {
    const item = tables.items.get(id)!;
    if (item.slide && slideIds.has(item.slide)) continue;
    const plain = item.vt ? htmlPlain(item.vt) : '';
    if (plain) {
      ctx.texts.add(plain);
      ctx.texts.name(plain);
      ctx.add(
        'unmapped',
        '',
        `Captivate item "${id}" belongs to no imported slide${item.slide ? ` ("${item.slide}")` : ''}; its text was not imported.`,
        'content',
      );
    }
  }

  // Triggers, questions, quiz and tracking.
  const edges = buildTriggers({
    ctx,
    script: collapsed,
    tables,
    slides,
    slideIds,
    nativeOrder: order,
    variables: variables.byKey,
  });
  const questions = variant.newer
    ? buildRadioQuestions(ctx, scanRadioGroups(script, tables.slideAt), slides, slideIds, project.tocTitles)
    : [];
  if (!variant.newer) version11QuizFindings(ctx, raw, slides, project.tocTitles);
  const quiz = buildQuiz(ctx, raw, questions, project.title);
  const tracking: Tracking = { ...(facts.tracking as Tracking | undefined) };
  if (metadata.packageIdentifier) tracking.packageIdentifier = metadata.packageIdentifier;
  trackingCompletion(ctx, raw, quiz, tracking);

  // Theme fonts.
  let theme: Json | undefined;
  if (variant.newer) {
    const fonts = themeFonts(script);
    if (fonts.error)
      ctx.add('invalidSource', '', `Captivate usedFonts declaration was not mapped: ${fonts.error}`, 'styling');
    else if (fonts.families.length) theme = { fontFamilies: fonts.families.map((family) => ({ family })) };
  } else if (script)
    ctx.add(
      'unsupported',
      '',
      'Captivate v11 theme fonts are not separately enumerated; per-object styling remains the available evidence.',
      'styling',
    );

  // Document.
  const titleFrom = project.title || metadata.title || slides.find((s) => s.title)?.title || 'Untitled Course';
  const idClaim = ctx.claim(metadata.identifier || project.title || project.launchFile || 'captivate-course', 'course');
  const document: Json = { schemaVersion: '0.1.0', id: idClaim.id, title: titleFrom };
  if (metadata.language && metadata.language.toLowerCase() !== 'und') document.language = metadata.language;
  const source: Json = {
    ...facts.source,
    format: variant.format,
    exportVariant: exportVariant(variant.format, collapsed, project.generatorVersion),
  };
  if (options.fileName) source.fileName = options.fileName.replace(/^.*[\\/]/, '');
  const generator = project.generator ?? metadata.generator ?? facts.source.generator;
  if (generator) source.generator = generator;
  const version = project.generatorVersion ?? facts.source.applicationVersion;
  if (version) source.applicationVersion = version;
  document.source = source;
  const meta: Json = { ...metadata.metadata };
  const vendor: Json = {};
  if (typeof meta.publishedAt === 'string' && !ISO_DATE_TIME.test(meta.publishedAt)) {
    vendor.datePublished = meta.publishedAt;
    delete meta.publishedAt;
  }
  if (Object.keys(meta).length) document.metadata = meta;
  document.canvas = canvas;
  if (theme) document.theme = theme;
  if (variables.list.length) document.variables = variables.list;
  if (assetTable.assets.length) document.assets = assetTable.assets;
  document.startSlideId = slides[0]!.id;
  document.slides = slides;
  if (questions.length) document.questions = questions;
  if (quiz) document.quizzes = [quiz];
  if (raw) {
    for (const [k, v] of Object.entries(raw)) if (!VENDOR_SKIPPED.has(k)) vendor[k] = v;
    const cr = raw.contentReporting;
    if (cr && typeof cr === 'object')
      vendor.contentReporting = Object.fromEntries(Object.entries(cr).filter(([, v]) => v !== undefined));
    if (raw.quizData !== undefined) vendor.quizData = raw.quizData;
    const structure = Array.isArray(raw.contentStructure)
      ? raw.contentStructure.filter((e: Json) => e?.class !== 'project')
      : [];
    if (structure.length) vendor.contentStructure = structure;
  }
  if (metadata.extra && Object.keys(metadata.extra).length) vendor.metadata = metadata.extra;
  if (edges.length) vendor.navigationEdges = edges;
  if (Object.keys(vendor).length) document.vendorExtensions = { captivate: vendor };
  const collector = new OmissionCollector();
  for (const f of ctx.findings)
    collector.add(f.reason, { path: f.path, message: f.message, ...(f.aspect ? { aspect: f.aspect } : {}) });
  if (Object.keys(tracking).length || ctx.findings.some((f) => f.path.startsWith('/tracking')))
    document.tracking = tracking;
  document.omissions = [...facts.omissions];
  collector.finalize(document as { omissions?: Omission[] });
  (document.omissions as Omission[]).sort(compareFindings as (a: Omission, b: Omission) => number);
  if (!document.omissions.length) delete document.omissions;
  return { document, textRuns: ctx.texts.settle(document), files, detection, subRoot };
}

/**
 * The document as written and read back must validate too. Its written form is read back a
 * member at a time (the text of each slide, asset and so on on its own), which gives the same copy
 * as reading the whole text without ever holding that text beside the document and the copy.
 */
function readBackWrittenForm(built: { document?: Json }): Json {
  let copy: unknown;
  try {
    copy = readBack(built.document, 2);
  } catch (error) {
    if (!(error instanceof SyntaxError)) throw error;
    failWrittenForm(error.message);
  }
  delete built.document;
  const again = validateDocument(copy);
  if (!again.valid)
    failWrittenForm(
      [...again.schemaErrors, ...again.semanticErrors].map((e) => `${e.path || '/'}: ${e.message}`).join('; '),
    );
  return copy as Json;
}

function failWrittenForm(errors: string): never {
  throw new Error(`importPublishedCaptivate serialized output failed validateInput: ${errors}`);
}

function majorFrom(version: string | undefined): number | undefined {
  const m = /^\d+/.exec((version ?? '').trim());
  return m ? Number(m[0]) : undefined;
}

/** Items with a click script, and the items a show or hide call names. */
function clickTargets(tables: ScriptTables): Set<string> {
  const out = new Set<string>();
  for (const id of tables.itemOrder) {
    const item = tables.items.get(id)!;
    if (item.oca?.trim()) out.add(id);
    for (const s of [item.oca, item.ofa])
      for (const m of (s ?? '').matchAll(/cp\.(?:show|hide)\(([^)]*)\)/g))
        for (const n of m[1]!.replace(/[[\]'"\\]/g, '').split(',')) if (n.trim()) out.add(n.trim());
  }
  return out;
}
