// Widgets built from ordinary objects and layers: the template record, roles, states, id links and arrow keys.
import { describe, expect, it } from 'vitest';
import { createStateController } from '../src/engine/states';
import { renderObjects } from '../src/render/objects';
import { bindTemplateWidgetLayerSemantics, readMeta } from '../src/widgets/template-semantics';
import { options } from './helpers';

const tpl = (family: string, role: string, extra: Record<string, unknown> = {}) => ({
  dunmarrow: { widgetTemplate: { family, role, ...extra } },
});
const twoStates = [{ name: 'Normal' }, { name: 'Selected' }];

describe('the template record', () => {
  it.each([
    ['a complete record', tpl('tabs', 'tab', { label: 'One', index: 0, count: 3, siblingIds: ['a'] }), true],
    ['an unknown family', tpl('slider', 'tab'), false],
    ['a role of no family list', tpl('tabs', 'slider'), false],
    ['a negative index', tpl('tabs', 'tab', { index: -1 }), false],
    ['a fractional index', tpl('tabs', 'tab', { index: 1.5 }), false],
    ['a count of 0', tpl('tabs', 'tab', { count: 0 }), false],
    ['an empty label', tpl('tabs', 'tab', { label: '' }), false],
    ['an empty controlled id', tpl('accordion', 'accordionHeader', { controlsId: '' }), false],
    ['an empty sibling id', tpl('cards', 'card', { siblingIds: ['a', ''] }), false],
    ['no record', { other: {} }, false],
  ])('%s', (_name, ve, valid) => {
    expect(readMeta(ve) !== undefined).toBe(valid);
  });

  it('an object whose record is invalid is drawn without any template attribute', () => {
    const o = options({}, { widgetScope: 'w' });
    const drawn = renderObjects(
      [
        {
          id: 'b',
          type: 'button',
          bounds: { x: 0, y: 0, width: 10, height: 10 },
          vendorExtensions: tpl('tabs', 'slider'),
        },
      ],
      o,
    );
    const html = drawn.frames[0]!.outerHTML;
    expect(html).not.toContain('data-dm-widget');
    expect(html).not.toContain('role="tab"');
  });
});

/** A group of template members drawn with a real state controller, as the session draws a slide. */
function drawGroup(children: any[], groupRecord: any, scope = 'dm widgets.7') {
  const group = {
    id: 'grp',
    type: 'group',
    bounds: { x: 0, y: 0, width: 400, height: 300 },
    children,
    vendorExtensions: groupRecord,
  };
  const slide = { id: 's1', objects: [group] };
  const base = options({ slides: [slide] });
  const states = createStateController({
    resolver: base.resolver,
    emit: () => undefined,
    currentSlideId: () => 's1',
    buttonSetOf: () => null,
  });
  states.enter(slide as any, null, []);
  const drawn = renderObjects([group] as any, { ...base, states, widgetScope: scope });
  document.body.replaceChildren(...drawn.frames);
  const button = (id: string) =>
    document.querySelector<HTMLElement>(`[data-ccf-object="${id}"]`)!.querySelector('button') as HTMLButtonElement;
  const frame = (id: string) => document.querySelector<HTMLElement>(`[data-ccf-object="${id}"]`)!;
  return { states, drawn, button, frame };
}

const member = (id: string, x: number, extra: any) => ({
  id,
  type: 'button',
  bounds: { x, y: 0, width: 80, height: 30 },
  text: { plain: id },
  ...extra,
});

