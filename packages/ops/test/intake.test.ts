import { describe, expect, it } from 'vitest';
import { MemoryProjectStore } from '../src/project/store';
import { OperationLog } from '../src/log';
import {
  addCaptionsAsset,
  addImageAsset,
  addMediaAsset,
  imageDimensions,
  replaceImageAsset,
} from '../src/assets/intake';
import { sanitizeSvg } from '../src/assets/svg';
import { smallCourse, testValidator } from './fixtures';

/** A PNG header with the given size and a distinguishing tail byte. */
function png(width: number, height: number, tail = 0): Uint8Array {
  const b = new Uint8Array(40);
  b.set([137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 73, 72, 68, 82]);
  new DataView(b.buffer).setUint32(16, width);
  new DataView(b.buffer).setUint32(20, height);
  b[39] = tail;
  return b;
}
const gif = (w: number, h: number) => new Uint8Array([71, 73, 70, 56, 57, 97, w & 255, w >> 8, h & 255, h >> 8, 0, 0]);
const jpeg = new Uint8Array([
  0xff, 0xd8, 0xff, 0xe0, 0x00, 0x04, 0x00, 0x00, 0xff, 0xc0, 0x00, 0x11, 0x08, 0x01, 0x2c, 0x02, 0x58, 0x03,
]);
const text = (s: string) => new TextEncoder().encode(s);
const decode = (b: Uint8Array) => new TextDecoder().decode(b);

function setup() {
  const doc = smallCourse();
  const store = new MemoryProjectStore();
  const log = new OperationLog(doc, { validator: testValidator });
  return { doc, store, log };
}

describe('image intake', () => {
  it('stores one file for the same bytes added twice, by content not by name', async () => {
    const { doc, store, log } = setup();
    const first = await addImageAsset({
      doc,
      store,
      log,
      name: 'photos/Photo One.jpg',
      bytes: png(10, 20),
      altText: ' A view ',
    });
    expect(first.uri).toMatch(/^assets\/[0-9a-f]{8}-photo-one\.png$/);
    expect(first.asset).toEqual({
      id: first.assetId,
      type: 'image',
      uri: first.uri,
      availability: 'present',
      mimeType: 'image/png',
      sizeBytes: 40,
      sha256: first.sha256,
      width: 10,
      height: 20,
      altText: 'A view',
    });
    expect(first.ops[0]).toMatchObject({ kind: 'set', prop: ['assets'] });
    const second = await addImageAsset({ doc, store, log, name: 'copy.png', bytes: png(10, 20) });
    expect(second).toMatchObject({ deduplicated: true, ops: [], assetId: first.assetId });
    expect(doc.assets).toHaveLength(1);
    expect(await store.list('assets')).toEqual([first.uri]);
    const third = await addImageAsset({ doc, store, log, name: 'Logo.png', bytes: png(10, 20, 1) });
    expect(third.ops[0]).toMatchObject({ kind: 'insert', index: 1 });
    expect(log.entries.map((e) => e.label)).toEqual([
      `Add image asset ${first.assetId}`,
      `Add image asset ${third.assetId}`,
    ]);
  });

  it('gives an asset id that clashes with no id anywhere in the course', async () => {
    const { doc, store } = setup();
    doc.slides[0].objects[2].children[0].id = 'hero';
    const r = await addImageAsset({ doc, store, name: 'x.png', bytes: png(1, 1), id: ' hero ' });
    expect(r.assetId).toBe('hero-2');
  });

  it.each([
    [new Uint8Array(0), 'Image asset "f" is empty. Try: provide a non-empty PNG, JPEG, GIF, WebP, or SVG byte buffer.'],
    [text('hello world'), 'Unsupported image format for "f": bytes do not match PNG, JPEG, GIF, WebP, or SVG.'],
    [
      png(16385, 10),
      'Image dimensions exceed the 16384 pixel limit. Try: resize the image so both dimensions are between 1 and 16384 pixels.',
    ],
    [gif(0, 10), 'Unable to read positive pixel dimensions from image/gif header.'],
    [png(1, 1).subarray(0, 20), 'Unable to read positive pixel dimensions from image/png header.'],
  ])('refuses bad image %#', async (bytes, message) => {
    const { doc, store } = setup();
    await expect(addImageAsset({ doc, store, name: 'f', bytes })).rejects.toThrow(message);
    expect(await store.list('assets')).toEqual([]);
    expect(doc.assets).toBeUndefined();
  });

  it('reads JPEG, GIF and SVG dimensions from headers', () => {
    expect(imageDimensions(jpeg, 'image/jpeg')).toEqual({ width: 600, height: 300 });
    expect(imageDimensions(gif(7, 9), 'image/gif')).toEqual({ width: 7, height: 9 });
    expect(imageDimensions(text('<svg viewBox="0 0 40 30"><path d="M0 0"/></svg>'), 'image/svg+xml')).toEqual({
      width: 40,
      height: 30,
    });
    expect(imageDimensions(text('<svg width="12px" height="8"></svg>'), 'image/svg+xml')).toEqual({
      width: 12,
      height: 8,
    });
  });

  it('refuses altText with decorative', async () => {
    const { doc, store } = setup();
    await expect(
      addImageAsset({ doc, store, name: 'f', bytes: png(1, 1), altText: 'x', decorative: true }),
    ).rejects.toThrow('Cannot specify both non-empty altText and decorative: true');
  });
});

