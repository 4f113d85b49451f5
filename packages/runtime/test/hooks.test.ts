import { afterEach, describe, expect, it } from 'vitest';
import type { CommonCourse } from '@dunmarrow/zoz';
import { createPlayer, type Player } from '../src/session';
import { fakeClock } from './helpers';

const players: Player[] = [];
afterEach(() => {
  for (const p of players.splice(0)) p.dispose();
  document.body.innerHTML = '';
  delete (window as any).DunmarrowPlayer;
  delete (window as any).__DUNMARROW_HARNESS__;
});

const course = () => ({
  id: 'hooks',
  canvas: { width: 400, height: 300 },
  variables: [
    { id: 'v-a', name: 'alpha', type: 'number', kind: 'user', defaultValue: 1 },
    { id: 'v-b', name: 'beta', type: 'text', kind: 'user', defaultValue: 'b' },
  ],
  sections: [
    { id: 's1', title: 'One', slideIds: ['intro'] },
    { id: 's2', title: 'Two', slideIds: ['body', 'end'] },
  ],
  slides: [
    {
      id: 'intro',
      title: '  Welcome \n  aboard ',
      objects: [
        {
          id: 'o',
          type: 'shape',
          bounds: { x: 0, y: 0, width: 9, height: 9 },
          states: [{ name: 'Normal', builtIn: 'normal' }, { name: 'Lit' }],
          initialState: 'Lit',
        },
      ],
      layers: [{ id: 'l1', objects: [] }],
    },
    { id: 'body', title: 'Body', objects: [] },
    { id: 'end', title: 'End', objects: [] },
  ],
});

function mount(opts: Record<string, unknown> = {}) {
  const host = document.createElement('div');
  document.body.append(host);
  const player = createPlayer({ document: course() as unknown as CommonCourse, clock: fakeClock(), ...opts });
  players.push(player);
  player.mount(host);
  return player;
}

const changes: any[] = [];
const listen = () => {
  changes.length = 0;
  const fn = (e: Event) => changes.push((e as CustomEvent).detail);
  window.addEventListener('dunmarrow:slidechange', fn);
  return () => window.removeEventListener('dunmarrow:slidechange', fn);
};

describe('harness bridge', () => {
  it('is installed only with harness exactly true', () => {
    mount({ harness: 'yes' });
    expect('__DUNMARROW_HARNESS__' in window).toBe(false);
  });

  it('steps through the course and reads its state', () => {
    const player = mount({ harness: true });
    const h = (window as any).__DUNMARROW_HARNESS__;
    expect(Object.keys(window)).not.toContain('__DUNMARROW_HARNESS__');
    expect([h.__version, h.__strategy, h.start()]).toEqual(['0.1.0', 'dunmarrow_runtime', true]);
    expect(h.getCurrentScreen()).toEqual({ id: 'intro', number: '1.1', title: '  Welcome \n  aboard ' });
    expect(h.getVariables()).toEqual({ alpha: 1, beta: 'b' });
    expect(h.getVariables(['v-b', 'alpha', 'none'])).toEqual({ beta: 'b', alpha: 1 });
    expect(h.getObjectStates()).toEqual({ o: 'Lit' });
    player.navigate({ kind: 'slide', slideId: 'intro' });
    const entered = () => player.events.filter((e) => e.type === 'slideEntered').length;
    const before = entered();
    expect(h.goToSlide('intro')).toBe(true);
    expect(entered()).toBe(before);
    for (const bad of ['', 42, 'missing']) expect(h.jumpTo(bad)).toBe(false);
    expect(h.next()).toBe(true);
    expect(h.getCurrentScreen()).toMatchObject({ id: 'body', number: '2.1' });
    expect(h.goToSlide('end')).toBe(true);
    expect(h.next()).toBe(false);
    expect(h.previous()).toBe(true);
    expect(h.getOpenLayers()).toEqual([]);
    expect(h.getCapabilities()).toMatchObject({
      totalScreens: 3,
      strategy: 'dunmarrow_runtime',
      getObjectStates: true,
    });
  });

  it('keeps what a page put under the global and gives it back on disposal', () => {
    const page = { __version: '9.9', mine: 1, getCapabilities: () => ({ custom: true }) };
    (window as any).__DUNMARROW_HARNESS__ = page;
    const player = mount({ harness: true });
    const h = (window as any).__DUNMARROW_HARNESS__;
    expect(h).not.toBe(page);
    expect([h.__version, h.mine]).toEqual(['9.9', 1]);
    expect(h.getCapabilities()).toMatchObject({ custom: true, version: '9.9', next: true });
    player.dispose();
    expect((window as any).__DUNMARROW_HARNESS__).toBe(page);
  });
});

