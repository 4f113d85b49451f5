import { createPinia, setActivePinia } from 'pinia';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import {
  appliesText,
  entryScore,
  matchScore,
  notApplicableMessage,
  notAvailableMessage,
  resultStatus,
  searchSettings,
  settingLocation,
  type SettingEntry,
} from '../../src/inspector/find-setting';
import { entityLabel, objectDisplayName } from '../../src/inspector/names';
import { pickerRows, readRecent, rememberRecent, type PickerOption } from '../../src/inspector/option-match';
import { readSections, SECTIONS_KEY, useInspectorSectionsStore } from '../../src/inspector/sections';
import { INTERACTION_SETTINGS } from '../../src/inspector/triggers/vocabulary';
import { referenceNote, unknownReferences } from '../../src/inspector/variable-note';
import { percentQuery, variableToken } from '../../src/stage/text/variables';

describe('inspector section store', () => {
  const wrap = (open: unknown, version: unknown = 1) => JSON.stringify({ version, open });
  it.each([
    ['missing', null, {}],
    ['too long', wrap({ 'object:text': true }) + ' '.repeat(4097), {}],
    ['not JSON', '{oops', {}],
    ['an array', '[1]', {}],
    ['version 2', wrap({ 'object:text': true }, 2), {}],
    ['open as an array', wrap([true]), {}],
    [
      'bad entries among good ones',
      wrap({
        'Object:text': true,
        '__proto__:x': true,
        'slide:advanced': 'true',
        'object:text': false,
        'slide:x-1': true,
      }),
      { 'object:text': false, 'slide:x-1': true },
    ],
  ])('reads %s', (_name, text, expected) => {
    expect({ ...readSections(text as string | null) }).toEqual(expected);
  });

  it('a 4,096-character value is still read', () => {
    const base = wrap({ 'object:text': true });
    const text = base.slice(0, -1) + ' '.repeat(4096 - base.length) + '}';
    expect(text.length).toBe(4096);
    expect({ ...readSections(text) }).toEqual({ 'object:text': true });
  });

  beforeEach(() => {
    localStorage.clear();
    setActivePinia(createPinia());
  });

  it('writes changes, ignores bad keys and equal values, and keeps memory when storage throws', () => {
    const store = useInspectorSectionsStore();
    expect(store.isOpen('object:text', true)).toBe(true);
    store.setOpen('object:text', false);
    expect(JSON.parse(localStorage.getItem(SECTIONS_KEY)!)).toEqual({ version: 1, open: { 'object:text': false } });
    const spy = vi.spyOn(Storage.prototype, 'setItem');
    store.setOpen('object:text', false);
    store.setOpen('Object:Text', true);
    expect(spy).not.toHaveBeenCalled();
    spy.mockImplementation(() => {
      throw new Error('quota');
    });
    store.setOpen('slide:advanced', true);
    expect(store.isOpen('slide:advanced', false)).toBe(true);
    spy.mockRestore();
    store.reset();
    expect(JSON.parse(localStorage.getItem(SECTIONS_KEY)!)).toEqual({ version: 1, open: {} });
  });
});

const ALT: SettingEntry = {
  id: 'object.alt-text',
  label: 'Alt text',
  synonyms: ['alternative text', 'screen reader description'],
  scope: 'object',
  section: 'Accessibility',
  appliesTo: ['image', 'vector', 'shape'],
};
const FILL: SettingEntry = {
  id: 'object.fill',
  label: 'Fill',
  synonyms: ['fill colour', 'background'],
  scope: 'object',
  section: 'Style',
  ribbon: { tab: 'Format', group: 'Shape style', details: 'fill' },
};
const FILL_COLOUR: SettingEntry = { id: 'slide.fill-colour', label: 'Fill colour', synonyms: [], scope: 'slide' };
const REGISTRY = [ALT, FILL, FILL_COLOUR, ...INTERACTION_SETTINGS];

