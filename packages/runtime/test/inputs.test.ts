import { describe, expect, it } from 'vitest';
import type { CommonCourse } from '@dunmarrow/zoz';
import { createPlayer } from '../src/session';
import { renderInput } from '../src/render/inputs';
import { options, profileWith, fakeClock } from './helpers';

const asCourse = (d: unknown) => d as CommonCourse;

function play(doc: Record<string, unknown>, profile = profileWith({})) {
  const host = document.createElement('div');
  document.body.append(host);
  const player = createPlayer({
    document: asCourse({ canvas: { width: 400, height: 300 }, ...doc }),
    clock: fakeClock(),
    profile,
  });
  player.mount(host);
  return { player, host };
}

const unmapped = (nativeKind: string) => ({ type: 'unmapped', nativeKind });

describe('inputs in a session', () => {
  it('with commit on lost focus, writes nothing while typing, then runs variable, value and focus triggers in order', () => {
    const { player, host } = play(
      {
        variables: [{ id: 'name', name: 'name', type: 'text', kind: 'user', defaultValue: '' }],
        slides: [
          {
            id: 's',
            kind: 'content',
            layout: 'fixed',
            objects: [
              {
                id: 'field',
                type: 'textEntry',
                name: 'Name',
                bounds: { x: 0, y: 0, width: 100, height: 30 },
                input: { variableId: 'name' },
              },
            ],
            triggers: [
              { id: 'v', event: { type: 'variableChanged', variableId: 'name' }, actions: [unmapped('variable')] },
              { id: 'c', event: { type: 'valueChanged', objectId: 'field' }, actions: [unmapped('value')] },
              { id: 'f', event: { type: 'lostFocus', objectId: 'field' }, actions: [unmapped('focus')] },
            ],
          },
        ],
      },
      profileWith({ 'textEntry.commitOn': 'lostFocus' }),
    );
    const input = host.querySelector('input[data-ccf-input="field"]') as HTMLInputElement;
    input.focus();
    input.value = 'Ada';
    input.dispatchEvent(new Event('input', { bubbles: true }));
    expect(player.getVariable('name')).toBe('');
    input.blur();
    expect(player.getVariable('name')).toBe('Ada');
    const order = player.events.filter((e) => e.reason === 'unmapped').map((e) => (e.detail as any).nativeKind);
    expect(order).toEqual(['variable', 'value', 'focus']);
  });

  it('snaps a control bound to a locked question back to its variable', () => {
    const { player, host } = play({
      variables: [{ id: 'ans', name: 'ans', type: 'text', kind: 'user', defaultValue: '' }],
      questions: [
        {
          id: 'q',
          type: 'multiple_choice',
          prompt: { plain: 'Q' },
          scoring: { mode: 'graded' },
          attempts: 1,
          correctChoiceId: 'a',
          choices: [
            { id: 'a', content: { plain: 'A' } },
            { id: 'b', content: { plain: 'B' } },
          ],
        },
      ],
      slides: [
        {
          id: 's',
          kind: 'question',
          layout: 'fixed',
          questionId: 'q',
          objects: [
            {
              id: 'opt-a',
              type: 'radioButton',
              name: 'A',
              bounds: { x: 0, y: 0, width: 100, height: 30 },
              input: { variableId: 'ans', groupName: 'q', checkedValue: 'a' },
            },
            {
              id: 'opt-b',
              type: 'radioButton',
              name: 'B',
              bounds: { x: 0, y: 40, width: 100, height: 30 },
              input: { variableId: 'ans', groupName: 'q', checkedValue: 'b' },
            },
          ],
        },
      ],
    });
    const a = host.querySelector('input[data-ccf-input="opt-a"]') as HTMLInputElement;
    const b = host.querySelector('input[data-ccf-input="opt-b"]') as HTMLInputElement;
    a.checked = true;
    a.dispatchEvent(new Event('change', { bubbles: true }));
    expect(player.getState().questionResponses).toEqual({ q: { choiceId: 'a' } });
    player.fire({ type: 'playerSubmit' });
    expect(player.getState().questionSubmissions).toMatchObject({ q: { outcome: 'correct', locked: true } });
    b.disabled = false;
    b.checked = true;
    b.dispatchEvent(new Event('change', { bubbles: true }));
    expect(player.getVariable('ans')).toBe('a');
    expect(a.checked).toBe(true);
    expect(player.getState().questionResponses).toEqual({ q: { choiceId: 'a' } });
  });
});

describe('input rendering', () => {
  it.each([
    ['slider', { min: 5, max: 50, step: 5 }, ['5', '50', '5']],
    ['slider', {}, ['0', '100', '1']],
  ])('gives a %s its range %j', (type, input, [min, max, step]) => {
    const box = renderInput(
      { id: 'o', type, input: { variableId: 'v', ...input } },
      options({ variables: [{ id: 'v', name: 'v', type: 'number', kind: 'user', defaultValue: 0 }] }),
    );
    const el = box.querySelector('input[type="range"]') as HTMLInputElement;
    expect([el.min, el.max, el.step]).toEqual([min, max, step]);
  });

  it('disables controls without a user variable and labels them by the absent-name policy', () => {
    const box = renderInput(
      { id: 'o', type: 'textEntry', input: { variableId: 'sys' } },
      options(
        { variables: [{ id: 'sys', name: 'Slide.Id', type: 'text', kind: 'system' }] },
        {},
        profileWith({ 'accessibleName.whenAbsent': 'id' }),
      ),
    );
    const el = box.querySelector('input') as HTMLInputElement;
    expect(el.disabled).toBe(true);
    expect(el.getAttribute('data-ccf-input-unavailable')).toBe('missing or read-only variable');
    expect(box.querySelector('label')!.textContent).toBe('o');
    expect(renderInput({ id: 'x', type: 'mystery', input: {} }, options()).textContent).toBe('Input not rendered: x');
  });

  it('groups radio buttons by their variable when they name no group', () => {
    const opts = options(
      { variables: [{ id: 'v', name: 'v', type: 'text', kind: 'user', defaultValue: '' }] },
      { groupScope: 'scope1' },
    );
    const a = renderInput(
      { id: 'a', type: 'radioButton', input: { variableId: 'v', checkedValue: 'x' } },
      opts,
    ).querySelector('input')!;
    expect(a.name).toBe('scope1:v');
  });
});
