import { describe, expect, it, vi } from 'vitest';
import { loadProject, MemoryProjectStore, type ProjectStore } from '@dunmarrow/ops';
import { checkSemantics, validateDocument } from '@dunmarrow/zoz';
import {
  createSampleStore,
  loadTemplateFile,
  newCourseFromTemplate,
  openSampleCourse,
  starterSources,
  templateFileName,
  templatePackage,
  templateSourceLabel,
} from '../src/templates';

const woff2 = (bytes: Uint8Array) => new TextDecoder().decode(bytes.slice(0, 4));

// Building the sample validates it several times; a loaded machine needs more than the default.
vi.setConfig({ testTimeout: 30_000 });

describe('sample course in the editor', () => {
  it('is a memory project with its course, pictures and real font files', async () => {
    const store = await createSampleStore();
    expect(woff2(await store.readFile('assets/ibm-plex-sans-400.woff2'))).toBe('wOF2');
    expect(woff2(await store.readFile('assets/ibm-plex-sans-700.woff2'))).toBe('wOF2');
    const loaded = await loadProject(store);
    expect(loaded.validation.valid).toBe(true);
    expect(loaded.doc.id).toBe('desk-well-showcase');
  });

  it('opens only after the unsaved-work question, each time as a new store', async () => {
    const opened: ProjectStore[] = [];
    const shell = {
      requestLeave: vi.fn(async () => ({ token: 1 }) as unknown),
      commitLeave: vi.fn(async () => true),
      openStore: vi.fn(async (project: { store: ProjectStore }, memory: boolean) => {
        expect(memory).toBe(true);
        opened.push(project.store);
        return true;
      }),
      status: vi.fn(),
    };
    expect(await openSampleCourse(shell)).toBe(true);
    expect(await openSampleCourse(shell)).toBe(true);
    expect(opened).toHaveLength(2);
    expect(opened[0]).not.toBe(opened[1]);
    expect(shell.commitLeave).toHaveBeenCalledWith('open', { token: 1 });

    shell.requestLeave.mockResolvedValueOnce(undefined);
    expect(await openSampleCourse(shell)).toBe(false);
    shell.commitLeave.mockResolvedValueOnce(false);
    expect(await openSampleCourse(shell)).toBe(false);
    expect(opened).toHaveLength(2);
  });
});

describe('template packages', () => {
  it.each([
    ['Onboarding 2025!', 'onboarding-2025.dmtemplate.json'],
    ['  ***  ', 'course-template.dmtemplate.json'],
    ['Safety_Basics - v2', 'safety_basics---v2.dmtemplate.json'],
  ])('names the file of %j', (name, file) => {
    expect(templateFileName(name)).toBe(file);
  });

  it('goes from the sample to a package, back to a source and into a new valid course', async () => {
    const sample = await createSampleStore();
    const { doc } = await loadProject(sample);
    const pack = await templatePackage(sample, doc, {});
    expect(pack.manifest.name).toBe('A healthier desk setup Template');
    expect(pack.filename).toBe('a-healthier-desk-setup-template.dmtemplate.json');
    const source = await loadTemplateFile(pack.content);
    expect(templateSourceLabel(source)).toBe('A healthier desk setup Template (Saved template) (10 slides)');
    const created = await newCourseFromTemplate(source, { title: 'My desk course' });
    expect(created.doc.title).toBe('My desk course');
    expect(validateDocument(created.doc).schemaErrors).toEqual([]);
    expect(checkSemantics(created.doc)).toEqual([]);
    expect((await created.store.list('assets')).length).toBe(10);
    expect(created.doc.id).not.toBe(doc.id);
  });

  it('lists the starter and creates a course from it', async () => {
    const [starter] = starterSources();
    expect(templateSourceLabel(starter!)).toBe('Accessible Starter Course (Starter) (3 slides)');
    const created = await newCourseFromTemplate(starter!);
    expect(created.store).toBeInstanceOf(MemoryProjectStore);
    expect((created.doc.slides as any[]).map((s) => s.id)).toEqual(['new-slide-1', 'new-slide-2', 'new-slide-3']);
  });
});