describe('Find a setting', () => {
  it.each([
    ['Alt text', 'alt text', 100],
    ['Alt text', 'alt', 80],
    ['Change state of object', 'state obj', 60],
    ['Change state of object', 'ange', 40],
    ['Alt text', 'colour', 0],
    ['', 'alt', 0],
    ['Ribbon › Format (text)', 'format text', 60],
    ['Format (text) › Ribbon', 'format text', 80],
  ])('%s against %s scores %i', (text, query, score) => {
    expect(matchScore(text, query)).toBe(score);
  });

  it('scores synonyms 5 and sections 30 below the label, then adds the applies and scope bonuses', () => {
    expect(entryScore(FILL, 'fill colour')).toBe(95);
    expect(entryScore(ALT, 'accessibility')).toBe(70);
    const withImage = searchSettings(REGISTRY, 'fill colour', 'image', 'object');
    expect(withImage.map((r) => [r.entry.id, r.score])).toEqual([
      ['slide.fill-colour', 103],
      ['object.fill', 100],
    ]);
    // An exact label beats a synonym that matches exactly.
    expect(searchSettings(REGISTRY, 'fill colour', undefined, 'slide')[0]!.entry.id).toBe('slide.fill-colour');
  });

  it('lists Alt text first for an image and marks it for a video, with its explanation', () => {
    const image = searchSettings(REGISTRY, 'alt', 'image', 'object');
    expect(image[0]).toMatchObject({ entry: { id: 'object.alt-text' }, applies: true, score: 85 });
    const video = searchSettings(REGISTRY, 'alt', 'video', 'object');
    expect(video[0]).toMatchObject({ applies: false, score: 82 });
    expect(notApplicableMessage(ALT, 'video')).toBe(
      "Alt text doesn't apply to this video. It applies to images, vector graphics and shapes.",
    );
    expect(notApplicableMessage(ALT, undefined)).toBe(
      'Alt text is an object setting. Select an object first; it applies to images, vector graphics and shapes.',
    );
    expect(notApplicableMessage(ALT, 'mystery')).toBe(
      "Alt text doesn't apply to this selection. It applies to images, vector graphics and shapes.",
    );
    expect(notApplicableMessage(ALT, 'image')).toBeUndefined();
  });

  it('keeps at most 12 results, ordered by score, then shorter label', () => {
    const many = Array.from({ length: 20 }, (_, i) => ({
      id: `e${i}`,
      label: `Opacity ${'x'.repeat(20 - i)}`,
      synonyms: [],
      scope: 'slide' as const,
    }));
    const found = searchSettings(many, 'opacity', undefined, 'slide');
    expect(found).toHaveLength(12);
    expect(found[0]!.entry.id).toBe('e19');
  });

  it('names locations and what a setting applies to', () => {
    expect(settingLocation(ALT)).toBe('Design › Accessibility');
    expect(settingLocation(FILL)).toBe('Ribbon › Format › Shape style');
    expect(settingLocation(INTERACTION_SETTINGS[1]!)).toBe('Slide Interactions › Interactions');
    expect(
      settingLocation({ id: 'course.general', label: 'General', synonyms: [], scope: 'course', section: 'General' }),
    ).toBe('Course settings › General');
    expect(appliesText({ ...ALT, appliesTo: ['video'] })).toBe('videos');
    expect(appliesText(FILL_COLOUR)).toBe('every slide');
    expect(notAvailableMessage(INTERACTION_SETTINGS[0]!)).toBe(
      "Add interaction isn't available for this selection right now. It applies to every object.",
    );
    expect([resultStatus('x', 0), resultStatus('x', 1), resultStatus('x', 3), resultStatus('', 3)]).toEqual([
      'No settings match “x”.',
      '1 setting found.',
      '3 settings found.',
      '',
    ]);
  });
});

describe('option picker rows', () => {
  const options: PickerOption[] = [
    { value: 'a', label: 'Café menu', group: 'g1', keywords: ['coffee'] },
    { value: 'b', label: 'Show layer', group: 'g1', description: 'Open a popup.' },
    { value: 'c', label: 'Hide layer', group: 'stray' },
  ];
  const groups = [{ key: 'g1', label: 'Layers' }];

  it.each([
    ['cafe', ['a']],
    ['CAFÉ', ['a']],
    ['coff', ['a']],
    ['layer', ['a', 'b', 'c']],
    ['ayer', ['b', 'c']],
    ['hide lay', ['c']],
    ['pop', ['b']],
    ['layers', ['a', 'b']],
    ['opup', []],
  ])('query %s matches %j', (query, values) => {
    expect(pickerRows(options, groups, query, []).flatMap((g) => g.options.map((o) => o.value))).toEqual(values);
  });

  it('puts up to three live recent values first and names stray groups by their key', () => {
    const rows = pickerRows(options, groups, '', ['gone', 'c', 'a', 'c']);
    expect(rows.map((g) => [g.label, g.options.map((o) => o.value)])).toEqual([
      ['Recently used', ['c', 'a']],
      ['Layers', ['a', 'b']],
      ['stray', ['c']],
    ]);
    expect(pickerRows(options, groups, '', ['gone']).map((g) => g.label)).toEqual(['Layers', 'stray']);
  });

  it('reads only lists of texts and survives a storage that throws', () => {
    localStorage.setItem('k', '{"a":1}');
    expect(readRecent('k')).toEqual([]);
    localStorage.setItem('k', '["x",2]');
    expect(readRecent('k')).toEqual([]);
    expect(rememberRecent('k', 'b', ['a', 'b', 'c', 'd'])).toEqual(['b', 'a', 'c']);
    expect(readRecent('k')).toEqual(['b', 'a', 'c']);
    const spy = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('full');
    });
    expect(rememberRecent('k', 'z', ['b'])).toEqual(['z', 'b']);
    spy.mockRestore();
  });
});

