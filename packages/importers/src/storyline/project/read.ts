// Reads the package: story.xml, its slides and palettes, and assembles the course document.
import { validateDocument, type Omission, type SourceRef, loadSchemaValidators } from '@dunmarrow/zoz';
import { openZipPackage } from '../../package/zip.js';
import { isPackageError } from '../../package/errors.js';
import type { PackageReader } from '../../package/reader.js';
import { compareCodeUnits } from '../../package/paths.js';
import { readPartBytes, compareFindings } from '../../support/parts.js';
import { parseXmlStrict, childElements, localNameOf, descendantElements } from '../../xml/parse.js';
import { makeSourceRef, zozId } from '../../support/ids.js';
import { sniffMime, mediaKind, imageSize } from '../../support/media.js';
import { sha256Hex } from '../../course/hash.js';
import { mediaNameOfGuid, readBool } from '../common.js';
import { convertInteractions } from '../project-triggers.js';
import { type Ctx, Findings, type Json } from './context.js';
import { STORY, STORY_RELS, attr, child, children, num, readRels, readXml, resolvePartTarget, textOf } from './xml.js';
import { StoryImportError } from './errors.js';
import { readPalettes } from './appearance.js';
import { convertSlide } from './slides.js';
import { textDirectionOf } from './text.js';

export interface StoryImportOptions {
  fileName?: string;
  title?: string;
}

export interface StoryImportResult {
  course: Record<string, unknown>;
  assets: Map<string, Uint8Array>;
}