describe('media and captions intake', () => {
  it('recognises media by content and checks the wished kind', async () => {
    const { doc, store } = setup();
    const mp3 = new Uint8Array([0x49, 0x44, 0x33, 3, 0, 0, 0, 0]);
    const r = await addMediaAsset({ doc, store, name: 'voice', bytes: mp3 });
    expect(r).toMatchObject({ type: 'audio', mimeType: 'audio/mpeg' });
    expect(r.uri).toMatch(/-voice\.mp3$/);
    const mp4 = new Uint8Array([0, 0, 0, 24, 0x66, 0x74, 0x79, 0x70, 0x69, 0x73, 0x6f, 0x6d]);
    expect((await addMediaAsset({ doc, store, name: '', bytes: mp4 })).uri).toMatch(/-video\.mp4$/);
    await expect(addMediaAsset({ doc, store, name: 'clip.mp4', bytes: mp3, kind: 'video' })).rejects.toThrow(
      'Media asset for "clip.mp4" is audio (audio/mpeg), not video. Try: choose a valid video file.',
    );
    await expect(addMediaAsset({ doc, store, name: 'x.mp3', bytes: text('ID') })).rejects.toThrow(
      'Unsupported media format for "x.mp3"',
    );
  });

  it('takes WebVTT captions only', async () => {
    const { doc, store } = setup();
    expect(
      (
        await addCaptionsAsset({
          doc,
          store,
          name: 'en.vtt',
          bytes: text('\uFEFFWEBVTT\n\n00:01.000 --> 00:02.000\nHi\n'),
        })
      ).mimeType,
    ).toBe('text/vtt');
    await expect(
      addCaptionsAsset({ doc, store, name: 'a.vtt', bytes: text('1\n00:00:01,000 --> 00:00:02,000\nHi') }),
    ).rejects.toThrow('bytes do not start with WEBVTT');
    await expect(
      addCaptionsAsset({ doc, store, name: 'a.vtt', bytes: new Uint8Array([87, 69, 66, 0]) }),
    ).rejects.toThrow('file contains binary NUL bytes');
  });
});

describe('replace image', () => {
  it('writes a new file, keeps the old one and removes the omission of a missing image', async () => {
    const { doc, store, log } = setup();
    doc.assets = [
      { id: 'pic', type: 'image', uri: 'assets/hero-3.png', availability: 'missing', containerUri: 'zip:x' },
    ];
    doc.omissions.push({ path: '/assets/0', reason: 'unmapped', message: 'missing' });
    await store.writeFile('assets/hero.jpeg', png(1, 1));
    const r = await replaceImageAsset({
      doc,
      store,
      assetId: 'pic',
      fileName: 'new.jpeg',
      bytes: jpeg,
      edit: (label, ops) => log.applyBatch({ author: 'user', label, ops }),
    });
    // The new name keeps its own extension for the same type; the old file is never overwritten.
    expect(r.uri).toBe('assets/hero-2.jpeg');
    expect(r.removedOmissionIndex).toBe(2);
    expect(doc.assets[0]).toMatchObject({
      uri: 'assets/hero-2.jpeg',
      availability: 'present',
      width: 600,
      height: 300,
    });
    expect(doc.assets[0].containerUri).toBeUndefined();
    expect(doc.omissions).toHaveLength(2);
    expect(log.entries[0]!.label).toBe('Replace image pic');
    await expect(
      replaceImageAsset({ doc, store, assetId: 'zz', fileName: 'a.png', bytes: png(1, 1), edit: () => {} }),
    ).rejects.toThrow('Asset "zz" not found in document.assets');
  });
});

