import { describe, expect, it } from 'vitest';
import { isModuleRuntime } from '../src/package/runtime-script';
import { courseDataScript, lmsLaunchPage, readCourseDataScript } from '../src/package/launch';
import { normalizePackageAssets } from '../src/package/normalize';
import { NameClaims, checkPackageUri, compareUtf8 } from '../src/package/uri';
import { packageZipDate, zipPackage } from '../src/package/zip';
import { unzipSync } from 'fflate';

describe('package URIs', () => {
  it.each([
    ['https://x.org/a.png', 'Unsafe package URI: https://x.org/a.png'],
    ['javascript:alert(1)', 'Unsafe package URI: javascript:alert(1)'],
    ['C:/media/a.png', 'Unsafe package URI: C:/media/a.png'],
    ['/etc/passwd', 'Unsafe package URI: /etc/passwd'],
    ['media\\a.png', 'Unsafe package URI: media\\a.png'],
    ['media/', 'Unsafe package URI: media/'],
    ['media//a.png', 'Unsafe package URI: media//a.png'],
    ['../a.png', 'Unsafe package URI: ../a.png'],
    ['media/./a.png', 'Unsafe package URI: media/./a.png'],
    ['a\u0000.png', 'Unsafe package URI: a\u0000.png'],
    ['a\u007f.png', 'Unsafe package URI: a\u007f.png'],
    ['', 'Unsafe package URI: '],
    ['__proto__', 'Unsupported package URI: __proto__'],
  ])('refuses %j', (uri, message) => {
    expect(() => checkPackageUri(uri)).toThrow(message);
  });

  it.each([
    'media/a b.png',
    'media/%2e%2e/x.png',
    '..%2Fa.png',
    'média/ü.png',
    'a#1.png',
    'index%2Ehtml',
    '__proto__/x.png',
  ])('keeps %j as a literal file name', (uri) => {
    expect(() => checkPackageUri(uri)).not.toThrow();
  });

  it('refuses values that are not text', () => {
    expect(() => checkPackageUri(7)).toThrow('Unsafe package URI: 7');
  });

  it.each([
    [['index.html'], 'Package file collision: index.html'],
    [['Course-Data.js'], 'Package file collision: Course-Data.js'],
    [['dunmarrow-fonts/x.woff2'], 'Package file collision: dunmarrow-fonts/x.woff2'],
    [['IMSMANIFEST.XML'], 'Package file collision: IMSMANIFEST.XML'],
    [['a.png', 'A.png'], 'Package file collision: A.png'],
    [['media', 'media/a.png'], 'Package file collision: media/a.png'],
    [['media/a.png', 'Media'], 'Package file collision: Media'],
  ])('refuses the claims %j', (names, message) => {
    const claims = new NameClaims();
    expect(() => names.forEach((n) => claims.claim(n))).toThrow(message);
  });

  it('takes a name claimed twice once', () => {
    const claims = new NameClaims();
    expect(claims.claim('media/a.png')).toBe(true);
    expect(claims.claim('media/a.png')).toBe(false);
    expect(claims.claim('media/b.png')).toBe(true);
    expect(claims.claim('index.html.bak')).toBe(true);
  });

  it('sorts by UTF-8 bytes, shorter first', () => {
    expect(['b', 'a/b', 'é', 'Z', 'a', 'ab', '\u{1F600}', '\uFFFD'].sort(compareUtf8)).toEqual([
      'Z',
      'a',
      'a/b',
      'ab',
      'b',
      'é',
      '\uFFFD',
      '\u{1F600}',
    ]);
  });
});

