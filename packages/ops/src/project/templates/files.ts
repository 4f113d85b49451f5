// Template folders and bundles: save, read, check and turn into a new project.
import { loadSchemaValidators } from '@dunmarrow/zoz';
import { InvalidOperationError } from '../../errors';
import { isObject, type JsonObject } from '../../json';
import type { OperationLog } from '../../log';
import type { DocumentValidator } from '../../problems';
import { errorMessage, ProjectFileNotFoundError } from '../errors';
import { decodeUtf8, sha256Hex, utf8 } from '../hash';
import { COURSE_FILE, normalizeProjectPath } from '../paths';
import { courseText, loadProject, newLog, saveProject } from '../save';
import { MemoryProjectStore, type ProjectStore } from '../store';
import { parseStrictJson } from './strict-json';
import {
  checkData,
  instantiateTemplate,
  makeTemplateDocument,
  problemsText,
  type MakeTemplateOptions,
} from './template';

export const TEMPLATE_MANIFEST_FILE = 'template.json';
export const TEMPLATE_FORMAT = 'dunmarrow-template';
export const TEMPLATE_BUNDLE_FORMAT = 'dunmarrow-template-bundle';
export const TEMPLATE_MANIFEST_LIMIT = 1_000_000;
/** Far above any real template; keeps a wrong file from being decoded whole. */
export const TEMPLATE_BUNDLE_LIMIT = 268_435_456;

export const TEMPLATE_MESSAGES = {
  manifestMissing: 'Template folder is missing "template.json". Try: select a folder created with Save as template.',
  courseMissing: 'Template folder is missing "course.zoz.json". Try: select a folder created with Save as template.',
  manifestTooLarge: 'Template manifest is too large.',
  manifestNotJson: 'Template manifest "template.json" is not valid JSON.',
  manifestNotObject: 'Template manifest must be a JSON object.',
  manifestFormat: 'Template manifest "template.json" has an invalid format or version.',
  bundleNotJson: 'Invalid template bundle JSON.',
  bundleNotObject: 'Template bundle must be a JSON object.',
  bundleFormat: `Unsupported template bundle format (expected ${TEMPLATE_BUNDLE_FORMAT} v1).`,
  bundleTooLarge: 'Template bundle is too large.',
  base64Length: 'Invalid base64 payload in template bundle.',
  base64Character: 'Invalid base64 character in template bundle.',
} as const;

export interface TemplateManifest {
  format: typeof TEMPLATE_FORMAT;
  formatVersion: 1;
  id: string;
  name: string;
  description?: string;
  layoutModel: string;
  slideCount: number;
  assets: string[];
}

export interface TemplateFolder {
  manifest: TemplateManifest;
  doc: JsonObject;
}

export interface BuiltInTemplate {
  id: string;
  name: string;
  description: string;
  manifest: TemplateManifest;
  doc: JsonObject;
}

export type SaveTemplateOptions = MakeTemplateOptions;

export interface NewProjectOptions {
  title?: string;
  courseId?: string;
  clock?: () => string;
  appVersion?: string;
  validator?: DocumentValidator;
}

export interface NewProject {
  doc: JsonObject;
  log: OperationLog;
  idMap: Map<string, string>;
  copiedAssets: string[];
}

const jsonText = (value: unknown) => JSON.stringify(value, null, 2) + '\n';

function refuse(error: unknown): never {
  if (error instanceof InvalidOperationError) throw error;
  throw new InvalidOperationError(errorMessage(error));
}

function normalized(path: unknown): string {
  try {
    return normalizeProjectPath(path);
  } catch (error) {
    refuse(error);
  }
}

export function templateManifest(doc: JsonObject, assets: readonly string[]): TemplateManifest {
  const canvas = isObject(doc.canvas) ? doc.canvas : {};
  const manifest: TemplateManifest = {
    format: TEMPLATE_FORMAT,
    formatVersion: 1,
    id: String(doc.id),
    name: String(doc.title),
    layoutModel: String(canvas.layout),
    slideCount: Array.isArray(doc.slides) ? doc.slides.length : 0,
    assets: [...assets].sort(),
  };
  if (typeof doc.description === 'string' && doc.description !== '') {
    // Keys keep the order of the format: description sits after the name.
    const { layoutModel, slideCount, assets: list, ...head } = manifest;
    return { ...head, description: doc.description, layoutModel, slideCount, assets: list };
  }
  return manifest;
}

