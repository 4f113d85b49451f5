import { describe, expect, it } from 'vitest';
import type { CommonCourse } from '@dunmarrow/zoz';
import { createPlayer, type PlayerEvent } from '../src/session';
import { BUILT_IN_PROFILES } from '../src/profiles/profiles';
import { restoreState, serializeState } from '../src/resume';
import type { CourseDocument } from '../src/doc';
import { fakeClock } from './helpers';

const box = { x: 10, y: 10, width: 80, height: 30 };
const button = (id: string) => ({ id, type: 'button', bounds: box, text: { plain: id } });
const click = (id: string, objectId: string, actions: any[]) => ({
  id,
  event: { type: 'click', objectId },
  actions,
});

/** A slide with three layers: A (plain), M (modal) and C (blocks only on page slides). */
const course = (extra: Partial<CourseDocument> = {}, layerExtra: Record<string, any> = {}): CourseDocument => ({
  id: 'c1',
  canvas: { width: 400, height: 300 },
  variables: [{ id: 'hits', name: 'hits', type: 'number', kind: 'user', defaultValue: 0 }],
  slides: [
    {
      id: 's1',
      title: 'One',
      objects: [button('base-btn'), button('to-a'), button('to-m')],
      triggers: [
        click('t-base', 'base-btn', [
          { type: 'setVariable', variableId: 'hits', operator: 'add', value: { literal: 1 } },
        ]),
        click('t-a', 'to-a', [{ type: 'showLayer', layerId: 'A' }]),
        click('t-m', 'to-m', [{ type: 'showLayer', layerId: 'M' }]),
        {
          id: 't-key',
          event: { type: 'keyPress', key: 'k' },
          actions: [{ type: 'setVariable', variableId: 'hits', operator: 'add', value: { literal: 10 } }],
        },
        { id: 't-hide', event: { type: 'keyPress', key: 'h' }, actions: [{ type: 'hideLayer' }] },
      ],
      layers: [
        { id: 'A', name: 'Alpha', objects: [button('a-btn')], ...(layerExtra.A ?? {}) },
        {
          id: 'M',
          name: 'Modal',
          modal: true,
          objects: [button('m-close'), button('m-other')],
          triggers: [
            click('t-mclose', 'm-close', [{ type: 'hideLayer' }]),
            {
              id: 't-mkey',
              event: { type: 'keyPress', key: 'm' },
              actions: [{ type: 'setVariable', variableId: 'hits', operator: 'add', value: { literal: 100 } }],
            },
          ],
          ...(layerExtra.M ?? {}),
        },
      ],
    },
    { id: 's2', title: 'Two', objects: [] },
  ],
  ...extra,
});

const asCourse = (d: unknown) => d as CommonCourse;
const mount = (doc: CourseDocument, opts: Record<string, unknown> = {}) => {
  const host = document.createElement('div');
  document.body.append(host);
  const events: PlayerEvent[] = [];
  const player = createPlayer({ document: asCourse(doc), clock: fakeClock(), log: (e) => events.push(e), ...opts });
  player.mount(host);
  return { player, host, events };
};
const of = (events: PlayerEvent[], type: string) => events.filter((e) => e.type === type);
const clickOn = (player: any, objectId: string) => player.fire({ type: 'click', objectId });

