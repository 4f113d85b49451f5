import { describe, expect, it } from 'vitest';
import { validateDocument } from '@dunmarrow/zoz';
import { importCpt } from '../../src/cpt/import.js';
import { buildZip } from '../helpers/zip.js';
import { ObjectDatabase } from '@dunmarrow/cpt-engine';
import { CptImporter } from '../../src/cpt/context.js';
import { readDataFile } from '../../src/cpt/media.js';
import { MediaBudget } from '../../src/package/media.js';
import { openZipPackage } from '../../src/package/zip.js';
import { CptProject, png, rich, T } from './project.js';
import { basic, codes, messages, run, type Doc } from './helpers.js';

async function convert(p: CptProject): Promise<Doc> {
  const { document } = await importCpt(p.bytes());
  expect(validateDocument(document).valid).toBe(true);
  return document as Doc;
}

function imageItem(p: CptProject, list: number, name: string, bytes: Uint8Array | undefined, dataName?: string) {
  const asset = p.imageAsset(name, bytes, dataName ? { dataName } : {});
  p.add(
    T.IMAGE,
    [
      [1038, 1, name],
      [168, 2, asset],
    ],
    list,
  );
  return asset;
}

describe('nested media containers and data-file names', () => {
  it('refuses a small container that declares 3 GiB', async () => {
    const { p, list } = basic();
    imageItem(p, list, 'big.png', buildZip([{ name: 'big.png', data: png(2, 2), declaredSize: 3 * 1024 ** 3 }]));
    const doc = await run(p);
    expect(doc.slides[0].blocks).toEqual([]);
    expect(messages(doc)).toContain(
      `Media file "big.png" was not imported: its container compressed_data/data-${p.records.size + 98}.bin was not unpacked because it expands to 3221225472 bytes, over the 2147483648-byte limit for one media file.`.replace(
        /data-\d+/,
        messages(doc)
          .join(' ')
          .match(/data-\d+/)![0],
      ),
    );
  });

  it('refuses containers that add up past the total budget', async () => {
    const p = new CptProject();
    for (const n of [1, 2])
      p.files[`compressed_data/c${n}.bin`] = buildZip([{ name: 'x.png', data: new Uint8Array(80) }]);
    const ctx = new CptImporter(ObjectDatabase.parse(p.database()), openZipPackage(p.bytes()));
    // The same budget type the import uses, with small limits so real bytes can exhaust it.
    Object.defineProperty(ctx, 'budget', { value: new MediaBudget({ entryBytes: 100, totalBytes: 150 }) });
    expect((await readDataFile(ctx, 'c1.bin')).status).toBe('read');
    const second = await readDataFile(ctx, 'c2.bin');
    expect(second).toMatchObject({
      status: 'refused',
      reason: 'it expands to 80 bytes, and only 70 bytes remain of the limit for all media unpacked in one import',
    });
    expect(await readDataFile(ctx, 'c2.bin')).toBe(second);
  });

  it('fails an entry that lies about its size as damaged', async () => {
    const { p, list } = basic();
    imageItem(p, list, 'liar.png', buildZip([{ name: 'x.png', data: png(300, 300), declaredSize: 10 }]));
    const doc = await run(p);
    expect(
      messages(doc).some(
        (m) =>
          m.startsWith('Media file "liar.png" was not imported: its container compressed_data/') &&
          m.includes('is damaged'),
      ),
    ).toBe(true);
  });

  it('unpacks a nested container once and keeps stored bytes that are not an archive', async () => {
    const { p, list } = basic();
    const nested = buildZip([
      { name: 'empty', data: '' },
      { name: 'pic.png', data: png(7, 3) },
    ]);
    const a = imageItem(p, list, 'a.png', nested, 'shared.bin');
    const b = imageItem(p, list, 'b.png', undefined, 'shared.bin');
    const doc = await run(p);
    expect(doc.assets.map((x: Doc) => [x.id, x.width, x.uri])).toEqual([
      [`asset-${a}`, 7, 'assets/a.png'],
      [`asset-${b}`, 7, 'assets/b.png'],
    ]);
  });

  it('looks a parent-step name up only inside the package', async () => {
    const { p, list } = basic();
    imageItem(p, list, 'x.png', undefined, '../../x');
    p.files['x'] = png(1, 1);
    const doc = await run(p);
    expect(messages(doc)).toContain('Media file "x.png" is referenced but not stored in the .cpt.');
  });

  it('copies an SVG with entity declarations as its bytes', async () => {
    const { p, list } = basic();
    const svg = new TextEncoder().encode(
      '<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY a "aaaaaaaaaa">]><svg xmlns="http://www.w3.org/2000/svg" width="10" height="5">&a;&a;</svg>',
    );
    const asset = imageItem(p, list, 'pic.svg', svg);
    const { document, assets } = await importCpt(p.bytes());
    expect(assets.get('assets/pic.svg')).toEqual(svg);
    expect((document as Doc).assets[0]).toMatchObject({
      id: `asset-${asset}`,
      mimeType: 'image/svg+xml',
      width: 10,
      height: 5,
    });
  });
});

