// Newer Captivate projects (.cpt) to course documents of block or fixed slides.
import { validateDocument, type Question, type Slide, type Trigger, loadSchemaValidators } from '@dunmarrow/zoz';
import {
  DatabaseFormatError,
  ObjectDatabase,
  ObjectType,
  PropertyId,
  readVersionFile,
  ROOT_ID,
  type ObjectRecord,
} from '@dunmarrow/cpt-engine';
import { openZipPackage } from '../package/zip.js';
import { isPackageReader, type PackageReader } from '../package/reader.js';
import { collectMediaBytes } from '../support/media.js';
import { buildOmissions } from '../support/omissions.js';
import { InvalidImportedDocumentError } from '../support/invalid-document.js';
import { readPartBytes } from '../support/parts.js';
import type { ImportIssue } from '../support/issue-codes.js';
import { CptImporter, DB_PART } from './context.js';
import { readVariables } from './variables.js';
import { buildTheme, readTheme, textStyles } from './theme.js';
import { readMedia } from './media.js';
import { newScope, readSlotList } from './blocks.js';
import { detectFixedCanvas, fixedBackground, readFixedItems } from './fixed.js';
import { readSlideBackground, FILL_CLASS } from './backgrounds.js';
import { applyPagePass, ensureSlideAudioObjects } from './page-pass.js';
import { readTriggers } from './triggers.js';
import { buildQuiz, questionProgress, readQuestion, readResults } from './questions.js';
import { readPlayer, hiddenFromMenu } from './player.js';
import { readMasterBands } from './masters.js';
import { TextRunLedger, type TextRunCounts } from '../report/text-runs.js';
import { findBlocks } from './rich-text.js';
import { readJson } from './json.js';

export class CptImportError extends Error {
  override readonly name = 'CptImportError';
}

export interface CptImportOptions {
  title?: string;
  fileName?: string;
}

export interface CptImportResult {
  document: Record<string, unknown>;
  assets: Map<string, Uint8Array>;
  textRuns: TextRunCounts;
}

/** The source's text runs, read from the records themselves rather than from the conversion. */
function sourceTextRuns(ctx: CptImporter): TextRunLedger {
  const ledger = new TextRunLedger();
  for (const o of ctx.db.objects) {
    if (o.type !== ObjectType.TEXT && o.type !== ObjectType.BUTTON) continue;
    const rich = o.value(PropertyId.RICH_TEXT, 1);
    const read = typeof rich === 'string' ? readJson(rich) : undefined;
    const blocks = read?.ok ? findBlocks(read.value) : findBlocks(ctx.layout(o));
    for (const block of blocks ?? [])
      for (const piece of String(block.text).split(/\$\$[^$\s]+\$\$/)) ledger.add(piece);
  }
  return ledger;
}

const PLAY_AUDIO = 66;
const AUDIO_LIST = 13;
const ROOT_TITLE = 337;
const SLIDE_DURATION = 449;
const OWN_BACKGROUND = 7;

async function openInput(input: Uint8Array | ArrayBuffer | PackageReader): Promise<PackageReader> {
  if (isPackageReader(input)) return input;
  try {
    return openZipPackage(input instanceof Uint8Array ? input : new Uint8Array(input));
  } catch (error) {
    throw new CptImportError(`Not a valid .cpt zip archive: ${error instanceof Error ? error.message : String(error)}`);
  }
}

function findSlides(ctx: CptImporter): ObjectRecord[] {
  const seen = new Set<number>();
  const out: ObjectRecord[] = [];
  for (const manager of ctx.db.objects) {
    if (manager.type !== ObjectType.SLIDE_MANAGER) continue;
    const slides = ctx.list(manager).filter((s) => ctx.isSlide(s));
    for (const s of slides) {
      if (seen.has(s.id)) continue;
      seen.add(s.id);
      out.push(s);
    }
  }
  if (out.length) return out;
  const all = ctx.db.objects.filter((o) => ctx.isSlide(o));
  if (all.length) {
    ctx.issue('warn', 'slides.order-unknown', 'No slide manager found; slides use database record order.', {
      slideId: null,
    });
    ctx.omit('unverified', 'No slide manager found; slides use database record order.', {
      path: '/slides',
      aspect: 'structure',
    });
  }
  return all;
}

