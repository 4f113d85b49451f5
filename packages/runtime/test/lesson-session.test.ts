// The session with lesson pages and widgets: card layers' blocks, panel triggers, widget state, template tab panels
// and the Next hold of continue gates.
import { describe, expect, it } from 'vitest';
import { createPlayer } from '../src/session';
import type { CourseDocument } from '../src/doc';
import { fakeClock } from './helpers';

const asCourse = (d: CourseDocument) => d as never;
const text = (plain: string) => ({ plain });
const mount = (doc: CourseDocument) => {
  const host = document.createElement('div');
  document.body.replaceChildren(host);
  const player = createPlayer({ document: asCourse(doc), clock: fakeClock() });
  player.mount(host);
  return { player, host };
};
const base = (extra: Partial<CourseDocument>): CourseDocument => ({
  id: 'c',
  canvas: { width: 400, height: 300, layout: 'flow' },
  variables: [{ id: 'hits', name: 'hits', type: 'number', kind: 'user', defaultValue: 0 }],
  slides: [],
  ...extra,
});
const heldNext = (host: HTMLElement) => host.querySelector('.dm-control-next')?.hasAttribute('data-ccf-control-held');

describe('lesson pages in the session', () => {
  it('a card layer draws its blocks in the card body, and its gates do not hold the page', () => {
    const { player, host } = mount(
      base({
        player: { navigation: 'restricted' },
        slides: [
          {
            id: 'p',
            layout: 'blocks',
            blocks: [{ id: 'open', type: 'button', text: text('Open') }],
            layers: [
              {
                id: 'card',
                name: 'Details',
                blocks: [
                  { id: 'card-text', type: 'text', text: text('Inside the card') },
                  { id: 'card-gate', type: 'continue' },
                ],
              },
            ],
            triggers: [
              { id: 't', event: { type: 'click', blockId: 'open' }, actions: [{ type: 'showLayer', layerId: 'card' }] },
            ],
          },
          { id: 'q', objects: [] },
        ],
      }),
    );
    expect(heldNext(host)).toBe(false);
    host.querySelector<HTMLButtonElement>('[data-ccf-block="open"] button')!.click();
    expect(player.getState().openLayerIds).toEqual(['card']);
    const body = host.querySelector('[data-ccf-layer="card"] [data-ccf-layer-card-body]')!;
    expect(body.querySelector('[data-ccf-block="card-text"]')?.textContent).toBe('Inside the card');
    expect(heldNext(host)).toBe(false);
  });

  it('a page holds Next while a gate is pending, but not for a gate inside a tab panel', () => {
    const gatePage = (inPanel: boolean): CourseDocument =>
      base({
        player: { navigation: 'restricted' },
        slides: [
          {
            id: 'p',
            layout: 'blocks',
            blocks: inPanel
              ? [
                  {
                    id: 'w',
                    type: 'widget',
                    widget: {
                      family: 'tabs',
                      tabs: [
                        {
                          id: 't1',
                          label: text('One'),
                          content: { id: 'p1', blocks: [{ id: 'g', type: 'continue' }] },
                        },
                      ],
                    },
                  },
                ]
              : [
                  { id: 'g', type: 'continue' },
                  { id: 'after', type: 'text', text: text('After') },
                ],
          },
          { id: 'q', objects: [] },
        ],
      });
    const inPanel = mount(gatePage(true));
    expect(heldNext(inPanel.host)).toBe(false);
    const page = mount(gatePage(false));
    expect(heldNext(page.host)).toBe(true);
    page.host.querySelector<HTMLButtonElement>('[data-ccf-block="g"] button')!.click();
    expect(heldNext(page.host)).toBe(false);
  });
});