function copiablePaths(doc: JsonObject): string[] {
  const paths: string[] = [];
  const assets = Array.isArray(doc.assets) ? doc.assets : [];
  for (const asset of assets) {
    if (!isObject(asset) || asset.availability === 'external' || asset.availability === 'missing') continue;
    for (const uri of [asset.uri, asset.containerUri]) {
      if (typeof uri !== 'string') continue;
      try {
        paths.push(normalizeProjectPath(uri));
      } catch {
        // A link or an unsafe path is not a project file to copy.
      }
    }
  }
  return [...new Set(paths)];
}

/** Writes the files in order; a failure removes what this call wrote, so no partial template stays. */
async function writeAll(destination: ProjectStore, files: ReadonlyArray<[string, Uint8Array]>): Promise<void> {
  const written: string[] = [];
  try {
    for (const [path, bytes] of files) {
      const existed = await destination.exists(path);
      await destination.writeFile(path, bytes);
      if (!existed) written.push(path);
    }
  } catch (error) {
    if (destination.removeFile) {
      for (const path of written.reverse()) await destination.removeFile(path).catch(() => undefined);
    }
    throw error;
  }
}

/**
 * Course into template folder. Everything is read and staged first, then written: assets, the
 * document and last the manifest, so a folder with a manifest is always complete.
 */
export async function saveAsTemplate(
  source: ProjectStore,
  course: unknown,
  destination: ProjectStore,
  options: SaveTemplateOptions = {},
): Promise<{ manifest: TemplateManifest; templateDoc: JsonObject; copiedAssets: string[] }> {
  await loadSchemaValidators();
  const templateDoc = makeTemplateDocument(course, options);
  const staged: Array<[string, Uint8Array]> = [];
  for (const path of copiablePaths(templateDoc)) {
    if (!(await source.exists(path))) continue;
    staged.push([path, await source.readFile(path)]);
  }
  const copiedAssets = staged.map(([path]) => path).sort();
  const manifest = templateManifest(templateDoc, copiedAssets);
  staged.push([COURSE_FILE, utf8(courseText(templateDoc))], [TEMPLATE_MANIFEST_FILE, utf8(jsonText(manifest))]);
  await writeAll(destination, staged);
  return { manifest, templateDoc, copiedAssets };
}

function checkManifest(value: unknown): TemplateManifest {
  checkData(value);
  if (!isObject(value)) throw new InvalidOperationError(TEMPLATE_MESSAGES.manifestNotObject);
  const blank = (v: unknown) => typeof v !== 'string' || v.trim() === '';
  if (
    value.format !== TEMPLATE_FORMAT ||
    value.formatVersion !== 1 ||
    blank(value.id) ||
    blank(value.name) ||
    !Array.isArray(value.assets)
  ) {
    throw new InvalidOperationError(TEMPLATE_MESSAGES.manifestFormat);
  }
  return value as unknown as TemplateManifest;
}

async function readManifest(store: ProjectStore): Promise<TemplateManifest> {
  let bytes: Uint8Array;
  try {
    bytes = await store.readFile(TEMPLATE_MANIFEST_FILE);
  } catch (error) {
    if (error instanceof ProjectFileNotFoundError) throw new InvalidOperationError(TEMPLATE_MESSAGES.manifestMissing);
    refuse(error);
  }
  if (bytes.length > TEMPLATE_MANIFEST_LIMIT) throw new InvalidOperationError(TEMPLATE_MESSAGES.manifestTooLarge);
  let text: string;
  try {
    text = decodeUtf8(bytes);
  } catch {
    throw new InvalidOperationError(TEMPLATE_MESSAGES.manifestNotJson);
  }
  const parsed = parseStrictJson(text);
  if (!parsed.ok) throw new InvalidOperationError(TEMPLATE_MESSAGES.manifestNotJson);
  return checkManifest(parsed.value);
}

export async function readTemplateFolder(
  store: ProjectStore,
  options: { validator?: DocumentValidator } = {},
): Promise<TemplateFolder> {
  await loadSchemaValidators();
  const manifest = await readManifest(store);
  let doc: JsonObject;
  try {
    doc = (await loadProject(store, options.validator ? { validator: options.validator } : {})).doc;
  } catch (error) {
    if (error instanceof ProjectFileNotFoundError) throw new InvalidOperationError(TEMPLATE_MESSAGES.courseMissing);
    refuse(error);
  }
  const problems = problemsText(options.validator, doc);
  if (problems !== undefined)
    throw new InvalidOperationError(`Template course.zoz.json failed ZOZ validation: ${problems}`);
  return { manifest, doc };
}

function isBuiltIn(source: BuiltInTemplate | ProjectStore): source is BuiltInTemplate {
  return isObject(source) && 'manifest' in source && 'doc' in source;
}

