import { describe, expect, it } from 'vitest';
import { checkSemantics, validateDocument } from '@dunmarrow/zoz';
import { mkdtemp, readdir, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  InvalidOperationError,
  MemoryProjectStore,
  OperationLog,
  instantiateTemplate,
  makeTemplateDocument,
  newProjectFromTemplate,
  readTemplateBundle,
  readTemplateFolder,
  saveAsTemplate,
  saveTemplateFolder,
  starterTemplate,
  writeTemplateBundle,
  loadProject,
  sha256Hex,
  TEMPLATE_MESSAGES,
} from '../../src';
import { nodeFolderFileSystem as nodeFs } from '../../src/project/node-fs';

const text = new TextEncoder();
const read = async (store: MemoryProjectStore, path: string) => new TextDecoder().decode(await store.readFile(path));

function expectValid(doc: unknown) {
  const result = validateDocument(doc);
  expect([...result.schemaErrors, ...result.semanticErrors]).toEqual([]);
  expect(checkSemantics(doc)).toEqual([]);
}

describe('starter template', () => {
  it('is a valid course whose instantiation gets fresh slide and section ids', () => {
    const starter = starterTemplate();
    expectValid(starter.doc);
    expect(starter.manifest).toEqual({
      format: 'dunmarrow-template',
      formatVersion: 1,
      id: 'tpl-accessible-starter',
      name: 'Accessible Starter Course',
      description: starter.description,
      layoutModel: 'fixed',
      slideCount: 3,
      assets: [],
    });
    expect(starter.description).not.toMatch(/high-contrast/);
    const { doc, idMap } = instantiateTemplate(starter.doc, { title: '  My course ' });
    expectValid(doc);
    expect((doc.slides as any[]).map((s) => s.id)).toEqual(['new-slide-1', 'new-slide-2', 'new-slide-3']);
    expect((doc.sections as any[]).map((s) => [s.id, s.slideIds])).toEqual([
      ['new-section-1', ['new-slide-1', 'new-slide-2']],
      ['new-section-2', ['new-slide-3']],
    ]);
    const menu = (doc.player as any).menu.entries;
    expect(menu.map((e: any) => e.sectionId)).toEqual(['new-section-1', 'new-section-2']);
    expect(menu[0].children.map((e: any) => e.slideId)).toEqual(['new-slide-1', 'new-slide-2']);
    expect(doc.startSlideId).toBe('new-slide-1');
    expect(doc.title).toBe('My course');
    expect(doc.id).toBe('new-course-1');
    expect(idMap.get('tpl-obj-welcome-heading')).toBe('new-object-1');
    // The built-in data is handed out as a copy.
    (starter.doc.slides as any[]).length = 0;
    expect((starterTemplate().doc.slides as any[]).length).toBe(3);
  });
});

