import { describe, expect, it } from 'vitest';
import { formatListNumber, renderText, renderTable, updateVariableRuns, withSuffix } from '../src/render/text';
import { options, profileWith } from './helpers';

const para = (text: string, list?: Record<string, unknown>, style: Record<string, unknown> = {}) => ({
  runs: [{ text, style }],
  ...(list ? { list } : {}),
});
const textObject = (paragraphs: unknown[], extra: Record<string, unknown> = {}) => ({
  id: 't',
  type: 'text',
  text: { plain: 'x', paragraphs },
  ...extra,
});

describe('list numbering', () => {
  it.each([
    [28, 'alphaLower', 'ab'],
    [26, 'alphaLower', 'z'],
    [27, 'alphaUpper', 'AA'],
    [1994, 'romanUpper', 'MCMXCIV'],
    [4, 'romanLower', 'iv'],
    [12, 'arabic', '12'],
  ])('%i in %s is %s', (n, format, expected) => {
    expect(formatListNumber(n, format)).toBe(expected);
  });
  it.each([
    ['period', '3.'],
    ['parenRight', '3)'],
    ['parenBoth', '(3)'],
    ['none', '3'],
  ])('suffix %s', (suffix, out) => {
    expect(withSuffix('3', suffix)).toBe(out);
  });
});