describe('layers', () => {
  it('stacks by slide order, not opening order, and closes others only under the storyline profile', () => {
    for (const [profile, expected] of [
      [BUILT_IN_PROFILES.generic!, ['A', 'M']],
      [BUILT_IN_PROFILES.storyline!, ['A']],
    ] as const) {
      const { player, host, events } = mount(course({}, { M: { modal: false } }), { profile });
      clickOn(player, 'to-m');
      clickOn(player, 'to-a');
      expect(player.getState().openLayerIds).toEqual(expected);
      const sections = [...host.querySelectorAll<HTMLElement>('section.dm-layer')];
      const z = Object.fromEntries(sections.map((s) => [s.getAttribute('data-ccf-layer'), s.style.zIndex]));
      if (expected.length === 2) expect(z).toEqual({ A: '1', M: '2' });
      else expect(of(events, 'layerHidden').map((e) => [e.layerId, e.cause])).toEqual([['M', 'hideOtherLayers']]);
      player.dispose();
      host.remove();
    }
  });

  it('blocks base clicks and base key presses under a modal, while the modal runs its own', () => {
    const { player, events } = mount(course());
    clickOn(player, 'to-m');
    expect(player.getState().openLayerIds).toEqual(['M']);
    clickOn(player, 'base-btn');
    player.fire({ type: 'keyPress', key: 'k' });
    player.fire({ type: 'keyPress', key: 'm' });
    expect(player.getVariable('hits')).toBe(100);
    const skips = of(events, 'actionSkipped').map((e: any) => [e.action, e.detail?.problem]);
    expect(skips).toContainEqual(['event.click', 'layerBlocksInteraction']);
    expect(skips).toContainEqual(['event.keyPress', 'layerBlocksTrigger']);
    // A plain layer blocks nothing.
    clickOn(player, 'm-close');
    clickOn(player, 'to-a');
    clickOn(player, 'base-btn');
    expect(player.getVariable('hits')).toBe(101);
    player.dispose();
  });

  it('refuses layers of other slides, hides that are not open, and clicks on closed layers', () => {
    const { player, events } = mount(course());
    player.fire({ type: 'keyPress', key: 'h' });
    clickOn(player, 'a-btn');
    const skips = of(events, 'actionSkipped').map((e: any) => e.detail);
    expect(skips).toContainEqual({ layerId: null, problem: 'layerNotOpen' });
    expect(skips).toContainEqual({ objectId: 'a-btn', layerId: 'A', problem: 'layerClosed' });
    player.navigate({ kind: 'slide', slideId: 's2' });
    expect(player.getState().openLayerIds).toEqual([]);
    player.dispose();
  });

  it('closes a modal on Escape only when the modal has its own hide trigger', () => {
    for (const [triggers, open] of [
      [undefined, []],
      [[click('t-x', 'm-other', [{ type: 'setVariable', variableId: 'hits', value: { literal: 1 } }])], ['M']],
    ] as const) {
      const { player, host, events } = mount(course({}, triggers ? { M: { triggers } } : {}));
      clickOn(player, 'to-m');
      const stage = host.querySelector<HTMLElement>('.dm-stage')!;
      stage.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
      expect(player.getState().openLayerIds).toEqual(open);
      if (!open.length) expect(of(events, 'layerHidden').at(-1)).toMatchObject({ layerId: 'M', cause: 'escape' });
      player.dispose();
      host.remove();
    }
  });

  it('marks the base, its companions and the chrome inert under a modal, and undoes exactly what it set', () => {
    const { player, host } = mount(course());
    const baseEl = host.querySelector<HTMLElement>('[data-ccf-base]')!;
    baseEl.setAttribute('aria-hidden', 'false');
    clickOn(player, 'to-m');
    expect(baseEl.hasAttribute('inert')).toBe(true);
    expect(baseEl.getAttribute('aria-hidden')).toBe('true');
    const modal = host.querySelector<HTMLElement>('[data-ccf-layer="M"]')!;
    expect(modal.getAttribute('role')).toBe('dialog');
    expect(modal.getAttribute('aria-modal')).toBe('true');
    clickOn(player, 'm-close');
    expect(baseEl.hasAttribute('inert')).toBe(false);
    expect(baseEl.getAttribute('aria-hidden')).toBe('false');
    player.dispose();
  });

  it('hides base objects a layer names and the whole base under hideBaseLayer', () => {
    const { player, host } = mount(course({}, { A: { hideBaseObjectIds: ['base-btn'], hideBaseLayer: true } }));
    clickOn(player, 'to-a');
    expect(player.getState().objectVisibility['base-btn']).toMatchObject({ hiddenByLayer: true });
    expect(host.querySelector<HTMLElement>('[data-ccf-base]')!.style.visibility).toBe('hidden');
    player.dispose();
  });

  it('opens initially visible layers, and reopens a layer left open on revisit and after a resume', () => {
    const doc = course({}, { A: { initiallyVisible: true } });
    doc.slides[0]!.revisit = 'resume';
    const first = mount(doc);
    expect(first.player.getState().openLayerIds).toEqual(['A']);
    clickOn(first.player, 'to-m');
    first.player.navigate({ kind: 'slide', slideId: 's2' });
    first.player.navigate({ kind: 'slide', slideId: 's1' });
    expect(first.player.getState().openLayerIds).toEqual(['A', 'M']);
    const saved = serializeState(first.player);
    expect(JSON.parse(saved).l).toEqual(['A', 'M']);
    first.player.dispose();

    const second = mount(doc);
    restoreState(second.player, saved);
    expect(second.player.getState().openLayerIds).toEqual(['A', 'M']);
    expect(second.host.querySelectorAll('section.dm-layer')).toHaveLength(2);
    second.player.dispose();
  });

  it('stops a show whose layerShown handler navigates away', () => {
    const { player, events } = mount(course());
    player.on('layerShown', () => player.navigate({ kind: 'slide', slideId: 's2' }));
    clickOn(player, 'to-a');
    expect(player.getState().currentSlideId).toBe('s2');
    expect(events.some((e: any) => e.type === 'actionExecuted' && e.action === 'showLayer')).toBe(false);
    expect(events.some((e: any) => e.type === 'timelineStarted' && e.layerId === 'A')).toBe(false);
    player.dispose();
  });
});