describe('record loops and depth', () => {
  it('reads each record once through a CHILDREN loop', async () => {
    const { p, list } = basic();
    const a = p.container(list, 'column');
    const b = p.container(a.list, 'column');
    p.text(b.list, 'inside');
    p.link(b.list, a.container);
    const doc = await run(p);
    expect(doc.slides[0].blocks[0].blocks[0].blocks[0].text.plain).toBe('inside');
  });

  it('stops at the nesting bound for slot lists nested 100,000 deep', async () => {
    const { p, list } = basic();
    let at = list;
    for (let i = 0; i < 100000; i++) at = p.add(T.SLOT_LIST, [], at);
    p.text(at, 'deep');
    p.text(list, 'shallow');
    const doc = await convert(p);
    expect(doc.slides[0].blocks.map((b: Doc) => b.text.plain)).toEqual(['shallow']);
    expect(messages(doc)).toContain(
      'Nested slide content runs deeper than the importer follows; the deeper part was not read.',
    );
  }, 60000);

  it('reads no question through a PARENT loop above its settings', async () => {
    const p = new CptProject();
    const slides = p.manager();
    const { slide, list } = p.slide(slides, 'Q', T.QUESTION_SLIDE);
    const loopA = p.add(10043, [], undefined);
    const settings = p.add(
      10008,
      [
        [10071, 1, 'Q?'],
        [1974, 9, [slide]],
      ],
      loopA,
    );
    p.prop(loopA, [2, 2, settings]);
    p.link(settings, loopA);
    p.prop(slide, [518, 2, settings]);
    p.text(list, 'body');
    const doc = await convert(p);
    expect(doc.questions).toBeUndefined();
    expect(codes(doc)).toContain('quiz.native-semantics');
  });

  it('takes the band itself as owner when the owner chain loops', async () => {
    const p = new CptProject();
    const slides = p.manager();
    const band = p.add(T.CONTAINER, [
      [1038, 1, 'Header'],
      [11072, 1, 'header'],
    ]);
    const other = p.add(T.CONTAINER, [[2, 2, band]]);
    p.prop(band, [2, 2, other]);
    const bandList = p.add(T.SLOT_LIST, [], band);
    p.text(bandList, 'Logo text');
    for (const name of ['One', 'Two']) {
      const { list } = p.slide(slides, name, T.SLIDE, [[900935, 2, band]]);
      p.text(list, name);
    }
    const doc = await convert(p);
    expect(doc.layouts).toHaveLength(1);
    expect(doc.layouts[0].headerBlocks[0].blocks[0].text.plain).toBe('Logo text');
    expect(doc.slides.map((s: Doc) => s.layoutId)).toEqual([doc.layouts[0].id, doc.layouts[0].id]);
  });
});