describe('rich text', () => {
  it('builds placeholder items down to a deep list after a normal paragraph', () => {
    const box = renderText(textObject([para('intro'), para('deep', { type: 'bullet', level: 2 })]), options());
    const root = box.querySelector(':scope > ul.dm-bullet-list')!;
    expect(root).toBeTruthy();
    const ph1 = root.querySelector(':scope > li.dm-list-placeholder')!;
    const level1 = ph1.querySelector(':scope > ul')!;
    const ph2 = level1.querySelector(':scope > li.dm-list-placeholder')!;
    const level2 = ph2.querySelector(':scope > ul')!;
    expect(level2.querySelector('li.dm-list-item')!.textContent).toBe('deep');
    expect((root as HTMLElement).style.paddingLeft).toBe('24px');
    expect((level1 as HTMLElement).style.paddingLeft).toBe('24px');
  });

  it('writes text markers for non-period suffixes and CSS numbers for period', () => {
    const paren = renderText(
      textObject([
        para('a', { type: 'numbered', numberSuffix: 'parenBoth' }),
        para('b', { type: 'numbered', numberSuffix: 'parenBoth' }),
      ]),
      options(),
    );
    const ol = paren.querySelector('ol')!;
    expect(ol.style.listStyleType).toBe('none');
    expect(ol.getAttribute('role')).toBe('list');
    expect([...ol.querySelectorAll('.dm-list-marker')].map((m) => m.textContent)).toEqual(['(1) ', '(2) ']);
    const period = renderText(textObject([para('a', { type: 'numbered', numberFormat: 'romanUpper' })]), options());
    expect(period.querySelector('ol')!.style.listStyleType).toBe('upper-roman');
    expect(period.querySelector('.dm-list-marker')).toBeNull();
  });

  it('starts a new list on a bullet change and restarts numbering after a paragraph', () => {
    const box = renderText(
      textObject([
        para('a', { type: 'bullet' }),
        para('b', { type: 'bullet', bulletChar: '-' }),
        para('1', { type: 'numbered', numberSuffix: 'parenRight' }),
        para('plain'),
        para('again', { type: 'numbered', numberSuffix: 'parenRight' }),
      ]),
      options(),
    );
    const lists = box.querySelectorAll(':scope > ul, :scope > ol');
    expect(lists).toHaveLength(4);
    expect(lists[1]!.getAttribute('data-ccf-bullet-char')).toBe('-');
    expect(lists[3]!.querySelector('.dm-list-marker')!.textContent).toBe('1) ');
  });

  it('draws heading objects as clamped heading elements holding only block spans', () => {
    for (const [level, tag] of [
      [9, 'H6'],
      [0, 'H1'],
      [3, 'H3'],
    ] as const) {
      const box = renderText(
        textObject([para('T'), para('item', { type: 'numbered' })], {
          accessibility: { role: 'heading', headingLevel: level },
        }),
        options(),
      );
      const h = box.querySelector('.dm-heading')!;
      expect(h.tagName).toBe(tag);
      expect(h.querySelectorAll('p, ul, ol, li')).toHaveLength(0);
      expect(h.querySelector('.dm-list-item .dm-list-marker')!.textContent).toBe('1. ');
    }
  });

  it('links runs to slides and to safe addresses only', () => {
    const navigated: string[] = [];
    const opened: Array<[string, boolean]> = [];
    const box = renderText(
      textObject([
        {
          runs: [
            { text: ' ', style: { linkSlideId: 's9' } },
            { text: 'site', style: { linkUrl: 'https://example.org/a' } },
            { text: 'bad', style: { linkUrl: 'javascript:alert(1)' } },
          ],
        },
      ]),
      options({}, { onNavigate: (id) => navigated.push(id), onOpenUrl: (u, w) => opened.push([u, w]) }),
    );
    const [slide, site, bad] = [...box.querySelectorAll('a')];
    expect(slide!.getAttribute('aria-label')).toBe('s9');
    slide!.click();
    expect(navigated).toEqual(['s9']);
    expect(site!.getAttribute('href')).toBe('https://example.org/a');
    expect(site!.getAttribute('rel')).toBe('noopener');
    site!.click();
    expect(opened).toEqual([['https://example.org/a', true]]);
    expect(site!.getAttribute('data-ccf-link-visited')).toBe('true');
    expect(bad!.hasAttribute('href')).toBe(false);
    expect(bad!.getAttribute('data-ccf-dropped-link')).toBe('javascript:alert(1)');
  });

  it('fills variables in plain text labels and refreshes them', () => {
    const values: Record<string, string> = { name: 'Ada' };
    const box = renderText(
      { id: 't', type: 'text', text: { plain: 'Hi {{name}}\nthere {{missing}}' } },
      options({}, { resolveVariable: (id) => values[id] ?? `?${id}` }),
    );
    const p = box.querySelector('p.dm-paragraph')!;
    expect(p.querySelectorAll('br')).toHaveLength(1);
    expect(p.textContent).toBe('Hi Adathere ?missing');
    values.name = 'Grace';
    updateVariableRuns(box, (id) => values[id] ?? '');
    expect(box.querySelector('[data-ccf-var="name"]')!.textContent).toBe('Grace');
  });

  it('applies the text box defaults of the profile and run styles', () => {
    const native = renderText(
      { id: 'b', type: 'button', text: { plain: 'Go' } },
      options(
        {},
        {},
        profileWith({
          'text.marginsPx': { top: 5, right: 10, bottom: 5, left: 10 },
          'button.text.verticalAlign': 'middle',
          'button.text.align': 'center',
        }),
      ),
    );
    expect(native.style.padding).toBe('5px 10px');
    expect(native.style.justifyContent).toBe('center');
    expect(native.style.textAlign).toBe('center');
    const styled = renderText(
      textObject([
        para('x', undefined, {
          fontSizePt: 12,
          bold: true,
          underline: true,
          strikethrough: true,
          color: '#112233',
          fontFamily: 'Zilla Slab',
          shadow: { color: '#000000' },
        }),
      ]),
      options({ theme: { fontScalePercent: 150 } }),
    );
    const span = styled.querySelector('p span') as HTMLElement;
    expect(span.style.fontSize).toBe('24px');
    expect(span.style.fontWeight).toBe('bold');
    expect(span.style.textDecoration).toBe('underline line-through');
    expect(span.style.fontFamily).toContain('Zilla Slab');
    expect(span.style.textShadow).toContain('0px 0px 0px');
  });

  it('renders tables with and without a header row', () => {
    const rows = [
      { cells: [{ text: { plain: 'A' } }, { text: { plain: 'B' } }] },
      { cells: [{ text: { plain: '1' } }, { text: { plain: '2' } }] },
    ];
    const withHead = renderTable(
      { id: 'tb', type: 'table', table: { rows, headerRow: true, caption: 'Cap' } },
      options(),
    );
    expect(withHead.querySelectorAll('thead th[scope="col"]')).toHaveLength(2);
    expect(withHead.querySelector('caption')!.textContent).toBe('Cap');
    expect(withHead.querySelector('[data-ccf-text-id="tb-cell-1-0"]')!.textContent).toBe('1');
    const noHead = renderTable({ id: 'tb', type: 'table', table: { rows, headerRow: false } }, options());
    expect(noHead.querySelector('thead')).toBeNull();
    expect(noHead.querySelectorAll('tbody td')).toHaveLength(4);
  });
});
