import { MemoryProjectStore } from '@dunmarrow/ops';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { createAppRequests, SNAPSHOT_LIMIT_BYTES, type AppRequestDeps } from '../../src/agent/app-requests';
import { course, request } from './fixture';

afterEach(() => vi.useRealTimers());

function docWith(assets: Array<Record<string, unknown>>, slideRefs: string[]) {
  const doc = course();
  doc.assets = assets;
  doc.theme = {
    fontFamilies: [
      { family: 'Brand', assetId: 'font' },
      { family: 'Ghost', assetId: 'nope' },
    ],
  };
  doc.slides[0].objects[0].fill = { imageAssetId: slideRefs[0] };
  doc.slides[0].objects[1].extra = slideRefs.slice(1);
  return doc;
}

function harness(doc: any, over: Partial<AppRequestDeps> = {}) {
  const store = new MemoryProjectStore();
  const state = { busy: false, previewing: false, slide: 's2' as string | undefined, statuses: [] as string[], doc };
  const deps: AppRequestDeps = {
    doc: () => state.doc,
    store: () => store,
    busy: () => state.busy,
    previewOpen: () => state.previewing,
    currentSlide: () => state.slide,
    selectSlide: (id) => void (state.slide = id),
    startPreview: () => (state.previewing = true),
    returnAfterPreview: () => {},
    status: (t) => void state.statuses.push(t),
    readOnlyOrRecovery: () => false,
    needsFolder: () => false,
    projectPath: () => '/work/p',
    createFolder: async (name) => ({ path: `/home/u/Documents/Pelmar/${name}`, name }),
    save: async () => ({ saved: true }),
    ...over,
  };
  return { store, state, run: createAppRequests(deps), signal: new AbortController().signal };
}

describe('render_snapshot', () => {
  it('sends the theme fonts and the slide’s assets under assets/, skipping unsafe, missing and duplicate ones', async () => {
    const doc = docWith(
      [
        { id: 'img', uri: 'assets/a.png' },
        { id: 'font', uri: 'assets/brand.woff2' },
        { id: 'up', uri: '../secret' },
        { id: 'abs', uri: '/etc/passwd' },
        { id: 'scheme', uri: 'https://x/y.png' },
        { id: 'other', uri: 'notes/b.txt' },
        { id: 'ext', uri: 'assets/e.png', availability: 'external' },
        { id: 'gone', uri: 'assets/gone.png' },
        { id: 'dup', uri: 'assets/a.png' },
        { id: 'link', uri: 'assets/link.png' },
        { id: 'unused', uri: 'assets/unused.png' },
      ],
      ['img', 'up', 'abs', 'scheme', 'other', 'ext', 'gone', 'dup', 'link'],
    );
    const h = harness(doc, { isLinked: async (p) => p === 'assets/link.png' });
    for (const p of [
      'assets/a.png',
      'assets/brand.woff2',
      'notes/b.txt',
      'assets/e.png',
      'assets/link.png',
      'assets/unused.png',
    ])
      await h.store.writeFile(p, new Uint8Array([1, 2, 3]));
    const answer = (await h.run(request({ tool: 'render_snapshot', args: { slideId: 's1' } }), h.signal)) as any;
    expect(answer.ok).toBe(true);
    expect(answer.summary).toBe('Snapshot of slide "s1" for rendering.');
    expect(answer.data.assets).toEqual([
      { path: 'assets/a.png', data: 'AQID' },
      { path: 'assets/brand.woff2', data: 'AQID' },
    ]);
    expect(answer.data.document).toBe(JSON.stringify(doc, null, 2) + '\n');
  });

  it('sends exactly 10 MiB and refuses one byte more', async () => {
    const doc = docWith(
      [
        { id: 'a', uri: 'assets/a.bin' },
        { id: 'b', uri: 'assets/b.bin' },
      ],
      ['a', 'b'],
    );
    const h = harness(doc);
    await h.store.writeFile('assets/a.bin', new Uint8Array(SNAPSHOT_LIMIT_BYTES - 10));
    await h.store.writeFile('assets/b.bin', new Uint8Array(10));
    const sent = (await h.run(request({ tool: 'render_snapshot', args: { slideId: 's1' } }), h.signal)) as any;
    expect(sent.ok).toBe(true);
    await h.store.writeFile('assets/b.bin', new Uint8Array(11));
    expect(await h.run(request({ tool: 'render_snapshot', args: { slideId: 's1' } }), h.signal)).toEqual({
      ok: false,
      error:
        'This slide uses more than 10 MiB of images and media, too much to send for rendering a course that is not saved yet.',
      hint: 'Try: call save_project to save the course to a folder, then call render_slide again.',
    });
  });

  it.each([[''], ['   '], ['x'.repeat(201)], [7]])('refuses the slide id %j', async (slideId) => {
    const h = harness(course());
    expect(await h.run(request({ tool: 'render_snapshot', args: { slideId } }), h.signal)).toEqual({
      ok: false,
      error: 'render_snapshot needs a slideId.',
      hint: 'Try: call get_outline for slide ids, then render_slide with one of them.',
    });
  });
});

