// Captivate Classic projects (.cptx) to fixed-canvas course documents.
import { validateDocument, type Question, type Slide, type Variable, loadSchemaValidators } from '@dunmarrow/zoz';
import {
  DatabaseFormatError,
  ObjectDatabase,
  parseTextStore,
  readVersionFile,
  ROOT_ID,
  storyText,
  TextStoreError,
  type ObjectRecord,
} from '@dunmarrow/cpt-engine';
import { DB_PART } from '../cpt/context.js';
import { openZipPackage } from '../package/zip.js';
import { isPackageReader, type PackageReader } from '../package/reader.js';
import { TextRunLedger, type TextRunCounts } from '../report/text-runs.js';
import { InvalidImportedDocumentError } from '../support/invalid-document.js';
import type { ImportIssue } from '../support/issue-codes.js';
import { collectMediaBytes } from '../support/media.js';
import { buildOmissions } from '../support/omissions.js';
import { readPartBytes } from '../support/parts.js';
import { ClassicImporter } from './context.js';
import { readQuestion, readQuiz, readResults } from './questions.js';
import { num, readStage, readText, stageSourceRecords } from './stage.js';
import { assignQuestionRoles, assignResultRoles, type RoleInput } from './quiz-roles.js';
import { audioTargets, readBindings } from './triggers.js';
import { readMedia } from '../cpt/media.js';
import { checkMasterContent, checkPowerPointSlide, readBackground, readSlideAudio } from './slide-parts.js';
import { readSavedActions } from './saved-actions.js';
import { addNormalStates } from './states.js';

export class CptxImportError extends Error {
  override readonly name = 'CptxImportError';
  constructor(
    readonly code: 'invalid-package' | 'canvas-unknown' | 'invalid-project',
    message: string,
    readonly missingFields: string[] = [],
  ) {
    super(message);
  }
}

export interface CptxImportOptions {
  title?: string;
  fileName?: string;
}

export interface CptxImportResult {
  document: Record<string, unknown>;
  assets: Map<string, Uint8Array>;
  textRuns: TextRunCounts;
}

const CONTAINER = 1268;
const VARIABLE = 148;
const SLIDE_LIST = 195;
const QUESTION_SLIDE = 77;
const RESULT_SLIDE = 102;
const SYSTEM_PREFIX = /^(cpCmnd|cpInfo|cpQuiz)/;

async function openInput(input: Uint8Array | ArrayBuffer | PackageReader): Promise<PackageReader> {
  if (isPackageReader(input)) return input;
  try {
    return openZipPackage(input instanceof Uint8Array ? input : new Uint8Array(input));
  } catch (error) {
    throw new CptxImportError(
      'invalid-package',
      `Not a valid .cptx zip archive: ${error instanceof Error ? error.message : String(error)}`,
    );
  }
}

/** A stored value's type: true/false words are boolean, decimal numbers number, else text. */
export function typedValue(raw: string): { type: Variable['type']; value: string | number | boolean } {
  const t = raw.trim();
  if (/^(true|false)$/i.test(t)) return { type: 'boolean', value: t.toLowerCase() === 'true' };
  if (/^[+-]?(\d+(\.\d*)?|\.\d+)$/.test(t)) return { type: 'number', value: Number(t) };
  return { type: 'text', value: raw };
}

function readVariables(ctx: ClassicImporter): void {
  for (const o of ctx.db.objects) {
    if (o.type !== VARIABLE) continue;
    const name = ctx.text(o, 1031)?.trim() || ctx.text(o, 1038)?.trim();
    if (!name) continue;
    const stored = ctx.text(o, 1032) ?? ctx.text(o, 1040) ?? '';
    const { type, value } = typedValue(stored);
    const flag = ctx.number(o, 1033, 3);
    const system = (flag !== undefined && flag !== 0) || SYSTEM_PREFIX.test(name) || name === 'CaptivateVersion';
    const description = ctx.text(o, 1037);
    const v: Variable = {
      id: `classic-variable-${o.id}`,
      name,
      type,
      kind: system ? 'system' : 'user',
      defaultValue: value,
      ...(description ? { description } : {}),
      sourceRef: ctx.ref(o),
    };
    ctx.allVariables.set(o.id, v);
    if (!ctx.variablesByName.has(name)) ctx.variablesByName.set(name, v);
    if (!system) ctx.variables.push(v);
  }
}

function slideList(ctx: ClassicImporter): ObjectRecord[] {
  const lists = ctx.db.objects.filter((o) => o.type === SLIDE_LIST && ctx.childIds(o).length > 0);
  const list = lists.find((o) => ctx.parentOf(o) === ROOT_ID) ?? lists[0];
  if (!list) throw new CptxImportError('invalid-project', 'Captivate Classic active slide list is missing.');
  return ctx.list(list);
}

