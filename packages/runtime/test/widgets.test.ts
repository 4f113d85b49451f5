// Widget objects from their data: notes for what cannot be drawn, start indexes, open panels and disposal.
import { describe, expect, it } from 'vitest';
import { renderWidget, widgetSnapshots } from '../src/widgets/widgets';
import { renderObjects, renderWidgetPanel } from '../src/render/objects';
import { renderBlocks } from '../src/blocks/blocks';
import { options, profileWith } from './helpers';
import { BUILT_IN_PROFILES } from '../src/profiles/profiles';

const panel = (id: string, plain = id) => ({
  id,
  objects: [{ id: `${id}-t`, type: 'text', bounds: { x: 10, y: 10, width: 100, height: 20 }, text: { plain } }],
});
const label = (plain: string) => ({ plain });
const widgetObject = (widget: any, id = 'w') => ({
  id,
  type: 'widget',
  name: 'Topics',
  bounds: { x: 0, y: 0, width: 400, height: 300 },
  widget,
});

function draw(widget: any, extra: Record<string, unknown> = {}, profile = BUILT_IN_PROFILES.generic!) {
  const events: any[] = [];
  const o = options({}, { emit: (e) => events.push(e), blockRenderer: renderBlocks, ...extra }, profile);
  const rendered = renderWidget(widgetObject(widget) as any, {
    ...o,
    renderPanel: (p, host) => renderWidgetPanel(p, host, o),
  });
  document.body.replaceChildren(rendered.element);
  return { ...rendered, events };
}

const tabs = (initialIndex?: number) => ({
  family: 'tabs',
  ...(initialIndex === undefined ? {} : { initialIndex }),
  tabs: ['a', 'b', 'c'].map((id) => ({ id, label: label(id.toUpperCase()), content: panel(`p${id}`) })),
});

describe('widget data', () => {
  it.each([
    ['no widget data', undefined, 'Widget configuration unavailable'],
    ['family other', { family: 'other', nativeKind: 'x', panels: [] }, 'Unsupported widget (other)'],
    ['an unknown family', { family: 'slider', items: [] }, 'Unsupported widget (slider)'],
  ])('%s draws a note', (_n, widget, text) => {
    const { element } = draw(widget);
    expect([element.getAttribute('role'), element.textContent]).toEqual(['note', text]);
  });

  it.each([
    [7, 'C'],
    [-2, 'A'],
    [1.7, 'B'],
    [undefined, 'A'],
  ])('tabs starting at %s select %s', (initialIndex, selected) => {
    const { element } = draw(tabs(initialIndex));
    const on = [...element.querySelectorAll('[role="tab"][aria-selected="true"]')].map((t) => t.textContent);
    expect(on).toEqual([selected]);
    const shown = [...element.querySelectorAll<HTMLElement>('[role="tabpanel"]')].filter((p) => !p.hidden);
    expect(shown.map((p) => p.getAttribute('data-ccf-panel'))).toEqual([`p${selected.toLowerCase()}`]);
  });

  it('a carousel whose autoplay is on only logs it', () => {
    const { events } = draw({ family: 'carousel', autoplay: true, items: [{ id: 'i1', content: panel('x') }] });
    expect(events.filter((e) => e.type === 'actionSkipped').map((e) => [e.action, e.reason])).toEqual([
      ['widget.carousel.autoplay', 'loggedOnly'],
    ]);
  });

  it('an accordion whose two items both start open, without multiple open, opens only the first', () => {
    const { element } = draw({
      family: 'accordion',
      items: ['x', 'y'].map((id) => ({ id, title: label(id), initiallyExpanded: true, content: panel(`p${id}`) })),
    });
    expect(
      [...element.querySelectorAll('button.dm-widget-header')].map((b) => b.getAttribute('aria-expanded')),
    ).toEqual(['true', 'false']);
  });

  it('canvas panels keep canvas coordinates through an origin at minus the widget position', () => {
    const o = options({}, { blockRenderer: renderBlocks });
    const r = renderWidget({ ...widgetObject(tabs()), bounds: { x: 30, y: 40, width: 300, height: 200 } } as any, {
      ...o,
      renderPanel: (p, host) => renderWidgetPanel(p, host, o),
    });
    const origin = r.element.querySelector<HTMLElement>('[data-ccf-canvas-origin]')!;
    expect([origin.getAttribute('data-ccf-canvas-origin'), origin.style.left, origin.style.top]).toEqual([
      'w',
      '-30px',
      '-40px',
    ]);
  });
});