describe('template tabs', () => {
  const tabs = () =>
    drawGroup(
      ['t1', 't2', 't3'].map((id, i) =>
        member(id, i * 100, {
          states: twoStates,
          initialState: i === 0 ? 'Selected' : 'Normal',
          vendorExtensions: tpl('tabs', 'tab', { label: `Tab ${i + 1}`, controlsLayerId: `layer.${i + 1}` }),
        }),
      ),
      tpl('tabs', 'container', { label: 'Topics' }),
    );

  it('a tab that becomes Selected takes the tab stop and controls its layer; the one before gives both up', () => {
    const { states, button, frame } = tabs();
    expect(frame('grp').getAttribute('role')).toBe('tablist');
    expect(frame('grp').getAttribute('aria-label')).toBe('Topics');
    const view = () =>
      ['t1', 't2'].map((id) => [
        button(id).getAttribute('aria-selected'),
        button(id).tabIndex,
        button(id).getAttribute('aria-controls'),
      ]);
    expect(view()).toEqual([
      ['true', 0, 'dm-wtabpanel-dm_widgets_7-layer_1'],
      ['false', -1, null],
    ]);
    states.set('t1', 'Normal', 's1', null);
    states.set('t2', 'Selected', 's1', null);
    expect(view()).toEqual([
      ['false', -1, null],
      ['true', 0, 'dm-wtabpanel-dm_widgets_7-layer_2'],
    ]);
    expect([button('t2').id, button('t2').getAttribute('role'), button('t2').getAttribute('aria-label')]).toEqual([
      'dm-wtab-dm_widgets_7-t2',
      'tab',
      'Tab 2',
    ]);
  });

  it('ArrowRight on the last tab focuses and clicks the first; End and Home reach the ends', () => {
    const { button } = tabs();
    const clicks: string[] = [];
    for (const id of ['t1', 't2', 't3']) button(id).addEventListener('click', () => clicks.push(id));
    const press = (id: string, key: string) =>
      button(id).dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));
    press('t3', 'ArrowRight');
    expect([document.activeElement, clicks]).toEqual([button('t1'), ['t1']]);
    press('t1', 'End');
    press('t3', 'Home');
    expect(clicks).toEqual(['t1', 't3', 't1']);
    // A modifier leaves the key to the browser.
    button('t1').dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', ctrlKey: true, bubbles: true }));
    expect(clicks).toHaveLength(3);
  });

  it('a tab-panel layer gets its id, role and the link to its tab', () => {
    const section = document.createElement('section');
    bindTemplateWidgetLayerSemantics(
      { id: 'layer.2', vendorExtensions: tpl('tabs', 'tabpanel', { labelledById: 't2' }) },
      section,
      options({}, { widgetScope: 'dm widgets.7' }),
    );
    expect([
      section.id,
      section.getAttribute('role'),
      section.getAttribute('aria-labelledby'),
      section.tabIndex,
    ]).toEqual(['dm-wtabpanel-dm_widgets_7-layer_2', 'tabpanel', 'dm-wtab-dm_widgets_7-t2', 0]);
    const plain = document.createElement('section');
    bindTemplateWidgetLayerSemantics({ id: 'l', vendorExtensions: tpl('tabs', 'card') }, plain, options());
    expect(plain.getAttribute('role')).toBeNull();
  });
});

