import { describe, expect, it } from 'vitest';
import { schemaErrorsAfter, slide0 } from './helpers';

type Mutation = (doc: Record<string, any>) => void;
const text = (plain: string) => ({ plain });
const firstMessage = (errors: [string, string][]) => errors.map(([p, m]) => `${p} ${m}`).join('\n');

describe('top level and shared values', () => {
  it.each<[string, Mutation]>([
    [
      'schemaVersion 0.1.0',
      (d) => {
        d.schemaVersion = '0.1.0';
      },
    ],
    [
      'schemaVersion 0.1.17',
      (d) => {
        d.schemaVersion = '0.1.17';
      },
    ],
    [
      'an id of 128 characters',
      (d) => {
        d.id = 'a'.repeat(128);
      },
    ],
    [
      'a GUID-like id',
      (d) => {
        d.id = '3F2504E0-4F89-11D3-9A0C-0305E82C3301';
      },
    ],
    [
      'locales with a default among them',
      (d) => {
        d.locales = { available: ['en', 'de-CH'], default: 'en' };
      },
    ],
    [
      'a responsive canvas with breakpoints',
      (d) => {
        d.canvas = { layout: 'responsive', width: 960, height: 540, breakpoints: [{ id: 'bp', minWidth: 0 }] };
      },
    ],
    [
      'a flow canvas without size',
      (d) => {
        d.canvas = { layout: 'flow' };
      },
    ],
    [
      'a native source project',
      (d) => {
        d.source = { format: 'native', artifact: 'sourceProject' };
      },
    ],
    [
      'a date-time with a space and an offset',
      (d) => {
        d.source.importedAt = '2024-02-29 12:30:00+02:00';
      },
    ],
    [
      'a vendor extension object',
      (d) => {
        d.vendorExtensions = { storyline: { raw: [1, 2] } };
      },
    ],
    [
      'an omission at the whole document',
      (d) => {
        d.omissions = [{ path: '', reason: 'lossy', message: 'x' }];
      },
    ],
    [
      'an astral title of one code point',
      (d) => {
        d.title = '\u{1F600}';
      },
    ],
  ])('accepts %s', (_name, mutate) => {
    expect(schemaErrorsAfter(mutate)).toEqual([]);
  });

  it.each<[string, Mutation, string, string]>([
    [
      'schemaVersion 0.2.0',
      (d) => {
        d.schemaVersion = '0.2.0';
      },
      '/schemaVersion',
      'must match pattern "^0\\.1\\.[0-9]+$"',
    ],
    [
      'schemaVersion 0.1',
      (d) => {
        d.schemaVersion = '0.1';
      },
      '/schemaVersion',
      'must match pattern',
    ],
    [
      'schemaVersion 0.1.x',
      (d) => {
        d.schemaVersion = '0.1.x';
      },
      '/schemaVersion',
      'must match pattern',
    ],
    [
      'an id of 129 characters',
      (d) => {
        d.id = 'a'.repeat(129);
      },
      '/id',
      'must match pattern',
    ],
    [
      'an id starting with "_"',
      (d) => {
        d.id = '_a';
      },
      '/id',
      'must match pattern',
    ],
    [
      'an id starting with "-"',
      (d) => {
        d.id = '-a';
      },
      '/id',
      'must match pattern',
    ],
    [
      'an unknown top-level key',
      (d) => {
        d.extra = 1;
      },
      '',
      'must NOT have additional properties {"additionalProperty":"extra"}',
    ],
    [
      'an empty title',
      (d) => {
        d.title = '';
      },
      '/title',
      'must NOT have fewer than 1 characters {"limit":1}',
    ],
    [
      'no slides',
      (d) => {
        d.slides = [];
      },
      '/slides',
      'must NOT have fewer than 1 items',
    ],
    [
      'a missing canvas',
      (d) => {
        delete d.canvas;
      },
      '',
      'must have required property \'canvas\' {"missingProperty":"canvas"}',
    ],
    [
      'a fixed canvas without size',
      (d) => {
        d.canvas = { layout: 'fixed' };
      },
      '/canvas',
      "must have required property 'width'",
    ],
    [
      'a flow canvas with breakpoints',
      (d) => {
        d.canvas = { layout: 'flow', breakpoints: [{ id: 'bp', minWidth: 0 }] };
      },
      '/canvas',
      'must NOT be valid',
    ],
    [
      'a responsive canvas without breakpoints',
      (d) => {
        d.canvas = { layout: 'responsive', width: 1, height: 1 };
      },
      '/canvas',
      "must have required property 'breakpoints'",
    ],
    [
      'a synthetic format with a source project',
      (d) => {
        d.source = { format: 'synthetic', artifact: 'sourceProject' };
      },
      '/source/artifact',
      'must be equal to constant',
    ],
    [
      'a storyline format with a synthetic artifact',
      (d) => {
        d.source = { format: 'storyline', artifact: 'synthetic' };
      },
      '/source/format',
      'must be equal to constant',
    ],
    [
      'a native course from a package',
      (d) => {
        d.source = { format: 'native', artifact: 'publishedPackage' };
      },
      '/source/artifact',
      'must be equal to constant',
    ],
    [
      'a date-time without a zone',
      (d) => {
        d.source.importedAt = '2024-01-01T10:00:00';
      },
      '/source/importedAt',
      'must match format "date-time"',
    ],
    [
      'a date that does not exist',
      (d) => {
        d.source.importedAt = '2023-02-29T10:00:00Z';
      },
      '/source/importedAt',
      'must match format',
    ],
    [
      'a default locale duplicate list',
      (d) => {
        d.locales = { available: ['en', 'en'] };
      },
      '/locales/available',
      'must NOT have duplicate items',
    ],
    [
      'a bad language tag',
      (d) => {
        d.language = 'english';
      },
      '/language',
      'must match pattern',
    ],
    [
      'a colour without hash',
      (d) => {
        d.theme = { colors: { dark1: '000000' } };
      },
      '/theme/colors/dark1',
      'must match pattern',
    ],
    [
      'a theme colour ref with lumMod 11',
      (d) => {
        d.theme = { background: { fill: { type: 'solid', color: { themeColor: 'accent1', lumMod: 11 } } } };
      },
      '/theme/background/fill/color',
      'must match exactly one schema in oneOf',
    ],
    [
      'an empty source ref',
      (d) => {
        slide0(d).sourceRef = {};
      },
      '/slides/0/sourceRef',
      'must NOT have fewer than 1 properties',
    ],
    [
      'a vendor key with a capital first letter',
      (d) => {
        d.vendorExtensions = { Storyline: {} };
      },
      '/vendorExtensions',
      'property name must be valid',
    ],
    [
      'a vendor value that is not an object',
      (d) => {
        d.vendorExtensions = { rise: 3 };
      },
      '/vendorExtensions/rise',
      'must be object',
    ],
    [
      'an omission path without a slash',
      (d) => {
        d.omissions = [{ path: 'slides', reason: 'lossy', message: 'x' }];
      },
      '/omissions/0/path',
      'must match pattern',
    ],
    [
      'a breakpoint without minWidth',
      (d) => {
        d.canvas = { layout: 'responsive', width: 1, height: 1, breakpoints: [{ id: 'bp' }] };
      },
      '/canvas/breakpoints/0',
      "must have required property 'minWidth'",
    ],
    [
      'attempts of zero',
      (d) => {
        d.quizzes = [{ id: 'q', title: 'Q', questionIds: ['x'], passingScore: { percent: 1 }, attempts: 0 }];
      },
      '/quizzes/0/attempts',
      'must match exactly one schema in oneOf',
    ],
  ])('refuses %s', (_name, mutate, path, message) => {
    const errors = schemaErrorsAfter(mutate);
    expect(
      errors.some(([p, m]) => p === path && m.startsWith(message)),
      firstMessage(errors),
    ).toBe(true);
  });
});