/** A course with import leftovers, a variable token, an unresolved key and one picture. */
function importedCourse(pictureSha: string): any {
  return {
    schemaVersion: '0.1.0',
    id: 'imported-1',
    title: 'Imported',
    description: 'From elsewhere',
    source: { format: 'storyline', artifact: 'sourceProject' },
    sourceRef: { id: 'x' },
    vendorExtensions: { vendor: { a: 1 } },
    canvas: { layout: 'fixed', width: 800, height: 600 },
    tracking: { standard: 'scorm12' },
    variables: [{ id: 'v-score', name: 'Score', type: 'number', kind: 'user', defaultValue: 0 }],
    assets: [
      { id: 'a-pic', type: 'image', uri: 'assets/pic.png', availability: 'present', sha256: pictureSha },
      { id: 'a-web', type: 'image', uri: 'https://example.com/x.png', availability: 'external' },
    ],
    questions: [
      {
        id: 'q1',
        type: 'multiple_choice',
        prompt: { plain: 'Pick' },
        scoring: { mode: 'graded' },
        choices: [
          { id: 'c1', content: { plain: 'A' } },
          { id: 'c2', content: { plain: 'B' } },
        ],
        answerKeyStatus: 'unresolved',
      },
    ],
    slides: [
      {
        id: 's1',
        kind: 'content',
        layout: 'fixed',
        title: 'One',
        objects: [
          {
            id: 'o-text',
            type: 'text',
            sourceRef: { id: 'y' },
            bounds: { x: 0, y: 0, width: 100, height: 40 },
            text: { plain: 'Score {{v-score}}' },
          },
          { id: 'o-pic', type: 'image', image: { assetId: 'a-pic' }, bounds: { x: 0, y: 50, width: 100, height: 40 } },
          { id: 'o-other', type: 'other', bounds: { x: 0, y: 100, width: 10, height: 10 } },
        ],
        triggers: [
          { id: 't-ok', event: { type: 'click', objectId: 'o-pic' }, actions: [{ type: 'nextSlide' }] },
          {
            id: 't-bad',
            event: { type: 'click', objectId: 'o-text' },
            actions: [{ type: 'unmapped', nativeKind: 'weird' }],
          },
        ],
      },
      { id: 'new-slide-4', kind: 'question', layout: 'fixed', title: 'Q', questionId: 'q1' },
    ],
    omissions: [{ path: '/slides/0', reason: 'lossy', message: 'approximated' }],
  };
}

async function sourceWithPicture() {
  const picture = new Uint8Array([137, 80, 78, 71, 1, 2, 3]);
  const sha = await sha256Hex(picture);
  return { store: new MemoryProjectStore({ 'assets/pic.png': picture }), course: importedCourse(sha), picture };
}