describe('zip entries', () => {
  it('dates every entry 1980-01-01 by default and keeps the given order', () => {
    const big = Uint8Array.from({ length: 300_000 }, (_, i) => (i * 7919) % 251);
    const entries = new Map([
      ['b.txt', new Uint8Array([1])],
      ['10', new Uint8Array([2])],
      ['a/c.txt', new Uint8Array(1000).fill(7)],
      ['é/empty', new Uint8Array(0)],
      ['big.bin', big],
    ]);
    const zip = zipPackage(entries, ['b.txt', '10', 'a/c.txt', 'é/empty', 'big.bin']);
    const view = new DataView(zip.buffer);
    // Local header of the first entry: DOS time then date.
    expect(view.getUint16(10, true)).toBe(0);
    expect(view.getUint16(12, true)).toBe((0 << 9) | (1 << 5) | 1);
    expect(view.getUint16(8, true)).toBe(8);
    const names: string[] = [];
    for (let i = 0; i < zip.length - 4; i++)
      if (view.getUint32(i, true) === 0x04034b50)
        names.push(new TextDecoder().decode(zip.subarray(i + 30, i + 30 + view.getUint16(i + 26, true))));
    expect(names).toEqual(['b.txt', '10', 'a/c.txt', 'é/empty', 'big.bin']);
    const back = unzipSync(zip);
    expect(back['a/c.txt']).toEqual(new Uint8Array(1000).fill(7));
    expect(back['é/empty']).toEqual(new Uint8Array(0));
    expect(back['big.bin']).toEqual(big);
  });

  it.each([[new Date(2100, 0, 1)], [new Date(1979, 11, 31)], [new Date(Number.NaN)]])('refuses the date %s', (date) => {
    expect(() => packageZipDate(date)).toThrow(
      "The package date must be a valid date from 1980 to 2099. Check the computer's date and time.",
    );
  });
});

describe('runtime build check', () => {
  it.each([
    ['var DunmarrowRuntime = (function(){ return {}; })();\n', false],
    ['function a(){}\nexport { a as createPlayer, b };\n', true],
    ['const x = 1;export{x}', true],
    ['var s = "export { a }";\nfoo();', false],
    ['// export {a}\nrun()', false],
    // A long export list still counts: a check of the last few kilobytes once missed it.
    [
      `const x = 1;\nexport { ${Array.from({ length: 600 }, (_, i) => `name${i} as exported${i}`).join(', ')} };\n`,
      true,
    ],
    ['var DunmarrowRuntime = (function(){ return { run: function(){ } }; })();', false],
  ])('%j is a module build: %s', (text, module) => {
    expect(isModuleRuntime(text)).toBe(module);
  });
});

describe('launch page and course data', () => {
  it('reads back course data holding quotes, line breaks and markup', () => {
    const doc = { id: 'c', title: 'A "quoted"\nline </script><!-- & \u2028' };
    const script = courseDataScript(doc);
    expect(script.startsWith('globalThis.DunmarrowCourseData = "')).toBe(true);
    expect(script).not.toContain('</script>');
    expect(script).not.toContain('\u2028');
    expect(JSON.parse(readCourseDataScript(script)!)).toEqual(doc);
    expect(readCourseDataScript(script.replace(/;\n$/, ''))).toBeNull();
    expect(readCourseDataScript('globalThis.DunmarrowCourseData = {};\n')).toBeNull();
  });

  it.each([
    ['en-US', ' lang="en-US"'],
    ['de', ' lang="de"'],
    ['english!', ''],
    ['zh-Hant-TW', ' lang="zh-Hant-TW"'],
    [undefined, ''],
  ])('writes lang for %j', (language, attr) => {
    expect(lmsLaunchPage('scorm12', { fontStylesheet: false, language })).toContain(`<html${attr}>\n`);
  });

  it('loads the scripts in order and links fonts only when carried', () => {
    const page = lmsLaunchPage('scorm2004', { fontStylesheet: true });
    const order = ['scorm2004.js', 'course-data.js', 'runtime.js'].map((s) =>
      page.indexOf(`<script src="${s}"></script>`),
    );
    expect(order.every((i, n) => i > 0 && (n === 0 || i > order[n - 1]!))).toBe(true);
    expect(page).toContain('<link rel="stylesheet" href="dunmarrow-fonts/fonts.css">');
    expect(lmsLaunchPage('scorm12', { fontStylesheet: false })).not.toContain('fonts.css');
  });
});

