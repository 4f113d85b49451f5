import { describe, expect, it } from 'vitest';
import { sanitizeSvg } from '../src/assets/svg';

const text = (s: string) => new TextEncoder().encode(s);
const decode = (b: Uint8Array) => new TextDecoder().decode(b);
const clean = (s: string) => {
  const r = sanitizeSvg(text(s), 'x.svg');
  return { out: decode(r.bytes), removed: r.removed };
};
const URL_REASON = 'external or unsafe CSS url() reference';
const IMPORT_REASON = 'CSS @import rule';
const EXPRESSION_REASON = 'executable CSS expression/binding';

describe('CSS in SVG pictures is judged the way a browser decodes it', () => {
  it.each([
    [
      'hex escape in url',
      '<svg><rect style="fill:u\\72l(http://evil/x)"/></svg>',
      '<svg><rect style="fill:none"/></svg>',
      [URL_REASON],
    ],
    [
      'escape in a quoted url',
      `<svg><rect style="fill:url('\\68ttp://evil/x')"/></svg>`,
      '<svg><rect style="fill:none"/></svg>',
      [URL_REASON],
    ],
    [
      'escaped @import',
      '<svg><style>@\\69mport "http://evil/x.css";</style><rect/></svg>',
      '<svg><style></style><rect/></svg>',
      [IMPORT_REASON],
    ],
    [
      'upper-case escaped @import',
      '<svg><style>@IM\\50 ORT url(http://evil/x.css);a{}</style><rect/></svg>',
      '<svg><style>a{}</style><rect/></svg>',
      [IMPORT_REASON],
    ],
    [
      'comment inside url',
      '<svg><rect style="fill:u/**/rl(http://evil/x)"/></svg>',
      '<svg><rect style="fill:none"/></svg>',
      [URL_REASON],
    ],
    [
      'comment inside @import',
      '<svg><style>@im/* x */port "http://evil/x.css";</style><rect/></svg>',
      '<svg><style></style><rect/></svg>',
      [IMPORT_REASON],
    ],
    [
      'comment markers inside strings hide nothing',
      '<svg><style>a{content:"/*"} rect{fill:url(http://evil/x)} b{content:"*/"}</style><rect/></svg>',
      '<svg><style>a{content:"/*"} rect{fill:none} b{content:"*/"}</style><rect/></svg>',
      [URL_REASON],
    ],
    [
      '\\0 inside url',
      '<svg><rect style="fill:u\\0rl(http://evil/x)"/></svg>',
      '<svg><rect style="fill:none"/></svg>',
      [URL_REASON],
    ],
    [
      '\\0 inside @import',
      '<svg><style>@\\0import "http://evil/x.css";</style><rect/></svg>',
      '<svg><style></style><rect/></svg>',
      [IMPORT_REASON],
    ],
    [
      '\\0 after expression',
      '<svg><rect style="width:expression\\0(alert(1));fill:red"/></svg>',
      '<svg><rect style="fill:red"/></svg>',
      [EXPRESSION_REASON],
    ],
    [
      'escaped expression',
      '<svg><rect style="width:e\\78pression(alert(1));fill:red"/></svg>',
      '<svg><rect style="fill:red"/></svg>',
      [EXPRESSION_REASON],
    ],
    [
      'escaped -moz-binding',
      '<svg><rect style="-moz-\\62inding:url(x.xml#b);fill:red"/></svg>',
      '<svg><rect style="fill:red"/></svg>',
      [EXPRESSION_REASON],
    ],
    [
      'image-set with a string',
      `<svg><rect style="fill:red;background:image-set('http://evil/a.png' 1x)"/></svg>`,
      '<svg><rect style="fill:red;background:none"/></svg>',
      [URL_REASON],
    ],
    [
      '-webkit-image-set with url()',
      '<svg><rect style="fill:red;background:-webkit-image-set(url(http://evil/a.png) 1x)"/></svg>',
      '<svg><rect style="fill:red;background:-webkit-image-set(none 1x)"/></svg>',
      [URL_REASON],
    ],
    [
      'src() in @font-face',
      '<svg><style>@font-face{font-family:f;src:src("http://evil/f.woff")}</style><text>a</text></svg>',
      '<svg><style>@font-face{font-family:f;src:none}</style><text>a</text></svg>',
      [URL_REASON],
    ],
    [
      'url() holding a string in @font-face',
      '<svg><style>@font-face{font-family:f;src:url("//evil/f.woff")}</style><text>a</text></svg>',
      '<svg><style>@font-face{font-family:f;src:none}</style><text>a</text></svg>',
      [URL_REASON],
    ],
    [
      'character references in a style attribute',
      '<svg><rect style="fill:url&#40;http://evil/x&#x29;"/></svg>',
      '<svg><rect style="fill:none"/></svg>',
      [URL_REASON],
    ],
    [
      'character references in a fill attribute',
      '<svg><rect fill="&#x75;rl(http://evil/x)" width="1"/></svg>',
      '<svg><rect width="1"/></svg>',
      ['external or unsafe fill url() reference'],
    ],
    [
      'CSS escape in a fill attribute',
      '<svg><rect fill="u\\72l(http://evil/x)" width="1"/></svg>',
      '<svg><rect width="1"/></svg>',
      ['external or unsafe fill url() reference'],
    ],
    [
      'character references in a style element',
      '<svg><style>@&#x69;mport "http://evil/x.css";</style><rect/></svg>',
      '<svg><style></style><rect/></svg>',
      [IMPORT_REASON],
    ],
    [
      'an XML comment splitting @import',
      '<svg><style>@im<!-- -->port "http://evil/x.css";</style><rect/></svg>',
      '<svg><style></style><rect/></svg>',
      [IMPORT_REASON],
    ],
    [
      'escaped url in CDATA',
      '<svg><style><![CDATA[rect>g{fill:u\\72l(http://evil/x)}]]></style><rect/></svg>',
      '<svg><style>rect&gt;g{fill:none}</style><rect/></svg>',
      [URL_REASON],
    ],
    [
      'a removal that joins into a new url()',
      '<svg><style>a{fill:u@import "x";rl(http://evil/x)}</style><rect/></svg>',
      '<svg><style>a{fill:none}</style><rect/></svg>',
      [IMPORT_REASON, URL_REASON],
    ],
  ])('%s is cleaned', (_name, input, output, removed) => {
    expect(clean(input)).toEqual({ out: output, removed });
  });

  it.each([
    [
      'an HTML named reference in a style attribute',
      '<svg><rect style="fill:url&lpar;http://evil/x&rpar;"/></svg>',
      'unknown character reference &lpar; in the style attribute',
    ],
    [
      'an HTML named reference in a fill attribute',
      '<svg><rect fill="url(http&colon;//evil/x&rpar;"/></svg>',
      'unknown character reference &rpar; in the fill attribute',
    ],
    [
      'an HTML named reference in a style element',
      '<svg><style>@&commat;import "x";</style><rect/></svg>',
      'unknown character reference &commat; in a <style> element',
    ],
    [
      'markup splitting a keyword in a style element',
      '<svg><style>@im<g/>port "http://evil/x.css";</style><rect/></svg>',
      'markup inside a <style> element',
    ],
  ])('%s is refused', (_name, input, detail) => {
    expect(() => sanitizeSvg(text(input), 'x.svg')).toThrow(
      `SVG "x.svg" is malformed and cannot be made safe (${detail}). Try: provide a well-formed SVG file.`,
    );
  });

  it('keeps a clean picture with comments, escapes and inner references byte for byte', () => {
    const input =
      '<svg xmlns="http://www.w3.org/2000/svg"><defs><linearGradient id="g"/></defs>' +
      '<style>/* theme */ .a\\:b{fill:url(#g)} .c{fill:url("#g");stroke:#000;background:url(data:image/png;base64,iVBORw0K)} .d::after{content:"\\2014"}</style>' +
      '<rect class="a:b" style="fill:url(#g); /* note */ opacity:.5" fill="url(&#35;g)"/><text>Fish &amp; chips</text></svg>';
    const bytes = text(input);
    const r = sanitizeSvg(bytes);
    expect(r).toEqual({ bytes, sanitized: false, removed: [] });
    expect(r.bytes).toBe(bytes);
  });
});