describe('template documents', () => {
  it('drops import leftovers and declares unresolved keys', () => {
    const template = makeTemplateDocument(importedCourse('0'.repeat(64)), {
      name: ' Reusable ',
      templateId: ' tpl-1 ',
      description: '  ',
    });
    expectValid(template);
    const slide = (template.slides as any[])[0];
    expect(slide.objects.map((o: any) => o.id)).toEqual(['o-text', 'o-pic']);
    expect(slide.triggers.map((t: any) => t.id)).toEqual(['t-ok']);
    expect(JSON.stringify(template)).not.toMatch(/sourceRef|vendorExtensions/);
    expect(template).not.toHaveProperty('tracking');
    expect(template).not.toHaveProperty('omissions');
    expect(template).not.toHaveProperty('description');
    expect(template.source).toEqual({ format: 'native', artifact: 'sourceProject' });
    expect([template.title, template.id]).toEqual(['Reusable', 'tpl-1']);
    expect((template.questions as any[])[0]).toMatchObject({ answerKeyStatus: 'declared', correctChoiceId: 'c1' });
  });

  it.each([
    [{ name: '  ' }, 'Template name must not be empty. Try: provide a non-empty name.'],
    [{ templateId: '' }, 'Template id must not be empty. Try: provide a non-empty templateId.'],
  ])('refuses %j', (options, message) => {
    expect(() => makeTemplateDocument(importedCourse('0'.repeat(64)), options)).toThrow(
      new InvalidOperationError(message),
    );
  });

  it('refuses an invalid course with its problems listed', () => {
    const course = importedCourse('0'.repeat(64));
    course.startSlideId = 'nowhere';
    expect(() => makeTemplateDocument(course)).toThrow(/^Template document failed ZOZ validation: \/startSlideId: /);
  });

  it('remaps ids, references, id lists and variable tokens without colliding with authored ids', () => {
    const template = makeTemplateDocument(importedCourse('0'.repeat(64)));
    const { doc, idMap } = instantiateTemplate(template, { courseId: ' mine ' });
    expectValid(doc);
    expect(doc.id).toBe('mine');
    const slides = doc.slides as any[];
    // "new-slide-4" is already used in the template, so slide numbers continue above it.
    expect(slides.map((s) => s.id)).toEqual(['new-slide-5', 'new-slide-6']);
    expect(idMap.get('v-score')).toBe('new-variable-1');
    expect(slides[0].objects[0].text.plain).toBe('Score {{new-variable-1}}');
    expect(slides[0].objects[1].image.assetId).toBe('new-asset-1');
    expect(slides[0].triggers[0].event.objectId).toBe(slides[0].objects[1].id);
    expect(slides[1].questionId).toBe('new-question-1');
    expect((doc.assets as any[])[0].uri).toBe('assets/pic.png');
  });

  it('remaps the objects a layer hides and the pool a draw slide uses', () => {
    const template: any = {
      schemaVersion: '0.1.0',
      id: 'tpl',
      title: 'Layers',
      source: { format: 'native', artifact: 'sourceProject' },
      canvas: { layout: 'fixed', width: 800, height: 600 },
      questions: [
        {
          id: 'q',
          type: 'true_false',
          prompt: { plain: 'Sure?' },
          scoring: { mode: 'graded' },
          correctValue: true,
          answerKeyStatus: 'declared',
        },
      ],
      questionPools: [{ id: 'pool', title: 'Bank', questionIds: ['q'] }],
      slides: [
        {
          id: 's',
          kind: 'content',
          layout: 'fixed',
          objects: [
            { id: 'box', type: 'shape', bounds: { x: 0, y: 0, width: 10, height: 10 }, shape: { kind: 'rectangle' } },
          ],
          layers: [{ id: 'pop', kind: 'layer', hideBaseObjectIds: ['box'], objects: [] }],
        },
        { id: 'draw', kind: 'question', layout: 'fixed', poolId: 'pool', drawCount: 1 },
      ],
    };
    expectValid(template);
    const { doc } = instantiateTemplate(template);
    expectValid(doc);
    const [first, second] = doc.slides as any[];
    expect(first.layers[0].hideBaseObjectIds).toEqual([first.objects[0].id]);
    expect(second.poolId).toBe((doc.questionPools as any[])[0].id);
    expect(second.poolId).toBe('new-pool-1');
  });

  it.each([[{ title: ' ' }, 'Course title must not be empty. Try: provide a non-empty title.']])(
    'refuses instantiation with %j',
    (options, message) => {
      expect(() => instantiateTemplate(starterTemplate().doc, options)).toThrow(new InvalidOperationError(message));
    },
  );

  it('refuses an invalid template', () => {
    const doc = starterTemplate().doc;
    doc.startSlideId = 'gone';
    expect(() => instantiateTemplate(doc)).toThrow(/^Cannot instantiate invalid template: \/startSlideId/);
  });
});

