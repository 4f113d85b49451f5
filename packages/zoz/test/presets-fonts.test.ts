import { describe, expect, it } from 'vitest';
import {
  applyColorPreset,
  applyTextSize,
  catalogueFont,
  catalogueFontsNeeded,
  cleanImportedFontNames,
  COLOR_PRESETS,
  COURSE_FONT_CATALOGUE,
  defaultTextSizes,
  fontFaceCss,
  fontFaces,
  fontsUsed,
  fontsWithoutFiles,
  isValidTextSize,
  missingFontsMessage,
  THEME_PRESETS,
  themePresetById,
  validateDocument,
  type CommonCourse,
} from '../src';
import { baseCourse } from './helpers';

describe('theme presets', () => {
  it('lists the five presets with their labels, fonts and backgrounds', () => {
    expect(
      THEME_PRESETS.map((p) => [
        p.id,
        p.label,
        p.theme.fonts?.major,
        p.theme.fonts?.minor,
        (p.theme.background?.fill as any).color,
      ]),
    ).toEqual([
      ['default', 'Default Studio', 'system-ui', 'system-ui', '#F8FAFC'],
      ['ocean', 'Ocean Breeze', 'Trebuchet MS', 'system-ui', '#F0F9FF'],
      ['forest', 'Editorial Forest', 'Georgia', 'system-ui', '#F7FEE7'],
      ['warm-editorial', 'Warm Amber', 'Georgia', 'Verdana', '#FFFBEB'],
      ['high-contrast', 'High Contrast Light', 'Verdana', 'Verdana', '#FFFFFF'],
    ]);
  });

  it('fills all fourteen slots and validates as a course theme', () => {
    for (const preset of THEME_PRESETS) {
      expect(Object.keys(preset.theme.colors!)).toHaveLength(14);
      expect(preset.theme.name).toBe(preset.label);
      const doc = { ...baseCourse(), theme: preset.theme };
      expect(validateDocument(doc).valid, preset.id).toBe(true);
    }
    const hc = themePresetById('high-contrast')!.theme;
    expect(hc.colors!.incorrect).toBe('#991B1B');
    expect(hc.objectStyles).toEqual({
      shape: { kind: 'rectangle', fill: { type: 'solid', color: '#F3F4F6' }, stroke: { color: '#000000', widthPx: 2 } },
      button: {
        kind: 'rectangle',
        fill: { type: 'solid', color: '#1D4ED8' },
        stroke: { color: '#000000', widthPx: 2 },
      },
      text: { color: '#000000', bold: true },
    });
    expect(themePresetById('ocean')!.theme.objectStyles!.shape).toEqual({
      kind: 'roundedRectangle',
      cornerRadiusPx: 10,
      fill: { type: 'solid', color: '#E0F2FE' },
      stroke: { color: '#38BDF8', widthPx: 1 },
    });
  });

  it('hands out copies', () => {
    themePresetById('default')!.theme.colors!.accent1 = '#000000';
    expect(themePresetById('default')!.theme.colors!.accent1).toBe('#2563EB');
  });

  it('merges a small colour preset over the theme and refuses unknown names', () => {
    expect(COLOR_PRESETS.map((p) => p.id)).toEqual(['orchard', 'harbor', 'graphite']);
    const result = applyColorPreset({ name: 'Mine', colors: { accent3: '#111111', accent1: '#222222' } }, 'harbor');
    expect(result).toEqual({
      ok: true,
      theme: {
        name: 'Harbor',
        colors: {
          accent3: '#111111',
          accent1: '#245CAD',
          light1: '#F5F8FF',
          dark1: '#172A45',
          accent2: '#854B12',
        },
      },
    });
    expect(applyColorPreset(undefined, 'sunset')).toEqual({
      ok: false,
      error: 'Unknown theme preset.',
      hint: 'Try: choose orchard, harbor or graphite.',
    });
  });
});