describe('tracking hook', () => {
  it('announces every slide change with flat and section numbers, and moves like the player', () => {
    const stop = listen();
    try {
      const player = mount();
      const hook = (window as any).DunmarrowPlayer;
      expect(Object.isFrozen(hook)).toBe(true);
      expect(hook.version).toBe(1);
      expect(changes).toEqual([
        { id: 'intro', number: 1, title: 'Welcome aboard', total: 3, sectionNumber: '1.1', previousId: null },
      ]);
      const seen: any[] = [];
      hook.on('slidechange', (c: any) => seen.push(c.id));
      expect(hook.on('other', () => seen.push('x'))()).toBeUndefined();
      expect(hook.next()).toBe(true);
      expect(changes[1]).toEqual({
        id: 'body',
        number: 2,
        title: 'Body',
        total: 3,
        sectionNumber: '2.1',
        previousId: 'intro',
      });
      expect(Object.isFrozen(changes[1])).toBe(true);
      player.navigate({ kind: 'slide', slideId: 'end' });
      expect(hook.next()).toBe(false);
      expect(seen).toEqual(['body', 'end']);
      expect(hook.getSlides()).toEqual([
        { id: 'intro', number: 1, title: 'Welcome aboard' },
        { id: 'body', number: 2, title: 'Body' },
        { id: 'end', number: 3, title: 'End' },
      ]);
      player.dispose();
      expect(hook.getCurrentSlide()).toBeNull();
      expect(hook.previous()).toBe(false);
      expect('DunmarrowPlayer' in window).toBe(false);
    } finally {
      stop();
    }
  });

  it('hands the global back to the older player when the newer one goes', () => {
    const first = mount();
    const firstHook = (window as any).DunmarrowPlayer;
    const second = mount();
    const secondHook = (window as any).DunmarrowPlayer;
    expect(secondHook).not.toBe(firstHook);
    const stop = listen();
    try {
      first.navigate({ kind: 'next' });
      expect(changes).toEqual([]);
      second.dispose();
      expect((window as any).DunmarrowPlayer).toBe(firstHook);
      first.navigate({ kind: 'next' });
      expect(changes.map((c) => c.id)).toEqual(['end']);
    } finally {
      stop();
    }
  });

  it('leaves a foreign global alone and sends no window events', () => {
    const foreign = { mine: true };
    Object.defineProperty(window, 'DunmarrowPlayer', { value: foreign, configurable: true, writable: true });
    const stop = listen();
    try {
      const player = mount();
      player.navigate({ kind: 'next' });
      expect((window as any).DunmarrowPlayer).toBe(foreign);
      expect(changes).toEqual([]);
      player.dispose();
      expect((window as any).DunmarrowPlayer).toBe(foreign);
    } finally {
      stop();
    }
  });

  it('reports a throwing handler and still runs the others and the window event', () => {
    const stop = listen();
    try {
      const player = mount();
      const hook = (window as any).DunmarrowPlayer;
      const seen: string[] = [];
      hook.on('slidechange', () => {
        throw new Error('analytics down');
      });
      hook.on('slidechange', (c: any) => seen.push(c.id));
      player.navigate({ kind: 'next' });
      expect(seen).toEqual(['body']);
      expect(changes.map((c) => c.id)).toEqual(['intro', 'body']);
      expect(player.events.filter((e) => e.type === 'hostListenerFailed')).toMatchObject([
        { eventType: 'dunmarrow:slidechange', channel: 'event', error: 'analytics down' },
      ]);
    } finally {
      stop();
    }
  });
});