async function collectAudio(ctx: CptImporter): Promise<void> {
  const seen = new Set<number>();
  const take = async (record: ObjectRecord | undefined) => {
    if (!record || record.type !== ObjectType.AUDIO_ASSET || seen.has(record.id)) return;
    seen.add(record.id);
    await readMedia(ctx, record, 'audio', ctx.displayName(record));
  };
  for (const action of ctx.db.objects) {
    if (action.type !== ObjectType.ACTION || ctx.number(action, PropertyId.ACTION_CODE, 3) !== PLAY_AUDIO) continue;
    const targets = action.value(PropertyId.ACTION_TARGETS, 13) ?? action.value(PropertyId.ACTION_TARGETS, 9);
    for (const id of Array.isArray(targets) ? (targets as number[]) : []) await take(ctx.get(id));
  }
  const listed = ctx.get(6)?.value(AUDIO_LIST, 9);
  for (const id of Array.isArray(listed) ? (listed as number[]) : []) await take(ctx.get(id));
  for (const record of ctx.db.objects) await take(record);
}

function slideBackground(ctx: CptImporter, slide: ObjectRecord) {
  const own = ctx.flag(slide, OWN_BACKGROUND) === true;
  const themed = ctx.theme !== undefined && ctx.theme.props['--slide-background'] !== undefined;
  if (!own && themed) return undefined;
  const fill = ctx.owned(slide, FILL_CLASS)[0];
  return fill ? readSlideBackground(ctx, fill) : undefined;
}

/** The texts of the results caption's state visuals, which the course's results view has no place for. */
function resultCaptionTexts(ctx: CptImporter, slide: ObjectRecord): string[] {
  const out: string[] = [];
  for (const caption of ctx.db.objects) {
    if (
      caption.type !== 612 ||
      ctx.role(caption) !== 'slide-item-result-caption' ||
      !ctx.ancestors(caption)?.some((a) => a.id === slide.id)
    )
      continue;
    for (const group of ctx.owned(caption, ObjectType.STATE_GROUP)) {
      for (const state of ctx.list(group)) {
        const visuals = state.value(2615, 9);
        for (const v of Array.isArray(visuals) ? (visuals as number[]) : []) {
          const read = readJson(ctx.get(v)?.value(PropertyId.RICH_TEXT, 1));
          const text = (read.ok ? findBlocks(read.value) : undefined)
            ?.map((b) => String(b.text))
            .join(' ')
            .trim();
          if (text) out.push(text);
        }
      }
    }
  }
  return out;
}

/** Slides holding a radio-group container of radio items, found once per import. */
function radioGroupSlides(ctx: CptImporter): Set<number> {
  const out = new Set<number>();
  for (const o of ctx.db.objects) {
    if (o.type !== ObjectType.CONTAINER || ctx.text(o, PropertyId.CONTAINER_KIND) !== 'radio-group') continue;
    if (
      !ctx
        .list(o)
        .some((l) => ctx.list(l).some((r) => r.type === ObjectType.RADIO && ctx.role(r) === 'slide-item-radio'))
    )
      continue;
    for (const a of ctx.ancestors(o) ?? []) if (ctx.isSlide(a)) out.add(a.id);
  }
  return out;
}

function duration(ctx: CptImporter, slide: ObjectRecord): number | undefined {
  const d = ctx.number(slide, SLIDE_DURATION, 5);
  return d !== undefined && d > 0 ? Math.round(d * 1000) / 1000 : undefined;
}