describe('open_preview', () => {
  it('refuses an unknown slide, waits while the person is busy, then opens at the slide', async () => {
    vi.useFakeTimers();
    const h = harness(course());
    expect(await h.run(request({ tool: 'open_preview', args: { slideId: '__proto__' } }), h.signal)).toEqual({
      ok: false,
      error: 'There is no slide "__proto__" in the open course.',
      hint: 'Try: call get_outline to list slide ids.',
    });
    h.state.busy = true;
    const opening = h.run(request({ tool: 'open_preview', args: { slideId: 's1' } }), h.signal);
    await vi.advanceTimersByTimeAsync(500);
    expect(h.state.previewing).toBe(false);
    h.state.busy = false;
    await vi.advanceTimersByTimeAsync(50);
    expect(await opening).toEqual({
      ok: true,
      data: { opened: true, slideId: 's1' },
      summary: 'Opened Preview at slide "s1" for the person. Closing it returns them to where they were.',
    });
    expect(h.state.statuses).toEqual(['Claude opened Preview at "Welcome".']);
    expect(await h.run(request({ tool: 'open_preview', args: { slideId: 's1' } }), h.signal)).toMatchObject({
      error: 'Preview is already open in Pelmar.',
    });
  });

  it('gives up after 10 s of a busy person, and on a cancel', async () => {
    vi.useFakeTimers();
    const h = harness(course());
    h.state.busy = true;
    const waiting = h.run(request({ tool: 'open_preview', args: { slideId: 's1' } }), h.signal);
    await vi.advanceTimersByTimeAsync(10_050);
    expect(await waiting).toMatchObject({
      error: 'The person is busy in the Pelmar window (typing or a dialog is open), so Preview was not opened.',
    });
    const controller = new AbortController();
    const cancelled = h.run(request({ tool: 'open_preview', args: { slideId: 's1' } }), controller.signal);
    controller.abort();
    await vi.advanceTimersByTimeAsync(50);
    expect(await cancelled).toMatchObject({ error: 'The request was cancelled; Preview was not opened.' });
  });
});

describe('save_project', () => {
  it.each([
    ['..', 'Choose a name for the course.'],
    ['con', 'Choose another course name; this name is reserved by Windows.'],
    ['a/b', 'Use a course name without slashes or these characters: < > : " | ? *.'],
    ['x"y', 'Use a course name without slashes or these characters: < > : " | ? *.'],
    ['n'.repeat(121), 'Use a course name of 120 characters or fewer.'],
  ])('refuses the name %j without making a folder', async (name, message) => {
    const createFolder = vi.fn();
    const h = harness(course(), { needsFolder: () => true, createFolder });
    expect(await h.run(request({ tool: 'save_project', args: { name } }), h.signal)).toEqual({
      ok: false,
      error: `save_project did not save: ${message}`,
      hint: 'Try: pass a plain course name such as {"name":"Safe Following Distance"}.',
    });
    expect(createFolder).not.toHaveBeenCalled();
  });

  it('saves a course without a folder into a new one named after its title', async () => {
    const save = vi.fn(async () => ({ saved: true, notice: 'Saved as Course in /home/u/Documents/Pelmar.' }));
    const h = harness(course(), { needsFolder: () => true, projectPath: () => undefined, save });
    const answer = await h.run(request({ tool: 'save_project', args: {} }), h.signal);
    expect(save).toHaveBeenCalledWith({ path: '/home/u/Documents/Pelmar/Course', name: 'Course' });
    expect(answer).toEqual({
      ok: true,
      data: { saved: true, project: '/home/u/Documents/Pelmar/Course', created: true, name: 'Course' },
      summary:
        'Saved the course to a new folder: /home/u/Documents/Pelmar/Course. Use that folder as "project" from now on. Pelmar says: Saved as Course in /home/u/Documents/Pelmar.',
    });
    expect(h.state.statuses).toEqual(['Claude saved the course. Saved as Course in /home/u/Documents/Pelmar.']);
  });

  it('reports a read-only course, a failed save and a save of a folder course', async () => {
    const ro = harness(course(), { readOnlyOrRecovery: () => true });
    expect(await ro.run(request({ tool: 'save_project' }), ro.signal)).toMatchObject({
      error: 'This course is open read-only or is waiting on a recovery question, so it was not saved.',
    });
    const failing = harness(course(), {
      save: async () => {
        throw new Error('disk full');
      },
    });
    expect(await failing.run(request({ tool: 'save_project' }), failing.signal)).toMatchObject({
      error: 'The save did not finish: disk full',
    });
    expect(failing.state.statuses).toEqual(['Claude asked Pelmar to save, and it did not finish: disk full']);
    const plain = harness(course());
    expect(await plain.run(request({ tool: 'save_project' }), plain.signal)).toEqual({
      ok: true,
      data: { saved: true, project: '/work/p', created: false },
      summary: 'Saved the course to its folder.',
    });
  });
});
