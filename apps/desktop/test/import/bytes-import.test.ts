// The in-memory import road in a page without workers: the converters load with the first file.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { importBytesIntoMemory, inspectBytes } from '../../src/import/bytes-import';
import { buildRise, course, lesson } from '../../../../packages/importers/test/rise/package';

const riseZip = () =>
  buildRise(
    course([
      lesson('l1', [
        {
          id: 'b1',
          type: 'text',
          variant: 'heading paragraph',
          items: [{ id: 'b1-i', heading: 'Fire safety', paragraph: '<p>Know your exits.</p>' }],
        },
      ]),
    ]),
  );

describe('importing file bytes without a worker', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('inspects and converts a Rise package in the page', async () => {
    vi.stubGlobal('Worker', undefined);
    const source = await inspectBytes(riseZip(), 'fire.zip');
    expect(source.inspected.kind).toBe('rise-published');
    const result = await importBytesIntoMemory(source, { title: 'Fire safety' });
    expect(result.validation.valid).toBe(true);
    expect(result.document.title).toBe('Fire safety');
    expect(await result.store.exists('course.zoz.json')).toBe(true);
  });
});