describe('asset normalisation', () => {
  const bytes = (n: number) => new Uint8Array([n]);

  it('moves foreign player media to assets/media with unique names', () => {
    const doc = {
      id: 'c',
      slides: [{ id: 's', objects: [{ id: 'o', image: { assetId: 'keep-gif' } }] }],
      assets: [
        { id: 'a1', type: 'image', uri: 'story_content/abc.png' },
        { id: 'a2', type: 'image', uri: 'story_content/x/abc.png' },
        { id: 'gif', type: 'image', uri: 'assets/dr/loading.gif' },
        { id: 'keep-gif', type: 'image', uri: 'mobile/assets/dr/loading.gif' },
        { id: 'a3', type: 'image', uri: 'html5/data/abc.PNG', variants: [{ uri: 'story_content/abc.png' }] },
        { id: 'ext', type: 'image', uri: 'story_content/remote.png', availability: 'external' },
      ],
      omissions: [{ path: '/assets/2/uri' }, { path: '/assets/5/uri' }, { path: '/assets/1' }, { path: '/slides/0' }],
    };
    const assets = new Map([
      ['story_content/abc.png', bytes(1)],
      ['story_content/x/abc.png', bytes(2)],
      ['assets/dr/loading.gif', bytes(3)],
      ['mobile/assets/dr/loading.gif', bytes(4)],
      ['html5/data/abc.PNG', bytes(5)],
    ]);
    const out = normalizePackageAssets(doc, assets);
    expect(out.document.assets.map((a: { uri: string }) => a.uri)).toEqual([
      'assets/media/abc.png',
      'assets/media/abc-2.png',
      'assets/media/loading.gif',
      'assets/media/abc-3.PNG',
      'story_content/remote.png',
    ]);
    expect(out.document.assets[3].variants[0].uri).toBe('assets/media/abc.png');
    expect(out.document.omissions.map((o: { path: string }) => o.path)).toEqual([
      '/assets/4/uri',
      '/assets/1',
      '/slides/0',
    ]);
    expect([...out.assets.entries()]).toEqual([
      ['assets/media/abc.png', bytes(1)],
      ['assets/media/abc-2.png', bytes(2)],
      ['assets/media/loading.gif', bytes(4)],
      ['assets/media/abc-3.PNG', bytes(5)],
    ]);
    expect(doc.assets[0]!.uri).toBe('story_content/abc.png');
  });

  it('renames media files to the extension of their type', () => {
    const doc = {
      id: 'c',
      assets: [
        { id: 'v', type: 'video', uri: 'media/clip.mov', mimeType: 'video/mp4' },
        {
          id: 'v2',
          type: 'video',
          uri: 'media/other.mov',
          mimeType: 'video/mp4',
          variants: [{ uri: 'media/other.webm.txt', mimeType: 'video/webm' }],
        },
        { id: 'o', type: 'audio', uri: 'media/voice.opus', mimeType: 'audio/ogg' },
        { id: 'm', type: 'audio', uri: 'media/gone.wav', mimeType: 'audio/mpeg', availability: 'missing' },
        { id: 'i', type: 'image', uri: 'media/pic.mov', mimeType: 'video/mp4' },
      ],
    };
    const assets = new Map([
      ['media/clip.mov', bytes(1)],
      ['media/clip.mp4', bytes(9)],
      ['media/other.mov', bytes(2)],
    ]);
    const out = normalizePackageAssets(doc, assets);
    expect(out.document.assets.map((a: { uri: string }) => a.uri)).toEqual([
      'media/clip-2.mp4',
      'media/other.mp4',
      'media/voice.opus',
      'media/gone.wav',
      'media/pic.mov',
    ]);
    expect(out.document.assets[1].variants[0].uri).toBe('media/other.webm.webm');
    expect(out.assets.get('media/clip-2.mp4')).toEqual(bytes(1));
    expect(out.assets.get('media/clip.mp4')).toEqual(bytes(9));
  });

  it('returns the very same document when nothing needs changing', () => {
    const doc = { id: 'c', assets: [{ id: 'v', type: 'video', uri: 'media/clip.m4v', mimeType: 'video/mp4' }] };
    const assets = new Map([['media/clip.m4v', bytes(1)]]);
    const out = normalizePackageAssets(doc, assets);
    expect(out.document).toBe(doc);
    expect(out.assets).toBe(assets);
  });
});
