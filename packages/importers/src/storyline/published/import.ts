// The published-package reader itself: data.js and the per-slide payloads become a course document.
import { validateDocument, type Omission, loadSchemaValidators } from '@dunmarrow/zoz';
import type { PackageReader } from '../../package/reader.js';
import { compareCodeUnits } from '../../package/paths.js';
import { openCourseInput } from '../../course/identify.js';
import { openPackageView, type RootOptions } from '../../detect/subroot.js';
import { detectPackageTool, type DetectionResult } from '../../detect/detector.js';
import { readPublishedSourceFacts } from '../../detect/facts.js';
import { readMetaXml, readManifestMetadata, fingerprint } from '../../published/metadata.js';
import { readPartText, compareFindings } from '../../support/parts.js';
import { resolvePointer } from '../../support/pointer.js';
import { buildFidelityReport } from '../../report/fidelity.js';
import type { TextRunCounts } from '../../report/text-runs.js';
import { scriptBodies } from '../payload.js';
import { canonical } from '../common.js';
import { type Json, arr, idOf, isObj, lastSeg, numOf, str, stripMarkup } from './values.js';
import { Ctx, DATA_JS, readPayload } from './context.js';
import {
  convertInteractions,
  convertScorings,
  foldPromptJumps,
  readMessagePrompts,
  resolveQuizActions,
} from './questions.js';
import { sourceTextRuns } from './text.js';
import type { TriggerScope } from './trigger-scope.js';
import { backgroundOf, convertObjects } from './objects.js';
import { PATHS_JS } from './drawing.js';
import { applyTimeline } from './timeline.js';
import { convertAction } from './actions.js';
import { collectObjectEvents, convertEvents } from './triggers.js';
import { framePlayer, readFrameTheme, readSlideMap } from './player.js';

export class UnsupportedStorylinePackageError extends Error {
  override readonly name = 'UnsupportedStorylinePackageError';
  readonly code = 'UNSUPPORTED_STORYLINE_PACKAGE';
}

export interface PublishedImportOptions {
  detection?: DetectionResult;
  rootOptions?: RootOptions;
  fileName?: string;
}

export interface PublishedImportResult {
  document: Json;
  omissions: { total: number; byReason: Record<string, number>; byAspect: Record<string, number>; entries: Omission[] };
  fidelityReport: unknown;
  fingerprint?: string;
  subRoot: string;
  detection: DetectionResult;
  /** the source's text runs: kept in the course, named by a finding, or lost */
  textRuns: TextRunCounts;
}

const TOP_ORDER = [
  'schemaVersion',
  'id',
  'title',
  'description',
  'language',
  'textDirection',
  'source',
  'metadata',
  'canvas',
  'theme',
  'player',
  'tracking',
  'variables',
  'assets',
  'actionGroups',
  'sections',
  'startSlideId',
  'slides',
  'questions',
  'questionPools',
  'quizzes',
  'omissions',
  'vendorExtensions',
];
/** A date-time that states its offset; a local time without one cannot be placed on the time line. */
const ZONED_DATE_TIME = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})$/i;

