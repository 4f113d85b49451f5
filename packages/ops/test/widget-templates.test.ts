import { describe, expect, it } from 'vitest';
import { validateDocument } from '@dunmarrow/zoz';
import { OperationLog } from '../src/log';
import { switchSlideToBlocks } from '../src/builders/blocks';
import { insertWidget } from '../src/builders/widget-templates';
import { validCourse } from './fixtures';

const session = (doc = validCourse()) => ({ doc, log: new OperationLog(doc), author: '' }) as any;
const valid = (d: unknown) => {
  const r = validateDocument(d);
  expect([...r.schemaErrors, ...r.semanticErrors]).toEqual([]);
};
const errorOf = (fn: () => unknown): any => {
  try {
    fn();
  } catch (e) {
    return e;
  }
  throw new Error('expected a refusal');
};
const roleOf = (o: any) => o.vendorExtensions?.dunmarrow?.widgetTemplate?.role;
const s2 = (doc: any) => doc.slides[1];
const groupOn = (doc: any) => s2(doc).objects.at(-1);

describe('widget templates on a canvas slide', () => {
  // family, roles of the group's children, new layers, triggers
  const cases: [string, string[], number, number][] = [
    ['cards', ['card', 'card', 'card'], 0, 3],
    ['tabs', ['tab', 'tab', 'tab'], 3, 3],
    [
      'accordion',
      ['accordionHeader', 'accordionHeader', 'accordionHeader', 'accordionPanel', 'accordionPanel', 'accordionPanel'],
      0,
      3,
    ],
    ['carousel', ['carouselDeck', 'carouselPrev', 'carouselNext'], 0, 2],
    ['stackCards', ['carouselDeck', 'carouselPrev', 'carouselNext'], 0, 2],
    [
      'clickToReveal',
      ['revealTrigger', 'revealTrigger', 'revealTrigger', 'revealPanel', 'revealPanel', 'revealPanel'],
      0,
      3,
    ],
    ['certificate', ['certificate', 'printButton'], 0, 1],
  ];
  it.each(cases)(
    '%s builds its parts, layers and triggers, validates and undoes exactly',
    (family, roles, layerCount, triggerCount) => {
      const s = session();
      const before = JSON.stringify(s.doc);
      const done = insertWidget(s, { slideId: 's2', family, label: 'Explore', placement: 'center' });
      expect(done.batch.label).toBe(`user: Insert ${family} widget "Explore" on s2`);
      const group = groupOn(s.doc);
      expect(group).toMatchObject({
        id: done.groupId,
        type: 'group',
        name: 'Explore',
        accessibility: { altText: 'Explore' },
      });
      expect(roleOf(group)).toBe('container');
      expect(group.children.map(roleOf)).toEqual(roles);
      expect(group.children.every((o: any) => o.vendorExtensions.dunmarrow.widgetTemplate.family === family)).toBe(
        true,
      );
      expect((s2(s.doc).layers ?? []).length).toBe(layerCount);
      expect(s2(s.doc).triggers.length).toBe(triggerCount);
      expect(done.changed).toEqual(
        expect.arrayContaining([done.groupId, ...group.children.map((o: any) => o.id), ...done.triggerIds!, 's2']),
      );
      valid(s.doc);
      s.log.undo(s.doc);
      expect(JSON.stringify(s.doc)).toBe(before);
    },
  );

  it('centres a named placement box of the fixed widget size, rounded to two decimals', () => {
    const s = session();
    insertWidget(s, {
      slideId: 's2',
      family: 'cards',
      label: 'Deck',
      placement: 'center',
      items: [
        { label: 'A', body: 'a' },
        { label: 'B', body: 'b' },
      ],
    });
    // Canvas 1000 × 600: width max(320, min(820, 760)) = 760, height max(200, min(372, 360)) = 360.
    const group = groupOn(s.doc);
    expect(group.bounds).toEqual({ x: 120, y: 120, width: 760, height: 360 });
    // gap max(12, 20) = 20; card width (760 - 20) / 2 = 370.
    expect(group.children.map((c: any) => c.bounds)).toEqual([
      { x: 120, y: 120, width: 370, height: 360 },
      { x: 510, y: 120, width: 370, height: 360 },
    ]);
    const card = group.children[0];
    expect(card).toMatchObject({
      type: 'button',
      name: 'Deck — Card 1',
      initialState: 'Normal',
      textBox: { verticalAlign: 'middle', marginsPx: { left: 16, top: 12, right: 16, bottom: 12 } },
    });
    expect(card.shape).toEqual({
      kind: 'roundedRectangle',
      fill: { type: 'solid', color: '#DBEAFE' },
      stroke: { widthPx: 1, color: '#CBD5E1' },
      cornerRadiusPx: 12,
      shadow: { color: '#0F172A26', blurPx: 12, offsetXPx: 0, offsetYPx: 4 },
    });
    expect(card.states.map((st: any) => [st.name, st.builtIn, st.text.plain, st.fill.color])).toEqual([
      ['Normal', 'normal', 'A', '#DBEAFE'],
      ['Back', undefined, 'a', '#FFFFFF'],
    ]);
    expect(s2(s.doc).triggers[0]).toMatchObject({
      event: { type: 'click', objectId: card.id },
      actions: [{ type: 'cycleState', objectId: card.id, direction: 'next', wrap: 'wrap' }],
    });
  });

  it('tabs: one panel layer per tab, the first visible, and a trigger that shows it and sets every tab state', () => {
    const s = session();
    const done = insertWidget(s, {
      slideId: 's2',
      family: 'tabs',
      label: 'Topics',
      name: 'T',
      bounds: { x: 10, y: 20, width: 600, height: 300 },
    });
    const layers = s2(s.doc).layers;
    expect(layers.map((l: any) => [l.name, l.kind, l.initiallyVisible, l.hideOtherLayers, roleOf(l)])).toEqual([
      ['T: Tab 1', 'panel', true, true, 'tabpanel'],
      ['T: Tab 2', 'panel', false, true, 'tabpanel'],
      ['T: Tab 3', 'panel', false, true, 'tabpanel'],
    ]);
    const tabs = groupOn(s.doc).children;
    expect(tabs.map((t: any) => t.initialState)).toEqual(['Selected', 'Normal', 'Normal']);
    // Tab height min(48, max(36, 60)) = 48; panels start 12 below.
    expect(layers[1].objects[0]).toMatchObject({
      name: 'T — Tab 2 Panel',
      bounds: { x: 10, y: 80, width: 600, height: 240 },
      text: { plain: 'Tab 2 panel content' },
    });
    expect(s2(s.doc).triggers[1].actions).toEqual([
      { type: 'showLayer', layerId: layers[1].id },
      { type: 'setState', objectId: tabs[0].id, state: 'Normal' },
      { type: 'setState', objectId: tabs[1].id, state: 'Selected' },
      { type: 'setState', objectId: tabs[2].id, state: 'Normal' },
    ]);
    expect(done.layerIds).toEqual(layers.map((l: any) => l.id));
  });

  it('click to reveal: panels start hidden and a click turns only the open trigger into Visited', () => {
    const s = session();
    insertWidget(s, {
      slideId: 's2',
      family: 'clickToReveal',
      label: 'Reveal',
      placement: 'center',
      items: [
        { label: 'A', body: 'a' },
        { label: 'B', body: 'b' },
      ],
    });
    const [ta, tb, pa, pb] = groupOn(s.doc).children;
    expect([pa.initiallyHidden, pb.initiallyHidden]).toEqual([true, true]);
    expect(ta.states.map((st: any) => st.builtIn)).toEqual(['normal', 'selected', 'visited']);
    expect(s2(s.doc).triggers[0].actions).toEqual([
      { type: 'showObject', objectId: pa.id },
      { type: 'hideObject', objectId: pb.id },
      { type: 'setState', objectId: ta.id, state: 'Selected' },
      {
        type: 'if',
        condition: { left: { objectStateOf: tb.id }, operator: 'eq', right: { literal: 'Selected' } },
        then: [{ type: 'setState', objectId: tb.id, state: 'Visited' }],
      },
    ]);
  });

  it('carousel deck states hold each item, Previous and Next cycle it; the certificate prints the slide', () => {
    const s = session();
    insertWidget(s, {
      slideId: 's2',
      family: 'carousel',
      label: 'Tour',
      bounds: { x: 0, y: 0, width: 500, height: 300 },
    });
    const [deck, prev, next] = groupOn(s.doc).children;
    expect(deck.states.map((st: any) => [st.name, st.text.plain])).toEqual([
      ['Normal', 'Slide 1\nCarousel item 1 description'],
      ['Slide 2', 'Slide 2\nCarousel item 2 description'],
      ['Slide 3', 'Slide 3\nCarousel item 3 description'],
    ]);
    expect([deck.bounds.height, prev.bounds, next.bounds]).toEqual([
      244,
      { x: 0, y: 256, width: 110, height: 44 },
      { x: 390, y: 256, width: 110, height: 44 },
    ]);
    expect([deck.accessibility.altText, prev.accessibility.altText, next.accessibility.altText]).toEqual([
      'Tour slide',
      'Previous Tour item',
      'Next Tour item',
    ]);
    expect(s2(s.doc).triggers.map((t: any) => t.actions[0].direction)).toEqual(['previous', 'next']);

    const c = session();
    insertWidget(c, { slideId: 's2', family: 'certificate', label: 'Done', placement: 'center' });
    const [frame, print] = groupOn(c.doc).children;
    expect([frame.name, print.name, print.text.plain, print.bounds.width]).toEqual([
      'Done - Certificate',
      'Done - Print',
      'Print certificate',
      180,
    ]);
    expect(s2(c.doc).triggers[0].actions).toEqual([{ type: 'printSlide' }]);
  });

  it('paints with theme references when the theme defines the slots', () => {
    const s = session();
    s.doc.theme = { colors: { accent1: '#0055AA', light1: '#FFFFFF' } };
    insertWidget(s, { slideId: 's2', family: 'tabs', label: 'Themed', placement: 'center' });
    const [first, second] = groupOn(s.doc).children;
    expect(first.shape.fill.color).toEqual({ themeColor: 'accent1', lumMod: 0.2, lumOff: 0.8 });
    expect(first.shape.stroke).toEqual({ widthPx: 2, color: { themeColor: 'accent1' } });
    expect(second.shape.fill.color).toEqual({ themeColor: 'accent1', lumMod: 0.05, lumOff: 0.95 });
    expect(s2(s.doc).layers[0].objects[0].shape.fill.color).toEqual({ themeColor: 'light1' });
    valid(s.doc);
  });

  it('binds variable tokens in item texts, warns about unknown ones and ignores the default text formatting', () => {
    const s = session();
    s.doc.variables = [{ id: 'v1', name: 'Score', type: 'number', kind: 'user', defaultValue: 0 }];
    s.doc.defaultFormatting = { text: { bold: true } };
    s.log.bindDocument(s.doc);
    const done = insertWidget(s, {
      slideId: 's2',
      family: 'accordion',
      label: 'Acc',
      placement: 'center',
      items: [
        { label: 'You have %Score%', body: 'a' },
        { label: 'B', body: '%Nope%' },
      ],
    });
    const [header] = groupOn(s.doc).children;
    expect(header.text.paragraphs[0].runs).toEqual([{ text: 'You have ' }, { variableId: 'v1' }]);
    expect(done.warnings).toEqual([
      'Variable token "%Nope%" did not match any course variable and was kept as literal text. Known variables: %Score% ({{v1}})',
    ]);
    valid(s.doc);
  });

  it('inserts into a layer, and at the bottom for full-bleed', () => {
    const s = session();
    const done = insertWidget(s, {
      slideId: 's1',
      layerId: 'L1',
      family: 'accordion',
      label: 'Acc',
      placement: 'full-bleed',
    });
    const layer = s.doc.slides[0].layers[0];
    expect(layer.objects[0].id).toBe(done.groupId);
    expect(layer.triggers.length).toBe(4);
    expect(done.batch.label).toBe('user: Insert accordion widget "Acc" on L1');
    valid(s.doc);
  });

  it('refuses bad requests before changing anything', () => {
    const s = session();
    const cases: [any, string, string][] = [
      [{ family: 'spinner', label: 'x', placement: 'center' }, '/family', 'Unsupported widget family "spinner".'],
      [
        {
          family: 'certificate',
          label: 'x',
          placement: 'center',
          items: [
            { label: 'a', body: 'b' },
            { label: 'c', body: 'd' },
          ],
        },
        '/items',
        'Widget items must contain between 1 and 1 entries.',
      ],
      [
        { family: 'cards', label: 'x', placement: 'center', items: [{ label: 'a', body: 'b' }] },
        '/items',
        'Widget items must contain between 2 and 8 entries.',
      ],
      [
        { family: 'cards', label: 'x', placement: 'center', items: [{ label: 'a', body: 'b' }, { label: 'c' }] },
        '/items/1/label',
        'Widget item 2 must be an object with label and body.',
      ],
      [
        { family: 'tabs', label: 'x', placement: 'center', slideId: 's1', layerId: 'L1' },
        '/layerId',
        'Tabs widget templates create slide layers for their tab panels and must be inserted on the base slide.',
      ],
      [
        { family: 'cards', label: 'x' },
        '/placement',
        'Slide "s2" is a canvas slide, so the widget needs a placement or bounds.',
      ],
      [
        { family: 'cards', label: 'x', placement: 'grid' },
        '/placement',
        'Placement "grid" is not supported for widget templates.',
      ],
      [
        { family: 'cards', label: 'x', placement: 'placeholder:a2' },
        '/placement',
        'Placement "placeholder:a2" is not supported for widget templates.',
      ],
      [{ family: 'cards', label: ' ', placement: 'center' }, '/label', 'label is required.'],
      [{ family: 'cards', label: 'x', placement: 'beside-text', side: 'up' }, '/side', 'Unknown side "up".'],
    ];
    const frozen = JSON.stringify(s.doc);
    for (const [input, path, message] of cases) {
      const e = errorOf(() => insertWidget(s, { slideId: 's2', ...input }));
      expect([e.problems?.[0]?.path, e.problems?.[0]?.message], message).toEqual([path, message]);
    }
    expect(JSON.stringify(s.doc)).toBe(frozen);
    expect(s.log.entries.length).toBe(0);
  });

  it('routes a block slide to the widget block form and refuses families without one', () => {
    const s = session();
    switchSlideToBlocks({ ...s, author: 'user' }, { slideId: 's2' });
    const done = insertWidget(s, {
      slideId: 's2',
      family: 'accordion',
      label: 'Acc',
      placement: 'center',
      side: 'left',
    });
    expect(done.batch.label).toBe(`user: Add accordion widget block ${done.blockId} on s2`);
    expect(done.warnings[0]).toBe(
      'Slide "s2" uses a block layout, so placement "center" does not apply: the widget was added as a block at the end of the page.',
    );
    expect(
      errorOf(() => insertWidget(s, { slideId: 's2', family: 'stackCards', label: 'x' })).problems[0].message,
    ).toBe('Slide "s2" uses a block layout, and the "stackCards" widget has no block form.');
  });
});
