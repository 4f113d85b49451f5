import { afterEach, describe, expect, it, vi } from 'vitest';
import { MemoryProjectStore, type JsonObject } from '@dunmarrow/ops';

import {
  PICTURE_NOT_WRITTEN,
  createProjectPictureWriter,
  renderProjectPicture,
  startSlideOf,
} from '../../src/slides-panel/project-picture';
import { sectionedCourse } from './fixture';

const PNG = new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10, ...new Array(24).fill(0)]);

afterEach(() => vi.restoreAllMocks());

describe('the project picture', () => {
  it('draws the start slide 1,280 pixels wide with the canvas proportions and leaves nothing on the page', async () => {
    const doc = sectionedCourse() as JsonObject;
    doc.startSlideId = 's2';
    const seen: Array<{ svg: string; width: number; height: number }> = [];
    const png = await renderProjectPicture(doc, {
      rasterize: async (svg, width, height) => {
        seen.push({ svg, width, height });
        return PNG;
      },
    });
    expect(png).toBe(PNG);
    expect(seen[0]).toMatchObject({ width: 1280, height: 720 });
    expect(seen[0]!.svg).toContain('viewBox="0 0 960 540"');
    expect(seen[0]!.svg).toContain('Hello');
    expect(document.body.children).toHaveLength(0);
  });

  it('falls back to the first slide and writes nothing for a course without slides', async () => {
    const doc = sectionedCourse() as JsonObject;
    doc.startSlideId = 'gone';
    expect(startSlideOf(doc)?.id).toBe('s1');
    const rasterize = vi.fn(async () => PNG);
    expect(await renderProjectPicture({ ...doc, slides: [] }, { rasterize })).toBeUndefined();
    expect(rasterize).not.toHaveBeenCalled();
  });
});

describe('writing the picture after saves', () => {
  it('writes preview.png, draws one picture at a time and lets the latest request replace a waiting one', async () => {
    const store = new MemoryProjectStore();
    const drawn: string[] = [];
    let release!: () => void;
    const first = new Promise<void>((resolve) => (release = resolve));
    const writer = createProjectPictureWriter({
      render: async (doc) => {
        drawn.push(String(doc.title));
        if (drawn.length === 1) await first;
        return PNG;
      },
    });
    writer.schedule(store, { title: 'one' });
    writer.schedule(store, { title: 'two' });
    writer.schedule(store, { title: 'three' });
    release();
    await writer.idle();
    expect(drawn).toEqual(['one', 'three']);
    expect(await store.readFile('preview.png')).toEqual(PNG);
  });

  it('draws the start slide as it was saved, without copying the slides it does not draw', async () => {
    const store = new MemoryProjectStore();
    const drawn: JsonObject[] = [];
    const writer = createProjectPictureWriter({
      render: async (doc) => {
        drawn.push(doc);
        return PNG;
      },
    });
    const cases = [
      { name: 'start slide named', startSlideId: 's2', start: 1 },
      { name: 'first slide', startSlideId: undefined, start: 0 },
    ];
    for (const c of cases) {
      const slides = [0, 1, 2].map((i) => ({ id: `s${i + 1}`, title: `Slide ${i + 1}`, objects: [{ id: `o${i}` }] }));
      const doc = {
        title: 'Course',
        theme: { accent: '#123456' },
        slides,
        ...(c.startSlideId ? { startSlideId: c.startSlideId } : {}),
      };
      writer.schedule(store, doc as unknown as JsonObject);
      // Edits made after the save reach neither the slide drawn nor the course around it.
      slides[c.start]!.title = 'Edited later';
      slides[c.start]!.objects.push({ id: 'later' });
      doc.theme.accent = '#000000';
      await writer.idle();
      const saved = drawn.at(-1)!;
      const savedSlides = saved.slides as unknown as typeof slides;
      expect(savedSlides[c.start], c.name).toEqual({
        id: `s${c.start + 1}`,
        title: `Slide ${c.start + 1}`,
        objects: [{ id: `o${c.start}` }],
      });
      expect(saved.theme, c.name).toEqual({ accent: '#123456' });
      // A large course is not copied whole at the end of each save: the other slides are the course's own.
      for (const i of [0, 1, 2].filter((i) => i !== c.start)) expect(savedSlides[i], c.name).toBe(slides[i]);
    }
  });

  it('never fails the save and logs only the first failure of the session to the console', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const store = new MemoryProjectStore();
    const writer = createProjectPictureWriter({ render: async () => new Uint8Array([1, 2, 3]) });
    writer.schedule(store, {});
    await writer.idle();
    writer.schedule(store, {});
    await writer.idle();
    expect(warn).toHaveBeenCalledTimes(1);
    expect(String(warn.mock.calls[0]![0])).toContain(PICTURE_NOT_WRITTEN);
    await expect(store.readFile('preview.png')).rejects.toThrow();
  });
});