describe('template folders and bundles', () => {
  it('round-trips course to template to bundle to a new project', async () => {
    const { store, course, picture } = await sourceWithPicture();
    const folder = new MemoryProjectStore();
    const saved = await saveAsTemplate(store, course, folder, { name: 'Desk template' });
    expect(saved.copiedAssets).toEqual(['assets/pic.png']);
    expect(await folder.list()).toEqual(['assets/pic.png', 'course.zoz.json', 'template.json']);
    const manifestText = await read(folder, 'template.json');
    expect(Object.keys(JSON.parse(manifestText))).toEqual([
      'format',
      'formatVersion',
      'id',
      'name',
      'description',
      'layoutModel',
      'slideCount',
      'assets',
    ]);
    expect(manifestText.endsWith('}\n')).toBe(true);

    const bundle = await writeTemplateBundle(folder);
    expect(Object.keys(JSON.parse(bundle).files)).toEqual(['assets/pic.png', 'course.zoz.json', 'template.json']);
    const opened = await readTemplateBundle(bundle);
    expect(opened.manifest).toEqual(saved.manifest);
    expect(opened.doc).toEqual(saved.templateDoc);

    const destination = new MemoryProjectStore();
    const created = await newProjectFromTemplate(opened.store, destination, {
      title: 'Fresh',
      clock: () => '2026-01-01T00:00:00.000Z',
    });
    expectValid(created.doc);
    expect(created.copiedAssets).toEqual(['assets/pic.png']);
    expect(await destination.readFile('assets/pic.png')).toEqual(picture);
    expect((created.doc.assets as any[])[0].sha256).toBe(await sha256Hex(picture));
    const loaded = await loadProject(destination);
    expect(loaded.doc).toEqual(created.doc);
    expect(loaded.doc.title).toBe('Fresh');
    expect(created.log).toBeInstanceOf(OperationLog);
  });

  it('creates a project from the built-in starter', async () => {
    const destination = new MemoryProjectStore();
    const created = await newProjectFromTemplate(starterTemplate(), destination, {});
    expect(created.doc.title).toBe('Accessible Starter Course');
    expect(await destination.list()).toContain('course.zoz.json');
    expect((await loadProject(destination)).validation.valid).toBe(true);
  });

  const b64 = (s: string) => btoa(s);
  const goodFiles = async () => {
    const folder = new MemoryProjectStore();
    await saveAsTemplate(new MemoryProjectStore(), starterTemplate().doc, folder);
    return JSON.parse(await writeTemplateBundle(folder)).files as Record<string, string>;
  };
  const manifestOf = (files: Record<string, string>) => JSON.parse(atob(files['template.json']!));
  const bundleText = (files: Record<string, unknown>) =>
    JSON.stringify({ format: 'dunmarrow-template-bundle', version: 1, files });

  it.each<[string, (files: Record<string, string>) => string, string | RegExp]>([
    ['text that is not JSON', () => '{"format":', TEMPLATE_MESSAGES.bundleNotJson],
    [
      'a member named twice',
      (f) => `{"format":"dunmarrow-template-bundle","format":"x","version":1,"files":${JSON.stringify(f)}}`,
      TEMPLATE_MESSAGES.bundleNotJson,
    ],
    ['a list', () => '[]', TEMPLATE_MESSAGES.bundleNotObject],
    [
      'an unknown version',
      (f) => JSON.stringify({ format: 'dunmarrow-template-bundle', version: 2, files: f }),
      TEMPLATE_MESSAGES.bundleFormat,
    ],
    ['another format', (f) => JSON.stringify({ format: 'zip', version: 1, files: f }), TEMPLATE_MESSAGES.bundleFormat],
    ['a Base64 length of 5', (f) => bundleText({ ...f, 'assets/x.png': 'QUJDR' }), TEMPLATE_MESSAGES.base64Length],
    [
      'a Base64 character outside the alphabet',
      (f) => bundleText({ ...f, 'assets/x.png': 'QU*D' }),
      TEMPLATE_MESSAGES.base64Character,
    ],
    ['a ".." path', (f) => bundleText({ ...f, '../evil.txt': b64('x') }), /relative traversal segments/],
    ['an absolute path', (f) => bundleText({ ...f, '/etc/passwd': b64('x') }), /absolute paths are not allowed/],
    [
      'a path written twice',
      (f) => bundleText({ ...f, 'course.zoz.json/': f['course.zoz.json'] }),
      'Template bundle holds the file "course.zoz.json" twice.',
    ],
    ['no manifest', (f) => bundleText({ 'course.zoz.json': f['course.zoz.json'] }), TEMPLATE_MESSAGES.manifestMissing],
    ['no course', (f) => bundleText({ 'template.json': f['template.json'] }), TEMPLATE_MESSAGES.courseMissing],
    [
      'a manifest of 1,000,001 bytes',
      (f) => bundleText({ ...f, 'template.json': b64(' '.repeat(1_000_001)) }),
      TEMPLATE_MESSAGES.manifestTooLarge,
    ],
    [
      'a manifest that is not JSON',
      (f) => bundleText({ ...f, 'template.json': b64('{') }),
      TEMPLATE_MESSAGES.manifestNotJson,
    ],
    [
      'a manifest naming a member twice',
      (f) => bundleText({ ...f, 'template.json': b64('{"id":"a","id":"b"}') }),
      TEMPLATE_MESSAGES.manifestNotJson,
    ],
    [
      'a manifest that is a list',
      (f) => bundleText({ ...f, 'template.json': b64('[]') }),
      TEMPLATE_MESSAGES.manifestNotObject,
    ],
    [
      'a manifest of version 2',
      (f) => bundleText({ ...f, 'template.json': b64(JSON.stringify({ ...manifestOf(f), formatVersion: 2 })) }),
      TEMPLATE_MESSAGES.manifestFormat,
    ],
    [
      'a manifest with a blank name',
      (f) => bundleText({ ...f, 'template.json': b64(JSON.stringify({ ...manifestOf(f), name: ' ' })) }),
      TEMPLATE_MESSAGES.manifestFormat,
    ],
    [
      'a manifest without assets',
      (f) => bundleText({ ...f, 'template.json': b64(JSON.stringify({ ...manifestOf(f), assets: undefined })) }),
      TEMPLATE_MESSAGES.manifestFormat,
    ],
    [
      'a course that fails validation',
      (f) => bundleText({ ...f, 'course.zoz.json': b64('{"title":1}') }),
      /^Template course\.zoz\.json failed ZOZ validation: /,
    ],
  ])('refuses a bundle with %s', async (_name, make, message) => {
    const files = await goodFiles();
    const attempt = readTemplateBundle(make(files));
    await expect(attempt).rejects.toBeInstanceOf(InvalidOperationError);
    await expect(attempt).rejects.toThrow(message);
  });

  it('skips bundle members that are not text', async () => {
    const files: Record<string, unknown> = await goodFiles();
    files['assets/ignored.bin'] = 42;
    const opened = await readTemplateBundle(bundleText(files));
    expect(await opened.store.list()).toEqual(['course.zoz.json', 'template.json']);
  });

  it('writes nothing into the destination when a template folder is refused', async () => {
    const folder = new MemoryProjectStore();
    await saveAsTemplate(new MemoryProjectStore(), starterTemplate().doc, folder);
    const manifest = JSON.parse(await read(folder, 'template.json'));
    await folder.writeFile('template.json', text.encode(JSON.stringify({ ...manifest, assets: ['../outside.png'] })));
    const destination = new MemoryProjectStore();
    await expect(newProjectFromTemplate(folder, destination)).rejects.toThrow(/relative traversal segments/);
    expect(await destination.list()).toEqual([]);
    await expect(readTemplateFolder(new MemoryProjectStore())).rejects.toThrow(TEMPLATE_MESSAGES.manifestMissing);
  });
});

describe('saving a template folder on disk', () => {
  it('moves a complete folder into place, and leaves nothing after a failure', async () => {
    const root = await mkdtemp(join(tmpdir(), 'dm-template-'));
    try {
      const { store, course } = await sourceWithPicture();
      const target = join(root, 'desk');
      await saveTemplateFolder(nodeFs, target, store, course, { name: 'Desk' });
      expect((await readdir(target)).sort()).toEqual(['assets', 'course.zoz.json', 'template.json']);
      await expect(saveTemplateFolder(nodeFs, target, store, course)).rejects.toThrow(
        /Existing files will not be replaced/,
      );

      // The asset copy works, then the disk fails on the document: no template and no staging folder.
      const failing = {
        ...nodeFs,
        writeFile: async (path: string, bytes: Uint8Array) => {
          if (path.includes('course.zoz.json')) throw new Error('disk full');
          await nodeFs.writeFile(path, bytes);
        },
      };
      await expect(saveTemplateFolder(failing, join(root, 'broken'), store, course)).rejects.toThrow('disk full');
      expect(await readdir(root)).toEqual(['desk']);
    } finally {
      await rm(root, { recursive: true, force: true });
    }
  });
});