describe('layout bands', () => {
  it("a layout's header and footer frame the page's blocks, a gate hides only its own list, and a slide may drop a band", () => {
    const doc = (hiddenLayoutBands?: string[]) =>
      base({
        layouts: [
          {
            id: 'L',
            kind: 'blank',
            headerBlocks: [{ id: 'head', type: 'text', text: text('Header') }],
            footerBlocks: [{ id: 'foot', type: 'text', text: text('Footer') }],
          },
        ],
        slides: [
          {
            id: 'p',
            layout: 'blocks',
            layoutId: 'L',
            ...(hiddenLayoutBands ? { hiddenLayoutBands } : {}),
            blocks: [
              { id: 'g', type: 'continue' },
              { id: 'own', type: 'text', text: text('Own') },
            ],
          },
        ],
      } as any);
    const shown = (host: HTMLElement) =>
      [...host.querySelectorAll<HTMLElement>('[data-ccf-base] > [data-ccf-block]')]
        .filter((b) => !b.hidden)
        .map((b) => b.getAttribute('data-ccf-block'));
    expect(shown(mount(doc()).host)).toEqual(['head', 'g', 'foot']);
    expect(shown(mount(doc(['footer'])).host)).toEqual(['head', 'g']);
  });
});

describe('question blocks', () => {
  it('a question block draws the question panel in its wrapper, and submitting it records the submission', () => {
    const { player, host } = mount(
      base({
        questions: [
          {
            id: 'q1',
            type: 'multiple_choice',
            prompt: text('Pick the exit.'),
            scoring: { mode: 'graded' },
            choices: [
              { id: 'c1', content: text('Stairs') },
              { id: 'c2', content: text('Lift') },
            ],
            correctChoiceId: 'c1',
          },
        ],
        slides: [{ id: 'p', layout: 'blocks', blocks: [{ id: 'qb', type: 'question', questionId: 'q1' }] }],
      } as any),
    );
    const wrap = host.querySelector<HTMLElement>('[data-ccf-block="qb"]')!;
    expect(wrap.querySelector('[data-ccf-question="q1"]')).not.toBeNull();
    expect(wrap.textContent).toContain('Pick the exit.');
    wrap.querySelector<HTMLInputElement>('input[type="radio"]')!.click();
    wrap.querySelector<HTMLButtonElement>('[data-ccf-question-submit]')!.click();
    expect(Object.keys(player.getState().questionSubmissions)).toEqual(['q1']);
  });
});

describe('widgets in the session', () => {
  const tabsCourse = () =>
    base({
      slides: [
        {
          id: 's',
          objects: [
            {
              id: 'w',
              type: 'widget',
              name: 'Tabs',
              bounds: { x: 0, y: 0, width: 400, height: 300 },
              widget: {
                family: 'tabs',
                completionRequired: false,
                tabs: ['1', '2'].map((n) => ({
                  id: `t${n}`,
                  label: text(`Tab ${n}`),
                  content: {
                    id: `p${n}`,
                    objects: [
                      {
                        id: `b${n}`,
                        type: 'button',
                        bounds: { x: 10, y: 60, width: 80, height: 30 },
                        text: text(`Add ${n}`),
                      },
                    ],
                    triggers: [
                      {
                        id: `add${n}`,
                        event: { type: 'click', objectId: `b${n}` },
                        actions: [
                          { type: 'setVariable', variableId: 'hits', operator: 'add', value: { literal: Number(n) } },
                        ],
                      },
                    ],
                  },
                })),
              },
            },
          ],
        },
      ],
    });

  it('a panel trigger runs only while its panel is shown, and the state lists the open panels', () => {
    const { player, host } = mount(tabsCourse());
    const click = (id: string) => host.querySelector<HTMLElement>(`[data-ccf-object="${id}"] button`)!.click();
    click('b2');
    expect(player.getVariable('hits')).toBe(0);
    click('b1');
    expect(player.getVariable('hits')).toBe(1);
    host.querySelectorAll<HTMLButtonElement>('[role="tab"]')[1]!.click();
    click('b2');
    click('b1');
    expect(player.getVariable('hits')).toBe(3);
    expect(player.getState().widgets).toEqual([
      { id: 'w', family: 'tabs', activePanelIds: ['p2'], completionRequired: false },
    ]);
  });

  it('a template tab controls the tab-panel layer it names, with one id scope for both', () => {
    const tpl = (role: string, extra: Record<string, unknown> = {}) => ({
      dunmarrow: { widgetTemplate: { family: 'tabs', role, ...extra } },
    });
    const { host } = mount(
      base({
        slides: [
          {
            id: 's',
            objects: [
              {
                id: 'tab.1',
                type: 'button',
                bounds: { x: 0, y: 0, width: 80, height: 30 },
                text: text('First'),
                states: [{ name: 'Normal' }, { name: 'Selected' }],
                initialState: 'Selected',
                vendorExtensions: tpl('tab', { controlsLayerId: 'panel.1' }),
              },
            ],
            layers: [
              {
                id: 'panel.1',
                name: 'First panel',
                initiallyVisible: true,
                objects: [],
                vendorExtensions: tpl('tabpanel', { labelledById: 'tab.1' }),
              },
            ],
          },
        ],
      }),
    );
    const tab = host.querySelector<HTMLElement>('[data-ccf-object="tab.1"] button')!;
    const layer = host.querySelector<HTMLElement>('[data-ccf-layer="panel.1"]');
    expect(layer).not.toBeNull();
    expect([layer!.getAttribute('role'), tab.getAttribute('aria-controls')]).toEqual(['tabpanel', layer!.id]);
    expect(layer!.getAttribute('aria-labelledby')).toBe(tab.id);
  });
});