export async function newProjectFromTemplate(
  source: BuiltInTemplate | ProjectStore,
  destination: ProjectStore,
  options: NewProjectOptions = {},
): Promise<NewProject> {
  await loadSchemaValidators();
  const fromFolder = !isBuiltIn(source);
  const template = fromFolder
    ? await readTemplateFolder(source, options)
    : { manifest: source.manifest, doc: source.doc };
  const { doc, idMap } = instantiateTemplate(template.doc, options);
  const copies: Array<[string, Uint8Array]> = [];
  if (fromFolder) {
    const paths = [...new Set(template.manifest.assets.map(normalized))];
    for (const path of paths) {
      if (await source.exists(path)) copies.push([path, await source.readFile(path)]);
    }
  }
  const byPath = new Map(copies);
  for (const asset of Array.isArray(doc.assets) ? doc.assets : []) {
    if (!isObject(asset) || typeof asset.uri !== 'string' || typeof asset.sha256 !== 'string') continue;
    let path: string;
    try {
      path = normalizeProjectPath(asset.uri);
    } catch {
      continue;
    }
    const bytes = byPath.get(path);
    if (bytes) asset.sha256 = await sha256Hex(bytes);
  }
  for (const [path, bytes] of copies) await destination.writeFile(path, bytes);
  const projectOptions = {
    ...(options.clock ? { clock: options.clock } : {}),
    ...(options.validator ? { validator: options.validator } : {}),
  };
  const log = newLog(doc, projectOptions);
  await saveProject(destination, doc, log, 0, {
    ...projectOptions,
    ...(options.appVersion ? { appVersion: options.appVersion } : {}),
    savedRevision: -1,
  });
  return { doc, log, idMap, copiedAssets: copies.map(([path]) => path) };
}

// ---- bundles ----

const BASE64_CHARS = /^[A-Za-z0-9+/]*={0,2}$/;

export function bytesToBase64(bytes: Uint8Array): string {
  let binary = '';
  const chunk = 0x8000;
  for (let i = 0; i < bytes.length; i += chunk) binary += String.fromCharCode(...bytes.subarray(i, i + chunk));
  return btoa(binary);
}

function base64ToBytes(text: string): Uint8Array {
  const clean = text.replace(/\s+/g, '');
  if (clean.length % 4 !== 0) throw new InvalidOperationError(TEMPLATE_MESSAGES.base64Length);
  if (!BASE64_CHARS.test(clean)) throw new InvalidOperationError(TEMPLATE_MESSAGES.base64Character);
  let binary: string;
  try {
    binary = atob(clean);
  } catch {
    throw new InvalidOperationError(TEMPLATE_MESSAGES.base64Character);
  }
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export async function writeTemplateBundle(store: ProjectStore): Promise<string> {
  const files: Record<string, string> = {};
  for (const path of await store.list()) files[path] = bytesToBase64(await store.readFile(path));
  return jsonText({ format: TEMPLATE_BUNDLE_FORMAT, version: 1, files });
}

export async function readTemplateBundle(
  text: string,
  options: { validator?: DocumentValidator } = {},
): Promise<TemplateFolder & { store: MemoryProjectStore }> {
  await loadSchemaValidators();
  if (typeof text !== 'string') throw new InvalidOperationError(TEMPLATE_MESSAGES.bundleNotJson);
  if (text.length > TEMPLATE_BUNDLE_LIMIT) throw new InvalidOperationError(TEMPLATE_MESSAGES.bundleTooLarge);
  const parsed = parseStrictJson(text);
  if (!parsed.ok) throw new InvalidOperationError(TEMPLATE_MESSAGES.bundleNotJson);
  const bundle = parsed.value;
  checkData(bundle);
  if (!isObject(bundle)) throw new InvalidOperationError(TEMPLATE_MESSAGES.bundleNotObject);
  if (bundle.format !== TEMPLATE_BUNDLE_FORMAT || bundle.version !== 1 || !isObject(bundle.files)) {
    throw new InvalidOperationError(TEMPLATE_MESSAGES.bundleFormat);
  }
  const decoded = new Map<string, Uint8Array>();
  for (const [path, value] of Object.entries(bundle.files)) {
    if (typeof value !== 'string') continue;
    const p = normalized(path);
    if (decoded.has(p)) throw new InvalidOperationError(`Template bundle holds the file "${p}" twice.`);
    decoded.set(p, base64ToBytes(value));
  }
  const store = new MemoryProjectStore();
  for (const [path, bytes] of decoded) await store.writeFile(path, bytes);
  const folder = await readTemplateFolder(store, options);
  return { store, ...folder };
}