describe('template decks, cards and disclosures', () => {
  const deckStates = [{ name: 'One' }, { name: 'Two' }, { name: 'Three' }, { name: 'Four' }];

  it.each([
    ['one deck', 1, 'dm-wpanel-dm_widgets_7-deck0'],
    ['two decks', 2, null],
  ])('a carousel group with %s', (_name, decks, controls) => {
    const children = [
      member('prev', 0, { vendorExtensions: tpl('carousel', 'carouselPrev') }),
      member('next', 300, { vendorExtensions: tpl('carousel', 'carouselNext') }),
      ...Array.from({ length: decks }, (_, i) => ({
        id: `deck${i}`,
        type: 'shape',
        bounds: { x: 100, y: 50, width: 100, height: 100 },
        states: deckStates,
        initialState: 'Three',
        vendorExtensions: tpl('carousel', 'carouselDeck'),
      })),
    ];
    const { button, frame } = drawGroup(children, tpl('carousel', 'container', { label: 'Gallery' }));
    expect([button('prev').getAttribute('aria-controls'), button('next').getAttribute('aria-controls')]).toEqual([
      controls,
      controls,
    ]);
    expect([frame('grp').getAttribute('role'), frame('grp').getAttribute('aria-roledescription')]).toEqual([
      'region',
      'carousel',
    ]);
    expect([frame('deck0').getAttribute('aria-label'), frame('deck0').getAttribute('aria-live')]).toEqual([
      '3 of 4',
      'polite',
    ]);
  });

  it('a deck follows its state and a stated count; ArrowRight on Previous clicks Next', () => {
    const { states, frame, button } = drawGroup(
      [
        member('prev', 0, { vendorExtensions: tpl('stackCards', 'carouselPrev') }),
        member('next', 300, { vendorExtensions: tpl('stackCards', 'carouselNext') }),
        {
          id: 'deck',
          type: 'shape',
          bounds: { x: 100, y: 50, width: 100, height: 100 },
          states: deckStates,
          vendorExtensions: tpl('stackCards', 'carouselDeck', { count: 9 }),
        },
      ],
      tpl('stackCards', 'container'),
    );
    expect(frame('deck').getAttribute('aria-label')).toBe('1 of 9');
    expect(frame('deck').getAttribute('aria-roledescription')).toBe('card');
    states.set('deck', 'Two', 's1', null);
    expect(frame('deck').getAttribute('aria-label')).toBe('2 of 9');
    let nextClicks = 0;
    button('next').addEventListener('click', () => (nextClicks += 1));
    button('prev').dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true }));
    expect([nextClicks, document.activeElement]).toEqual([1, button('next')]);
  });

  it('cards are pressed while Back and move focus without activating', () => {
    const cards = ['c1', 'c2'].map((id, i) =>
      member(id, i * 100, {
        states: [{ name: 'Normal' }, { name: 'Back' }],
        vendorExtensions: tpl('cards', 'card', { label: `Card ${i + 1}` }),
      }),
    );
    const { states, button } = drawGroup(cards, tpl('cards', 'container'));
    let clicks = 0;
    button('c2').addEventListener('click', () => (clicks += 1));
    expect(button('c1').getAttribute('aria-pressed')).toBe('false');
    states.set('c1', 'Back', 's1', null);
    expect(button('c1').getAttribute('aria-pressed')).toBe('true');
    button('c1').dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true }));
    expect([document.activeElement, clicks]).toEqual([button('c2'), 0]);
  });

  it('an accordion header expands with Selected and names the panel it controls, which points back', () => {
    const { states, button, frame } = drawGroup(
      [
        member('h.1', 0, {
          states: twoStates,
          vendorExtensions: tpl('accordion', 'accordionHeader', { controlsId: 'p.1', label: 'First' }),
        }),
        {
          id: 'p.1',
          type: 'text',
          bounds: { x: 0, y: 40, width: 200, height: 40 },
          text: { plain: 'Body' },
          vendorExtensions: tpl('accordion', 'accordionPanel', { labelledById: 'h.1' }),
        },
      ],
      tpl('accordion', 'container'),
    );
    expect([
      button('h.1').id,
      button('h.1').getAttribute('aria-controls'),
      button('h.1').getAttribute('aria-expanded'),
    ]).toEqual(['dm-wctrl-dm_widgets_7-h_1', 'dm-wpanel-dm_widgets_7-p_1', 'false']);
    expect([frame('p.1').id, frame('p.1').getAttribute('role'), frame('p.1').getAttribute('aria-labelledby')]).toEqual([
      'dm-wpanel-dm_widgets_7-p_1',
      'region',
      'dm-wctrl-dm_widgets_7-h_1',
    ]);
    states.set('h.1', 'Selected', 's1', null);
    expect(button('h.1').getAttribute('aria-expanded')).toBe('true');
  });

  it('disposal stops following the state', () => {
    const { states, button, drawn } = drawGroup(
      [member('t', 0, { states: twoStates, vendorExtensions: tpl('tabs', 'tab') })],
      tpl('tabs', 'container'),
    );
    drawn.dispose();
    states.set('t', 'Selected', 's1', null);
    expect(button('t').getAttribute('aria-selected')).toBe('false');
  });
});