describe('course font catalogue', () => {
  it('holds the seven families in order with their faces', () => {
    expect(COURSE_FONT_CATALOGUE.map((f) => [f.family, f.slug, f.role, f.fallback])).toEqual([
      ['Inter', 'inter', 'sans', 'sans-serif'],
      ['Nunito', 'nunito', 'rounded', 'sans-serif'],
      ['Literata', 'literata', 'serif', 'serif'],
      ['Zilla Slab', 'zilla-slab', 'slab', 'serif'],
      ['JetBrains Mono', 'jetbrains-mono', 'mono', 'monospace'],
      ['Caveat', 'caveat', 'handwriting', 'cursive'],
      ['Atkinson Hyperlegible', 'atkinson-hyperlegible', 'legible', 'sans-serif'],
    ]);
    expect(
      fontFaces(catalogueFont('Inter')!)
        .map((f) => f.fileName)
        .slice(0, 5),
    ).toEqual([
      'inter-latin-400-normal.woff2',
      'inter-latin-400-italic.woff2',
      'inter-latin-700-normal.woff2',
      'inter-latin-700-italic.woff2',
      'inter-latin-ext-400-normal.woff2',
    ]);
  });

  it('writes four rules for Caveat and eight for Inter, skipping faces without a file', () => {
    const url = (name: string) => `fonts/${name}`;
    const caveat = fontFaceCss([catalogueFont('caveat')!], url);
    expect(caveat.split('\n').filter(Boolean)).toHaveLength(4);
    expect(caveat.endsWith('}\n')).toBe(true);
    expect(caveat.split('\n')[0]).toBe(
      '@font-face{font-family:"Caveat";font-style:normal;font-weight:400;font-display:swap;' +
        'src:url("fonts/caveat-latin-400-normal.woff2") format("woff2");unicode-range:U+0000-00FF, U+0131, U+0152-0153, ' +
        'U+02BB-02BC, U+02C6, U+02DA, U+02DC, U+0304, U+0308, U+0329, U+2000-206F, U+20AC, U+2122, U+2191, U+2193, U+2212, ' +
        'U+2215, U+FEFF, U+FFFD}',
    );
    expect(
      fontFaceCss([catalogueFont('Inter')!], url)
        .split('\n')
        .filter(Boolean),
    ).toHaveLength(8);
    expect(fontFaceCss([catalogueFont('Inter')!], () => undefined)).toBe('');
    expect(fontFaceCss([catalogueFont('Inter')!], (n) => (n.includes('italic') ? null : 'a"b\\c\n'))).toContain(
      'url("a\\"b\\\\c")',
    );
  });

  it('finds the fonts a course uses and those it lacks', () => {
    const course = {
      ...baseCourse(),
      theme: { fonts: { major: 'Literata', minor: 'serif' } },
      defaultFormatting: { text: { fontFamily: ' "inter" ' } },
      slides: [
        {
          id: 's1',
          kind: 'content',
          layout: 'fixed',
          objects: [
            {
              id: 'o',
              type: 'text',
              text: {
                plain: 'a',
                paragraphs: [
                  {
                    runs: [
                      { text: 'a', style: { fontFamily: "'Inter'" } },
                      { text: '', style: { fontFamily: 'Arial' } },
                    ],
                  },
                ],
              },
              vendorExtensions: { x: { fontFamily: 'Hidden' } },
            },
          ],
        },
      ],
      vendorExtensions: { storyline: { fontFamily: 'Wingdings' } },
    } as unknown as CommonCourse;
    // The slide's own run comes before the default formatting in the document's member order.
    expect(fontsUsed(course)).toEqual(['Literata', 'Inter', 'Arial']);
    expect(catalogueFontsNeeded(course).map((f) => f.family)).toEqual(['Inter', 'Literata']);
    expect(fontsWithoutFiles(course)).toEqual(['Arial']);
    course.assets = [{ id: 'f', type: 'font', uri: 'assets/lit.woff2' }];
    course.theme!.fontFamilies = [{ family: 'Literata', assetId: 'f' }];
    expect(catalogueFontsNeeded(course).map((f) => f.family)).toEqual(['Inter']);
  });

  it('cleans imported embedded-font names', () => {
    expect(
      cleanImportedFontNames([
        'Open Sans BoldChars1A2B3C',
        'Open SansCharsBold00FF11AA',
        'Lato Charset0_v8F1',
        'Roboto Bold',
        'roboto',
        'Georgia',
      ]),
    ).toEqual(['Open Sans', 'Lato', 'Roboto', 'Georgia']);
  });

  it('words the missing-fonts message for one and for several fonts', () => {
    expect(missingFontsMessage([])).toBeUndefined();
    expect(missingFontsMessage(['Lato'])).toBe(
      'This course uses the font Lato, which is not in the project. Learners who do not have it installed see a similar ' +
        'standard font instead (sans-serif, or serif for serif fonts). Pelmar cannot add font files yet. To choose the font ' +
        'yourself, change the heading and body fonts in Course settings › Player & appearance, or ask your AI assistant to ' +
        'replace the font across the course.',
    );
    const two = missingFontsMessage(['Lato', 'Roboto'])!;
    expect(two).toContain('uses the fonts Lato, Roboto, which are not in the project');
    expect(two).toContain('do not have them installed');
    expect(two).toContain('To choose the fonts yourself');
  });
});

describe('text sizes', () => {
  it('scales the default sizes to the canvas height only when nothing sets a size', () => {
    const course = baseCourse() as unknown as CommonCourse;
    expect(defaultTextSizes(course)).toEqual({
      title: 27,
      subtitle: 18,
      body: 14,
      caption: 12,
      button: 12,
      questionPrompt: 17,
      questionChoice: 14,
    });
    course.canvas = { layout: 'fixed', width: 1, height: 100 };
    expect(defaultTextSizes(course)!.caption).toBe(8);
    course.theme = { objectStyles: { text: { fontSizePt: 20 } } };
    expect(defaultTextSizes(course)).toBeUndefined();
  });

  it.each([
    [0, false],
    [0.5, true],
    [400, true],
    [400.1, false],
    [Number.NaN, false],
    ['12', false],
  ])('size %s valid: %s', (v, ok) => {
    expect(isValidTextSize(v)).toBe(ok);
  });

  it('sets a size on every run and clears it again', () => {
    const sized = applyTextSize({ plain: 'a\nb' }, 18);
    expect(sized).toEqual({
      plain: 'a\nb',
      paragraphs: [
        { runs: [{ text: 'a', style: { fontSizePt: 18 } }] },
        { runs: [{ text: 'b', style: { fontSizePt: 18 } }] },
      ],
    });
    expect(applyTextSize(sized, undefined)).toEqual({
      plain: 'a\nb',
      paragraphs: [{ runs: [{ text: 'a' }] }, { runs: [{ text: 'b' }] }],
    });
  });
});