describe('player, theme, tracking, variables, assets and sections', () => {
  const variable = (v: Record<string, unknown>) => (d: Record<string, any>) => {
    d.variables = [{ id: 'v', name: 'V', ...v }];
  };
  it.each<[string, Mutation]>([
    ['a user variable with a default', variable({ type: 'text', kind: 'user', defaultValue: '' })],
    ['a random variable', variable({ type: 'number', kind: 'random', random: { min: 1, max: 6 } })],
    ['a quiz property', variable({ type: 'number', kind: 'quizProperty', quizId: 'q', quizProperty: 'scorePercent' })],
    [
      'a question result of correctness',
      variable({ type: 'boolean', kind: 'questionResult', questionId: 'q', questionProperty: 'correct' }),
    ],
    [
      'a question result of points',
      variable({ type: 'number', kind: 'questionResult', questionId: 'q', questionProperty: 'points' }),
    ],
    ['an elapsed time', variable({ type: 'number', kind: 'elapsedTime', elapsedTimeScope: 'slide' })],
    [
      'an exposure description of 280 characters',
      variable({ type: 'text', kind: 'user', defaultValue: '', exposure: { description: 'x'.repeat(280) } }),
    ],
    [
      'a resource with a url',
      (d) => {
        d.player = { resources: [{ title: 'R', url: 'https://a.example/' }] };
      },
    ],
    [
      'a bundled asset without container (schema only)',
      (d) => {
        d.assets = [{ id: 'a', type: 'image', uri: 'x.png', availability: 'bundled' }];
      },
    ],
    [
      'a menu entry with a section',
      (d) => {
        d.player = { menu: { entries: [{ label: 'A', sectionId: 'x' }] } };
      },
    ],
    [
      'a custom theme colour',
      (d) => {
        d.theme = { colors: { custom: { brand: '#123456AA' } } };
      },
    ],
    [
      'player labels',
      (d) => {
        d.player = { labels: { next: 'Weiter' } };
      },
    ],
    [
      'an absolute xapi activity id',
      (d) => {
        d.tracking = { packaging: 'xapi', xapi: { activityId: 'https://example.org/course/1' } };
      },
    ],
    [
      'an urn activity id',
      (d) => {
        d.tracking = { packaging: 'xapi', xapi: { activityId: 'urn:uuid:6e8bc430-9c3a-11d9-9669-0800200c9a66' } };
      },
    ],
  ])('accepts %s', (_name, mutate) => {
    expect(schemaErrorsAfter(mutate)).toEqual([]);
  });

  it.each<[string, Mutation, string, string]>([
    [
      'a user variable without default',
      variable({ type: 'text', kind: 'user' }),
      '/variables/0',
      "must have required property 'defaultValue'",
    ],
    [
      'a random variable with a default',
      variable({ type: 'number', kind: 'random', random: { min: 1, max: 2 }, defaultValue: 1 }),
      '/variables/0',
      'must NOT be valid',
    ],
    [
      'a text quiz property',
      variable({ type: 'text', kind: 'quizProperty', quizId: 'q', quizProperty: 'maxScore' }),
      '/variables/0/type',
      'must be equal to constant',
    ],
    [
      'a number correctness result',
      variable({ type: 'number', kind: 'questionResult', questionId: 'q', questionProperty: 'correct' }),
      '/variables/0/type',
      'must be equal to constant',
    ],
    [
      'a boolean points result',
      variable({ type: 'boolean', kind: 'questionResult', questionId: 'q', questionProperty: 'points' }),
      '/variables/0/type',
      'must be equal to constant',
    ],
    [
      'a default of the wrong type',
      variable({ type: 'number', kind: 'user', defaultValue: 'x' }),
      '/variables/0/defaultValue',
      'must be number',
    ],
    [
      'a quiz id on a user variable',
      variable({ type: 'number', kind: 'user', defaultValue: 1, quizId: 'q' }),
      '/variables/0',
      'must NOT be valid',
    ],
    [
      'an elapsed-time scope on a user variable',
      variable({ type: 'number', kind: 'user', defaultValue: 1, elapsedTimeScope: 'slide' }),
      '/variables/0',
      'must NOT be valid',
    ],
    [
      'an exposure description with a line break',
      variable({ type: 'text', kind: 'user', defaultValue: '', exposure: { description: 'a\nb' } }),
      '/variables/0/exposure/description',
      'must match pattern',
    ],
    [
      'an exposure description of 281 characters',
      variable({ type: 'text', kind: 'user', defaultValue: '', exposure: { description: 'x'.repeat(281) } }),
      '/variables/0/exposure/description',
      'must NOT have more than 280 characters',
    ],
    [
      'an empty exposure',
      variable({ type: 'text', kind: 'user', defaultValue: '', exposure: {} }),
      '/variables/0/exposure',
      'must NOT have fewer than 1 properties',
    ],
    [
      'a resource with url and asset',
      (d) => {
        d.player = { resources: [{ title: 'R', url: 'a', assetId: 'b' }] };
      },
      '/player/resources/0',
      'must match exactly one schema in oneOf',
    ],
    [
      'a resource with neither',
      (d) => {
        d.player = { resources: [{ title: 'R' }] };
      },
      '/player/resources/0',
      'must match exactly one schema in oneOf',
    ],
    [
      'a menu entry with slide and section',
      (d) => {
        d.player = { menu: { entries: [{ label: 'A', slideId: 's1', sectionId: 'x' }] } };
      },
      '/player/menu/entries/0',
      'must match exactly one schema in oneOf',
    ],
    [
      'an empty sidebar',
      (d) => {
        d.player = { sidebar: {} };
      },
      '/player/sidebar',
      'must NOT have fewer than 1 properties',
    ],
    [
      'a tab order of four',
      (d) => {
        d.player = { sidebar: { tabOrder: ['outline', 'resources', 'glossary', 'outline'] } };
      },
      '/player/sidebar/tabOrder',
      'must NOT have more than 3 items',
    ],
    [
      'a repeated tab',
      (d) => {
        d.player = { sidebar: { tabOrder: ['outline', 'outline'] } };
      },
      '/player/sidebar/tabOrder',
      'must NOT have duplicate items',
    ],
    [
      'completion "other" without native criterion',
      (d) => {
        d.tracking = { completion: { criterion: 'other' } };
      },
      '/tracking/completion',
      "must have required property 'nativeCriterion'",
    ],
    [
      'an xapi activity id that is relative',
      (d) => {
        d.tracking = { xapi: { activityId: 'course/1' } };
      },
      '/tracking/xapi/activityId',
      'must match format "uri"',
    ],
    [
      'a custom colour name with a digit first',
      (d) => {
        d.theme = { colors: { custom: { '1x': '#000000' } } };
      },
      '/theme/colors/custom',
      'property name must be valid',
    ],
    [
      'an asset with a bad media type',
      (d) => {
        d.assets = [{ id: 'a', type: 'image', uri: 'x', mimeType: 'image' }];
      },
      '/assets/0/mimeType',
      'must match pattern',
    ],
    [
      'a section slide listed twice',
      (d) => {
        d.sections = [{ id: 'x', title: 'X', slideIds: ['s1', 's1'] }];
      },
      '/sections/0/slideIds',
      'must NOT have duplicate items',
    ],
    [
      'an action group without actions',
      (d) => {
        d.actionGroups = [{ id: 'g', actions: [] }];
      },
      '/actionGroups/0/actions',
      'must NOT have fewer than 1 items',
    ],
    [
      'an author without a name',
      (d) => {
        d.metadata = { authors: [{ name: '' }] };
      },
      '/metadata/authors/0/name',
      'must NOT have fewer than 1 characters',
    ],
    [
      'a catalogue entry without entry',
      (d) => {
        d.metadata = { catalog: [{ catalog: 'LOM' }] };
      },
      '/metadata/catalog/0',
      "must have required property 'entry'",
    ],
    [
      'a negative learning time',
      (d) => {
        d.metadata = { typicalLearningTimeSeconds: -1 };
      },
      '/metadata/typicalLearningTimeSeconds',
      'must be >= 0',
    ],
    [
      'a manifest item without identifier',
      (d) => {
        d.tracking = { manifest: { items: [{ title: 'x' }] } };
      },
      '/tracking/manifest/items/0',
      "must have required property 'identifier'",
    ],
    [
      'a success rule without quiz',
      (d) => {
        d.tracking = { success: { requirePass: true } };
      },
      '/tracking/success',
      "must have required property 'quizId'",
    ],
    [
      'an unknown resume mode',
      (d) => {
        d.tracking = { resume: { mode: 'sometimes' } };
      },
      '/tracking/resume/mode',
      'must be equal to one of the allowed values',
    ],
    [
      'a repeated reporting channel',
      (d) => {
        d.tracking = { reporting: ['xapi', 'xapi'] };
      },
      '/tracking/reporting',
      'must NOT have duplicate items',
    ],
    [
      'a logo without asset',
      (d) => {
        d.player = { logo: { altText: 'x' } };
      },
      '/player/logo',
      "must have required property 'assetId'",
    ],
    [
      'empty player colours',
      (d) => {
        d.player = { colors: {} };
      },
      '/player/colors',
      'must NOT have fewer than 1 properties',
    ],
    [
      'a glossary term without definition',
      (d) => {
        d.player = { glossary: [{ term: 'x' }] };
      },
      '/player/glossary/0',
      "must have required property 'definition'",
    ],
    [
      'a theme font family without a name',
      (d) => {
        d.theme = { fontFamilies: [{ family: '' }] };
      },
      '/theme/fontFamilies/0/family',
      'must NOT have fewer than 1 characters',
    ],
    [
      'a zero font scale',
      (d) => {
        d.theme = { fontScalePercent: 0 };
      },
      '/theme/fontScalePercent',
      'must be > 0',
    ],
    [
      'a font family in the theme text style',
      (d) => {
        d.theme = { objectStyles: { text: { fontFamily: 'Inter' } } };
      },
      '/theme/objectStyles/text',
      'must NOT have additional properties',
    ],
    [
      'a fractional file size',
      (d) => {
        d.assets = [{ id: 'a', type: 'image', uri: 'x', sizeBytes: 1.5 }];
      },
      '/assets/0/sizeBytes',
      'must be integer',
    ],
    [
      'an asset variant without uri',
      (d) => {
        d.assets = [{ id: 'a', type: 'image', uri: 'x', variants: [{ role: 'hd' }] }];
      },
      '/assets/0/variants/0',
      "must have required property 'uri'",
    ],
    [
      'a digest in upper case',
      (d) => {
        d.assets = [{ id: 'a', type: 'image', uri: 'x', sha256: 'A'.repeat(64) }];
      },
      '/assets/0/sha256',
      'must match pattern',
    ],
    [
      'a section without title',
      (d) => {
        d.sections = [{ id: 'x', slideIds: [] }];
      },
      '/sections/0',
      "must have required property 'title'",
    ],
    [
      'an exposed name with a space',
      (d) => {
        d.actionGroups = [{ id: 'g', exposedAs: 'my group', actions: [{ type: 'nextSlide' }] }];
      },
      '/actionGroups/0/exposedAs',
      'must match pattern',
    ],
    [
      'an empty interface settings record',
      (d) => {
        d.interfaceSettings = {};
      },
      '/interfaceSettings',
      'must NOT have fewer than 1 properties',
    ],
    [
      'a random range without max',
      (d) => {
        d.variables = [{ id: 'v', name: 'V', type: 'number', kind: 'random', random: { min: 1 } }];
      },
      '/variables/0/random',
      "must have required property 'max'",
    ],
  ])('refuses %s', (_name, mutate, path, message) => {
    const errors = schemaErrorsAfter(mutate);
    expect(
      errors.some(([p, m]) => p === path && m.startsWith(message)),
      firstMessage(errors),
    ).toBe(true);
  });
});

