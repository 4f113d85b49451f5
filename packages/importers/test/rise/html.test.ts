import { describe, expect, it } from 'vitest';
import { riseHtmlText } from '../../src/rise/html.js';

describe('riseHtmlText', () => {
  const plainCases: Array<[string, string | undefined]> = [
    ['<p>Hello   <br>world</p>', 'Hello\nworld'],
    ['a &amp; b &lt;c&gt; &eacute;&nbsp;x', 'a & b <c> é\u00a0x'],
    ['&#65;&#x42;&#0;&#x110000;&#xD800;', 'AB&#0;&#x110000;&#xD800;'],
    ['z\u200bero\ufeff width', 'zero width'],
    ['<p></p><p>  </p>', undefined],
    ['<script>alert(1)</script>Safe<style>p{}</style>', 'Safe'],
    ['<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>', 'a\tb\nc'],
    ['1 < 2 and <<<', '1 < 2 and <<<'],
    ['<b>unclosed <i>tags', 'unclosed tags'],
    ['<p>one</p><div>two</div><h2>three</h2>', 'one\ntwo\nthree'],
  ];
  it.each(plainCases)('plain text of %j', (html, plain) => {
    expect(riseHtmlText(html).text?.plain).toBe(plain);
  });

  it('keeps one unstyled run as plain text only', () => {
    expect(riseHtmlText('<p>Just this</p>').text).toEqual({ plain: 'Just this' });
  });

  it('reads inline styles, links and paragraph settings', () => {
    const { text, dropped } = riseHtmlText(
      '<p style="text-align:center;line-height:1.5" dir="rtl"><strong>B</strong> <span style="font-weight:300;color:#f00;background-color:rgba(0,0,255,0.5);font-size:16px !important;font-family:\'Open Sans\',serif;letter-spacing:2px;text-transform:uppercase;--x:1;cursor:pointer">S</span> <a href="https://e.com/a b">L</a> <a href="javascript:alert(1)">J</a><sup>2</sup></p>',
    );
    const p = text!.paragraphs![0]!;
    expect(p).toMatchObject({ align: 'center', lineSpacing: 1.5, direction: 'rtl' });
    const runs = p.runs as Array<{ text: string; style?: Record<string, unknown> }>;
    expect(runs.find((r) => r.text === 'B')?.style).toEqual({ bold: true });
    expect(runs.find((r) => r.text.includes('S'))?.style).toEqual({
      bold: false,
      color: '#FF0000',
      highlightColor: '#0000FF80',
      fontSizePt: 12,
      fontFamily: 'Open Sans',
      letterSpacingPx: 2,
      textTransform: 'uppercase',
    });
    expect(runs.find((r) => r.text.includes('L'))?.style?.linkUrl).toBe('https://e.com/a%20b');
    expect(runs.find((r) => r.text.includes('J'))?.style?.linkUrl).toBeUndefined();
    expect(dropped).toEqual(['custom style properties', 'link target', 'superscript', 'text cursor']);
  });

  it('gives list items their nesting level, at most 8', () => {
    const nested = '<ul>'.repeat(100_000) + '<li>deep</li>';
    const deep = riseHtmlText(nested).text!.paragraphs![0]!;
    expect(deep.list).toEqual({ type: 'bullet', level: 8 });
    const list = riseHtmlText('<ol start="3"><li>one<ul><li>two</li></ul></li></ol>');
    expect(list.text!.paragraphs!.map((p) => p.list)).toEqual([
      { type: 'numbered', level: 0 },
      { type: 'bullet', level: 1 },
    ]);
    expect(list.dropped).toContain('list start numbers');
  });

  // A quadratic scan of these would run for hours; the generous limit only catches that.
  it('scans hostile input in linear time', { timeout: 60_000 }, () => {
    const lt = '<'.repeat(10_000_000);
    expect(riseHtmlText(lt).text?.plain.length).toBe(10_000_000);
    const openTags = '<a'.repeat(1_000_000);
    expect(riseHtmlText(openTags).text?.plain.startsWith('<a')).toBe(true);
  });
});