export async function importPublishedStoryline(
  input: Uint8Array | ArrayBuffer | PackageReader,
  options: PublishedImportOptions = {},
): Promise<PublishedImportResult> {
  await loadSchemaValidators();
  const reader = openCourseInput(input);
  const { subRoot, view } = await openPackageView(reader, options.rootOptions ?? {});
  const detection = options.detection ?? (await detectPackageTool(view));
  if (detection.detectedTool !== 'articulate_storyline') {
    throw new UnsupportedStorylinePackageError(
      `Refusing to import non-Storyline package: detected tool "${detection.detectedTool}" (${detection.courseFormat}); expected "articulate_storyline".`,
    );
  }
  const files = await view.listFiles();
  const ctx = new Ctx(view, files);
  const facts = await readPublishedSourceFacts(detection, view);

  // Metadata
  let meta: ReturnType<typeof readMetaXml> = {};
  if (ctx.files.has('meta.xml')) {
    try {
      meta = readMetaXml(await readPartText(view, 'meta.xml', 'xml'));
    } catch (error) {
      ctx.add(
        'invalidSource',
        '/source',
        `storyline:meta failed to read meta.xml: ${error instanceof Error ? error.message : String(error)}`,
      );
    }
  }
  let manifest: Awaited<ReturnType<typeof readManifestMetadata>> | undefined;
  if (ctx.files.has('imsmanifest.xml')) {
    try {
      manifest = await readManifestMetadata(view);
    } catch (error) {
      ctx.add(
        'invalidSource',
        '/source',
        `storyline:manifest failed to read imsmanifest.xml: ${error instanceof Error ? error.message : String(error)}`,
        'tracking',
      );
    }
  }

  // data.js
  let data: Json = {};
  const loaded = await readPayload(ctx, DATA_JS);
  if (loaded.missing) ctx.add('invalidSource', '/source', `storyline:data.js missing ${DATA_JS}.`, 'structure');
  else if (loaded.error !== undefined)
    ctx.add('invalidSource', '/source', `storyline:data.js failed to parse ${DATA_JS}: ${loaded.error}`, 'structure');
  else if (!isObj(loaded.value))
    ctx.add('invalidSource', '/source', `storyline:data.js payload in ${DATA_JS} is not a JSON object.`, 'structure');
  else data = loaded.value;

  // The drawings shapes are painted from; without them shapes keep their outline width only.
  const paths = await readPayload(ctx, PATHS_JS);
  if (!paths.missing && paths.error === undefined && isObj(paths.value) && isObj(paths.value.Lib))
    ctx.drawings = paths.value.Lib;

  // Assets
  const libAssets = arr(data.assetLib);
  const numericIds = new Set(
    libAssets
      .filter(isObj)
      .map((a) => str(a.id))
      .filter(Boolean),
  );
  libAssets.forEach((a, index) => {
    if (!isObj(a)) return;
    const url = typeof a.url === 'string' ? a.url.trim() : '';
    if (!url) return;
    const libId = numOf(a.id) !== undefined ? String(numOf(a.id)) : String(index);
    const { id, ref } = ctx.claim(libId, 'asset', DATA_JS, `${libId}_${index}`);
    const ext = /\.([a-z0-9]+)(?:[?#].*)?$/.exec(url.toLowerCase())?.[1] ?? '';
    const type = a.imageType
      ? 'image'
      : a.videoType
        ? 'video'
        : ['mp3', 'm4a', 'ogg', 'wav', 'aac'].includes(ext)
          ? 'audio'
          : ['png', 'jpg', 'jpeg', 'gif', 'svg', 'webp', 'bmp'].includes(ext)
            ? 'image'
            : ['mp4', 'webm', 'mov', 'm4v'].includes(ext)
              ? 'video'
              : ['pdf', 'doc', 'docx', 'ppt', 'pptx', 'xls', 'xlsx', 'txt'].includes(ext)
                ? 'document'
                : 'other';
    const mime = (
      {
        png: 'image/png',
        jpg: 'image/jpeg',
        jpeg: 'image/jpeg',
        gif: 'image/gif',
        svg: 'image/svg+xml',
        webp: 'image/webp',
        bmp: 'image/bmp',
        mp3: 'audio/mpeg',
        m4a: 'audio/mp4',
        ogg: 'audio/ogg',
        wav: 'audio/wav',
        aac: 'audio/aac',
        mp4: 'video/mp4',
        m4v: 'video/mp4',
        webm: 'video/webm',
        mov: 'video/quicktime',
        pdf: 'application/pdf',
      } as Record<string, string>
    )[ext];
    // Only a plain package path can be present; anything else stays a reference that is never fetched.
    const inPackage =
      !/^[a-z][a-z0-9+.-]*:/i.test(url) && !url.startsWith('/') && !url.split('/').includes('..') && ctx.files.has(url);
    const asset: Json = { id, type, uri: encodeURI(url), availability: inPackage ? 'present' : 'missing' };
    if (mime) asset.mimeType = mime;
    const size = numOf(a.size);
    if (size !== undefined && Number.isInteger(size) && size >= 0) asset.sizeBytes = size;
    const w = numOf(a.width),
      h = numOf(a.height);
    if (w !== undefined && w > 0) asset.width = w;
    if (h !== undefined && h > 0) asset.height = h;
    asset.sourceRef = ref;
    asset.vendorExtensions = { storyline: { libId } };
    ctx.assets.push(asset);
    ctx.assetsByLib.set(libId, asset);
    if (!numericIds.has(String(index)) && !ctx.assetsByLib.has(String(index)))
      ctx.assetsByLib.set(String(index), asset);
  });

  // Variables
  arr(data.variables).forEach((v, i) => {
    if (!isObj(v) || typeof v.name !== 'string' || !v.name) {
      ctx.add('invalidSource', '/variables', `data.js variables[${i}] has no name and was skipped.`, 'variables');
      return;
    }
    if (ctx.isDeclared(v.name)) return;
    const name = v.name;
    const { id, ref } = ctx.claim(name, 'variable', DATA_JS, `${name}_${i}`);
    if (['Project.ElapsedTime', 'Scene.ElapsedTime', 'Slide.ElapsedTime'].includes(name)) {
      ctx.variables.push({ id, name, type: 'number', kind: 'system', sourceRef: ref });
      return;
    }
    const t = String(v.type ?? '').toLowerCase();
    const type =
      t === 'boolean' || t === 'bool'
        ? 'boolean'
        : ['number', 'int', 'float', 'double'].includes(t)
          ? 'number'
          : 'text';
    const defaultValue =
      type === 'boolean'
        ? v.value === true || v.value === 'true'
        : type === 'number'
          ? (numOf(v.value) ?? 0)
          : v.value === undefined || v.value === null
            ? ''
            : String(v.value);
    const variable: Json = { id, name, type, kind: 'user', defaultValue, sourceRef: ref };
    if (name.startsWith('_playerVars') || name.startsWith('#') || name.includes('_RetryMode'))
      variable.vendorExtensions = { storyline: { generatedVariablePattern: true } };
    ctx.variables.push(variable);
  });

  // Scripts (their bodies are kept for executeJavaScript; never run here).
  const scripts = ctx.scripts;
  for (const part of ['story_content/user.js', 'story_content/triggers.js']) {
    if (!ctx.files.has(part)) continue;
    try {
      for (const [k, v] of scriptBodies(await readPartText(view, part, 'other'))) scripts.set(k, v);
    } catch {
      /* unread scripts leave the actions that call them unmapped */
    }
  }

  // Scenes and slides: first the identities, then the payloads (jumps resolve across slides).
  const slides: Json[] = [];
  const sections: Json[] = [];
  const entries: Array<{ entry: Json; slide: Json; native: string }> = [];
  const skippedMessageScenes: string[] = [];
  const messageScenes: Json[] = [];
  arr(data.scenes).forEach((scene, i) => {
    if (!isObj(scene)) {
      ctx.add('invalidSource', '/slides', `data.js scenes[${i}] is not an object and was skipped.`, 'structure');
      return;
    }
    if (scene.isMessageScene === true) {
      skippedMessageScenes.push(idOf(scene.id) ?? String(i));
      messageScenes.push(scene);
      return;
    }
    const slideIds: string[] = [];
    arr(scene.slides).forEach((entry, j) => {
      if (!isObj(entry)) {
        ctx.add(
          'invalidSource',
          '/slides',
          `data.js scenes[${i}].slides[${j}] is not an object and was skipped.`,
          'structure',
        );
        return;
      }
      const native = idOf(entry.id) ?? idOf(entry.lmsId);
      if (!native) {
        ctx.add(
          'invalidSource',
          '/slides',
          `data.js scenes[${i}].slides[${j}] has neither id nor lmsId; skipped because deterministic ZOZ ids require native identity.`,
          'structure',
        );
        return;
      }
      const { id, ref } = ctx.claim(native, 'slide', DATA_JS, `${native}_${i}_${j}`);
      const slide: Json = { id, kind: 'content', layout: 'fixed', sourceRef: ref };
      ctx.slidesByNative.set(native, slide);
      slides.push(slide);
      slideIds.push(id);
      entries.push({ entry, slide, native });
    });
    const sceneNative = idOf(scene.id) ?? idOf(scene.lmsId) ?? idOf(scene.sceneNumber);
    if (!sceneNative) {
      ctx.add(
        'invalidSource',
        '/slides',
        `data.js scenes[${i}] has no id or sceneNumber; its slides were imported without a section wrapper.`,
        'structure',
      );
      return;
    }
    if (!slideIds.length) return;
    const { id, ref } = ctx.claim(sceneNative, 'scene', DATA_JS, `${sceneNative}_${i}`);
    const title =
      typeof scene.title === 'string' && stripMarkup(scene.title)
        ? stripMarkup(scene.title)
        : `Scene ${scene.sceneNumber ?? i + 1}`;
    const section = {
      id,
      title,
      slideIds,
      sourceRef: ref,
      vendorExtensions: { storyline: { sceneNumber: scene.sceneNumber, lmsId: scene.lmsId } },
    };
    ctx.sectionsByNative.set(sceneNative, section);
    sections.push(section);
  });

  await readMessagePrompts(ctx, messageScenes);

  let canvas: Json | undefined;
  const questions: Json[] = [];
  for (const [index, { entry, slide, native }] of entries.entries()) {
    const jumpsBefore = ctx.promptJumps.length;
    const path = `/slides/${index}`;
    const file =
      typeof entry.html5url === 'string' && entry.html5url.trim()
        ? entry.html5url.trim()
        : `html5/data/js/${native}.js`;
    const safe = !file.startsWith('/') && !file.split(/[\\/]/).includes('..') && !/^[a-z][a-z0-9+.-]*:/i.test(file);
    const part = safe ? file : file;
    const payload = safe ? await readPayload(ctx, part) : { missing: true };
    let body: Json = {};
    if (payload.missing)
      ctx.add(
        'invalidSource',
        path,
        `Per-slide file "${file}" referenced by slide "${native}" is missing from the package.`,
        'content',
      );
    else if (payload.error !== undefined)
      ctx.add('invalidSource', path, `Failed to parse per-slide file "${file}": ${payload.error}`, 'content');
    else if (!isObj(payload.value))
      ctx.add('invalidSource', path, `Per-slide file "${file}" did not contain a JSON object payload.`, 'content');
    else body = payload.value;
    const title = stripMarkup(String(entry.title ?? body.title ?? ''));
    if (title) slide.title = title;
    const w = numOf(body.width),
      h = numOf(body.height);
    if (w !== undefined && h !== undefined && w > 0 && h > 0) {
      if (!canvas) canvas = { layout: 'fixed', width: w, height: h };
      else if (canvas.width !== w || canvas.height !== h) slide.canvas = { width: w, height: h };
    }
    // The layers are read in place: the timeline step only takes out the show and hide ticks it consumes.
    const layers = arr(body.slideLayers).filter(isObj);
    const countRuns = (list: unknown): void => {
      for (const o of arr(list).filter(isObj)) {
        for (const run of sourceTextRuns(o)) ctx.texts.add(run);
        countRuns(o.objects);
      }
    };
    for (const l of layers) countRuns(l.objects);
    const baseIndex = Math.max(
      0,
      layers.findIndex((l) => l.isBaseLayer === true),
    );
    const base = layers[baseIndex];
    const scope: TriggerScope = {
      pathTexts: [],
      slideNative: native,
      slideId: slide.id,
      part,
      path,
      objectsByNative: new Map(),
      objectsById: new Map(),
      layersByNative: new Map(),
      nativeOf: new Map(),
    };
    const duration = numOf(isObj(base?.timeline) ? base!.timeline.duration : undefined);
    if (duration !== undefined && duration > 0) slide.durationSeconds = duration / 1000;
    // Published slides hold their background on the slide itself; a base layer's own one comes first.
    const bg = (base ? backgroundOf(ctx, base) : undefined) ?? backgroundOf(ctx, body);
    if (bg) slide.background = bg;
    if (base) {
      const objects = convertObjects(ctx, scope, base.objects, `${path}/objects`, { x: 0, y: 0 }, 'base');
      applyTimeline(base, objects, scope.nativeOf);
      if (objects.length) slide.objects = objects;
    }
    const layerOut: Json[] = [];
    const layerSrc: Json[] = [];
    layers.forEach((l, li) => {
      if (li === baseIndex) return;
      const lnative = idOf(l.id) ?? `${native}_layer_${li}`;
      const { id, ref } = ctx.claim(`${native}.${lnative}`, 'layer', part, `${native}.${lnative}_${li}`);
      const lpath = `${path}/layers/${layerOut.length}`;
      const layer: Json = { id, kind: 'layer' };
      if (typeof l.title === 'string' && stripMarkup(l.title)) layer.name = stripMarkup(l.title);
      for (const [from, to] of [
        ['hideSlide', 'hideBaseLayer'],
        ['hideOthers', 'hideOtherLayers'],
        ['pauseParent', 'pauseBaseTimeline'],
        ['modal', 'modal'],
        ['preventClicks', 'preventBaseClicks'],
      ] as const) {
        if (typeof l[from] === 'boolean') layer[to] = l[from];
      }
      const ldur = numOf(isObj(l.timeline) ? l.timeline.duration : undefined);
      if (ldur !== undefined && ldur > 0) layer.durationSeconds = ldur / 1000;
      const lbg = backgroundOf(ctx, l);
      if (lbg) layer.background = lbg;
      const lscope: TriggerScope = { ...scope, path: lpath };
      const objects = convertObjects(ctx, lscope, l.objects, `${lpath}/objects`, { x: 0, y: 0 }, lnative);
      applyTimeline(l, objects, scope.nativeOf);
      if (objects.length) layer.objects = objects;
      layer.sourceRef = ref;
      layer.vendorExtensions = { storyline: { depth: l.depth } };
      scope.layersByNative.set(lnative, layer);
      layerOut.push(layer);
      layerSrc.push(l);
    });
    if (layerOut.length) slide.layers = layerOut;
    if (scope.pathTexts.length) {
      ctx.add(
        'lossy',
        path,
        `${scope.pathTexts.length} object(s) on slide "${native}" show text that Storyline drew as vector paths; their words were imported from the alternative text as plain text, without the drawn font, size, colour and line breaks.`,
        'styling',
      );
    }

    // The slide's own action groups: names first, so groups and triggers can run each other.
    const groupSources: Array<[string, Json]> = Array.isArray(body.actionGroups)
      ? body.actionGroups.filter(isObj).map((g, k) => [idOf(g.id) ?? idOf(g.name) ?? `group_${k}`, g] as [string, Json])
      : isObj(body.actionGroups)
        ? Object.entries(body.actionGroups).filter((e): e is [string, Json] => isObj(e[1]))
        : [];
    const emptyGroups = groupSources.filter(([, g]) => !arr(g.actions).some(isObj)).map(([n]) => n);
    if (emptyGroups.length)
      ctx.add(
        'unmapped',
        path,
        `Storyline action group(s) ${emptyGroups.map((n) => `"${n}"`).join(', ')} on slide "${native}" hold no actions and were not imported.`,
        'interactions',
      );
    groupSources.splice(0, groupSources.length, ...groupSources.filter(([n]) => !emptyGroups.includes(n)));
    scope.groups = new Map();
    for (const [gname] of groupSources) {
      const { id: gid, ref: gref } = ctx.claim(`${native}.${gname}`, 'actionGroup', part, `${native}.${gname}_group`);
      scope.groups.set(gname, { id: gid, name: gname, slideId: slide.id, actions: [], sourceRef: gref });
    }
    for (const [gname, g] of groupSources) {
      const group = scope.groups.get(gname)!;
      const gpath = `/actionGroups/${ctx.actionGroups.length}`;
      ctx.actionGroups.push(group);
      const groupScope: TriggerScope = { ...scope, facts: new Map() };
      arr(g.actions)
        .filter(isObj)
        .forEach((a, k) => group.actions.push(convertAction(ctx, groupScope, a, `${gpath}/actions/${k}`, 0)));
    }

    // Triggers, after every slide's identity and this slide's objects and layers exist.
    const triggers: Json[] = [];
    const unmappedEvents: Json[] = [];
    convertEvents(ctx, scope, body.events, `${native}_slide`, undefined, triggers, unmappedEvents, path);
    if (base) {
      convertEvents(ctx, scope, base.events, `${native}_base`, undefined, triggers, unmappedEvents, path);
      convertEvents(
        ctx,
        scope,
        isObj(base.timeline) ? base.timeline.events : undefined,
        `${native}_timeline`,
        undefined,
        triggers,
        unmappedEvents,
        path,
      );
      collectObjectEvents(ctx, scope, base.objects, native, triggers, unmappedEvents, path);
    }
    if (triggers.length) slide.triggers = triggers;
    layerOut.forEach((layer, li) => {
      const l = layerSrc[li]!;
      const lnative = [...scope.layersByNative].find(([, v]) => v === layer)![0];
      const lscope: TriggerScope = { ...scope, layerId: layer.id, path: `${path}/layers/${li}` };
      const lt: Json[] = [];
      const lu: Json[] = [];
      convertEvents(ctx, lscope, l.events, `${native}_${lnative}_layer`, undefined, lt, lu, lscope.path);
      convertEvents(
        ctx,
        lscope,
        isObj(l.timeline) ? l.timeline.events : undefined,
        `${native}_${lnative}_timeline`,
        undefined,
        lt,
        lu,
        lscope.path,
      );
      collectObjectEvents(ctx, lscope, l.objects, `${native}_${lnative}`, lt, lu, lscope.path);
      if (lt.length) layer.triggers = lt;
      if (lu.length) layer.vendorExtensions.storyline.unmappedEvents = lu;
    });
    const extras: Json = {};
    for (const [k, v] of Object.entries(entry)) if (!['id', 'title'].includes(k)) extras[k] = v;
    const slideQuestions = convertInteractions(ctx, entry, native, part, path, questions, extras, scope, body);
    if (slideQuestions.length) {
      slide.kind = 'question';
      slide.questionId = slideQuestions[0]!.id;
      if (slideQuestions.length > 1) {
        ctx.add(
          'lossy',
          path,
          `Slide "${native}" contains ${slideQuestions.length} interactions; slide.questionId references "${slideQuestions[0]!.id}" while all ${slideQuestions.length} questions are preserved in questions[].`,
          'assessment',
        );
      }
    }
    foldPromptJumps(ctx, ctx.promptJumps.slice(jumpsBefore), slideQuestions, path);
    if (unmappedEvents.length) extras.unmappedEvents = unmappedEvents;
    slide.vendorExtensions = { storyline: extras };
  }
  if (!slides.length) {
    const { id, ref } = ctx.claim('placeholder', 'slide', DATA_JS, 'placeholder_1');
    slides.push({ id, kind: 'content', layout: 'fixed', sourceRef: ref });
    ctx.add(
      'invalidSource',
      '/slides/0',
      'No content slides were found in data.js; a placeholder slide was emitted so the document remains valid.',
    );
  }
  if (!canvas) {
    canvas = { layout: 'fixed', width: 720, height: 540 };
    ctx.add(
      'invalidSource',
      '/canvas',
      'No per-slide JS file provided positive width and height; canvas dimensions defaulted to 720x540.',
      'layout',
    );
  }

  // Start slide
  let startSlideId: string | undefined;
  if (typeof data.entryPoint === 'string' && data.entryPoint) {
    const seg = lastSeg(data.entryPoint);
    const direct = ctx.slidesByNative.get(seg);
    const scene = arr(data.scenes).find((s) => isObj(s) && idOf(s.id) === seg) as Json | undefined;
    const viaScene =
      scene && typeof scene.startingSlide === 'string'
        ? ctx.slidesByNative.get(lastSeg(scene.startingSlide))
        : undefined;
    startSlideId = (direct ?? viaScene)?.id;
    if (!startSlideId)
      ctx.add(
        'invalidSource',
        '/slides',
        `data.js entryPoint "${data.entryPoint}" does not resolve to any imported slide; startSlideId was left unset.`,
      );
  }

  const { quizzes, tracking: scoringTracking } = convertScorings(ctx, data, questions);
  resolveQuizActions(ctx, data, quizzes);

  // Theme from the frame.
  const frame: { root?: Element } = {};
  const theme = await readFrameTheme(ctx, data, frame);
  const player = frame.root ? framePlayer(ctx, frame.root, theme) : undefined;

  // Identity and metadata
  const title = (meta.title ?? manifest?.title ?? '').trim() || slides[0]?.title || 'Untitled Course';
  const courseNative =
    idOf(data.projectId) ??
    idOf(data.courseId) ??
    idOf(meta.id) ??
    idOf(meta.courseId) ??
    idOf(manifest?.identifier) ??
    'storyline-course';
  const { id: courseId } = ctx.claim(courseNative, 'course', DATA_JS, `${courseNative}_course`);
  const source: Json = { ...facts.source, format: 'storyline' };
  if (options.fileName) source.fileName = options.fileName;
  if (meta.applicationName ?? meta.applicationVersion)
    source.generator = meta.applicationName ?? meta.applicationVersion;
  if (meta.applicationVersion) source.applicationVersion = meta.applicationVersion;
  if (typeof data.version === 'string' && data.version) source.playerVersion = data.version;
  const tracking: Json | undefined =
    facts.tracking || Object.keys(scoringTracking).length
      ? { ...(facts.tracking ?? {}), ...scoringTracking }
      : undefined;
  if (tracking && manifest?.identifier) tracking.packageIdentifier = manifest.identifier;
  const vendor: Json = {};
  for (const k of [
    'projectId',
    'courseId',
    'version',
    'tincanVersion',
    'tincanLanguage',
    'defaultFont',
    'fontScale',
    'display',
    'scorings',
  ]) {
    if (data[k] !== undefined) vendor[k] = data[k];
  }
  for (const [k, v] of Object.entries(data)) {
    if (!['scenes', 'slideMap', 'assetLib', 'variables', 'scorings'].includes(k) && vendor[k] === undefined)
      vendor[k] = v;
  }
  if (skippedMessageScenes.length) vendor.skippedMessageScenes = skippedMessageScenes;
  const slideMap = readSlideMap(ctx, data.slideMap);
  if (slideMap) vendor.slideMap = slideMap;
  if (meta.durationText) vendor.durationText = meta.durationText;
  if (scripts.size) vendor.scripts = Object.fromEntries([...scripts].sort(([a], [b]) => compareCodeUnits(a, b)));

  const language = (manifest?.language ?? (typeof data.tincanLanguage === 'string' ? data.tincanLanguage : '')).trim();
  const doc: Json = { schemaVersion: '0.1.0', id: courseId, title };
  if (language && language !== 'und') doc.language = language;
  const dir = String(data.textDirection ?? (isObj(data.display) ? data.display.textDirection : '') ?? '').toLowerCase();
  if (dir === 'rtl' || dir === 'ltr') doc.textDirection = dir;
  doc.source = source;
  const authors = [meta.author, manifest?.author].filter((a): a is string => !!a?.trim()).map((a) => a.trim());
  const metadata: Json = {};
  if (authors.length) metadata.authors = [...new Set(authors)].map((name) => ({ name }));
  const keywords = [...new Set([...(meta.keywords ?? []), ...(manifest?.keywords ?? [])])];
  if (keywords.length) metadata.keywords = keywords;
  const published = meta.datePublished ?? manifest?.date;
  if (published) {
    if (ZONED_DATE_TIME.test(published.trim()) && !Number.isNaN(Date.parse(published)))
      metadata.publishedAt = published.trim();
    else vendor.datePublished = published;
  }
  if (Object.keys(metadata).length) doc.metadata = metadata;
  doc.canvas = canvas;
  doc.theme = theme;
  if (player && Object.keys(player).length) doc.player = player;
  if (tracking && Object.keys(tracking).length) doc.tracking = tracking;
  const variables = [...ctx.variables, ...ctx.implicitVariables];
  if (variables.length) doc.variables = variables;
  const assets = [...ctx.assets, ...ctx.implicitAssets];
  if (assets.length) doc.assets = assets;
  if (sections.length) doc.sections = sections;
  if (startSlideId) doc.startSlideId = startSlideId;
  doc.slides = slides;
  if (questions.length) doc.questions = questions;
  if (quizzes.length) doc.quizzes = quizzes;
  if (ctx.actionGroups.length) doc.actionGroups = ctx.actionGroups;
  if (Object.keys(vendor).length) doc.vendorExtensions = { storyline: vendor };
  for (const a of assets)
    if (a.availability === 'missing')
      ctx.add(
        'invalidSource',
        '/assets',
        `Referenced asset file "${a.uri}" was not found in the package.`,
        'media',
        a.sourceRef,
      );

  // Findings share long path prefixes; each prefix is walked once.
  const nodes = new Map<string, { value: unknown } | null>([['', { value: doc }]]);
  const nodeAt = (pointer: string): { value: unknown } | null => {
    const known = nodes.get(pointer);
    if (known !== undefined) return known;
    const cut = pointer.lastIndexOf('/');
    const parent = cut < 0 ? null : nodeAt(pointer.slice(0, cut));
    const found = parent && resolvePointer(parent.value, `/${pointer.slice(cut + 1)}`);
    const node = found && found.found ? { value: found.value } : null;
    nodes.set(pointer, node);
    return node;
  };
  const pointsInto = (pointer: string): boolean =>
    pointer === '' || (pointer.startsWith('/') && nodeAt(pointer) !== null);
  const omissions: Omission[] = [
    ...ctx.findings.map((f) => {
      const path = pointsInto(f.path) ? f.path : '';
      return {
        path,
        ...(f.sourceRef ? { sourceRef: f.sourceRef } : {}),
        reason: f.reason,
        ...(f.aspect ? { aspect: f.aspect } : {}),
        message: f.message,
      } as Omission;
    }),
    ...facts.omissions,
  ].sort(compareFindings as (a: Omission, b: Omission) => number);
  if (omissions.length) doc.omissions = omissions;

  const ordered = orderDocument(doc);
  const check = validateDocument(ordered);
  if (!check.valid) {
    throw new Error(
      `importPublishedStoryline produced an invalid ZOZ document: ${[...check.schemaErrors, ...check.semanticErrors].map((e) => `${e.path}: ${e.message}`).join('; ')}`,
    );
  }
  // A document made only of JSON values reads back as itself, so its text validates as it did.
  const reparsed = survivesJson(ordered) ? check : validateDocument(JSON.parse(JSON.stringify(ordered)));
  if (!reparsed.valid) {
    throw new Error(
      `importPublishedStoryline serialized output failed validateInput: ${[...reparsed.schemaErrors, ...reparsed.semanticErrors].map((e) => `${e.path}: ${e.message}`).join('; ')}`,
    );
  }
  const byReason: Record<string, number> = {};
  const byAspect: Record<string, number> = {};
  for (const o of omissions) {
    byReason[o.reason] = (byReason[o.reason] ?? 0) + 1;
    if (o.aspect) byAspect[o.aspect] = (byAspect[o.aspect] ?? 0) + 1;
  }
  const launch = detection.launchFile;
  const print = await fingerprint(files, launch);
  return {
    document: ordered,
    omissions: { total: omissions.length, byReason, byAspect, entries: omissions },
    fidelityReport: buildFidelityReport(ordered as never, 'implemented'),
    textRuns: ctx.texts.settle(ordered),
    ...(print ? { fingerprint: print } : {}),
    subRoot,
    detection,
  };
}

/** Whether a value is made only of plain JSON values, so that writing and reading it gives it back. */
export function survivesJson(value: unknown, depth = 0): boolean {
  if (depth > 2000) return false;
  if (value === null || typeof value === 'string' || typeof value === 'boolean') return true;
  if (typeof value === 'number') return Number.isFinite(value);
  if (typeof value !== 'object') return false;
  if (Array.isArray(value)) {
    for (let i = 0; i < value.length; i++) if (!(i in value) || !survivesJson(value[i], depth + 1)) return false;
    return true;
  }
  const proto = Object.getPrototypeOf(value);
  if ((proto !== Object.prototype && proto !== null) || typeof (value as Json).toJSON === 'function') return false;
  for (const k of Object.keys(value)) if (!survivesJson((value as Json)[k], depth + 1)) return false;
  return true;
}

function orderDocument(doc: Json): Json {
  const out: Json = {};
  const keys = Object.keys(doc);
  for (const k of TOP_ORDER)
    if (doc[k] !== undefined) out[k] = k === 'omissions' ? doc[k].map(canonical) : canonical(doc[k]);
  for (const k of keys.filter((k) => !TOP_ORDER.includes(k)).sort(compareCodeUnits))
    if (doc[k] !== undefined) out[k] = canonical(doc[k]);
  return out;
}