describe('slides, layers, text and fills', () => {
  it.each<[string, Mutation]>([
    [
      'a question slide with a pool and draw count',
      (d) => {
        Object.assign(slide0(d), { kind: 'question', poolId: 'p', drawCount: 2 });
      },
    ],
    [
      'a results slide',
      (d) => {
        Object.assign(slide0(d), { kind: 'results', results: { quizId: 'q' } });
      },
    ],
    [
      'a text without paragraphs, whatever its plain text',
      (d) => {
        slide0(d).notes = text('anything {{v}}');
      },
    ],
    [
      'a feedback layer with its role',
      (d) => {
        slide0(d).layers = [{ id: 'l', kind: 'feedback', feedbackRole: 'correct' }];
      },
    ],
    [
      'a gradient background',
      (d) => {
        slide0(d).background = {
          fill: {
            type: 'gradient',
            gradient: {
              kind: 'linear',
              stops: [
                { color: '#000000', position: 0 },
                { color: { themeColor: 'light1' }, position: 1 },
              ],
            },
          },
        };
      },
    ],
    [
      'a variable run',
      (d) => {
        slide0(d).notes = { plain: '{{v}}', paragraphs: [{ runs: [{ variableId: 'v' }] }] };
      },
    ],
  ])('accepts %s', (_name, mutate) => {
    expect(schemaErrorsAfter(mutate)).toEqual([]);
  });

  it.each<[string, Mutation, string, string]>([
    [
      'a question slide with question and pool',
      (d) => {
        Object.assign(slide0(d), { kind: 'question', questionId: 'q', poolId: 'p' });
      },
      '/slides/0',
      'must match exactly one schema in oneOf',
    ],
    [
      'a question slide with neither',
      (d) => {
        slide0(d).kind = 'question';
      },
      '/slides/0',
      'must match exactly one schema in oneOf',
    ],
    [
      'a content slide with results',
      (d) => {
        slide0(d).results = { quizId: 'q' };
      },
      '/slides/0',
      'must NOT be valid',
    ],
    [
      'a results slide without results',
      (d) => {
        slide0(d).kind = 'results';
      },
      '/slides/0',
      "must have required property 'results'",
    ],
    [
      'a draw count without a pool',
      (d) => {
        Object.assign(slide0(d), { kind: 'question', questionId: 'q', drawCount: 2 });
      },
      '/slides/0',
      'must have property poolId when property drawCount is present',
    ],
    [
      'a fixed slide with blocks',
      (d) => {
        slide0(d).blocks = [];
      },
      '/slides/0',
      'must NOT be valid',
    ],
    [
      'a blocks slide without blocks',
      (d) => {
        slide0(d).layout = 'blocks';
      },
      '/slides/0',
      "must have required property 'blocks'",
    ],
    [
      'a feedback layer without role',
      (d) => {
        slide0(d).layers = [{ id: 'l', kind: 'feedback' }];
      },
      '/slides/0/layers/0',
      "must have required property 'feedbackRole'",
    ],
    [
      'a plain layer with a role',
      (d) => {
        slide0(d).layers = [{ id: 'l', kind: 'layer', feedbackRole: 'correct' }];
      },
      '/slides/0/layers/0',
      'must NOT be valid',
    ],
    [
      'a paragraph with both spacings',
      (d) => {
        slide0(d).notes = { plain: 'a', paragraphs: [{ runs: [{ text: 'a' }], lineSpacing: 1.2, lineSpacingPx: 20 }] };
      },
      '/slides/0/notes/paragraphs/0',
      'must NOT be valid',
    ],
    [
      'a text style with both spacings',
      (d) => {
        d.textStyles = [{ id: 't', name: 'T', lineSpacing: 1, lineSpacingPx: 2 }];
      },
      '/textStyles/0',
      'must NOT be valid',
    ],
    [
      'a run style with both links',
      (d) => {
        slide0(d).notes = {
          plain: 'a',
          paragraphs: [{ runs: [{ text: 'a', style: { linkUrl: 'x', linkSlideId: 's1' } }] }],
        };
      },
      '/slides/0/notes/paragraphs/0/runs/0',
      'must match exactly one schema in oneOf',
    ],
    [
      'a fill without type',
      (d) => {
        slide0(d).background = { fill: { color: '#000000' } };
      },
      '/slides/0/background/fill',
      'tag "type" must be string',
    ],
    [
      'a fill of unknown type',
      (d) => {
        slide0(d).background = { fill: { type: 'pattern' } };
      },
      '/slides/0/background/fill',
      'value of tag "type" must be in oneOf',
    ],
    [
      'a gradient with one stop',
      (d) => {
        slide0(d).background = {
          fill: { type: 'gradient', gradient: { kind: 'radial', stops: [{ color: '#000000', position: 0 }] } },
        };
      },
      '/slides/0/background/fill/gradient/stops',
      'must NOT have fewer than 2 items',
    ],
    [
      'a list level of nine',
      (d) => {
        slide0(d).notes = { plain: 'a', paragraphs: [{ runs: [{ text: 'a' }], list: { type: 'bullet', level: 9 } }] };
      },
      '/slides/0/notes/paragraphs/0/list/level',
      'must be <= 8',
    ],
    [
      'bounds with a negative width',
      (d) => {
        d.master = { placeholders: [{ id: 'p', role: 'title', bounds: { x: 0, y: 0, width: -1, height: 1 } }] };
      },
      '/master/placeholders/0/bounds/width',
      'must be >= 0',
    ],
    [
      'an empty hidden band list',
      (d) => {
        slide0(d).hiddenLayoutBands = [];
      },
      '/slides/0/hiddenLayoutBands',
      'must NOT have fewer than 1 items',
    ],
    [
      'a transition without effect',
      (d) => {
        slide0(d).transition = {};
      },
      '/slides/0/transition',
      "must have required property 'effect'",
    ],
    [
      'timeline audio louder than full',
      (d) => {
        slide0(d).audio = [{ id: 'au', assetId: 'a', volume: 1.5 }];
      },
      '/slides/0/audio/0/volume',
      'must be <= 1',
    ],
    [
      'a layout without a name',
      (d) => {
        d.layouts = [{ id: 'l', name: '' }];
      },
      '/layouts/0/name',
      'must NOT have fewer than 1 characters',
    ],
    [
      'a placeholder of unknown role',
      (d) => {
        d.layouts = [
          {
            id: 'l',
            name: 'L',
            placeholders: [{ id: 'p', role: 'logo', bounds: { x: 0, y: 0, width: 1, height: 1 } }],
          },
        ];
      },
      '/layouts/0/placeholders/0/role',
      'must be equal to one of the allowed values',
    ],
    [
      'a master with triggers',
      (d) => {
        d.master = { triggers: [] };
      },
      '/master',
      'must NOT have additional properties',
    ],
    [
      'a stroke with an unknown dash',
      (d) => {
        d.master = { placeholders: [] };
        slide0(d).background = { fill: { type: 'none' } };
        d.defaultFormatting = { shape: { stroke: { widthPx: 1, dash: 'wavy' } } };
      },
      '/defaultFormatting/shape/stroke/dash',
      'must be equal to one of the allowed values',
    ],
    [
      'a shadow without colour',
      (d) => {
        d.defaultFormatting = { shape: { shadow: { blurPx: 2 } } };
      },
      '/defaultFormatting/shape/shadow',
      "must have required property 'color'",
    ],
    [
      'a glow with a negative radius',
      (d) => {
        d.defaultFormatting = { button: { glow: { color: '#000000', radiusPx: -1 } } };
      },
      '/defaultFormatting/button/glow/radiusPx',
      'must be >= 0',
    ],
    [
      'a background opacity above one',
      (d) => {
        slide0(d).background = { fill: { type: 'none' }, opacity: 2 };
      },
      '/slides/0/background/opacity',
      'must be <= 1',
    ],
    [
      'an image fill without asset',
      (d) => {
        slide0(d).background = { fill: { type: 'image', fit: 'tile' } };
      },
      '/slides/0/background/fill',
      "must have required property 'assetId'",
    ],
    [
      'an unknown link state',
      (d) => {
        slide0(d).notes = {
          plain: 'a',
          paragraphs: [{ runs: [{ text: 'a', style: { linkStates: { pressed: {} } } }] }],
        };
      },
      '/slides/0/notes/paragraphs/0/runs/0',
      'must match exactly one schema in oneOf',
    ],
    [
      'a slide canvas without height',
      (d) => {
        slide0(d).canvas = { width: 100 };
      },
      '/slides/0/canvas',
      "must have required property 'height'",
    ],
    [
      'a cue point without time',
      (d) => {
        slide0(d).cuePoints = [{ id: 'c' }];
      },
      '/slides/0/cuePoints/0',
      "must have required property 'timeSeconds'",
    ],
    [
      'empty player controls on a slide',
      (d) => {
        slide0(d).playerControls = {};
      },
      '/slides/0/playerControls',
      'must NOT have fewer than 1 properties',
    ],
    [
      'a bullet of three characters',
      (d) => {
        slide0(d).notes = {
          plain: 'a',
          paragraphs: [{ runs: [{ text: 'a' }], list: { type: 'bullet', bulletChar: '-->' } }],
        };
      },
      '/slides/0/notes/paragraphs/0/list/bulletChar',
      'must NOT have more than 2 characters',
    ],
  ])('refuses %s', (_name, mutate, path, message) => {
    const errors = schemaErrorsAfter(mutate);
    expect(
      errors.some(([p, m]) => p === path && m.startsWith(message)),
      firstMessage(errors),
    ).toBe(true);
  });

  it('lists only the named branch errors for a discriminated fill', () => {
    const errors = schemaErrorsAfter((d) => {
      slide0(d).background = { fill: { type: 'solid' } };
    });
    expect(errors).toEqual([
      ['/slides/0/background/fill', 'must have required property \'color\' {"missingProperty":"color"}'],
    ]);
  });
});