describe('radio groups on a lesson page', () => {
  it('the options of a radio-group container are drawn as one button set with a single selection', () => {
    const option = (n: number) => ({
      id: `opt-block-${n}`,
      type: 'text',
      text: text(`Option ${n}`),
      objects: [
        {
          id: `opt-${n}`,
          type: 'button',
          nativeKind: 'radio',
          text: text(`Option ${n}`),
          vendorExtensions: { captivateModern: { groupId: 'Set 1' } },
        },
      ],
    });
    const { host } = mount(
      base({
        slides: [
          {
            id: 'p',
            layout: 'blocks',
            blocks: [{ id: 'group', type: 'container', nativeKind: 'radio-group', blocks: [option(1), option(2)] }],
          },
        ],
      } as any),
    );
    const buttons = [1, 2].map((n) => host.querySelector<HTMLElement>(`[data-ccf-object="opt-${n}"] button`)!);
    expect(buttons.map((b) => b.getAttribute('role'))).toEqual(['radio', 'radio']);
    buttons[1]!.click();
    expect(buttons.map((b) => b.getAttribute('aria-checked'))).toEqual(['false', 'true']);
    buttons[0]!.click();
    expect(buttons.map((b) => b.getAttribute('aria-checked'))).toEqual(['true', 'false']);
  });
});

describe('attachments', () => {
  const lessonWithFile = () =>
    base({
      assets: [{ id: 'sheet', type: 'file', uri: 'https://cdn.example.com/sheet.pdf' }],
      slides: [{ id: 'p', layout: 'blocks', blocks: [{ id: 'f', type: 'attachment', assetId: 'sheet' }] }],
    } as any);
  const clickFile = async (host: HTMLElement) => {
    await new Promise((r) => setTimeout(r, 0));
    const a = host.querySelector<HTMLAnchorElement>('[data-ccf-block="f"] a')!;
    expect(a.getAttribute('href')).toBe('https://cdn.example.com/sheet.pdf');
    const click = new MouseEvent('click', { bubbles: true, cancelable: true });
    a.dispatchEvent(click);
    return click.defaultPrevented;
  };

  it('download through a host that listens for them, and by themselves otherwise', async () => {
    const host = document.createElement('div');
    document.body.replaceChildren(host);
    const player = createPlayer({ document: asCourse(lessonWithFile()), clock: fakeClock() });
    const asked: unknown[] = [];
    player.on('downloadRequested', (e) => asked.push(e.assetId));
    player.mount(host);
    expect(await clickFile(host)).toBe(true);
    expect(asked).toEqual(['sheet']);
    const plain = mount(lessonWithFile());
    expect(await clickFile(plain.host)).toBe(false);
    expect(plain.player.events.some((e) => e.type === 'downloadRequested')).toBe(false);
  });
});
