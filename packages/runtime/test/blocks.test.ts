// Lesson pages drawn from content blocks: continue gates, embeds, asset checks, styles and block buttons.
import { describe, expect, it } from 'vitest';
import { applyMediaSize, pendingPageGates, renderBlocks } from '../src/blocks/blocks';
import { options } from './helpers';

const text = (id: string, plain: string) => ({ id, type: 'text', text: { plain } });
const flush = () => new Promise((r) => setTimeout(r, 0));

function draw(blocks: any[], extra: Record<string, unknown> = {}, doc: Record<string, unknown> = {}) {
  const events: any[] = [];
  const host = document.createElement('div');
  host.tabIndex = -1;
  document.body.replaceChildren(host);
  const drawn = renderBlocks(blocks, {
    ...options({ slides: [{ id: 's1', layout: 'blocks', blocks }], ...doc } as any, {
      slideId: 's1',
      emit: (e) => events.push(e),
      ...extra,
    }),
  });
  host.append(...drawn.frames);
  const wrap = (id: string) => host.querySelector<HTMLElement>(`[data-ccf-block="${id}"]`)!;
  const shown = () => drawn.frames.filter((f) => !f.hidden).map((f) => f.getAttribute('data-ccf-block'));
  return { host, drawn, events, wrap, shown };
}

describe('continue gates', () => {
  it('reveal the page section by section, hide the used button and move focus to what follows', () => {
    let lifted = 0;
    const page = draw(
      [
        { id: 'h', type: 'heading', text: { plain: 'Title' }, headingLevel: 2 },
        text('t1', 'One'),
        { id: 'c1', type: 'continue' },
        text('t2', 'Two'),
        { id: 'c2', type: 'continue', text: { plain: 'Go on' } },
        text('t3', 'Three'),
      ],
      { onContinueGate: () => (lifted += 1) },
    );
    const button = (id: string) => page.wrap(id).querySelector('button')!;
    expect(page.shown()).toEqual(['h', 't1', 'c1']);
    expect([button('c1').textContent, button('c2').textContent]).toEqual(['Continue', 'Go on']);
    expect(pendingPageGates(page.host)).toBe(2);
    button('c1').click();
    expect(page.shown()).toEqual(['h', 't1', 't2', 'c2']);
    expect(document.activeElement).toBe(page.wrap('t2'));
    expect([button('c1').disabled, button('c1').getAttribute('data-ccf-continue-gate')]).toEqual([true, 'done']);
    expect([pendingPageGates(page.host), lifted]).toEqual([1, 1]);
    // A used gate stays used.
    button('c1').click();
    expect(lifted).toBe(1);
    button('c2').click();
    expect(page.shown()).toEqual(['h', 't1', 't2', 't3']);
    expect([pendingPageGates(page.host), lifted, document.activeElement]).toEqual([0, 2, page.wrap('t3')]);
  });

  it('a last gate hands focus to the nearest focusable ancestor; gates in a widget panel hold nothing', () => {
    const page = draw([text('t1', 'One'), { id: 'c1', type: 'continue' }]);
    page.wrap('c1').querySelector('button')!.click();
    expect(document.activeElement).toBe(page.host);
    const panel = draw([{ id: 'c', type: 'continue' }], { inWidgetPanel: true });
    expect(panel.wrap('c').querySelector('button')!.getAttribute('data-ccf-continue-gate-scope')).toBe('panel');
    expect(pendingPageGates(panel.host)).toBe(0);
  });
});

describe('embeds', () => {
  it.each(['mailto:a@example.com', 'javascript:alert(1)', 'ftp://example.com/x', '//example.com/x'])(
    '%s shows "Embed unavailable"',
    (url) => {
      const page = draw([{ id: 'e', type: 'embed', link: { url } }]);
      expect(page.wrap('e').textContent).toBe('Embed unavailable');
      expect(page.wrap('e').querySelector('iframe, button')).toBeNull();
    },
  );

  it('an http address loads nothing until its button is pressed, then an empty sandbox takes its place', () => {
    const page = draw([{ id: 'e', type: 'embed', link: { url: 'https://example.com/page' }, text: { plain: 'Map' } }]);
    expect(page.wrap('e').querySelector('iframe')).toBeNull();
    const b = page.wrap('e').querySelector('button')!;
    expect(b.textContent).toBe('Load content');
    b.focus();
    b.click();
    const frame = page.wrap('e').querySelector('iframe')!;
    expect([frame.getAttribute('sandbox'), frame.getAttribute('src'), frame.title, b.isConnected]).toEqual([
      '',
      'https://example.com/page',
      'Map',
      false,
    ]);
    expect(document.activeElement).toBe(frame);
  });
});

