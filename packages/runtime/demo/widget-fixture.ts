// Widgets on fixed slides and a lesson page of content blocks, as imported courses bring them.
import type { CommonCourse } from '@dunmarrow/zoz';

const label = (plain: string) => ({ plain, paragraphs: [{ runs: [{ text: plain }] }] });
type Box = { x: number; y: number; width: number; height: number };
/** A panel holding one text object placed inside the widget's box, below its controls. */
const panel = (id: string, plain: string, box: Box, extra: any[] = []) => ({
  id,
  objects: [
    {
      id: `${id}-text`,
      type: 'text',
      bounds: { x: box.x + 16, y: box.y + box.height - 110, width: box.width - 32, height: 40 },
      text: label(plain),
    },
    ...extra,
  ],
});
const widget = (id: string, name: string, box: Box, w: any) => ({
  id,
  type: 'widget' as const,
  name,
  bounds: box,
  widget: w,
});

const TABS: Box = { x: 20, y: 20, width: 440, height: 260 };
const FLIP: Box = { x: 500, y: 20, width: 440, height: 260 };
const ACC: Box = { x: 20, y: 320, width: 440, height: 260 };
const CAR: Box = { x: 500, y: 320, width: 440, height: 260 };
const card = (id: string, x: number, front: string, back: any[]) => ({
  id,
  front: {
    id: `${id}-front`,
    objects: [{ id: `${id}-ft`, type: 'text', bounds: { x, y: 40, width: 200, height: 200 }, text: label(front) }],
  },
  back: { id: `${id}-back`, objects: back },
});
const list = (prefix: string, box: Box, n: number, extra: (i: number) => any = () => ({})) =>
  Array.from({ length: n }, (_, i) => ({
    id: `${prefix}${i + 1}`,
    label: label(`Step ${i + 1}`),
    content: panel(`${prefix}${i + 1}-panel`, `Details of step ${i + 1}`, box),
    ...extra(i),
  }));

/** A panel of one text block, as lesson widgets hold them. */
const textPanel = (id: string, plain: string) => ({
  id,
  blocks: [{ id: `${id}-t`, type: 'text' as const, text: label(plain) }],
});
const flowWidget = (id: string, name: string, w: any) => ({
  id,
  type: 'widget' as const,
  text: label(name),
  widget: w,
});

/** The other families in a flowing lesson. */
function flowWidgets() {
  const two = (prefix: string) =>
    [1, 2].map((i) => ({
      id: `${prefix}-${i}`,
      label: label(`Part ${i}`),
      content: textPanel(`${prefix}-${i}-panel`, `Part ${i} text`),
    }));
  return [
    flowWidget('l-tabs', 'Lesson tabs', { family: 'tabs', tabs: two('l-tab') }),
    flowWidget('l-flip', 'Lesson cards', {
      family: 'flipCards',
      cards: [1, 2].map((i) => ({
        id: `l-card-${i}`,
        front: textPanel(`l-card-${i}-f`, `Card ${i}`),
        back: textPanel(`l-card-${i}-b`, `Card ${i} back`),
      })),
    }),
    flowWidget('l-car', 'Lesson carousel', {
      family: 'carousel',
      items: two('l-car').map(({ id, content }) => ({ id, content })),
    }),
    flowWidget('l-hot', 'Lesson map', {
      family: 'hotspots',
      imageAssetId: 'picture',
      spots: [1, 2].map((i) => ({
        id: `l-spot-${i}`,
        xPercent: 30 * i,
        yPercent: 40,
        content: textPanel(`l-spot-${i}-p`, `Spot ${i}`),
      })),
    }),
    flowWidget('l-proc', 'Lesson steps', { family: 'process', steps: two('l-step') }),
    flowWidget('l-tl', 'Lesson history', { family: 'timeline', nodes: two('l-node') }),
    flowWidget('l-ctr', 'Lesson reveal', { family: 'clickToReveal', cards: two('l-rev') }),
  ];
}