export async function readStoryPackage(
  reader: PackageReader,
  packageHash: string,
  options: StoryImportOptions = {},
): Promise<StoryImportResult> {
  await loadSchemaValidators();
  const findings = new Findings();
  const files = new Set(await reader.listFiles());
  const { doc: storyDoc, text: storyText } = await readXml(reader, STORY, 'story');
  const root = storyDoc.documentElement;
  const props = children(child(root, 'propLst'), 'prop');

  // Canvas
  const sz = child(
    props.find((p) => attr(p, 'id') === '15'),
    'sz',
  );
  let width = num(attr(sz, 'w')),
    height = num(attr(sz, 'h'));
  if (!(width! > 0 && height! > 0)) {
    width = num(attr(root, 'projectWidth'));
    height = num(attr(root, 'projectHeight'));
  }
  if (!(width! > 0 && height! > 0))
    throw new StoryImportError(
      'canvas-unknown',
      'story/story.xml: missing positive native 15/sz w,h or projectWidth/projectHeight.',
    );
  const canvas = { width: width!, height: height! };

  // Title
  const metadataParts: Json = {};
  let title: string | undefined;
  let titleSource: string | undefined;
  if (options.title?.trim()) {
    title = options.title.trim();
    titleSource = 'caller';
  }
  let summaryTitle: string | undefined;
  if (files.has('docProps/summary.xml')) {
    try {
      const { doc, text } = await readXml(reader, 'docProps/summary.xml');
      metadataParts['docProps/summary.xml'] = text;
      const t = descendantElements(doc, (e) => e.nodeName === 'dc:title' || localNameOf(e) === 'title')[0];
      if (t && textOf(t).trim()) summaryTitle = textOf(t).trim();
    } catch {
      findings.add(
        'invalidSource',
        'structure',
        '/source',
        'unreadable-summary: docProps/summary.xml could not be read',
      );
    }
  }
  if (!title && summaryTitle) {
    title = summaryTitle;
    titleSource = 'summary';
  }
  const prop3 = props.filter((p) => attr(p, 'id') === '3');
  if (prop3.length > 1)
    throw new StoryImportError('invalid-package', 'Ambiguous native publish title metadata in story/story.xml prop3.');
  let publish: Element | undefined;
  if (prop3.length === 1) {
    const inner = childElements(prop3[0]!)[0];
    if (inner) publish = inner;
    else {
      try {
        publish = parseXmlStrict(textOf(prop3[0]).trim()).documentElement;
      } catch {
        publish = undefined; // a DTD or a broken document counts as absent
      }
    }
    if (publish && localNameOf(publish) !== 'state') publish = undefined;
  }
  const lmsList = publish ? descendantElements(publish, (e) => localNameOf(e) === 'lms') : [];
  if (!title && publish) {
    const lessons = lmsList.flatMap((l) => children(l, 'lesson'));
    const ids = lessons.flatMap((l) => children(l, 'id'));
    if (lmsList.length > 1 || lessons.length > 1 || ids.length > 1 || (ids[0] && childElements(ids[0]).length)) {
      throw new StoryImportError(
        'invalid-package',
        'Ambiguous native publish title metadata in story/story.xml prop3.',
      );
    }
    if (ids[0] && textOf(ids[0]).trim()) {
      title = textOf(ids[0]).trim();
      titleSource = 'publishSettings';
    }
  }
  if (!title)
    throw new StoryImportError(
      'title-unknown',
      'The native course has no readable title; supply an explicit title to repair it.',
    );

  // Application version
  let applicationVersion: string | undefined;
  if (files.has('docProps/app.xml')) {
    try {
      const { doc, text } = await readXml(reader, 'docProps/app.xml');
      metadataParts['docProps/app.xml'] = text;
      const v = descendantElements(doc, (e) => localNameOf(e) === 'AppVersion')[0];
      if (v && textOf(v).trim()) applicationVersion = textOf(v).trim();
    } catch {
      findings.add(
        'unsupported',
        'structure',
        '/source',
        'unreadable-application-version: docProps/app.xml could not be read',
      );
    }
  }

  const ctx: Ctx = {
    reader,
    findings,
    files,
    objectGuids: new Map(),
    layerGuids: new Map(),
    media: new Map(),
    variablesByName: new Map(),
    variables: [],
    canvas,
    fontSizes: [],
    slideInfos: [],
    palettes: new Map(),
  };

  // Variables
  const varGuids = new Map<string, number>();
  // Quiz property variables: each GUID a quiz names once as one of its computed results.
  const QUIZ_PROPERTY_ATTRS: Array<[string, string, string]> = [
    ['scorePct', 'scorePercent', '$PercentScore'],
    ['scorePoints', 'scorePoints', '$Score'],
    ['passPoints', 'passPoints', '$PassScore'],
    ['passPct', 'passPercent', '$PassPercent'],
  ];
  const quizPropertyNames = new Map<string, Array<{ quizG: string; property: string; suffix: string }>>();
  for (const q of descendantElements(
    root,
    (e) => localNameOf(e) === 'quiz' && localNameOf(e.parentNode as Element) === 'quizLst',
  )) {
    const quizG = attr(q, 'g')?.trim();
    for (const [name, property, suffix] of QUIZ_PROPERTY_ATTRS) {
      const vg = attr(q, name)?.trim();
      if (!vg || !quizG) continue;
      quizPropertyNames.set(vg, [...(quizPropertyNames.get(vg) ?? []), { quizG, property, suffix }]);
    }
  }
  const SYSTEM_NAMES = new Set(['Project.ElapsedTime', 'Scene.ElapsedTime', 'Slide.ElapsedTime']);
  for (const v of children(child(root, 'varLst'), 'var')) {
    const g = attr(v, 'g')?.trim();
    const vname = attr(v, 'name');
    const dt = ({ num: 'number', bool: 'boolean', string: 'text', text: 'text' } as Record<string, string>)[
      attr(v, 'dataType') ?? ''
    ];
    const ref = makeSourceRef(g || vname || 'var', 'var', STORY);
    if (!g || !vname || !dt || varGuids.has(g)) {
      if (g && varGuids.has(g)) {
        const earlier = ctx.variables.findIndex((x) => (x.sourceRef as SourceRef).id === g);
        if (earlier >= 0) (ctx.variables[earlier]!.vendorExtensions as Json) = { storyline: { guidRepeated: true } };
      }
      findings.add(
        'unsupported',
        'variables',
        '/variables',
        `unresolved-variable-identity-or-type: variable ${vname ?? '(unnamed)'} has no unique GUID, name or known dataType`,
        ref,
      );
      if (g) varGuids.set(g, (varGuids.get(g) ?? 0) + 1);
      continue;
    }
    varGuids.set(g, 1);
    const vtype = attr(v, 'type') ?? 'user';
    const system = SYSTEM_NAMES.has(vname) || vtype === 'elapsedTime' || vtype === 'system';
    if (!system && vtype !== 'user' && vtype !== 'builtIn' && vtype !== 'prop') {
      findings.add(
        'unsupported',
        'variables',
        '/variables',
        `unknown-variable-kind: variable ${vname} has type "${vtype.slice(0, 64)}"`,
        ref,
      );
      continue;
    }
    if (vtype === 'prop') {
      const named = quizPropertyNames.get(g);
      const propPath = attr(v, 'propPath') ?? '';
      const one = named?.length === 1 ? named[0]! : undefined;
      if (!one || dt !== 'number' || !propPath.endsWith(`.${one.suffix}`)) {
        findings.add(
          'unsupported',
          'variables',
          '/variables',
          `unknown-variable-kind: quiz property variable ${vname} belongs to no imported quiz`,
          ref,
        );
        continue;
      }
      const variable: Json = {
        id: zozId(ref),
        name: vname,
        type: 'number',
        kind: 'quizProperty',
        quizId: zozId(makeSourceRef(one.quizG, 'quiz', STORY)),
        quizProperty: one.property,
      };
      const desc = attr(v, 'desc');
      if (desc) variable.description = desc;
      variable.sourceRef = ref;
      ctx.variables.push(variable);
      continue;
    }
    const raw = attr(v, 'val');
    let value: string | number | boolean | undefined;
    if (raw !== undefined) {
      if (dt === 'text') value = raw;
      else if (dt === 'number') value = raw.trim() !== '' && Number.isFinite(Number(raw)) ? Number(raw) : undefined;
      else value = raw.trim() === '' ? false : readBool(raw);
      if (value === undefined) {
        findings.add(
          'unsupported',
          'variables',
          '/variables',
          `invalid-variable-value: variable ${vname} has the value "${raw.slice(0, 64)}"`,
          ref,
        );
        continue;
      }
    } else if (!system && vtype === 'user') {
      findings.add(
        'unsupported',
        'variables',
        '/variables',
        `unknown-variable-initial-value: variable ${vname} has no value`,
        ref,
      );
      continue;
    }
    const variable: Json = {
      id: zozId(ref),
      name: vname,
      type: dt,
      kind: system || vtype !== 'user' ? 'system' : 'user',
    };
    if (value !== undefined) variable.defaultValue = value;
    const desc = attr(v, 'desc');
    if (desc) variable.description = desc;
    variable.sourceRef = ref;
    ctx.variables.push(variable);
  }
  // Repeated GUIDs no longer resolve: drop the earlier variable as well from lookups.
  for (const v of ctx.variables) {
    const n = v.name as string;
    if (varGuids.get((v.sourceRef as SourceRef).id!)! > 1) continue;
    if (ctx.variablesByName.has(n)) ctx.variablesByName.set(n, null);
    else ctx.variablesByName.set(n, v.id as string);
  }
  for (const [n, id] of ctx.variablesByName) {
    if (id === null)
      findings.add(
        'ambiguous',
        'variables',
        '/variables',
        `ambiguous-variable-name: more than one variable is named "${n}"`,
      );
  }
  for (const v of ctx.variables) delete v.vendorExtensions;

  // Media
  const declared = descendantElements(
    root,
    (e) => ['media', 'audio', 'video'].includes(localNameOf(e)) && !!attr(e, 'g'),
  );
  const assets: Json[] = [];
  const assetBytes = new Map<string, Uint8Array>();
  const claimedGuids = new Map<string, string[]>();
  const mediaFiles = [...files].filter((f) => f.startsWith('story/media/') && !f.endsWith('/')).sort(compareCodeUnits);
  for (const file of mediaFiles) {
    const base = file.slice(file.lastIndexOf('/') + 1).replace(/\.[^.]*$/, '');
    const guids = declared
      .filter((d) => {
        const g = attr(d, 'g')!.trim();
        const src = attr(d, 'src');
        return (
          mediaNameOfGuid(g) === base ||
          (src !== undefined && (src === file || src === `/${file}` || src === file.slice('story/media/'.length)))
        );
      })
      .map((d) => attr(d, 'g')!.trim());
    for (const g of guids) claimedGuids.set(g, [...(claimedGuids.get(g) ?? []), file]);
  }
  for (const file of mediaFiles) {
    const guids = [...claimedGuids].filter(([, fs]) => fs.includes(file)).map(([g]) => g);
    let bytes: Uint8Array;
    try {
      bytes = await readPartBytes(reader, file, 'other');
    } catch (error) {
      // Damaged archive data stops the import; only a plain read failure becomes a finding.
      if (isPackageError(error) && error.code === 'invalidArchive') throw error;
      findings.add(
        'invalidSource',
        'media',
        '/assets',
        `unreadable-media: ${file}: ${error instanceof Error ? error.message : String(error)}`,
      );
      continue;
    }
    const unique = guids.length === 1 && claimedGuids.get(guids[0]!)!.length === 1;
    const ref = unique ? makeSourceRef(guids[0]!, 'media', STORY) : makeSourceRef(file, 'mediaPart', file);
    if (guids.length > 1)
      findings.add(
        'ambiguous',
        'media',
        '/assets',
        `ambiguous-native-media-identity: ${file} is claimed by ${guids.length} media GUIDs`,
        ref,
      );
    const mime = sniffMime(bytes);
    const kind = mediaKind(mime);
    const asset: Json = {
      id: zozId(ref),
      type: kind ?? 'other',
      uri: file,
      availability: 'present',
      mimeType: mime,
      sizeBytes: bytes.length,
    };
    if (!kind)
      findings.add(
        'unsupported',
        'media',
        '/assets',
        `unknown-media-kind: ${file} is not a known image, audio or video file`,
        ref,
      );
    if (kind === 'image') {
      const size = imageSize(bytes, mime);
      if (size) Object.assign(asset, { width: size.width, height: size.height });
    }
    asset.sourceRef = ref;
    assets.push(asset);
    assetBytes.set(file, bytes);
    if (unique) ctx.media.set(guids[0]!, { id: asset.id as string, type: asset.type as string });
    ctx.media.set(`path:${file}`, { id: asset.id as string, type: asset.type as string });
  }
  for (const d of declared) {
    const g = attr(d, 'g')!.trim();
    const fs = claimedGuids.get(g);
    if (!fs || fs.length !== 1)
      findings.add(
        'invalidSource',
        'media',
        '/assets',
        `missing-or-ambiguous-declared-media: media ${g} names ${fs ? 'several files' : 'no file'}`,
        makeSourceRef(g, 'media', STORY),
      );
  }

  // Slide order and relationships
  const sceneEls = children(child(root, 'sceneLst'), 'scene');
  const order: string[] = [];
  for (const scene of sceneEls)
    for (const s of children(child(scene, 'sldIdLst'), 'sldId')) order.push(textOf(s).trim());
  if (!order.length || order.some((o) => !o) || new Set(order).size !== order.length) {
    throw new StoryImportError(
      'slide-order-unknown',
      'Missing or duplicate native scene/sldId order; archive filename order is not authoritative.',
    );
  }
  if (!files.has(STORY_RELS)) throw new StoryImportError('slide-order-unknown', 'Missing story/_rels/story.xml.rels.');
  const { doc: relsDoc } = await readXml(reader, STORY_RELS, 'Relationships');
  const { rels, faulty } = readRels(relsDoc);
  if (faulty) throw new StoryImportError('slide-order-unknown', 'Invalid or duplicate native slide relationship.');
  const relById = new Map(rels.map((r) => [r.id, r]));
  await readPalettes(ctx, rels);
  const slideParts = new Set<string>();
  const slides: Json[] = [];
  const slideIdByRel = new Map<string, string>();
  const slideGuids = new Set<string>();
  for (const rid of order) {
    const rel = relById.get(rid);
    if (!rel)
      throw new StoryImportError('slide-order-unknown', `Native slide ${rid} has no readable internal package target.`);
    if (rel.external) throw new StoryImportError('slide-order-unknown', 'Unsafe native slide relationship target.');
    const part = resolvePartTarget(STORY, rel.target);
    if (!part) throw new StoryImportError('slide-order-unknown', 'Unsafe native slide relationship target.');
    if (!files.has(part) || slideParts.has(part))
      throw new StoryImportError('slide-order-unknown', `Native slide ${rid} has no readable internal package target.`);
    slideParts.add(part);
    const { doc, text } = await readXml(reader, part, 'sld');
    const sld = doc.documentElement;
    const g = attr(sld, 'g')?.trim();
    if (!g || slideGuids.has(g))
      throw new StoryImportError('slide-identity-unknown', 'Missing or duplicate native slide GUID.');
    slideGuids.add(g);
    const index = slides.length;
    const slide = await convertSlide(ctx, part, sld, g, text, index);
    slides.push(slide);
    slideIdByRel.set(rid, slide.id as string);
  }

  // Scenes
  const sections: Json[] = [];
  const sceneGuids = new Set<string>();
  sceneEls.forEach((scene, i) => {
    const g = attr(scene, 'g')?.trim();
    const slideIds = children(child(scene, 'sldIdLst'), 'sldId')
      .map((s) => slideIdByRel.get(textOf(s).trim())!)
      .filter(Boolean);
    if (!g || sceneGuids.has(g)) {
      const code = g ? 'duplicate-scene-identity' : 'missing-scene-identity';
      findings.add(
        'unsupported',
        'structure',
        '/slides',
        `${code}: scene ${i + 1} is not kept as a section; its ${slideIds.length} slide(s) stay in course order`,
      );
      return;
    }
    sceneGuids.add(g);
    if (!slideIds.length) {
      findings.add(
        'unsupported',
        'structure',
        '/slides',
        `empty-scene: scene ${i + 1} lists no slides and is not kept as a section`,
      );
      return;
    }
    const ref = makeSourceRef(g, 'scene', STORY);
    const sname = attr(scene, 'name');
    const vendor: Json = {};
    for (const a of ['name', 'desc', 'sceneType', 'verG', 'primaryId', 'collapse'])
      if (attr(scene, a) !== undefined) vendor[a] = attr(scene, a);
    if (!sname) vendor.titleSource = 'scene-position';
    const section: Json = { id: zozId(ref), title: sname || `Scene ${i + 1}`, slideIds };
    const collapse = attr(scene, 'collapse');
    if (collapse === 'true' || collapse === 'false') section.collapsed = collapse === 'true';
    section.sourceRef = ref;
    section.vendorExtensions = { storyline: vendor };
    sections.push(section);
  });
  const inSections = new Set(sections.flatMap((s) => s.slideIds as string[]));
  if (sections.length && slides.some((s) => !inSections.has(s.id as string))) {
    findings.add(
      'unsupported',
      'structure',
      '/slides',
      'slides-outside-scenes: some slides belong to no kept scene section',
    );
  }

  // Triggers, questions and quizzes
  const quizzes = convertInteractions(ctx, root);
  const questions = quizzes.questions;
  // A quiz the registration refused leaves its property variables without a quiz: they stay (text and
  // conditions may read them) as plain system numbers.
  const importedQuizIds = new Set(quizzes.quizzes.map((q) => q.id as string));
  for (const v of ctx.variables) {
    if (v.kind !== 'quizProperty' || importedQuizIds.has(v.quizId as string)) continue;
    findings.add(
      'unsupported',
      'variables',
      `/variables/${ctx.variables.indexOf(v)}`,
      `quiz-property-without-quiz: the quiz property variable ${v.name as string} belongs to a quiz that was not imported; it is kept as a system number`,
      v.sourceRef as SourceRef,
    );
    v.kind = 'system';
    delete v.quizId;
    delete v.quizProperty;
  }

  // Font scale
  const useNew = attr(root, 'UseNewFontScaling');
  const W = canvas.width,
    H = canvas.height;
  const scale = (W > 720 && H > 540) || (W < 720 && H < 540) ? H / 540 : 1;
  const storyline: Json = { xml: storyText, metadataParts, titleSource };
  if (options.title !== undefined) storyline.titleOverride = options.title;
  if (useNew === 'true') {
    for (const s of new Set(ctx.fontSizes))
      s.fontSizePt = Math.round((s.fontSizePt as number) * scale * 10_000) / 10_000;
    storyline.fontScale = {
      useNewFontScaling: true,
      documentScale: scale,
      rule: 'font sizes scale by canvas height / 540 when the canvas is larger or smaller than 720 x 540 in both directions',
    };
  } else if (ctx.fontSizes.length && scale !== 1) {
    findings.add(
      'unverified',
      'styling',
      '',
      `story.font-scale: The project does not use Storyline's new font scaling (UseNewFontScaling=${useNew === undefined ? 'absent' : JSON.stringify(useNew)}); text sizes are kept as stored and may draw at a different size than in Storyline.`,
    );
  }

  // Learning-system reporting
  let tracking: Json | undefined;
  if (lmsList.length > 1) {
    findings.add(
      'unsupported',
      'tracking',
      '',
      `unread-lms-reporting: ${lmsList.length} lms settings in prop3 publish settings; what a failed quiz reports to the LMS is not stated in ZOZ`,
    );
  } else if (lmsList.length === 1) {
    const reporting = attr(lmsList[0], 'reporting') ?? '';
    if (reporting === 'PassedIncomplete') tracking = { reportOnFail: 'incomplete' };
    else
      findings.add(
        'unsupported',
        'tracking',
        '',
        `unread-lms-reporting: reporting="${reporting.slice(0, 64)}" in prop3 publish settings; what a failed quiz reports to the LMS is not stated in ZOZ`,
      );
  }

  // Unused parts
  const unhandled = [...files]
    .filter(
      (f) =>
        !f.endsWith('/') &&
        f !== STORY &&
        f !== STORY_RELS &&
        f !== 'docProps/summary.xml' &&
        f !== 'docProps/app.xml' &&
        !f.startsWith('story/media/') &&
        !slideParts.has(f),
    )
    .sort(compareCodeUnits);
  if (unhandled.length) {
    storyline.unhandledParts = unhandled;
    findings.add('unsupported', 'structure', '', `unmapped-package-parts: ${unhandled.join(', ')}`);
  }

  const gRoot = attr(root, 'g')?.trim();
  const courseRef = gRoot ? makeSourceRef(gRoot, 'story', STORY) : makeSourceRef(packageHash, 'story-package');
  if (!gRoot) storyline.identity = 'archive-sha256; native course guid absent';
  const direction = textDirectionOf(root);
  const source: Json = {
    format: 'storyline',
    artifact: 'sourceProject',
    sha256: packageHash,
    importer: { name: 'dunmarrow/native-storyline' },
  };
  if (options.fileName) source.fileName = options.fileName;
  if (applicationVersion) source.applicationVersion = applicationVersion;
  const course: Json = { schemaVersion: '0.1.0', id: zozId(courseRef), title };
  if (direction) course.textDirection = direction;
  course.source = source;
  course.canvas = { layout: 'fixed', width: canvas.width, height: canvas.height };
  if (ctx.theme) course.theme = ctx.theme;
  if (tracking) course.tracking = tracking;
  course.variables = ctx.variables;
  course.assets = assets;
  course.slides = slides;
  if (sections.length) course.sections = sections;
  if (questions.length) course.questions = questions;
  if (quizzes.quizzes.length) course.quizzes = quizzes.quizzes;
  const omissions: Omission[] = findings.list
    .map(
      (f) =>
        ({
          path: f.path,
          ...(f.sourceRef ? { sourceRef: f.sourceRef } : {}),
          reason: f.reason,
          aspect: f.aspect,
          message: f.message,
        }) as Omission,
    )
    .sort(compareFindings as (a: Omission, b: Omission) => number);
  if (omissions.length) course.omissions = omissions;
  course.vendorExtensions = { storyline };

  const result = validateDocument(course);
  if (!result.valid) {
    const errors = [...result.schemaErrors, ...result.semanticErrors].map((e) => `${e.path}: ${e.message}`).join('; ');
    throw new StoryImportError('invalid-package', `Native Storyline projection is invalid ZOZ: ${errors}`);
  }
  return { course, assets: assetBytes };
}

export async function importStoryProject(
  bytes: Uint8Array,
  options: StoryImportOptions = {},
): Promise<StoryImportResult> {
  await loadSchemaValidators();
  let reader: PackageReader;
  try {
    reader = openZipPackage(bytes);
  } catch (error) {
    throw new StoryImportError('invalid-package', error instanceof Error ? error.message : String(error));
  }
  return readStoryPackage(reader, await sha256Hex(bytes), options);
}
