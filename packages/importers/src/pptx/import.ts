// PowerPoint decks (.pptx, .potx, .ppsx, .pptm) to fixed-layout course documents.
import {
  parseAndValidateDocument,
  validateDocument,
  type Asset,
  type Background,
  type Section,
  type Slide,
  type Transition,
  loadSchemaValidators,
} from '@dunmarrow/zoz';
import { openZipPackage } from '../package/zip.js';
import { isPackageReader, type PackageReader } from '../package/reader.js';
import { compareCodeUnits, sortPaths } from '../package/paths.js';
import { buildFidelityReport, type FidelityReport } from '../report/fidelity.js';
import { TextRunLedger, type TextRunCounts } from '../report/text-runs.js';
import { fnv1a64, IdRegistry, makeSourceRef } from '../support/ids.js';
import { OmissionCollector, type ImportNote } from '../support/omissions.js';
import { DEFAULT_MAP, readColor, SCHEME_SLOTS, THEME_SLOT, type ColorContext, type SchemeSlot } from './colors.js';
import {
  attr,
  child,
  childrenNamed,
  descendants,
  elementChildren,
  localOf,
  numAttr,
  PartSource,
  path,
  PptxImportError,
  PPTX_LIMITS,
  type Relationship,
} from './parts.js';
import {
  convertTree,
  notesTextRuns,
  placeholdersOf,
  plainTitle,
  px,
  readNotesText,
  round3,
  textRunsOf,
  type Finding,
  type SlideScope,
} from './shapes.js';

export { PptxImportError, PPTX_LIMITS } from './parts.js';

export interface PptxImportResult {
  document: Record<string, unknown>;
  fidelityReport: FidelityReport;
  notes: ImportNote[];
  imageParts: string[];
  textRuns: TextRunCounts;
}

const MAIN_TYPE =
  /presentationml\.(presentation|template|slideshow)\.main\+xml|ms-powerpoint\.(presentation|template|slideshow)\.macroEnabled\.main\+xml/;

interface ThemeInfo {
  name?: string;
  scheme: Partial<Record<SchemeSlot, string>>;
  major?: string;
  minor?: string;
}

const MIME: Record<string, string> = {
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  bmp: 'image/bmp',
  tif: 'image/tiff',
  tiff: 'image/tiff',
  svg: 'image/svg+xml',
  webp: 'image/webp',
  emf: 'image/x-emf',
  wmf: 'image/x-wmf',
};

function extensionOf(p: string): string {
  const seg = p.slice(p.lastIndexOf('/') + 1);
  const dot = seg.lastIndexOf('.');
  return dot >= 0 ? seg.slice(dot + 1).toLowerCase() : '';
}

function readTheme(doc: Document | undefined): ThemeInfo {
  const info: ThemeInfo = { scheme: {} };
  if (!doc) return info;
  const root = doc.documentElement;
  const name = attr(root, 'name');
  if (name) info.name = name;
  const clrScheme = path(root, 'themeElements', 'clrScheme');
  for (const slot of SCHEME_SLOTS) {
    const el = child(clrScheme, slot);
    const c = elementChildren(el)[0];
    if (!c) continue;
    const v = localOf(c) === 'srgbClr' ? attr(c, 'val') : localOf(c) === 'sysClr' ? attr(c, 'lastClr') : undefined;
    if (v && /^[0-9A-Fa-f]{6}$/.test(v)) info.scheme[slot] = `#${v.toUpperCase()}`;
  }
  const fonts = path(root, 'themeElements', 'fontScheme');
  const major = attr(path(fonts, 'majorFont', 'latin'), 'typeface');
  const minor = attr(path(fonts, 'minorFont', 'latin'), 'typeface');
  if (major) info.major = major;
  if (minor) info.minor = minor;
  return info;
}

function readClrMap(el: Element | undefined, base: Record<string, string>): Record<string, string> {
  const out = { ...base };
  if (!el) return out;
  for (const key of [
    'bg1',
    'tx1',
    'bg2',
    'tx2',
    'accent1',
    'accent2',
    'accent3',
    'accent4',
    'accent5',
    'accent6',
    'hlink',
    'folHlink',
  ]) {
    const v = attr(el, key);
    if (v) out[key] = v;
  }
  return out;
}

function textOf(el: Element | undefined): string | undefined {
  const t = el?.textContent?.trim();
  return t ? t : undefined;
}

