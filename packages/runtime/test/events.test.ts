import { describe, expect, it } from 'vitest';
import { bindObjectEvents, bindStageEvents } from '../src/render/events';

function frame(id: string, parent: HTMLElement) {
  const f = document.createElement('div');
  f.setAttribute('data-ccf-object', id);
  parent.append(f);
  return f;
}

describe('object events', () => {
  const nested = (groupHandles: string[], picHandles: string[]) => {
    const stage = document.createElement('div');
    document.body.append(stage);
    const group = frame('g', stage);
    const pic = frame('pic', group);
    const img = document.createElement('img');
    pic.append(img);
    const fired: string[] = [];
    bindObjectEvents(group, {
      objectId: 'g',
      handles: new Set(groupHandles),
      fire: (i) => fired.push(`${i.type}:${i.objectId}`),
    });
    bindObjectEvents(pic, {
      objectId: 'pic',
      handles: new Set(picHandles),
      fire: (i) => fired.push(`${i.type}:${i.objectId}`),
    });
    return { img, fired, pic, group };
  };
  it.each<[string, string[], string[], string[]]>([
    ['a picture without triggers passes the click to its group', ['click'], [], ['click:pic', 'click:g']],
    ['a picture with its own click keeps it', ['click'], ['click'], ['click:pic']],
    ['a group without a click trigger gets nothing', [], [], ['click:pic']],
  ])('%s', (_n, g, p, expected) => {
    const t = nested(g, p);
    t.img.click();
    expect(t.fired).toEqual(expected);
  });
  it('writes data-ccf-handles and removes it with every listener on release', () => {
    const t = nested(['click', 'doubleClick', 'mouseEnter'], []);
    expect(t.group.getAttribute('data-ccf-handles')).toBe('click doubleClick');
    const stage = document.createElement('div');
    const f = frame('x', stage);
    const fired: string[] = [];
    const release = bindObjectEvents(f, {
      objectId: 'x',
      handles: new Set(['click']),
      fire: (i) => fired.push(i.type),
    });
    release();
    f.click();
    expect(fired).toEqual([]);
    expect(f.hasAttribute('data-ccf-handles')).toBe(false);
  });
  it('ignores events inside a web-content control', () => {
    const stage = document.createElement('div');
    const f = frame('w', stage);
    const b = document.createElement('button');
    b.setAttribute('data-ccf-web-control', 'load');
    f.append(b);
    const fired: string[] = [];
    bindObjectEvents(f, { objectId: 'w', handles: new Set(['click']), fire: (i) => fired.push(i.type) });
    b.click();
    expect(fired).toEqual([]);
  });

  const key = (init: KeyboardEventInit) => new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  it.each<[string, string | null | undefined, KeyboardEventInit, string[]]>([
    ['Enter on a link-role frame follows it', undefined, { key: 'Enter' }, ['click']],
    ['Space on a link-role frame does nothing', undefined, { key: ' ' }, []],
    ['Enter with an activation event', 'doubleClick', { key: 'Enter' }, ['doubleClick']],
    ['Space with an activation event', 'click', { key: ' ' }, ['click']],
    ['Shift+Enter', 'click', { key: 'Enter', shiftKey: true }, []],
    ['a repeat', 'click', { key: 'Enter', repeat: true }, []],
    ['during composition', 'click', { key: 'Enter', isComposing: true }, []],
    ['a null activation event', null, { key: 'Enter' }, []],
  ])('%s', (_n, act, init, expected) => {
    const stage = document.createElement('div');
    document.body.append(stage);
    const f = frame('k', stage);
    f.setAttribute('role', 'link');
    f.tabIndex = 0;
    const fired: string[] = [];
    bindObjectEvents(f, {
      objectId: 'k',
      activationEvent: act as 'click' | 'doubleClick' | null | undefined,
      handles: new Set(['click', 'doubleClick']),
      fire: (i) => fired.push(i.type),
    });
    const ev = key(init);
    f.dispatchEvent(ev);
    expect(fired).toEqual(expected);
    expect(ev.defaultPrevented).toBe(expected.length > 0);
  });
});

describe('stage events', () => {
  const setup = (opts: { fired?: number; allow?: boolean } = {}) => {
    const content = document.createElement('div');
    const stage = document.createElement('div');
    content.append(stage);
    document.body.append(content);
    const obj = frame('b', stage);
    const entry = document.createElement('input');
    obj.append(entry);
    const inputs: any[] = [];
    const moves: string[] = [];
    const seen: string[] = [];
    obj.addEventListener('click', () => seen.push('object'));
    const release = bindStageEvents(stage, {
      eventRoot: content,
      fire: (i) => (inputs.push(i), opts.fired ?? 0),
      navigate: (d) => (moves.push(d), true),
      allowInput: opts.allow === false ? () => false : undefined,
    });
    return { stage, obj, entry, inputs, moves, seen, release };
  };
  const press = (el: HTMLElement, init: KeyboardEventInit) => {
    const e = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
    el.dispatchEvent(e);
    return e;
  };
  it('ArrowRight in a text entry does not change slide; on the focused stage it does', () => {
    const t = setup();
    press(t.entry, { key: 'ArrowRight' });
    expect(t.moves).toEqual([]);
    expect(t.inputs[0]).toEqual({ type: 'keyPress', key: 'ArrowRight', modifiers: [], objectId: 'b', editing: true });
    t.stage.focus();
    expect(press(t.stage, { key: 'PageDown' }).defaultPrevented).toBe(true);
    press(t.stage, { key: 'ArrowLeft', shiftKey: true });
    press(t.stage, { key: 'PageUp' });
    expect(t.moves).toEqual(['next', 'previous']);
  });
  it('a key trigger that fires cancels the default; Process and Dead keys are not inputs', () => {
    const t = setup({ fired: 1 });
    expect(press(t.entry, { key: 'a', ctrlKey: true, altKey: true }).defaultPrevented).toBe(true);
    expect(t.inputs[0].modifiers).toEqual(['ctrl', 'alt']);
    press(t.entry, { key: 'Process' });
    press(t.entry, { key: 'Dead' });
    expect(t.inputs).toHaveLength(1);
  });
  it('the guard stops a click before any object listener sees it, but Tab and Escape pass', () => {
    const t = setup({ allow: false });
    t.obj.click();
    expect(t.seen).toEqual([]);
    const tab = press(t.entry, { key: 'Tab' });
    expect(tab.defaultPrevented).toBe(false);
    expect(press(t.entry, { key: 'x' }).defaultPrevented).toBe(true);
    expect(t.inputs.map((i) => i.key)).toEqual(['Tab']);
  });
  it('release restores the tab index and stops everything', () => {
    const t = setup();
    t.stage.setAttribute('tabindex', '-1');
    const again = bindStageEvents(t.stage, { fire: () => 0 });
    expect(t.stage.tabIndex).toBe(0);
    again();
    expect(t.stage.getAttribute('tabindex')).toBe('-1');
    t.release();
    press(t.entry, { key: 'a' });
    expect(t.inputs).toEqual([]);
  });
});