describe('asset addresses', () => {
  const assets = [{ id: 'a1', type: 'file', uri: 'files/a.pdf' }];
  it.each([
    ['a script address', 'javascript:alert(1)', 'failed', 'unsafe asset URL'],
    ['a file on a web page', 'file:///etc/passwd', 'failed', 'unsafe asset URL'],
    ['no address', null, 'unresolved', 'no address'],
  ])('an attachment resolving to %s is refused', async (_n, url, reason, message) => {
    const page = draw([{ id: 'b', type: 'attachment', assetId: 'a1' }], { assets: () => url }, { assets });
    await flush();
    expect(page.events.filter((e) => e.type === 'assetUnavailable')).toEqual([
      { type: 'assetUnavailable', assetId: 'a1', reason, message },
    ]);
    expect(page.wrap('b').textContent).toBe('Asset unavailable: a1');
    expect(page.wrap('b').querySelector('a')).toBeNull();
  });

  it('an asset missing from the document is reported as missing', async () => {
    const page = draw([{ id: 'i', type: 'image', assetId: 'nope' }]);
    await flush();
    expect(page.events.map((e) => [e.type, e.reason])).toEqual([['assetUnavailable', 'missing']]);
    expect(page.wrap('i').textContent).toBe('Asset unavailable: nope');
  });

  it('a picture that fails to decode is reported once and replaced by its note', async () => {
    const page = draw(
      [{ id: 'i', type: 'image', assetId: 'a1' }],
      { assets: () => 'https://cdn.example.com/a.png' },
      {
        assets: [{ id: 'a1', type: 'image', uri: 'a.png' }],
      },
    );
    await flush();
    const img = page.wrap('i').querySelector('img')!;
    expect(img.getAttribute('src')).toBe('https://cdn.example.com/a.png');
    img.dispatchEvent(new Event('error'));
    img.dispatchEvent(new Event('error'));
    expect(page.events.filter((e) => e.type === 'assetUnavailable')).toEqual([
      { type: 'assetUnavailable', assetId: 'a1', reason: 'failed', message: 'image decode failed' },
    ]);
    expect(page.wrap('i').textContent).toBe('Image unavailable: a1');
  });

  it('an attachment with a safe address downloads through the host when the session handles downloads', async () => {
    const downloads: string[] = [];
    const page = draw(
      [{ id: 'b', type: 'attachment', assetId: 'a1', text: { plain: 'Handout' } }],
      { assets: () => 'https://cdn.example.com/a.pdf', onDownload: (id: string) => downloads.push(id) },
      { assets },
    );
    await flush();
    const a = page.wrap('b').querySelector('a')!;
    expect([a.getAttribute('href'), a.textContent]).toEqual(['https://cdn.example.com/a.pdf', 'Handout']);
    const click = new MouseEvent('click', { bubbles: true, cancelable: true });
    a.dispatchEvent(click);
    expect([click.defaultPrevented, downloads]).toEqual([true, ['a1']]);
  });

  // An attachment's link is never left without words to show and announce.
  it.each([
    ['its own text first', { plain: 'Handout' }, { altText: 'Fire plan', uri: 'files/plan.pdf' }, 'Handout'],
    ['else the file’s alternative text', undefined, { altText: 'Fire plan', uri: 'files/plan.pdf' }, 'Fire plan'],
    ['else the decoded file name', { plain: '  ' }, { uri: 'assets/Policy%20Brief.pdf?v=2' }, 'Policy Brief.pdf'],
    ['an inline file has no name to give', undefined, { uri: 'data:application/pdf;base64,AAAA' }, ''],
  ])('an untitled attachment is named by %s', async (_n, ownText, file, label) => {
    const page = draw(
      [{ id: 'b', type: 'attachment', assetId: 'a1', ...(ownText ? { text: ownText } : {}) }],
      { assets: () => 'https://cdn.example.com/a.pdf' },
      { assets: [{ id: 'a1', type: 'file', ...file }] },
    );
    await flush();
    expect(page.wrap('b').querySelector('a')!.textContent).toBe(label);
  });
});