describe('open panels and disposal', () => {
  it('snapshots list each widget under its own id, a nested one apart from its host', () => {
    const inner = { family: 'tabs', tabs: [{ id: 'n1', label: label('N'), content: panel('np') }] };
    const outer = {
      family: 'tabs',
      completionRequired: true,
      tabs: [
        {
          id: 'o1',
          label: label('O'),
          content: { id: 'op', objects: [widgetObject(inner, 'inner')] },
        },
        { id: 'o2', label: label('P'), content: panel('op2') },
      ],
    };
    const o = options({}, { blockRenderer: renderBlocks });
    const drawn = renderObjects([widgetObject(outer, 'outer')] as any, o);
    document.body.replaceChildren(...drawn.frames);
    expect(widgetSnapshots(document.body)).toEqual({
      outer: { family: 'tabs', activePanelIds: ['op'], completionRequired: true },
      inner: { family: 'tabs', activePanelIds: ['np'] },
    });
    document.querySelectorAll<HTMLButtonElement>('[data-ccf-widget="outer"] > .dm-widget-tablist > button')[1]!.click();
    expect(widgetSnapshots(document.body).outer!.activePanelIds).toEqual(['op2']);
  });

  it('after dispose every button is disabled and every flip face leaves the tab order', () => {
    const { element, dispose } = draw({
      family: 'flipCards',
      cards: [{ id: 'c', front: panel('f'), back: panel('b') }],
    });
    const face = element.querySelector<HTMLElement>('.dm-flip-face')!;
    expect(face.tabIndex).toBe(0);
    dispose();
    expect([face.tabIndex, face.getAttribute('aria-disabled')]).toEqual([-1, 'true']);
    face.click();
    expect(face.getAttribute('aria-pressed')).toBe('false');
    const t = draw(tabs());
    t.dispose();
    expect([...t.element.querySelectorAll('button')].every((b) => b.disabled)).toBe(true);
  });

  it('the profile decides wrap for a carousel that does not know: clamp disables Previous on the first item', () => {
    const items = [1, 2].map((i) => ({ id: `i${i}`, content: panel(`p${i}`) }));
    const prev = (profile: any) =>
      draw({ family: 'carousel', wrap: 'unknown', items }, {}, profile).element.querySelector<HTMLButtonElement>(
        '[data-ccf-arrow="previous"]',
      )!.disabled;
    expect(prev(profileWith({ 'carousel.wrapWhenUnknown': 'clamp' }))).toBe(true);
    expect(prev(profileWith({ 'carousel.wrapWhenUnknown': 'wrap' }))).toBe(false);
  });
});

describe('hover flip cards', () => {
  const over = (el: Element, type: string, related: Element | null) =>
    el.dispatchEvent(new PointerEvent(type, { bubbles: true, pointerType: 'mouse', relatedTarget: related }));

  it('a card opened by the mouse stays on its back when clicked; the keyboard toggles it', () => {
    const { element } = draw({
      family: 'flipCards',
      flipOn: 'hover',
      cards: [{ id: 'c', front: panel('f', 'Front'), back: panel('b', 'Back') }],
    });
    const face = element.querySelector<HTMLElement>('.dm-flip-face')!;
    over(face, 'pointerover', document.body);
    expect(face.getAttribute('aria-pressed')).toBe('true');
    face.click();
    expect(face.getAttribute('aria-pressed')).toBe('true');
    // Leaving after the click keeps it: the click took the card over from the hover.
    over(face, 'pointerout', document.body);
    expect(face.getAttribute('aria-pressed')).toBe('true');
    face.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    expect(face.getAttribute('aria-pressed')).toBe('false');
    over(face, 'pointerover', document.body);
    over(face, 'pointerout', document.body);
    expect(face.getAttribute('aria-pressed')).toBe('false');
  });
});
