// Desktop side of templates and the sample course: memory projects the project flows open.
import {
  MemoryProjectStore,
  newProjectFromTemplate,
  readTemplateBundle,
  saveAsTemplate,
  starterTemplate,
  writeTemplateBundle,
  type BuiltInTemplate,
  type JsonObject,
  type OperationLog,
  type ProjectStore,
  type TemplateManifest,
} from '@dunmarrow/ops';

import { loadBuilders } from '../stores/builders';

export const TEMPLATE_FILE_EXTENSION = '.dmtemplate.json';
export const TEMPLATE_FILE_ACCEPT = '.json,.dmtemplate.json,application/json';

/** A new memory project holding the sample course; a fresh copy on every call. */
export async function createSampleStore(): Promise<MemoryProjectStore> {
  // The fonts are 60 KB of text the start screen does without: fetched when a sample is made.
  const [{ sampleFonts }, { sampleProjectStore }] = await Promise.all([import('./sample-fonts'), loadBuilders()]);
  return sampleProjectStore(sampleFonts());
}

/** What opening the sample needs from the shell: the unsaved-work question and the memory-store opening. */
export interface SampleOpening {
  requestLeave(reason: 'open'): Promise<unknown>;
  commitLeave(reason: 'open', permission: unknown): boolean | Promise<boolean>;
  openStore(project: { store: ProjectStore; name: string }, memory: boolean): Promise<boolean>;
  status(text: string): void;
}

export const SAMPLE_NOT_BUILT = 'The sample course could not be prepared.';

/** Asks the leave question, then opens the sample as a course without a folder. */
export async function openSampleCourse(shell: SampleOpening): Promise<boolean> {
  const permission = await shell.requestLeave('open');
  if (!permission) return false;
  let store: MemoryProjectStore;
  try {
    store = await createSampleStore();
  } catch (error) {
    shell.status(`${SAMPLE_NOT_BUILT} ${error instanceof Error ? error.message : String(error)}`.trim());
    return false;
  }
  if (!(await shell.commitLeave('open', permission))) return false;
  return shell.openStore({ store, name: 'Sample course' }, true);
}

/** The download name of a template: lower case, other runs become "-", "course-template" when empty. */
export function templateFileName(name: string): string {
  const slug = name
    .toLowerCase()
    .replace(/[^a-z0-9_-]+/g, '-')
    .replace(/^-+|-+$/g, '');
  return (slug || 'course-template') + TEMPLATE_FILE_EXTENSION;
}

export interface TemplatePackage {
  manifest: TemplateManifest;
  content: string;
  filename: string;
}

/** The course and its files as one template bundle text. */
export async function templatePackage(
  source: ProjectStore,
  course: JsonObject,
  options: { name?: string; description?: string } = {},
): Promise<TemplatePackage> {
  const folder = new MemoryProjectStore();
  const title = typeof course.title === 'string' ? course.title : '';
  const name = options.name?.trim() || `${title} Template`;
  const saved = await saveAsTemplate(source, course, folder, {
    name,
    ...(options.description !== undefined ? { description: options.description } : {}),
  });
  return {
    manifest: saved.manifest,
    content: await writeTemplateBundle(folder),
    filename: templateFileName(saved.manifest.name),
  };
}

export type TemplateSource =
  { kind: 'starter'; template: BuiltInTemplate } | { kind: 'saved'; store: ProjectStore; manifest: TemplateManifest };

export function starterSources(): TemplateSource[] {
  return [{ kind: 'starter', template: starterTemplate() }];
}

/** A template file's text read into a saved-template source. */
export async function loadTemplateFile(text: string): Promise<TemplateSource> {
  const { store, manifest } = await readTemplateBundle(text);
  return { kind: 'saved', store, manifest };
}

export function templateSourceLabel(source: TemplateSource): string {
  const manifest = source.kind === 'starter' ? source.template.manifest : source.manifest;
  const n = manifest.slideCount;
  return `${manifest.name} (${source.kind === 'starter' ? 'Starter' : 'Saved template'}) (${n} ${n === 1 ? 'slide' : 'slides'})`;
}

/** A new course from a template, in a new memory store ready to be opened. */
export async function newCourseFromTemplate(
  source: TemplateSource,
  options: { title?: string; appVersion?: string } = {},
): Promise<{ store: MemoryProjectStore; doc: JsonObject; log: OperationLog }> {
  const store = new MemoryProjectStore();
  const title = options.title?.trim() ? { title: options.title } : {};
  const created = await newProjectFromTemplate(source.kind === 'starter' ? source.template : source.store, store, {
    ...title,
    ...(options.appVersion ? { appVersion: options.appVersion } : {}),
  });
  return { store, doc: created.doc, log: created.log };
}