describe('variable tokens', () => {
  it.each([
    ['%sco', 'sco'],
    ['a %sco', 'sco'],
    ['a%sco', undefined],
    ['%%sco', undefined],
    ['%' + 'x'.repeat(64), 'x'.repeat(64)],
    ['%' + 'x'.repeat(65), undefined],
  ])('%s gives query %s', (text, query) => {
    expect(percentQuery(text, text.length)?.query).toBe(query);
  });

  it('uses the id form for shared names and names holding %', () => {
    const vars = [
      { id: 'v1', name: 'score' },
      { id: 'v2', name: 'score' },
      { id: 'v3', name: 'a%b' },
      { id: 'v4', name: 'plain' },
    ];
    expect(vars.map((v) => variableToken(v, vars))).toEqual(['{{v1}}', '{{v2}}', '{{v3}}', '%plain%']);
  });
});

describe('display names and entity labels', () => {
  const doc = {
    slides: [
      {
        id: 's1',
        title: '  ',
        objects: [
          { id: 'o1', type: 'image', name: 'Hero' },
          { id: 'o2', type: 'text', name: 'o2', text: { plain: 'A rather long first line of text here\nsecond' } },
          { id: 'x:o3', type: 'video', name: 'o3' },
          { id: 'o4', type: 'shape' },
        ],
        layers: [
          { id: 'l1', name: 'l1' },
          { id: 'l2', name: 'Popup' },
        ],
        cuePoints: [{ id: 'c1', timeSeconds: 2 }],
      },
      { id: 's2', title: 'Second', objects: [{ id: 'far', type: 'button', name: 'Far away' }] },
    ],
    variables: [{ id: 'v1', name: 'score' }],
    quizzes: [{ id: 'q1' }],
  };
  it.each([
    ['o1', 'Hero'],
    ['o2', 'A rather long first line of …'],
    ['x:o3', 'Video'],
    ['o4', 'Object 4'],
    ['far', 'Far away'],
    ['missing', 'missing'],
    [undefined, 'an object'],
  ])('object %s reads %s', (id, name) => {
    expect(objectDisplayName(doc, 's1', id)).toBe(name);
  });
  it.each([
    ['slide', 's1', 'Slide 1'],
    ['slide', 's2', 'Second'],
    ['slide', undefined, 'a slide'],
    ['layer', 'l1', 'Layer 1'],
    ['layer', 'l2', 'Popup'],
    ['layer', undefined, 'this layer'],
    ['quiz', 'q1', 'Quiz 1'],
    ['cuePoint', 'c1', 'Cue point 1 (2s)'],
    ['variable', 'v1', 'score'],
    ['variable', 'nope', 'nope'],
  ] as const)('%s %s reads %s', (kind, id, label) => {
    expect(entityLabel(doc, kind, id, 's1')).toBe(label);
  });
});

describe('text variable note', () => {
  const vars = [
    { id: 'v1', name: 'Score' },
    { id: 'v2', name: 'Scare' },
    { id: 'v3', name: 'Attempts' },
  ];
  it.each([
    ['Hi %Score% and {{v3}}', []],
    ['Hi %Scroe%', ["References a variable that doesn't exist: %Scroe%. Did you mean Score?"]],
    ['Hi %_player.score%', ["References a variable that doesn't exist: %_player.score%. Did you mean Score?"]],
    ['Hi %Scxre%', ["References a variable that doesn't exist: %Scxre%. Did you mean Score?"]],
    [
      'Hi {{gone}} %Nothing%',
      ["References a variable that doesn't exist: {{gone}}.", "References a variable that doesn't exist: %Nothing%."],
    ],
  ])('%s', (text, notes) => {
    expect(unknownReferences(text, vars).map((r) => referenceNote(r, vars))).toEqual(notes);
  });
});