describe('theme', () => {
  const themed = (
    theme: Record<string, unknown>,
    meta: Record<string, unknown> = {},
    presets: Record<string, unknown> = {},
  ) =>
    new CptProject([
      [
        900901,
        7,
        ['theme', JSON.stringify(theme), 'meta', JSON.stringify(meta), 'other_presets', JSON.stringify(presets)],
      ],
    ]);

  it('resolves var() chains into text styles, palette and fonts', async () => {
    const p = themed({
      '--brand': '#112233',
      '--c1': 'var(--brand)',
      '--text-body-1--fontFamily': '"Open Sans"',
      '--text-body-1--fontSize--desktop': '16px',
      '--text-body-1--color': 'var(--c1)',
      '--text-body-1--fontWeight': '700',
      '--palette-color0': 'var(--brand)',
      '--palette-color1': '#abcdef80',
    });
    const { list } = p.slide(p.manager(), 'S');
    p.text(list, [{ text: 'Body', data: { presetId: 'text-body-1' } }]);
    const doc = await run(p);
    expect(doc.textStyles).toEqual([
      {
        id: 'cpt-theme.text-body-1',
        name: 'Body 1',
        fontFamily: 'Open Sans',
        fontSizePt: 12,
        bold: true,
        color: '#112233',
      },
    ]);
    expect(doc.theme).toEqual({
      colors: { custom: { palette0: '#112233', palette1: '#ABCDEF80' } },
      fonts: { minor: 'Open Sans' },
    });
    expect(doc.slides[0].blocks[0].text.paragraphs[0].styleId).toBe('cpt-theme.text-body-1');
  });

  it.each([
    ['a loop', { '--a': 'var(--b)', '--b': 'var(--a)', '--palette-color0': 'var(--a)' }],
    [
      'fourteen steps',
      Object.fromEntries([
        ...Array.from({ length: 14 }, (_, i) => [`--v${i}`, `var(--v${i + 1})`]),
        ['--v14', '#000000'],
        ['--palette-color0', 'var(--v0)'],
      ]),
    ],
  ])('reports a var() chain with %s', async (_, theme) => {
    const p = themed(theme);
    p.text(p.slide(p.manager(), 'S').list, 'x');
    const doc = await run(p);
    expect(
      messages(doc).some((m) => m.startsWith('Captivate theme references with no value in the project theme: ')),
    ).toBe(true);
    expect(doc.theme?.colors).toBeUndefined();
  });

  it('reports a theme list without a readable theme map', async () => {
    const p = new CptProject([[900901, 7, ['theme', '{oops']]]);
    p.text(p.slide(p.manager(), 'S').list, 'x');
    const doc = await run(p);
    expect(messages(doc)).toContain(
      'The Captivate project theme list has no readable "theme" map; theme colours, fonts and text presets were not imported.',
    );
  });
});

describe('player', () => {
  it('maps playbar controls, colours and the menu', async () => {
    const config = {
      playbarConfig: {
        isShowPlaybarEnabled: true,
        isPlaybarControlsFastForwardEnabled: false,
        position: 'top',
        bgColor: '#102030',
        iconColor: '#ffffffcc',
      },
      tocConfig: { isTOCEnabled: true, position: 'left', style: 'flat' },
    };
    const p = new CptProject([[900801, 1, JSON.stringify(config)]]);
    p.text(p.slide(p.manager(), 'S').list, 'x');
    const doc = await run(p);
    expect(doc.player).toEqual({
      controls: { playbar: true, seekBar: false },
      playbarPosition: 'top',
      colors: { background: '#102030', text: '#FFFFFFCC' },
      menu: { enabled: true, position: 'left', style: 'flat' },
    });
  });

  it('reports a player configuration that is not JSON', async () => {
    const p = new CptProject([[900801, 1, 'nope']]);
    p.text(p.slide(p.manager(), 'S').list, 'x');
    const doc = await run(p);
    expect(messages(doc)).toContain(
      'Modern Captivate player/TOC configuration (property 900801) is not valid JSON and was omitted.',
    );
  });
});

describe('master bands', () => {
  it('shares one layout between two slides of the same master', async () => {
    const p = new CptProject();
    const slides = p.manager();
    const owner = p.add(1302, [[1038, 1, 'Brand master']], 1);
    const header = p.add(
      T.CONTAINER,
      [
        [1038, 1, 'Header'],
        [11072, 1, 'header'],
        [11075, 1, JSON.stringify({ visibilityInfo: { 'slide-item-logo': true } })],
      ],
      owner,
    );
    const hl = p.add(T.SLOT_LIST, [], header);
    p.text(hl, 'Shown', [[11074, 1, 'slide-item-logo']]);
    p.text(hl, 'Not listed', [[11074, 1, 'slide-item-other']]);
    const bandButtons = p.add(T.SLOT_LIST, [], header);
    const b = p.add(
      T.BUTTON,
      [
        [1038, 1, 'Band button'],
        [11074, 1, 'slide-item-logo2'],
        [11075, 1, JSON.stringify({ text: JSON.parse(rich('Go')) })],
      ],
      bandButtons,
    );
    p.trigger(b, 1, [[[4, 3, 2]]]);
    for (const name of ['One', 'Two']) p.text(p.slide(slides, name, T.SLIDE, [[900935, 2, header]]).list, name);
    const doc = await convert(p);
    expect(doc.layouts).toEqual([
      expect.objectContaining({ name: 'Brand master', headerBlocks: [expect.objectContaining({ type: 'container' })] }),
    ]);
    expect(doc.layouts[0].headerBlocks[0].blocks.map((x: Doc) => x.text.plain)).toEqual(['Shown', 'Go']);
    expect(doc.slides[0].layoutId).toBe(doc.slides[1].layoutId);
    expect(codes(doc)).toContain('captivate.master-band-interaction-omitted');
  });
});