describe('block styles and backgrounds', () => {
  const solid = { fill: { type: 'solid', color: '#ff0000' } };
  const style = (blockStyle: any) => ({ dunmarrow: { blockStyle } });

  it('the editor background colour wins over the block background', () => {
    const page = draw([
      { ...text('both', 'x'), background: solid, vendorExtensions: style({ background: { color: '#00ff00' } }) },
      { ...text('own', 'x'), background: { ...solid, opacity: 0.5 } },
    ]);
    expect(page.wrap('both').querySelector('[data-ccf-block-fill]')).toBeNull();
    expect(page.wrap('both').style.backgroundColor).toBe('#00ff00');
    const fill = page.wrap('own').querySelector<HTMLElement>('[data-ccf-block-fill]')!;
    expect([fill.getAttribute('data-ccf-block-fill'), fill.style.opacity, page.wrap('own').style.position]).toEqual([
      'solid',
      '0.5',
      'relative',
    ]);
  });

  it.each([
    ['a named colour', 'red', ''],
    ['three hex digits', '#f00', ''],
    ['seven hex digits', '#ff00001', ''],
    ['six hex digits', '#ff0000', '#ff0000'],
    ['eight hex digits', '#ff000080', '#ff000080'],
  ])('a block-style background of %s', (_n, color, expected) => {
    const page = draw([{ ...text('b', 'x'), vendorExtensions: style({ background: { color } }) }]);
    expect(page.wrap('b').style.backgroundColor).toBe(expected);
  });

  it('auto layout, border and shadow become the wrapper style', () => {
    const page = draw([
      {
        ...text('b', 'x'),
        vendorExtensions: style({
          paddingPx: 12,
          autoLayout: { direction: 'horizontal', gapPx: 8, align: 'end', justify: 'spread' },
          border: { widthPx: 2, style: 'groove', color: '#112233', radiusPx: 6 },
          shadow: { blurPx: 4, color: '#00000080', offsetXPx: 'x' },
        }),
      },
    ]);
    const s = page.wrap('b').style;
    expect([s.padding, s.display, s.flexDirection, s.gap, s.alignItems, s.justifyContent]).toEqual([
      '12px',
      'flex',
      'row',
      '8px',
      'flex-end',
      'space-between',
    ]);
    expect([s.borderWidth, s.borderStyle, s.borderRadius, s.boxShadow]).toEqual([
      '2px',
      'solid',
      '6px',
      '0px 0px 4px #00000080',
    ]);
  });
});

describe('media size', () => {
  it.each([
    ['0', 0, null],
    ['NaN', Number.NaN, null],
    ['150', 150, '100'],
    ['50', 50, '50'],
  ])('a width of %s percent', (_n, widthPercent, recorded) => {
    const box = document.createElement('figure');
    const img = document.createElement('img');
    applyMediaSize({ widthPercent }, box, img, options());
    expect(box.getAttribute('data-ccf-media-width')).toBe(recorded);
    expect(box.getAttribute('data-ccf-media-align')).toBe('center');
  });
});

