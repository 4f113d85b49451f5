import { describe, expect, it } from 'vitest';
import { envelope, rich, T } from './project.js';
import { basic, codes, messages, run, type Doc } from './helpers.js';

const SHOW = 9;
const button = (p: ReturnType<typeof basic>['p'], list: number, name = 'Btn') =>
  p.add(
    T.BUTTON,
    [
      [1038, 1, name],
      [11075, 1, JSON.stringify({ text: JSON.parse(rich(name)) })],
    ],
    list,
  );

describe('triggers', () => {
  it('shows an item from a button click, and keeps event 24 as a click with its native code', async () => {
    const { p, list } = basic();
    const target = p.text(list, 'Secret', [[1184, 6, false]], 'Secret');
    const b = button(p, list);
    p.trigger(b, 24, [
      [
        [4, 3, SHOW],
        [11013, 13, [target]],
      ],
    ]);
    const doc = await run(p);
    const [trigger] = doc.slides[0].triggers;
    expect(trigger.event).toEqual({
      type: 'click',
      objectId: doc.slides[0].blocks[1].objects[0].id,
      nativeEvent: '24',
    });
    expect(trigger.actions).toEqual([
      expect.objectContaining({ type: 'showObject', objectId: doc.slides[0].blocks[0].objects[0].id }),
    ]);
    expect(doc.slides[0].blocks[0].objects[0].initiallyHidden).toBe(true);
  });

  it('shows every item of a container target and drops a show of nothing', async () => {
    const { p, list } = basic();
    const group = p.container(list, 'column');
    p.text(group.list, 'one');
    p.text(group.list, 'two');
    const empty = p.container(list, 'column');
    const b = button(p, list);
    p.trigger(b, 1, [
      [
        [4, 3, SHOW],
        [11013, 13, [group.container]],
      ],
      [
        [4, 3, SHOW],
        [11013, 13, [empty.container]],
      ],
    ]);
    const doc = await run(p, { skip: [empty.container] });
    const ids = doc.slides[0].blocks[0].blocks.map((b: Doc) => b.objects[0].id);
    expect(doc.slides[0].triggers[0].actions.map((a: Doc) => a.objectId)).toEqual(ids);
    expect(codes(doc)).not.toContain('trigger.show-empty');
  });

  it.each([
    ['1 then 2 is refused as a mix', [1, 2], null],
    ['2 and 2 give any of the three', [2, 2], 'any'],
    ['1 and 1 give all of the three', [1, 1], 'all'],
  ])('joins three clauses: %s', async (_, joins, kind) => {
    const { p, list } = basic();
    const v = p.variable('Score', 1, '0');
    const b = button(p, list);
    const clause = (join?: number) =>
      [[11052, 9, [v]], [11053, 3, 7], [11054, 3, 2], [11055, 1, '5'], ...(join ? [[11058, 3, join]] : [])] as Array<
        [number, number, unknown]
      >;
    p.trigger(b, 1, [[[4, 3, 2]]], {
      branchProps: [[11061, 3, 1]],
      clauses: [clause(), clause(joins[0]), clause(joins[1])],
    });
    const doc = await run(p);
    if (kind === null) {
      expect(doc.slides[0].triggers).toBeUndefined();
      expect(messages(doc)).toContain(
        '"Btn" has conditional logic that could not be imported: it combines AND and OR, or uses an unrecognized condition join (actions: action 2).',
      );
    } else {
      const action = doc.slides[0].triggers[0].actions[0];
      expect(action.type).toBe('if');
      expect(action.condition[kind]).toHaveLength(3);
      expect(action.condition[kind][0]).toEqual({
        left: { variableId: doc.variables[0].id },
        operator: 'gt',
        right: { literal: 5 },
      });
    }
  });

  it.each([
    ['www.example.org', 4, { type: 'openUrl', url: 'https://www.example.org' }],
    ['a single mailto', 6, { type: 'openUrl', url: 'mailto:a@example.org' }, 'mailto:a@example.org'],
    ['an address for e-mail', 6, { type: 'openUrl', url: 'mailto:a@example.org' }, 'a@example.org'],
  ])('opens %s', async (arg, code, expected, text = arg) => {
    const { p, list } = basic();
    const b = button(p, list);
    p.trigger(b, 1, [
      [
        [4, 3, code],
        [11016, 1, envelope(text)],
      ],
    ]);
    const doc = await run(p);
    expect(doc.slides[0].triggers[0].actions[0]).toMatchObject(expected);
  });

  it.each(['javascript:alert(1)', 'file:///etc/passwd', '\\\\server\\x'])('refuses to open %s', async (url) => {
    const { p, list } = basic();
    const b = button(p, list);
    p.trigger(b, 1, [
      [
        [4, 3, 4],
        [11016, 1, envelope(url)],
      ],
    ]);
    const doc = await run(p);
    expect(doc.slides[0].triggers).toBeUndefined();
    expect(messages(doc).some((m) => m.startsWith('"Btn" has an Open URL action that was not imported. '))).toBe(true);
  });

  it('reports an unknown action code once per owner', async () => {
    const { p, list } = basic();
    const b = button(p, list);
    p.trigger(b, 1, [[[4, 3, 99]], [[4, 3, 99]], [[4, 3, 2]]]);
    const doc = await run(p);
    expect(messages(doc).filter((m) => m.includes('action code 99'))).toEqual([
      '"Btn" uses Captivate action code 99 (argument none), which is not decoded yet (all occurrences on this owner are covered by this note).',
    ]);
    expect(doc.slides[0].triggers[0].actions).toEqual([expect.objectContaining({ type: 'nextSlide' })]);
  });

  it.each([
    ['a bad Base64 length', envelope('YWJ'), 'Unrecognized script encoding.'],
    ['control bytes', envelope(btoa('a\u0001')), 'The script contains unreadable control bytes.'],
  ])('reports a script with %s', async (_, text, reason) => {
    const { p, list } = basic();
    const b = button(p, list);
    p.trigger(b, 1, [
      [
        [4, 3, 7],
        [11016, 1, text],
      ],
    ]);
    const doc = await run(p);
    expect(messages(doc)).toContain(`JavaScript on "Btn" could not be decoded: ${reason}`);
  });

  it('carries a decoded script and sets and toggles variables', async () => {
    const { p, list } = basic();
    const n = p.variable('Count', 1, '0');
    const flag = p.variable('Seen', 0, 'false');
    const b = button(p, list);
    p.trigger(b, 1, [
      [
        [4, 3, 7],
        [11016, 1, envelope('0', btoa('console.log(1)'))],
      ],
      [
        [4, 3, 64],
        [11013, 13, [n]],
        [11022, 1, '4'],
      ],
      [
        [4, 3, 63],
        [11013, 13, [flag]],
      ],
      [
        [4, 3, 65],
        [11013, 13, [n]],
        [11027, 1, 'Add'],
        [11028, 1, '2'],
      ],
      [
        [4, 3, 24],
        [11022, 1, '1.5'],
      ],
    ]);
    const doc = await run(p);
    const [count, seen] = doc.variables;
    expect(doc.slides[0].triggers[0].actions.map(({ sourceRef: _s, ...a }: Doc) => a)).toEqual([
      { type: 'executeJavaScript', code: 'console.log(1)' },
      { type: 'setVariable', variableId: count.id, operator: 'assign', value: { literal: 4 } },
      { type: 'setVariable', variableId: seen.id, operator: 'toggle' },
      { type: 'setVariable', variableId: count.id, operator: 'add', value: { literal: 2 } },
      { type: 'delay', durationSeconds: 1.5 },
    ]);
  });

  it('gives audio played on slide start an audio object and a slide audio entry', async () => {
    const { p, list, slide } = basic();
    p.text(list, 'x');
    const audio = p.imageAsset('voice.mp3', Uint8Array.from([0x49, 0x44, 0x33, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]), {
      type: T.AUDIO_ASSET,
    });
    p.trigger(slide, 22, [
      [
        [4, 3, 66],
        [11013, 13, [audio]],
      ],
    ]);
    const doc = await run(p);
    const s = doc.slides[0];
    const media = s.blocks.find((b: Doc) => b.type === 'media');
    expect(media.objects[0]).toMatchObject({ type: 'audio', media: { assetId: `asset-${audio}` } });
    expect(s.triggers[0].actions[0]).toMatchObject({ type: 'playMedia', objectId: media.objects[0].id });
    expect(s.audio).toEqual([expect.objectContaining({ assetId: `asset-${audio}` })]);
  });
});