export async function importCptx(
  input: Uint8Array | ArrayBuffer | PackageReader,
  options: CptxImportOptions = {},
): Promise<CptxImportResult> {
  await loadSchemaValidators();
  const reader = await openInput(input);
  if (!(await reader.exists(DB_PART).catch(() => false)))
    throw new CptxImportError('invalid-package', 'Not a Captivate Classic .cptx: objects/objects.cpo is missing.');
  let db: ObjectDatabase;
  try {
    db = ObjectDatabase.parse(await readPartBytes(reader, DB_PART, 'other'));
  } catch (error) {
    if (error instanceof DatabaseFormatError) throw new CptxImportError('invalid-project', error.message);
    throw error;
  }
  const ctx = new ClassicImporter(db, reader);
  const root = ctx.get(ROOT_ID);
  if (!root) throw new CptxImportError('invalid-project', 'Captivate Classic root object is missing.');
  if (db.objects.some((o) => o.type === CONTAINER))
    throw new CptxImportError(
      'invalid-project',
      'The supplied project uses modern Captivate blocks; use the .cpt reader.',
    );
  const width = num(ctx, root, 229);
  const height = num(ctx, root, 230);
  const missing = [...(width && width > 0 ? [] : ['229']), ...(height && height > 0 ? [] : ['230'])];
  if (missing.length)
    throw new CptxImportError(
      'canvas-unknown',
      `Captivate Classic canvas size could not be read from root object 1; missing native field(s): ${missing.join(', ')}.`,
      missing,
    );

  let version: string | undefined;
  if (await reader.exists('info.cpi').catch(() => false)) {
    try {
      version = readVersionFile(await readPartBytes(reader, 'info.cpi', 'other'));
    } catch (error) {
      ctx.issue(
        'warn',
        'classic.manifest',
        `Could not read project version: ${error instanceof Error ? error.message : String(error)}`,
        { slideId: null },
      );
    }
  }
  if (await reader.exists('text.cptd').catch(() => false)) {
    try {
      const store = parseTextStore(await readPartBytes(reader, 'text.cptd', 'other'));
      ctx.stories = store.stories;
      ctx.fonts = store.fonts;
      if (store.duplicates.length)
        ctx.issue(
          'warn',
          'classic.text-duplicate-key',
          `${store.duplicates.length} repeated text-store keys were preserved; ambiguous style records use the first value.`,
          { slideId: null },
        );
    } catch (error) {
      if (!(error instanceof TextStoreError)) throw error;
      ctx.issue('manual', 'classic.text-parse', `The Classic text store could not be parsed: ${error.message}`, {
        slideId: null,
      });
    }
  } else
    ctx.issue('manual', 'classic.text-store-missing', 'The project has no text.cptd; linked text cannot be read.', {
      slideId: null,
    });

  readVariables(ctx);
  ctx.savedActions = await readSavedActions(ctx);
  const slideRecords = slideList(ctx);
  slideRecords.forEach((s) => ctx.slideIds.set(s.id, `classic-slide-${s.id}`));
  const slides: Slide[] = [];
  const questions: Question[] = [];
  const resultSlides: Array<{ record: ObjectRecord; index: number; roles: RoleInput }> = [];
  for (const [i, record] of slideRecords.entries()) {
    const slideId = ctx.slideIds.get(record.id)!;
    ctx.slideId = slideId;
    const path = `/slides/${slides.length}`;
    ctx.path = path;
    const title = ctx.text(record, 337)?.trim() || ctx.text(record, 1038)?.trim();
    const duration = num(ctx, record, 449);
    const background = await readBackground(ctx, record);
    checkPowerPointSlide(ctx, record, background);
    checkMasterContent(ctx, record);
    const audio = await readSlideAudio(ctx, record, slideId);
    const stage = await readStage(ctx, record, path);
    ctx.currentSlideObjects = new Set(stage.placed.map((p) => p.objectId));
    ctx.slideAudio = new Map();
    for (const host of [...stage.placed.map((p) => p.record), record])
      for (const target of audioTargets(ctx, host)) await readMedia(ctx, target, 'audio', ctx.displayName(host));
    const recordIds = new Set(stage.placed.map((p) => p.record.id));
    const triggers = stage.placed.flatMap((p) =>
      readBindings(
        ctx,
        { record: p.record, objectId: p.objectId, isButton: p.type === 'button' },
        slides.length,
        recordIds,
      ),
    );
    triggers.push(...readBindings(ctx, { record }, slides.length, recordIds));
    addNormalStates(stage.objects, ctx.needsNormal);
    for (const [id, assetId] of ctx.slideAudio)
      stage.objects.push({ id, type: 'audio', bounds: { x: 0, y: 0, width: 0, height: 0 }, media: { assetId } });
    const slide: Slide = {
      id: slideId,
      ...(title ? { title } : {}),
      kind: 'content',
      layout: 'fixed',
      ...(duration !== undefined && duration >= 0 ? { durationSeconds: duration } : {}),
      ...(background ? { background } : {}),
      ...(audio ? { audio } : {}),
      ...(stage.objects.length ? { objects: stage.objects } : {}),
      ...(triggers.length ? { triggers } : {}),
      vendorExtensions: { captivateClassic: { stageSourceRecords: stageSourceRecords(ctx, record) } },
      sourceRef: ctx.ref(record),
    };
    if (!title) void i;
    const roles = {
      slide,
      slideIndex: slides.length,
      placed: stage.placed,
      readText: (o: ObjectRecord) => readText(ctx, o, path),
    };
    if (record.type === QUESTION_SLIDE) {
      const q = readQuestion(ctx, record, slideId);
      if (q) {
        questions.push(q);
        slide.kind = 'question';
        slide.questionId = q.id;
      }
      const settings = ctx.get(record.value(518, 2));
      assignQuestionRoles(ctx, roles, q, settings);
    } else if (record.type === RESULT_SLIDE) resultSlides.push({ record, index: slides.length, roles });
    slides.push(slide);
  }
  ctx.slideId = undefined;
  if (!slides.length) throw new CptxImportError('invalid-project', 'Captivate Classic active slide list is empty.');
  // A quiz scores questions, so a project whose question slides gave none builds no quiz.
  const quiz =
    slideRecords.some((s) => s.type === QUESTION_SLIDE || s.type === RESULT_SLIDE) && questions.length
      ? readQuiz(
          ctx,
          questions.map((q) => q.id),
        )
      : undefined;
  for (const { record, index, roles } of resultSlides) {
    const view = readResults(ctx, record, quiz);
    const slide = slides[index]!;
    if (view) {
      assignResultRoles(ctx, roles, view, quiz!);
      slide.kind = 'results';
      slide.results = view;
      if (quiz && !quiz.resultsSlideId) quiz.resultsSlideId = slide.id;
      slide.triggers = [
        {
          id: `classic-quiz-results-${record.id}`,
          event: { type: 'timelineStart' },
          actions: [{ type: 'submitQuiz', quizId: quiz!.id }],
        },
        ...(slide.triggers ?? []),
      ];
    } else
      ctx.issue(
        'manual',
        'classic.quiz-result',
        'Quiz result totals and review/retake behavior need target-specific reconstruction.',
        {
          slideId: slide.id,
          record,
        },
      );
  }
  ctx.issue(
    'warn',
    'classic.playback',
    'Classic playbar, responsive breakpoints, transitions, animation effects and runtime system-variable behavior require review.',
    { slideId: null },
  );
  const audioStore = await reader.stat('audio.cpad').catch(() => null);
  if (audioStore && audioStore.sizeBytes > 64)
    ctx.issue(
      'warn',
      'classic.audio-store',
      'The project contains an internal audio store whose use by the course has not been established.',
      { slideId: null },
    );

  const stem = options.fileName
    ?.replace(/^.*[\\/]/, '')
    .replace(/\.cptx?$/i, '')
    .trim();
  const title =
    options.title?.trim() ||
    ctx.text(root, 337)?.trim() ||
    ctx.name(root)?.trim() ||
    stem ||
    slides.find((s) => s.title)?.title ||
    `Project ${root.id}`;
  const document: Record<string, unknown> = {
    schemaVersion: '0.1.0',
    id: ctx.idOf(root),
    title,
    source: {
      format: 'captivateClassic',
      artifact: 'sourceProject',
      ...(version ? { applicationVersion: version } : {}),
      ...(options.fileName ? { fileName: options.fileName.replace(/^.*[\\/]/, '') } : {}),
    },
    canvas: { layout: 'fixed', width, height },
  };
  if (ctx.variables.length) document.variables = ctx.variables;
  if (ctx.assets.length) document.assets = ctx.assets.map(({ bytes: _bytes, ...asset }) => asset);
  document.slides = slides;
  if (questions.length) document.questions = questions;
  if (quiz) document.quizzes = [quiz];
  const pathOf = (issue: ImportIssue): string | undefined => {
    if (issue.slideId) {
      const index = slides.findIndex((s) => s.id === issue.slideId);
      if (index >= 0) {
        if (issue.code.startsWith('classic.question-')) {
          const q = questions.findIndex((x) => x.id === slides[index]!.questionId);
          if (q >= 0) return `/questions/${q}`;
        }
        return `/slides/${index}`;
      }
    }
    if (issue.code === 'classic.quiz-settings' && quiz) return '/quizzes/0';
    return '';
  };
  const omissions = buildOmissions(document as never, ctx.omissions.omissions, ctx.issues, pathOf);
  if (omissions.length) document.omissions = omissions;
  const result = validateDocument(document);
  if (!result.valid) {
    if (result.schemaErrors.length)
      throw new InvalidImportedDocumentError(
        'importCptx',
        result.schemaErrors,
        result.semanticErrors,
        document as never,
      );
    throw new Error(
      `importCptx failed semantic validation: ${result.semanticErrors.map((e) => `${e.path}: ${e.message}`).join('; ')}`,
    );
  }
  const ledger = new TextRunLedger();
  for (const story of ctx.stories) {
    const plain = storyText(story, ctx.fonts).plain;
    for (const piece of plain.split(/\$\$[^$\s]+\$\$/)) ledger.add(piece);
  }
  for (const t of ctx.ledgerSource) ledger.add(t);
  for (const t of ctx.ledgerNamed) ledger.name(t);
  return { document, assets: collectMediaBytes(ctx.assets), textRuns: ledger.settle(document) };
}
