import { describe, expect, it } from 'vitest';
import { OperationLog } from '../src/log';
import { checkText, fixTextSlips, planFixTextSlips } from '../src/builders/text-checks';
import { smallCourse, testValidator } from './fixtures';

function withText(plain: string, extra: object = {}): any {
  const d = smallCourse();
  d.slides[0].objects.push({
    id: 't',
    type: 'text',
    bounds: { x: 0, y: 0, width: 1, height: 1 },
    text: { plain },
    ...extra,
  });
  return d;
}
const rules = (plain: string) =>
  checkText(withText(plain))
    .filter((f) => f.targetId === 't')
    .map((f) => [f.rule, f.found]);

describe('check_text', () => {
  it.each([
    [' Hello', [['edge-space', ' ']]],
    ['Hello  world', [['double-space', '  ']]],
    ['Hello , world', [['space-before-punctuation', ' ']]],
    ['Wait!! now', [['doubled-punctuation', '!!']]],
    ['Wait... now', []],
    ['see ../up and a::b', []],
    ['done.Then go', [['missing-space-after-full-stop', '.']]],
    ['e.g.Then go', []],
    ['etc.Then go', []],
    ['the the end', [['doubled-word', ' the']]],
    ['that that is is fine', []],
    ['mail me@example.com  now', [['double-space', '  ']]],
    ['visit www.example.com..x', []],
    ['   ', []],
  ])('%j', (plain, expected) => {
    expect(rules(plain)).toEqual(expected);
  });

  it('ignores monospace runs and keeps finding ids stable in form', () => {
    const mono = { plain: 'a  b', paragraphs: [{ runs: [{ text: 'a  b', style: { fontFamily: 'JetBrains Mono' } }] }] };
    const d = withText('x');
    d.slides[0].objects[3].text = mono;
    expect(checkText(d).filter((f) => f.targetId === 't')).toEqual([]);
    const [finding] = checkText(withText('Hello  world'));
    expect(finding!.id).toBe('object:s1//t:text:0:5:double-space');
    expect(finding!.context).toEqual({ before: 'Hello', slip: '  ', after: 'world' });
  });
});

describe('fix_text_slips', () => {
  it('fixes a mirrored Normal state together with the base text', () => {
    const d = withText('Hello  world', {
      states: [{ name: 'Normal', builtIn: 'normal', text: { plain: 'Hello  world' } }],
    });
    const s = { doc: d, log: new OperationLog(d, { validator: testValidator }), author: 'user' };
    const before = JSON.stringify(d);
    const r = fixTextSlips(s) as any;
    expect(r.label).toBe('Fix two or more spaces between words');
    expect(d.slides[0].objects[3].text.plain).toBe('Hello world');
    expect(d.slides[0].objects[3].states[0].text.plain).toBe('Hello world');
    s.log.undo();
    expect(JSON.stringify(d)).toBe(before);
  });

  it('keeps formatting while fixing inside runs and counts several fixes', () => {
    const d = withText('x');
    d.slides[0].objects[3].text = {
      plain: 'Hi  there , you',
      paragraphs: [{ runs: [{ text: 'Hi ' }, { text: ' there , you', style: { bold: true } }] }],
    };
    const p = planFixTextSlips(d);
    expect(p.label).toBe('Fix 2 spacing and punctuation slips');
    expect((p.ops[0] as any).after.paragraphs[0].runs).toEqual([
      { text: 'Hi ' },
      { text: 'there, you', style: { bold: true } },
    ]);
  });

  it.each([
    [{ ids: [] }, 'That change was not applied: /ids: ids is empty.'],
    [
      { ids: ['nope'] },
      'That change was not applied: /ids: No current finding has the id "nope". Try: run check_text again: ids change when the text changes.',
    ],
  ])('refuses %j', (input, start) => {
    expect(() => planFixTextSlips(withText('Hello  world'), input)).toThrow(start);
  });

  it('reports nothing to fix without a batch', () => {
    const d = withText('Clean text.');
    const s = { doc: d, log: new OperationLog(d, { validator: testValidator }), author: 'user' };
    expect(fixTextSlips(s)).toMatchObject({ ops: [], message: 'No spacing or punctuation slips to fix.' });
    expect(s.log.entries).toHaveLength(0);
  });
});