export async function importCpt(
  input: Uint8Array | ArrayBuffer | PackageReader,
  options: CptImportOptions = {},
): Promise<CptImportResult> {
  await loadSchemaValidators();
  const reader = await openInput(input);
  if (!(await reader.exists(DB_PART)) || !(await reader.exists('info.cpi'))) {
    throw new CptImportError('Not a Captivate 12+ .cpt: objects/objects.cpo or info.cpi is missing.');
  }
  let version: string;
  try {
    version = readVersionFile(await reader.readBytes('info.cpi', 1_048_576));
  } catch (error) {
    if (error instanceof DatabaseFormatError) throw new CptImportError('Unsupported info.cpi header.');
    throw error;
  }
  let db: ObjectDatabase;
  try {
    db = ObjectDatabase.parse(await readPartBytes(reader, DB_PART, 'other'));
  } catch (error) {
    if (error instanceof DatabaseFormatError)
      throw new CptImportError(`The Captivate object database is damaged: ${error.message}`);
    throw error;
  }
  const ctx = new CptImporter(db, reader);
  if (db.countMismatches.length) {
    const ids = [...new Set(db.countMismatches.map((m) => m.objectId))];
    ctx.omit('invalidSource', `captivate.database-count-mismatch: records ${ids.join(', ')}`, {
      path: '',
      aspect: 'structure',
    });
  }
  for (const state of db.objects) {
    if (state.type !== ObjectType.STATE) continue;
    const group = ctx.get(ctx.parentOf(state));
    ctx.states.set(state.id, { id: state.id, name: ctx.name(state) ?? '', parentId: group?.id ?? 0 });
    const owner = group ? ctx.parentOf(group) : undefined;
    const visuals = state.value(2615, 9);
    for (const v of Array.isArray(visuals) ? (visuals as number[]) : []) if (v !== owner) ctx.stateVisuals.add(v);
  }
  ctx.theme = readTheme(ctx);
  readVariables(ctx);
  await collectAudio(ctx);

  const slideRecords = findSlides(ctx);
  if (!slideRecords.length) throw new CptImportError('Modern Captivate .cpt slide list is empty.');
  for (const s of slideRecords) ctx.slideIds.set(s.id, ctx.idOf(s));
  const canvases = slideRecords.map((s) => (s.type === ObjectType.SLIDE ? detectFixedCanvas(ctx, s) : undefined));
  if (slideRecords.every((s, i) => s.type === ObjectType.SLIDE && canvases[i]))
    ctx.canvas = { layout: 'fixed', width: canvases[0]!.width, height: canvases[0]!.height };

  const slides: Slide[] = [];
  const questions: Question[] = [];
  const menuHidden = hiddenFromMenu(ctx);
  const resultSlides: number[] = [];
  const radioSlides = radioGroupSlides(ctx);
  for (let i = 0; i < slideRecords.length; i++) {
    const record = slideRecords[i]!;
    ctx.path = `/slides/${i}`;
    ctx.slideId = ctx.slideIds.get(record.id);
    const title = ctx.name(record);
    const question = record.type === ObjectType.QUESTION_SLIDE ? readQuestion(ctx, record) : undefined;
    if (question) questions.push(question.question);
    const canvas = record.type === ObjectType.SLIDE ? detectFixedCanvas(ctx, record, true) : undefined;
    const triggers: Trigger[] = [];
    triggers.push(...readTriggers(ctx, record, { name: title ?? `Slide ${i + 1}`, isSlide: true }));
    let slide: Slide;
    if (canvas) {
      const objects = await readFixedItems(ctx, canvas, triggers);
      const background = fixedBackground(ctx, canvas) ?? slideBackground(ctx, record);
      slide = {
        id: ctx.slideId!,
        kind: 'content',
        layout: 'fixed',
        ...(title ? { title } : {}),
        ...(ctx.canvas.layout !== 'fixed' || ctx.canvas.width !== canvas.width || ctx.canvas.height !== canvas.height
          ? { canvas: { width: canvas.width, height: canvas.height } }
          : {}),
        ...(objects.length ? { objects } : {}),
        ...(background ? { background } : {}),
        sourceRef: ctx.ref(record),
        vendorExtensions: { captivateModern: { canvasRecords: canvas.owners.map((o) => String(o.id)) } },
      } as Slide;
    } else {
      const scope = newScope(triggers);
      const blocks = [];
      for (const list of ctx.owned(record, ObjectType.SLOT_LIST)) {
        if (scope.visited.has(list.id)) continue;
        scope.visited.add(list.id);
        blocks.push(...(await readSlotList(ctx, list, scope)));
      }
      const background = slideBackground(ctx, record);
      const kind = question ? 'question' : 'content';
      if (record.type === ObjectType.RESULT_SLIDE) resultSlides.push(i);
      slide = {
        id: ctx.slideId!,
        kind,
        layout: 'blocks',
        ...(title ? { title } : {}),
        ...(question ? { questionId: question.question.id } : {}),
        ...(background ? { background } : {}),
        blocks,
        sourceRef: ctx.ref(record),
      } as Slide;
      if (kind === 'content' && triggers.length && radioSlides.has(record.id)) {
        ctx.omit(
          'unmapped',
          'This radio-group interaction is built from ordinary objects and triggers and remains slide content, not a question. If used as a quiz, question scoring, answer keys and quiz results are not available and need reconstruction.',
          { path: ctx.path, record, aspect: 'assessment' },
        );
      }
      if (record.type === ObjectType.QUESTION_SLIDE && !question)
        ctx.omit(
          'unverified',
          'Native Captivate question/result content is read as slide objects; grading, answer keys, attempts and result behavior require reconstruction.',
          { path: ctx.path, record, aspect: 'assessment' },
        );
    }
    const seconds = duration(ctx, record);
    if (seconds !== undefined) slide.durationSeconds = seconds;
    if (menuHidden.has(record.id)) slide.menu = { hidden: true };
    if (triggers.length) slide.triggers = triggers;
    applyPagePass(ctx, slide, record);
    ensureSlideAudioObjects(ctx, slide, record);
    slides.push(slide);
  }
  ctx.slideId = undefined;
  ctx.path = '/slides';
  const layouts = await readMasterBands(ctx, slideRecords, slides);
  const quiz = questions.length ? buildQuiz(ctx, questions, undefined) : undefined;
  let resultsSlideId: string | undefined;
  for (const i of resultSlides) {
    const captionTexts = resultCaptionTexts(ctx, slideRecords[i]!);
    if (captionTexts.length) {
      ctx.omit(
        'unsupported',
        `The pass and fail messages of the results caption (${captionTexts.map((t) => `"${t}"`).join(', ')}) were not imported; add them to the results slide.`,
        { path: `/slides/${i}`, record: slideRecords[i]!, aspect: 'assessment' },
      );
    }
    const results = quiz ? readResults(ctx, slideRecords[i]!, quiz.id) : undefined;
    if (results) {
      const slide = slides[i]!;
      Object.assign(slide, { kind: 'results', results: results.view });
      const vendor = (slide.vendorExtensions ??= {}) as Record<string, Record<string, unknown>>;
      vendor.captivateModern = { ...(vendor.captivateModern ?? {}), resultRecords: results.records.map(String) };
      for (const v of results.variables) if (!ctx.variables.some((x) => x.id === v.id)) ctx.variables.push(v as never);
      resultsSlideId ??= slides[i]!.id;
      continue;
    }
    ctx.omit('unverified', 'Results slide has no verified course quiz definition in quizzes[].', {
      path: `/slides/${i}`,
      aspect: 'assessment',
    });
    ctx.issue(
      'manual',
      'quiz.native-semantics',
      'Native Captivate question/result content is read as slide objects; grading, answer keys, attempts and result behavior require reconstruction.',
      { slideId: slides[i]!.id },
    );
  }
  if (quiz && resultsSlideId) quiz.resultsSlideId = resultsSlideId;
  if (ctx.themeColorRefs.size) {
    ctx.issue(
      'info',
      'text.theme-colors',
      `Text using theme color references (${[...ctx.themeColorRefs].slice(0, 6).join(', ')}) keeps the target's default color; set brand colors manually if needed.`,
      { slideId: null },
    );
  }
  const progress = questionProgress(ctx, slideRecords, slides);

  const root = ctx.get(ROOT_ID);
  const stem = options.fileName?.replace(/\.cptx?$/i, '').trim();
  const title =
    options.title?.trim() ||
    (root ? ctx.text(root, ROOT_TITLE)?.trim() || ctx.name(root)?.trim() : undefined) ||
    stem ||
    slides[0]?.title?.trim() ||
    `Project ${root?.id ?? ROOT_ID}`;
  const document: Record<string, unknown> = {
    schemaVersion: '0.1.0',
    id: ctx.idOf(root ?? ({ id: ROOT_ID, type: 4 } as ObjectRecord)),
    title,
    source: {
      format: 'captivateModern',
      artifact: 'sourceProject',
      applicationVersion: version,
      ...(options.fileName ? { fileName: options.fileName } : {}),
    },
    canvas: ctx.canvas,
  };
  if (ctx.theme) {
    const styles = textStyles(ctx, ctx.theme);
    const theme = buildTheme(ctx, ctx.theme);
    if (theme) document.theme = theme;
    if (styles.length) document.textStyles = styles;
  }
  const player = readPlayer(ctx);
  if (player) document.player = player;
  if (ctx.variables.length) document.variables = ctx.variables;
  if (ctx.assets.length) document.assets = ctx.assets.map(({ bytes: _bytes, ...asset }) => asset);
  if (layouts.length) document.layouts = layouts;
  document.slides = slides;
  if (questions.length) document.questions = questions;
  if (quiz) document.quizzes = [quiz];
  if (ctx.themeColorRefs.size || progress) {
    document.vendorExtensions = {
      captivateModern: {
        ...(progress ? { questionProgress: progress } : {}),
        ...(ctx.themeColorRefs.size ? { themeColors: [...ctx.themeColorRefs] } : {}),
      },
    };
  }

  const pathOf = (issue: ImportIssue): string | undefined => {
    if (issue.slideId) {
      const index = slides.findIndex((s) => s.id === issue.slideId);
      if (index >= 0) return `/slides/${index}`;
    }
    if (issue.code === 'captivate.quiz-settings-omitted' && quiz) return '/quizzes/0';
    return '/slides';
  };
  const omissions = buildOmissions(document as never, ctx.omissions.omissions, ctx.issues, pathOf);
  if (omissions.length) document.omissions = omissions;

  const result = validateDocument(document);
  if (!result.valid) {
    if (result.schemaErrors.length)
      throw new InvalidImportedDocumentError(
        'importCpt',
        result.schemaErrors,
        result.semanticErrors,
        document as never,
      );
    throw new Error(
      `importCpt failed semantic validation: ${result.semanticErrors.map((e) => `${e.path}: ${e.message}`).join('; ')}`,
    );
  }
  return { document, assets: collectMediaBytes(ctx.assets), textRuns: sourceTextRuns(ctx).settle(document) };
}

export { CptImporter } from './context.js';
export type { ImportIssue };