describe('blocks that refuse their data', () => {
  it('a video block with a picture among its objects shows the note and reports it', () => {
    const page = draw([
      {
        id: 'v',
        type: 'video',
        objects: [{ id: 'p', type: 'image', bounds: { x: 0, y: 0, width: 10, height: 10 }, image: { assetId: 'x' } }],
      },
    ]);
    expect(page.wrap('v').textContent).toBe('Video configuration unavailable');
    expect(page.events).toEqual([
      {
        type: 'actionSkipped',
        action: 'mount',
        reason: 'invalid',
        triggerId: null,
        slideId: 's1',
        detail: { problem: 'videoBlockObjects', blockId: 'v' },
      },
    ]);
  });

  it('a block button pressed after the player left its slide sends its click but does not navigate', () => {
    let current = 's1';
    const went: string[] = [];
    const inputs: any[] = [];
    const page = draw([{ id: 'b', type: 'button', text: { plain: 'Next topic' }, link: { slideId: 's2' } }], {
      currentSlideId: () => current,
      onNavigate: (id: string) => went.push(id),
      onObjectEvent: (i: any) => inputs.push(i),
    });
    const b = page.wrap('b').querySelector('button')!;
    b.click();
    current = 's2';
    b.click();
    expect(went).toEqual(['s2']);
    expect(inputs).toEqual([
      { type: 'click', blockId: 'b' },
      { type: 'click', blockId: 'b' },
    ]);
  });

  it.each([
    ['other', { id: 'o', type: 'other', nativeKind: 'scorm-box' }, ''],
    ['an image without asset', { id: 'o', type: 'image' }, 'Image configuration unavailable'],
    ['a missing question', { id: 'o', type: 'question', questionId: 'q9' }, 'Question unavailable'],
    ['media naming no asset', { id: 'o', type: 'media', assetId: 'zz' }, 'Media configuration unavailable'],
  ])('%s', (_n, block, note) => {
    const page = draw([block]);
    expect(page.wrap('o').textContent).toBe(note);
  });
});

describe('block buttons and clickable pictures', () => {
  it.each([
    ['a dark fill', '#0f172a', '#ffffff'],
    ['a light fill', '#fde68a', '#0f172a'],
  ])('the theme button style on %s picks the more readable text colour', (_n, color, ink) => {
    const page = draw(
      [{ id: 'b', type: 'button', text: { plain: 'Go', paragraphs: [{ align: 'center', runs: [{ text: 'Go' }] }] } }],
      {},
      { theme: { objectStyles: { button: { fill: { type: 'solid', color }, cornerRadiusPx: 4 } } } },
    );
    const b = page.wrap('b').querySelector<HTMLElement>('button')!;
    expect([b.hasAttribute('data-ccf-theme-button'), b.style.borderRadius]).toEqual([true, '4px']);
    expect(b.style.color).toBe(ink);
    expect([page.wrap('b').getAttribute('data-ccf-block-align'), page.wrap('b').style.justifyContent]).toEqual([
      'center',
      'center',
    ]);
  });

  it('a picture named by a click trigger becomes a button that sends its click, also by keyboard', () => {
    const inputs: any[] = [];
    const blocks = [{ id: 'pic', type: 'image', assetId: 'a' }];
    const page = draw(
      blocks,
      { onObjectEvent: (i: any) => inputs.push(i) },
      {
        assets: [{ id: 'a', type: 'image', uri: 'a.png', altText: 'A map' }],
        slides: [
          {
            id: 's1',
            layout: 'blocks',
            blocks,
            triggers: [{ id: 't', event: { type: 'click', blockId: 'pic' }, actions: [] }],
          },
        ],
      },
    );
    const fig = page.wrap('pic').querySelector<HTMLElement>('figure')!;
    expect([fig.getAttribute('role'), fig.tabIndex, fig.getAttribute('aria-label')]).toEqual(['button', 0, 'A map']);
    fig.click();
    fig.dispatchEvent(new KeyboardEvent('keydown', { key: ' ', bubbles: true }));
    expect(inputs).toEqual([
      { type: 'click', blockId: 'pic' },
      { type: 'click', blockId: 'pic' },
    ]);
    const plain = draw(blocks, {}, { assets: [{ id: 'a', type: 'image', uri: 'a.png' }] });
    expect(plain.wrap('pic').querySelector('figure')!.hasAttribute('role')).toBe(false);
  });

  it('a gallery of several pictures without a size is a grid', () => {
    const assets = ['a', 'b'].map((id) => ({ id, type: 'image', uri: `${id}.png` }));
    const page = draw(
      [
        { id: 'g', type: 'gallery', assetIds: ['a', 'b'] },
        { id: 'sized', type: 'gallery', assetIds: ['a', 'b'], mediaSize: { widthPercent: 50 } },
      ],
      {},
      { assets },
    );
    expect(page.wrap('g').hasAttribute('data-ccf-gallery-grid')).toBe(true);
    expect(page.wrap('g').querySelectorAll('img')).toHaveLength(2);
    expect(page.wrap('sized').hasAttribute('data-ccf-gallery-grid')).toBe(false);
  });
});
