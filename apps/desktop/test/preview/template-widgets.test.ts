// Widgets the editor builds from ordinary objects, played: tabs name the layer they show, decks count their cards.
import { describe, expect, it } from 'vitest';
import { insertWidget, OperationLog, switchSlideToBlocks } from '@dunmarrow/ops';
import { createPlayer, widgetSnapshots } from '@dunmarrow/runtime';
import { validCourse } from '../../../../packages/ops/test/fixtures';

function play(family: string) {
  const doc = validCourse() as any;
  const session = { doc, log: new OperationLog(doc), author: '' } as any;
  insertWidget(session, { slideId: 's2', family, label: 'Explore', placement: 'center' });
  const host = document.createElement('div');
  document.body.replaceChildren(host);
  const player = createPlayer({ document: session.doc });
  player.mount(host);
  player.navigate({ kind: 'slide', slideId: 's2' }, 'menu');
  return { host, player };
}

describe('editor-built template widgets in the player', () => {
  it('a tab controls the tab-panel layer it shows, and selecting another tab moves the link', () => {
    const { host, player } = play('tabs');
    const tabs = () => [...host.querySelectorAll<HTMLButtonElement>('button[role="tab"]')];
    expect(tabs()).toHaveLength(3);
    expect(host.querySelector('[role="tablist"]')?.getAttribute('aria-label')).toBe('Explore');
    const link = () => {
      const selected = tabs().filter((t) => t.getAttribute('aria-selected') === 'true');
      const layer = host.querySelector<HTMLElement>(`[id="${selected[0]?.getAttribute('aria-controls')}"]`);
      return { selected: selected.map((t) => tabs().indexOf(t)), layer: layer?.getAttribute('data-ccf-layer') ?? null };
    };
    const first = link();
    expect(first.selected).toEqual([0]);
    expect(player.getState().openLayerIds).toEqual([first.layer]);
    tabs()[1]!.click();
    const second = link();
    expect(second.selected).toEqual([1]);
    expect(player.getState().openLayerIds).toEqual([second.layer]);
    expect(second.layer).not.toBe(first.layer);
    const panel = host.querySelector<HTMLElement>(`[data-ccf-layer="${second.layer}"]`)!;
    expect([panel.getAttribute('role'), panel.getAttribute('aria-labelledby')]).toEqual(['tabpanel', tabs()[1]!.id]);
  });

  it('a carousel deck counts its cards and its arrows control it', () => {
    const { host } = play('carousel');
    const deck = host.querySelector<HTMLElement>('[data-dm-widget-role="carouselDeck"]')!;
    expect([deck.getAttribute('aria-roledescription'), deck.getAttribute('aria-label')]).toEqual(['slide', '1 of 3']);
    const arrows = [...host.querySelectorAll<HTMLButtonElement>('button[data-dm-widget-role^="carousel"]')];
    expect(arrows.map((a) => a.getAttribute('aria-controls'))).toEqual([deck.id, deck.id]);
    arrows.find((a) => a.getAttribute('data-dm-widget-role') === 'carouselNext')!.click();
    expect(deck.getAttribute('aria-label')).toBe('2 of 3');
  });

  it('a card is pressed while it shows its back, and an accordion header expands the panel it names', () => {
    const cards = play('cards').host;
    const card = cards.querySelector<HTMLButtonElement>('button[data-dm-widget-role="card"]')!;
    expect([card.getAttribute('role'), card.getAttribute('aria-pressed')]).toEqual(['button', 'false']);
    card.click();
    expect(card.getAttribute('aria-pressed')).toBe('true');

    const acc = play('accordion').host;
    const header = acc.querySelector<HTMLButtonElement>('button[data-dm-widget-role="accordionHeader"]')!;
    const panel = acc.querySelector<HTMLElement>(`[id="${header.getAttribute('aria-controls')}"]`);
    expect(panel?.getAttribute('data-dm-widget-role')).toBe('accordionPanel');
    expect(panel?.getAttribute('aria-labelledby')).toBe(header.id);
    header.click();
    expect(header.getAttribute('aria-expanded')).toBe('true');
  });

  it.each([
    ['cards', 'flipCards'],
    ['tabs', 'tabs'],
    ['accordion', 'accordion'],
    ['carousel', 'carousel'],
    ['clickToReveal', 'clickToReveal'],
  ])('a %s widget block added on a lesson page plays as the %s widget', (family, drawn) => {
    const doc = validCourse() as any;
    const session = { doc, log: new OperationLog(doc), author: 'user' } as any;
    switchSlideToBlocks(session, { slideId: 's2' });
    insertWidget(session, { slideId: 's2', family, label: 'Explore' });
    const host = document.createElement('div');
    document.body.replaceChildren(host);
    const player = createPlayer({ document: session.doc });
    player.mount(host);
    player.navigate({ kind: 'slide', slideId: 's2' }, 'menu');
    expect(Object.values(widgetSnapshots(host)).map((w) => w.family)).toEqual([drawn]);
    expect(host.textContent).not.toMatch(/Unsupported widget|configuration unavailable|Panel content unavailable/);
    expect(host.querySelectorAll('[data-ccf-widget] [data-ccf-panel]').length).toBeGreaterThanOrEqual(2);
  });
});