export const widgetCourse: CommonCourse = {
  schemaVersion: '0.1.0',
  id: 'fixture-widgets',
  title: 'Widget fixture',
  language: 'en',
  source: { format: 'synthetic', artifact: 'synthetic' },
  canvas: { width: 960, height: 600, layout: 'flow' },
  assets: [
    { id: 'clip', type: 'video', uri: 'media/clip.webm', mimeType: 'video/webm' },
    { id: 'picture', type: 'image', uri: 'media/picture.png', width: 400, height: 300, altText: 'Test card' },
  ],
  slides: [
    {
      id: 'widgets',
      title: 'Widgets',
      kind: 'content',
      layout: 'fixed',
      objects: [
        widget('tabs', 'Topics', TABS, {
          family: 'tabs',
          tabs: [
            { id: 'tab-a', label: label('Alpha'), content: panel('tab-a-panel', 'Alpha panel', TABS) },
            {
              id: 'tab-b',
              label: label('Beta'),
              content: panel('tab-b-panel', 'Beta panel', TABS, [
                {
                  id: 'tab-video',
                  type: 'video',
                  name: 'Clip',
                  bounds: { x: 40, y: 80, width: 160, height: 90 },
                  media: { assetId: 'clip', showControls: true, autoplay: true, volume: 0 },
                },
              ]),
            },
            { id: 'tab-c', label: label('Gamma'), content: panel('tab-c-panel', 'Gamma panel', TABS) },
          ],
        }),
        widget('flip', 'Cards', FLIP, {
          family: 'flipCards',
          cards: [
            card('card-1', 510, 'Front one', [
              {
                id: 'card-1-link',
                type: 'text',
                name: 'More reading',
                bounds: { x: 520, y: 60, width: 160, height: 30 },
                text: label('More reading'),
                link: { url: 'https://example.org/reading' },
              },
            ]),
            card('card-2', 730, 'Front two', [
              {
                id: 'card-2-bt',
                type: 'text',
                bounds: { x: 730, y: 60, width: 160, height: 30 },
                text: label('Back two'),
              },
            ]),
          ],
        }),
        widget('acc', 'Questions', ACC, {
          family: 'accordion',
          items: ['One', 'Two'].map((t, i) => ({
            id: `acc-${i + 1}`,
            title: label(`Item ${t}`),
            initiallyExpanded: true,
            content: panel(`acc-${i + 1}-panel`, `Answer ${t}`, ACC),
          })),
        }),
        widget('car', 'Gallery', CAR, {
          family: 'carousel',
          wrap: 'unknown',
          items: [1, 2, 3].map((i) => ({ id: `car-${i}`, content: panel(`car-${i}-panel`, `Picture ${i}`, CAR) })),
        }),
      ],
    },
    {
      id: 'widgets-2',
      title: 'More widgets',
      kind: 'content',
      layout: 'fixed',
      objects: [
        widget('hot', 'Map', TABS, {
          family: 'hotspots',
          imageAssetId: 'picture',
          spots: [
            { id: 'spot-1', xPercent: 25, yPercent: 30, content: panel('spot-1-panel', 'North', TABS) },
            { id: 'spot-2', xPercent: 70, yPercent: 30, content: panel('spot-2-panel', 'South', TABS) },
          ],
        }),
        widget('tl', 'History', FLIP, {
          family: 'timeline',
          nodes: list('tl-', FLIP, 3, (i) => ({ timeLabel: label(`${1990 + i * 10}`) })),
        }),
        widget('proc', 'Procedure', ACC, { family: 'process', steps: list('proc-', ACC, 3) }),
        widget('ctr', 'Reveal', CAR, { family: 'clickToReveal', cards: list('ctr-', CAR, 2) }),
      ],
    },
    {
      id: 'lesson',
      title: 'Lesson',
      kind: 'content',
      layout: 'blocks',
      blocks: [
        { id: 'l-title', type: 'heading', headingLevel: 1, text: label('Reading a lesson') },
        { id: 'l-intro', type: 'text', text: label('This page reveals itself section by section.') },
        {
          id: 'l-full',
          type: 'image',
          assetId: 'picture',
          text: label('Half width, full below the threshold'),
          mediaSize: { widthPercent: 50, narrow: 'full' },
        },
        {
          id: 'l-keep',
          type: 'image',
          assetId: 'picture',
          text: label('Half width always'),
          mediaSize: { widthPercent: 50, narrow: 'keep' },
        },
        { id: 'l-gate-1', type: 'continue' },
        { id: 'l-second', type: 'text', text: label('The second section.') },
        { id: 'l-embed', type: 'embed', text: label('Outside page'), link: { url: 'https://embed.invalid/page' } },
        { id: 'l-gate-2', type: 'continue', text: label('Show the rest') },
        { id: 'l-quote', type: 'quote', text: label('Learning is a walk.'), attribution: label('A teacher') },
        { id: 'l-list', type: 'list', text: label('First point') },
        { id: 'l-rule', type: 'divider' },
        {
          id: 'l-acc',
          type: 'widget',
          text: label('Questions'),
          widget: {
            family: 'accordion',
            items: [1, 2].map((i) => ({
              id: `l-acc-${i}`,
              title: label(`Question ${i}`),
              content: {
                id: `l-acc-${i}-panel`,
                blocks: [{ id: `l-acc-${i}-t`, type: 'text', text: label(`Answer ${i}`) }],
              },
            })),
          },
        },
        ...flowWidgets(),
        { id: 'l-file', type: 'attachment', assetId: 'picture', text: label('Download the picture') },
        { id: 'l-next', type: 'button', text: label('Finish'), link: { slideId: 'end' } },
      ],
    },
    {
      id: 'end',
      title: 'End',
      kind: 'content',
      layout: 'fixed',
      objects: [
        { id: 'end-text', type: 'text', bounds: { x: 40, y: 40, width: 400, height: 40 }, text: label('Done') },
      ],
    },
  ],
};

/** The lesson page alone under restricted navigation, where pending continue gates hold Next. */
export const lessonCourse: CommonCourse = {
  ...widgetCourse,
  id: 'fixture-lesson',
  player: { navigation: 'restricted' },
  slides: widgetCourse.slides.filter((s) => s.id === 'lesson' || s.id === 'end'),
};