describe('SVG sanitiser', () => {
  const clean = (s: string) => {
    const r = sanitizeSvg(text(s), 'x.svg');
    return { out: decode(r.bytes), removed: r.removed, sanitized: r.sanitized };
  };
  it.each([
    ['<svg><script>alert(1)</script><path d="M0 0"/></svg>', '<svg><path d="M0 0"/></svg>', ['<script> element']],
    ['<svg onload="x()"><rect width="1"/></svg>', '<svg><rect width="1"/></svg>', ['onload attribute']],
    [
      '<svg><a href="java&#x73;cript:alert(1)"><rect/></a></svg>',
      '<svg><a><rect/></a></svg>',
      ['external or unsafe href attribute'],
    ],
    [
      '<svg><use xlink:href="https://evil.test/a.svg#x"/><use href="#ok"/></svg>',
      '<svg><use/><use href="#ok"/></svg>',
      ['external or unsafe xlink:href attribute'],
    ],
    [
      '<svg><foreignObject><div xmlns="http://www.w3.org/1999/xhtml">hi</div></foreignObject><circle r="1"/></svg>',
      '<svg><circle r="1"/></svg>',
      ['<foreignobject> element'],
    ],
    [
      '<svg><rect fill="url(https://evil.test/p)"/></svg>',
      '<svg><rect/></svg>',
      ['external or unsafe fill url() reference'],
    ],
    [
      '<svg><style>@import url(x.css); rect{fill:url(http://e/x)}</style><rect/></svg>',
      '<svg><style> rect{fill:none}</style><rect/></svg>',
      ['CSS @import rule', 'external or unsafe CSS url() reference'],
    ],
    [
      '<svg><rect style="behavior:url(x.htc);fill:red"/></svg>',
      '<svg><rect style="fill:red"/></svg>',
      ['executable CSS expression/binding'],
    ],
    ['<svg><set attributeName="href" to="javascript:x"/><rect/></svg>', '<svg><rect/></svg>', ['<set> targeting href']],
    [
      '<?xml version="1.0"?><svg><?php echo 1 ?><rect/></svg>',
      '<?xml version="1.0"?><svg><rect/></svg>',
      ['<?php?> processing instruction'],
    ],
  ])('%s', (input, output, removed) => {
    expect(clean(input)).toEqual({ out: output, removed, sanitized: true });
  });

  it('returns clean files unchanged', () => {
    const input = '\uFEFF<svg xmlns="http://www.w3.org/2000/svg"><!-- c --><path d="M0 0" fill="#fff"/></svg>';
    const r = sanitizeSvg(text(input));
    expect(r.sanitized).toBe(false);
    expect(decode(r.bytes)).toBe(input.slice(1));
  });

  it.each([
    [
      '<svg><script>x</script></svg>',
      'SVG "x.svg" cannot be made safe because it contains only forbidden active content (<script> element) and no vector graphics.',
    ],
    [
      '<!DOCTYPE svg [<!ENTITY lol "lol">]><svg>&lol;</svg>',
      'SVG "x.svg" contains an external or custom DTD subset in <!DOCTYPE> and cannot be made safe.',
    ],
    ['<!ENTITY x "y"><svg/>', 'SVG "x.svg" contains custom XML DTD/ENTITY declarations'],
    ['<!DOCTYPE svg SYSTEM "http://evil.test/x.dtd"><svg/>', 'contains an external or custom DTD subset'],
    ['<html><svg/></html>', 'SVG "x.svg" root element is <html>, not <svg>'],
    ['<svg><g></svg>', 'is malformed and cannot be made safe (mismatched closing tag)'],
    ['<svg><rect width=1/></svg>', '(unquoted attribute)'],
    ['<svg><g>', 'has unclosed XML element(s) (<g>)'],
    ['<svg><!-- open', 'has an unclosed XML comment'],
    ['plain text', 'does not contain a root <svg> element'],
  ])('refuses %s', (input, message) => {
    expect(() => sanitizeSvg(text(input), 'x.svg')).toThrow(message);
  });

  it('refuses NUL bytes and handles a deeply nested file without recursion', () => {
    expect(() => sanitizeSvg(new Uint8Array([60, 115, 118, 103, 0, 62]))).toThrow(
      'SVG contains NUL bytes and cannot be made safe.',
    );
    const deep = '<svg>' + '<g>'.repeat(20000) + '<rect/>' + '</g>'.repeat(20000) + '</svg>';
    expect(sanitizeSvg(text(deep)).sanitized).toBe(false);
  });
});
