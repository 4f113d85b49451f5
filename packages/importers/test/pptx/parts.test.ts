// Reading a deck's parts ahead of the importer: the reads overlap, but at most a few run at once,
// every part is read once, and a part that cannot be read fails where the importer takes it.
import { describe, expect, it } from 'vitest';
import { PartSource, PptxImportError } from '../../src/pptx/parts.js';
import type { PackageReader } from '../../src/package/reader.js';

/** A reader whose reads finish only when the test lets them, counting how many run at once. */
function slowReader(files: Record<string, string>, failing: string[] = []) {
  const enc = new TextEncoder();
  let running = 0;
  const state = { most: 0, reads: [] as string[] };
  const reader: PackageReader = {
    listFiles: async () => Object.keys(files),
    exists: async (p) => p in files,
    stat: async (p) => (p in files ? { path: p, sizeBytes: files[p]!.length } : null),
    readText: async (p) => files[p]!,
    readBytes: async (p) => {
      state.reads.push(p);
      running++;
      state.most = Math.max(state.most, running);
      await new Promise((r) => setTimeout(r, 1));
      running--;
      if (failing.includes(p)) throw new Error('disk error');
      return enc.encode(files[p]!);
    },
  };
  return { reader, state };
}

const slides = Array.from({ length: 30 }, (_, i) => `ppt/slides/slide${i + 1}.xml`);
const files = Object.fromEntries(slides.map((p, i) => [p, `<p:sld n="${i}"/>`]));

describe('reading parts ahead', () => {
  it('overlaps the reads, a few at a time, and gives each part its own text once', async () => {
    const { reader, state } = slowReader(files);
    const parts = new PartSource(reader, Object.keys(files));
    parts.warm(slides);
    const texts: string[] = [];
    for (const p of slides) texts.push(await parts.text(p));
    expect(texts).toEqual(slides.map((p) => files[p]));
    expect(state.reads.sort()).toEqual([...slides].sort());
    expect(state.most).toBeGreaterThan(1);
    expect(state.most).toBeLessThanOrEqual(8);
    // Taken once: asking again reads the part anew.
    await parts.text(slides[0]!);
    expect(state.reads.filter((p) => p === slides[0])).toHaveLength(2);
  });

  it('fails at the part that cannot be read, after the parts before it were taken', async () => {
    const { reader } = slowReader(files, [slides[3]!]);
    const parts = new PartSource(reader, Object.keys(files));
    parts.warm(slides);
    for (const p of slides.slice(0, 3)) expect(await parts.text(p)).toBe(files[p]);
    const failure = await parts.text(slides[3]!).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(PptxImportError);
    expect((failure as PptxImportError).code).toBe('notPptx');
    expect(await parts.text(slides[4]!)).toBe(files[slides[4]!]);
  });

  it('skips parts the package lacks, which still fail as missing when taken', async () => {
    const { reader, state } = slowReader(files);
    const parts = new PartSource(reader, Object.keys(files));
    parts.warm(['ppt/slides/none.xml', slides[0]!]);
    await expect(parts.text('ppt/slides/none.xml')).rejects.toMatchObject({ code: 'missingPart' });
    expect(await parts.text(slides[0]!)).toBe(files[slides[0]!]);
    expect(state.reads).toEqual([slides[0]]);
  });
});