const LANGUAGE_TAG = /^[A-Za-z]{2,3}(-[A-Za-z0-9]{2,8})*$/;

export async function importPptx(
  input: Uint8Array | ArrayBuffer | PackageReader,
  options: { fileName?: string } = {},
): Promise<PptxImportResult> {
  await loadSchemaValidators();
  let reader: PackageReader;
  if (isPackageReader(input)) reader = input;
  else {
    try {
      reader = openZipPackage(input instanceof Uint8Array ? input : new Uint8Array(input));
    } catch (error) {
      throw new PptxImportError(
        'notPptx',
        `This is not a readable .pptx file (${error instanceof Error ? error.message : String(error)}).`,
      );
    }
  }
  const files = sortPaths(await reader.listFiles());
  const parts = new PartSource(reader, files);
  if (!parts.has('[Content_Types].xml')) {
    throw new PptxImportError(
      'notPptx',
      'This is not an Office Open XML package: it has no [Content_Types].xml.',
      '[Content_Types].xml',
    );
  }
  const packageRels = await parts.rels('');
  const officeRel = [...packageRels.values()].find((r) => r.type === 'officeDocument' && !r.external);
  if (!officeRel) {
    throw new PptxImportError(
      'notPptx',
      'This package has no main document part (_rels/.rels has no officeDocument relationship).',
      '_rels/.rels',
    );
  }
  const mainPart = officeRel.target;
  const types = await parts.xml('[Content_Types].xml');
  const override = childrenNamed(types.documentElement, 'Override').find(
    (o) => (o.getAttribute('PartName') ?? '').replace(/^\//, '') === mainPart,
  );
  if (!MAIN_TYPE.test(override?.getAttribute('ContentType') ?? '')) {
    throw new PptxImportError('notPptx', 'This is an Office file, but not a PowerPoint presentation.', mainPart);
  }
  const mainText = await parts.text(mainPart);
  const presentation = (await parts.xml(mainPart)).documentElement;
  const sldSz = child(presentation, 'sldSz');
  const cx = numAttr(sldSz, 'cx') ?? 0;
  const cy = numAttr(sldSz, 'cy') ?? 0;
  if (!(cx > 0 && cy > 0))
    throw new PptxImportError('invalidXml', 'The presentation does not state a slide size (p:sldSz).', mainPart);

  const registry = new IdRegistry();
  const collector = new OmissionCollector();
  const docRef = makeSourceRef(fnv1a64(`${mainText}\u0000${files.join('\n')}`), 'pptx');
  const documentId = registry.claim(docRef);
  const mainRels = await parts.rels(mainPart);

  interface SlideEntry {
    nativeId: string;
    part: string;
    id: string;
    sourceRef: ReturnType<typeof makeSourceRef>;
  }
  const entries: SlideEntry[] = [];
  const packageFindings: Array<Omit<Finding, 'path'> & { path: string }> = [];
  const sldIds = childrenNamed(child(presentation, 'sldIdLst'), 'sldId');
  if (!sldIds.length) throw new PptxImportError('missingPart', 'The presentation lists no slides.', mainPart);
  for (const s of sldIds) {
    const nativeId = attr(s, 'id') ?? '';
    const rel = mainRels.get(findRelId(s) ?? '');
    if (!rel || rel.external) {
      packageFindings.push({
        path: '',
        reason: 'invalidSource',
        aspect: 'structure',
        message: `Slide ${nativeId} has no relationship to a slide part; it was not imported.`,
      });
      continue;
    }
    if (!parts.has(rel.target)) {
      packageFindings.push({
        path: '',
        reason: 'invalidSource',
        aspect: 'structure',
        message: `Slide ${nativeId} refers to ${rel.target}, which is not in the file; the slide was not imported.`,
      });
      continue;
    }
    if (entries.length >= PPTX_LIMITS.slides) {
      packageFindings.push({
        path: '',
        reason: 'unsupported',
        aspect: 'structure',
        message: `Presentations with more than ${PPTX_LIMITS.slides} slides are cut off at that number.`,
      });
      break;
    }
    const sourceRef = makeSourceRef(nativeId || rel.target, 'sldId', rel.target);
    entries.push({ nativeId: nativeId || rel.target, part: rel.target, id: registry.claim(sourceRef), sourceRef });
  }
  if (!entries.length) throw new PptxImportError('missingPart', 'The presentation lists no slides.', mainPart);
  const slideIdsByPart = new Map(entries.map((e) => [e.part, e.id]));

  // Layout, master and theme of every slide.
  interface Chain {
    layoutPart?: string;
    masterPart?: string;
    layout?: Element;
    master?: Element;
    theme?: ThemeInfo;
    themePart?: string;
  }
  const chainCache = new Map<string, Chain>();
  async function chainOf(slidePart: string): Promise<Chain> {
    const rels = await parts.rels(slidePart);
    const layoutRel = [...rels.values()].find((r) => r.type === 'slideLayout' && !r.external && parts.has(r.target));
    if (!layoutRel) return {};
    const known = chainCache.get(layoutRel.target);
    if (known) return known;
    const chain: Chain = { layoutPart: layoutRel.target, layout: (await parts.xml(layoutRel.target)).documentElement };
    const masterRel = [...(await parts.rels(layoutRel.target)).values()].find(
      (r) => r.type === 'slideMaster' && !r.external && parts.has(r.target),
    );
    if (masterRel) {
      chain.masterPart = masterRel.target;
      chain.master = (await parts.xml(masterRel.target)).documentElement;
      const themeRel = [...(await parts.rels(masterRel.target)).values()].find(
        (r) => r.type === 'theme' && !r.external && parts.has(r.target),
      );
      if (themeRel) {
        chain.themePart = themeRel.target;
        chain.theme = readTheme(await parts.xml(themeRel.target));
      }
    }
    chainCache.set(layoutRel.target, chain);
    return chain;
  }
  const chains: Chain[] = [];
  parts.warm(entries.map((e) => parts.relsPartOf(e.part)));
  for (const e of entries) chains.push(await chainOf(e.part));
  const firstTheme = chains[0]?.theme;
  const sameColors =
    !!firstTheme &&
    chains.every((c) => c.theme && SCHEME_SLOTS.every((s) => c.theme!.scheme[s] === firstTheme.scheme[s])) &&
    Object.keys(firstTheme.scheme).length > 0;
  let theme: Record<string, unknown> | undefined;
  if (sameColors && firstTheme) {
    const colors: Record<string, string> = {};
    for (const s of SCHEME_SLOTS) if (firstTheme.scheme[s]) colors[THEME_SLOT[s]] = firstTheme.scheme[s]!;
    theme = { ...(firstTheme.name ? { name: firstTheme.name } : {}), colors };
    if (firstTheme.major || firstTheme.minor) {
      theme.fonts = {
        ...(firstTheme.major ? { major: firstTheme.major } : {}),
        ...(firstTheme.minor ? { minor: firstTheme.minor } : {}),
      };
    }
  }

  // Decorative shapes on the layouts and masters, once per distinct layout.
  let decorative = 0;
  for (const chain of chainCache.values()) {
    for (const root of [chain.layout, chain.master]) {
      const tree = path(root, 'cSld', 'spTree');
      for (const el of elementChildren(tree)) {
        const n = localOf(el);
        if (n === 'pic' || n === 'grpSp' || n === 'cxnSp') decorative++;
        else if (n === 'sp' && !path(el, 'nvSpPr', 'nvPr', 'ph')) decorative++;
      }
    }
  }
  if (decorative) {
    packageFindings.push({
      path: '',
      reason: 'unmapped',
      aspect: 'layout',
      message:
        decorative === 1
          ? '1 decorative shape (logos, footers, backgrounds) on the slide layouts and master is not imported.'
          : `${decorative} decorative shapes (logos, footers, backgrounds) on the slide layouts and master are not imported.`,
    });
  }

  // Pictures.
  const assets: Asset[] = [];
  const assetByKey = new Map<string, string>();
  const imageParts: string[] = [];
  const assetFindings: Finding[] = [];
  const fileSizes = new Map<string, number>();
  async function sizeOf(part: string): Promise<number | undefined> {
    if (fileSizes.has(part)) return fileSizes.get(part);
    const st = await reader.stat(part);
    if (st) fileSizes.set(part, st.sizeBytes);
    return st?.sizeBytes;
  }
  const pendingSizes: Array<{ asset: Asset; part: string }> = [];
  function pictureAsset(rel: Relationship, linkOnly: boolean): string {
    const external = rel.external || linkOnly;
    const key = `${external ? 'x' : 'p'}:${rel.target}`;
    const known = assetByKey.get(key);
    if (known) return known;
    const sourceRef = makeSourceRef(rel.target, 'media');
    let id: string;
    try {
      id = registry.claim(sourceRef);
    } catch {
      id = registry.claim(makeSourceRef(`${rel.target}:linked`, 'media'));
    }
    const ext = extensionOf(rel.target.split('?')[0]!);
    const asset: Asset = {
      id,
      type: ext === 'svg' || ext === 'emf' || ext === 'wmf' ? 'vector' : 'image',
      role: 'content',
      uri: rel.target,
      sourceRef,
    };
    if (MIME[ext]) asset.mimeType = MIME[ext];
    if (external) asset.availability = 'external';
    else if (parts.has(rel.target)) {
      asset.availability = 'present';
      imageParts.push(rel.target);
      pendingSizes.push({ asset, part: rel.target });
      if (ext === 'emf' || ext === 'wmf') {
        assetFindings.push({
          path: '',
          reason: 'lossy',
          aspect: 'media',
          message: 'Windows metafile pictures (EMF/WMF) cannot be shown in a browser and will not display.',
        });
      }
    } else {
      asset.availability = 'missing';
      assetFindings.push({
        path: '',
        reason: 'invalidSource',
        aspect: 'media',
        message: `The picture ${rel.target} is referenced but missing from the file.`,
      });
    }
    assets.push(asset);
    assetByKey.set(key, id);
    return id;
  }

  const slides: Slide[] = [];
  const notes: ImportNote[] = [];
  const languages = new Map<string, number>();
  const slideFindings: Finding[] = [];
  const texts = new TextRunLedger();
  const notesOf = async (part: string) =>
    [...(await parts.rels(part)).values()].find((r) => r.type === 'notesSlide' && !r.external && parts.has(r.target));
  const slideParts: string[] = [];
  for (const e of entries) {
    slideParts.push(e.part);
    const notes = await notesOf(e.part);
    if (notes) slideParts.push(notes.target);
  }
  parts.warm(slideParts);
  for (let index = 0; index < entries.length; index++) {
    const entry = entries[index]!;
    const chain = chains[index]!;
    const slideRoot = (await parts.xml(entry.part)).documentElement;
    const rels = await parts.rels(entry.part);
    const slidePath = `/slides/${index}`;
    const masterMap = readClrMap(child(chain.master, 'clrMap'), DEFAULT_MAP);
    const override = child(child(slideRoot, 'clrMapOvr'), 'overrideClrMapping');
    const colors: ColorContext = {
      scheme: chain.theme?.scheme ?? {},
      map: readClrMap(override, masterMap),
      linked: sameColors,
    };
    const objectIds = new Set<string>();
    const findings: Finding[] = [];
    const scope: SlideScope = {
      slideId: entry.nativeId,
      slidePart: entry.part,
      slidePath,
      rels,
      colors,
      layoutPlaceholders: placeholdersOf(path(chain.layout, 'cSld', 'spTree')),
      masterPlaceholders: placeholdersOf(path(chain.master, 'cSld', 'spTree')),
      slideIdsByPart,
      claimObjectId(nativeId, kind) {
        let candidate = nativeId;
        for (let n = 2; objectIds.has(`${kind}|${candidate}`); n++) candidate = `${nativeId}-dup${n}`;
        objectIds.add(`${kind}|${candidate}`);
        const sourceRef = makeSourceRef(candidate, kind, entry.part) as { id: string; kind: string; part: string };
        return { id: registry.claim(sourceRef), sourceRef };
      },
      picture: ({ rel, linkOnly }) => pictureAsset(rel, linkOnly),
      findings,
      notes: [],
      shapeCount: 0,
      cutOff: false,
      inheritedRuns: 0,
      languages,
      texts,
    };
    const slide: Slide = { id: entry.id, kind: 'content', layout: 'fixed', sourceRef: entry.sourceRef };
    const tree = path(slideRoot, 'cSld', 'spTree');
    if (tree) for (const run of textRunsOf(tree)) texts.add(run);
    const objects = tree ? convertTree(tree, scope, `${slidePath}/objects`, 0) : [];
    const title = plainTitle(objects);
    if (title) slide.title = title;
    const background = readBackground(slideRoot, chain, colors, scope);
    if (background) slide.background = background;
    readTransition(slideRoot, slide, scope);
    if (attr(slideRoot, 'show') === '0' || attr(slideRoot, 'show') === 'false') {
      findings.push({
        path: slidePath,
        reason: 'lossy',
        aspect: 'structure',
        message: 'The slide is hidden in the slide show; it was imported as an ordinary slide.',
      });
    }
    const timing = child(slideRoot, 'timing');
    if (timing) {
      const ids = new Set(descendants(timing, 'spTgt').map((t) => attr(t, 'spid') ?? ''));
      ids.delete('');
      if (ids.size) {
        findings.push({
          path: slidePath,
          reason: 'unsupported',
          aspect: 'interactions',
          message:
            ids.size === 1
              ? '1 animated object (entrance, exit, emphasis or motion-path effects) will appear without animation.'
              : `${ids.size} animated objects (entrance, exit, emphasis or motion-path effects) will appear without animation.`,
        });
      }
    }
    const exts = childrenNamed(child(slideRoot, 'extLst'), 'ext');
    if (
      exts.some(
        (e) => /comment/i.test(attr(e, 'uri') ?? '') || elementChildren(e).some((c) => /comment/i.test(localOf(c))),
      )
    ) {
      findings.push({
        path: slidePath,
        reason: 'unsupported',
        aspect: 'content',
        message: 'Slide comments are not imported.',
      });
    }
    if (scope.inheritedRuns) {
      findings.push({
        path: slidePath,
        reason: 'lossy',
        aspect: 'styling',
        message:
          scope.inheritedRuns === 1
            ? '1 text run takes its font, size or colour from the slide layout or master, which is not applied; the text keeps only what is set on the slide itself.'
            : `${scope.inheritedRuns} text runs take their font, size or colour from the slide layout or master, which are not applied; the text keeps only what is set on the slide itself.`,
      });
    }
    const notesRel = [...rels.values()].find((r) => r.type === 'notesSlide' && !r.external && parts.has(r.target));
    if (notesRel) {
      const notesRoot = (await parts.xml(notesRel.target)).documentElement;
      for (const run of notesTextRuns(notesRoot)) texts.add(run);
      const mark = findings.length;
      const text = readNotesText(notesRoot, { ...scope, languages: new Map() }, slidePath);
      if (text) slide.notes = text;
      else findings.length = mark;
    }
    if (objects.length) slide.objects = objects;
    slides.push(slide);
    const seen = new Set<string>();
    for (const f of findings) {
      const key = `${f.path}\u0000${f.reason}\u0000${f.aspect}\u0000${f.message}`;
      if (seen.has(key)) continue;
      seen.add(key);
      slideFindings.push(f);
    }
    for (const n of scope.notes) notes.push(collector.note(n.code, n.message, { path: n.path }));
  }
  for (const { asset, part } of pendingSizes) {
    const size = await sizeOf(part);
    if (size !== undefined) asset.sizeBytes = size;
  }

  // Sections.
  const sections: Section[] = [];
  for (const sec of descendants(presentation, 'section')) {
    const name = attr(sec, 'name');
    const nativeId = attr(sec, 'id') ?? name;
    if (!nativeId || name === undefined) continue;
    const slideIds: string[] = [];
    for (const s of childrenNamed(child(sec, 'sldIdLst'), 'sldId')) {
      const hit = entries.find((e) => e.nativeId === attr(s, 'id'));
      if (hit) slideIds.push(hit.id);
    }
    const sourceRef = makeSourceRef(nativeId, 'section');
    sections.push({ id: registry.claim(sourceRef), title: name, slideIds, sourceRef });
  }

  // Package-level findings.
  const has = (test: (f: string) => boolean) => files.some(test);
  const pkg = (message: string, aspect: Finding['aspect'] = 'content') =>
    packageFindings.push({ path: '', reason: 'unsupported', aspect, message });
  if (child(presentation, 'embeddedFontLst')) pkg('Fonts embedded in the file are not imported.', 'styling');
  if (has((f) => f.startsWith('ppt/comments') || f.startsWith('ppt/commentAuthors')))
    pkg('Review comments are not imported.');
  if (has((f) => f.startsWith('ppt/embeddings/')))
    pkg('Embedded objects (spreadsheets, documents, OLE) are not imported.');
  if (has((f) => f.endsWith('vbaProject.bin')))
    pkg('The file contains macros (VBA). They were not read or run and are not imported.', 'interactions');
  if (has((f) => f.startsWith('ppt/ink/') || f.startsWith('ppt/tags/')))
    pkg('Ink drawings and custom tags are not imported.');
  if (has((f) => f.startsWith('ppt/media/') && /\.(mp4|m4v|mov|wmv|avi|mp3|wav|m4a|wma)$/i.test(f)))
    pkg('Audio and video files in the file are not imported.', 'media');
  if (has((f) => f.startsWith('ppt/charts/'))) pkg('Charts are not imported.');

  // Document facts.
  let title: string | undefined;
  if (parts.has('docProps/core.xml')) {
    const core = await parts.xml('docProps/core.xml');
    title = textOf(descendants(core.documentElement, 'title')[0]);
  }
  if (!title && options.fileName) {
    const seg = options.fileName.replace(/^.*[\\/]/, '');
    const base = seg.replace(/\.[^.]+$/, '').trim();
    if (base) title = base;
  }
  const source: Record<string, unknown> = { format: 'powerpoint', artifact: 'sourceProject' };
  if (options.fileName) source.fileName = options.fileName.replace(/^.*[\\/]/, '');
  if (parts.has('docProps/app.xml')) {
    const app = (await parts.xml('docProps/app.xml')).documentElement;
    const generator = textOf(child(app, 'Application'));
    const version = textOf(child(app, 'AppVersion'));
    if (generator) source.generator = generator;
    if (version) source.applicationVersion = version;
  }
  source.importer = { name: 'pptx' };
  const document: Record<string, unknown> = {
    schemaVersion: '0.1.0',
    id: documentId,
    title: title ?? 'Untitled presentation',
  };
  const language = [...languages.entries()].sort((a, b) => b[1] - a[1] || compareCodeUnits(a[0], b[0]))[0]?.[0];
  if (language && LANGUAGE_TAG.test(language)) document.language = language;
  document.source = source;
  document.canvas = { layout: 'fixed', width: px(cx), height: px(cy) };
  if (theme) document.theme = theme;
  if (assets.length) document.assets = assets;
  if (sections.length) document.sections = sections;
  document.slides = slides;

  const seenPackage = new Set<string>();
  for (const f of [...packageFindings, ...assetFindings, ...slideFindings]) {
    const key = `${f.path}\u0000${f.reason}\u0000${f.aspect}\u0000${f.message}`;
    if (!f.path && seenPackage.has(key)) continue;
    seenPackage.add(key);
    collector.add(f.reason, { path: f.path, aspect: f.aspect, message: f.message });
  }
  collector.finalize(document as { omissions?: never[] });
  checkValid(document);
  return {
    document,
    fidelityReport: buildFidelityReport(document as never, 'implemented'),
    notes,
    imageParts,
    textRuns: texts.settle(document),
  };
}

function findRelId(el: Element): string | undefined {
  const attrs = el.attributes;
  for (let i = 0; i < attrs.length; i++) {
    const a = attrs.item(i)!;
    if (a.name !== 'id' && (a.localName ?? a.name.replace(/^.*:/, '')) === 'id') return a.value;
  }
  return undefined;
}

function checkValid(document: Record<string, unknown>): void {
  const result = validateDocument(document);
  const list = (r: {
    schemaErrors: Array<{ path: string; message: string }>;
    semanticErrors: Array<{ path: string; message: string }>;
  }) =>
    [
      ...r.schemaErrors.map((e) => `schema ${e.path || '/'}: ${e.message}`),
      ...r.semanticErrors.map((e) => `semantic ${e.path || '/'}: ${e.message}`),
    ].join('; ');
  if (!result.valid) throw new Error(`importPptx produced an invalid ZOZ document: ${list(result)}`);
  const again = parseAndValidateDocument(JSON.stringify(document));
  if (!again.valid)
    throw new Error(`importPptx serialized output failed validateInput: ${again.parseError ?? list(again)}`);
}

function readBackground(
  slideRoot: Element,
  chain: { layout?: Element; master?: Element },
  colors: ColorContext,
  scope: SlideScope,
): Background | undefined {
  const sources: Array<[Element | undefined, boolean]> = [
    [slideRoot, false],
    [chain.layout, true],
    [chain.master, true],
  ];
  for (const [root, inherit] of sources) {
    const bg = path(root, 'cSld', 'bg');
    if (!bg) continue;
    const lost = (what: string) =>
      scope.findings.push({
        path: scope.slidePath,
        reason: 'lossy',
        aspect: 'styling',
        message: `Not imported: ${what}.`,
      });
    const bgPr = child(bg, 'bgPr');
    if (!bgPr) {
      if (child(bg, 'bgRef')) lost('a background taken from the theme background styles');
      return undefined;
    }
    for (const el of elementChildren(bgPr)) {
      const n = localOf(el);
      if (n === 'noFill') return { fill: { type: 'none' }, ...(inherit ? { inherit: true } : {}) };
      if (n === 'solidFill') {
        const c = readColor(el, colors);
        for (const m of c.unapplied) lost(`colour modifier ${m} on the background`);
        if (c.color === undefined) return undefined;
        return { fill: { type: 'solid', color: c.color }, ...(inherit ? { inherit: true } : {}) };
      }
      if (n === 'gradFill') lost('a gradient background');
      else if (n === 'blipFill') lost('a picture background');
      else if (n === 'pattFill') lost('a pattern background');
      else continue;
      return undefined;
    }
    return undefined;
  }
  return undefined;
}

const EFFECTS: Record<string, Transition['effect']> = {
  fade: 'fade',
  push: 'push',
  wipe: 'wipe',
  cover: 'cover',
  pull: 'uncover',
  zoom: 'zoom',
  morph: 'morph',
  cut: 'none',
};
const DIRS: Record<string, 'left' | 'right' | 'up' | 'down'> = { l: 'left', r: 'right', u: 'up', d: 'down' };

function firstTransition(slideRoot: Element): Element | undefined {
  for (const el of elementChildren(slideRoot)) {
    if (localOf(el) === 'transition') return el;
    if (localOf(el) === 'AlternateContent') {
      // As for shapes, a compatibility block counts by its fallback.
      const fallback = elementChildren(el).find((c) => localOf(c) === 'Fallback');
      const found = fallback && descendants(fallback, 'transition')[0];
      if (found) return found;
    }
  }
  return undefined;
}

function readTransition(slideRoot: Element, slide: Slide, scope: SlideScope): void {
  const el = firstTransition(slideRoot);
  if (!el) return;
  const lost = (what: string) =>
    scope.findings.push({
      path: scope.slidePath,
      reason: 'lossy',
      aspect: 'interactions',
      message: `Not imported: ${what}.`,
    });
  const effectEl = elementChildren(el).find((c) => localOf(c) !== 'sndAc' && localOf(c) !== 'extLst');
  const name = effectEl ? localOf(effectEl) : 'cut';
  const transition: Transition = { effect: EFFECTS[name] ?? 'other' };
  if (!EFFECTS[name]) transition.nativeEffect = name;
  const dir = attr(effectEl, 'dir');
  if (dir) {
    if (['push', 'wipe', 'cover', 'uncover'].includes(transition.effect) && DIRS[dir]) {
      transition.direction = DIRS[dir];
      scope.findings.push({
        path: scope.slidePath,
        reason: 'unverified',
        aspect: 'interactions',
        message: `The transition direction "${dir}" of ${name} was mapped literally; it has not been checked against PowerPoint's playback.`,
      });
    } else lost(`transition direction ${dir}`);
  }
  if (name === 'fade' && attr(effectEl, 'thruBlk') === '1') lost('the fade-through-black variant');
  const dur = numAttr(el, 'dur');
  if (dur !== undefined && dur >= 0) transition.durationSeconds = round3(dur / 1000);
  else {
    const spd = attr(el, 'spd');
    if (spd) lost(`transition speed "${spd}" (PowerPoint's named speeds are not converted to seconds)`);
  }
  if (child(el, 'sndAc')) lost('the sound played by the transition');
  const advTm = numAttr(el, 'advTm');
  if (advTm !== undefined && advTm >= 0) {
    slide.advance = 'auto';
    slide.durationSeconds = round3(advTm / 1000);
  } else if (attr(el, 'advClick') === '0' || attr(el, 'advClick') === 'false') {
    lost('advancing only automatically or by other means ("advance on click" is off with no timer)');
  }
  slide.transition = transition;
}
