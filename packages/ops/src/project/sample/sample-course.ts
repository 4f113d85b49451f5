// The built-in sample course "A healthier desk setup": a memory project built fresh each time.
import { loadSchemaValidators } from '@dunmarrow/zoz';
import { isObject, type JsonObject } from '../../json';
import { OperationLog } from '../../log';
import { addQuestion } from '../../builders/questions';
import { addResultsSlide } from '../../builders/results-slide';
import { sha256Hex, utf8 } from '../hash';
import { COURSE_FILE } from '../paths';
import { courseText } from '../save';
import { MemoryProjectStore } from '../store';
import { styledText, type ParagraphSpec } from '../templates/course-text';
import { SAMPLE_ILLUSTRATIONS } from './illustrations';

export const SAMPLE_COURSE_ID = 'desk-well-showcase';
export const SAMPLE_COURSE_TITLE = 'A healthier desk setup';
export const SAMPLE_FONT_FILES = {
  regular: 'assets/ibm-plex-sans-400.woff2',
  bold: 'assets/ibm-plex-sans-700.woff2',
} as const;

/** The IBM Plex Sans files the sample carries, regular and bold (WOFF2). */
export interface SampleFonts {
  regular: Uint8Array;
  bold: Uint8Array;
}

/** Bytes of a "data:...;base64," URL, as the program carries the sample's fonts. */
export function bytesFromDataUrl(url: string): Uint8Array {
  const comma = url.indexOf(',');
  if (!url.startsWith('data:') || comma < 0 || !url.slice(0, comma).endsWith(';base64')) {
    throw new Error('The sample course font is not a Base64 data URL.');
  }
  const binary = atob(url.slice(comma + 1));
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// ---- small writers ----

const theme = (slot: string) => ({ themeColor: slot });
const solid = (color: unknown) => ({ type: 'solid', color }) as JsonObject;
const box = (x: number, y: number, width: number, height: number) => ({ x, y, width, height });
const INK = theme('dark1');
const MUTED = theme('dark2');

function text(paragraphs: ReadonlyArray<string | ParagraphSpec>, style: JsonObject = {}): JsonObject {
  return styledText(paragraphs, { fontRole: 'minor', fontSizePt: 18, color: INK, ...style });
}

function eyebrow(id: string, words: string, y = 64): JsonObject {
  const t = text([words], {
    fontSizePt: 14,
    bold: true,
    color: theme('accent1'),
    letterSpacingPx: 2,
    textTransform: 'uppercase',
  });
  (t.paragraphs as JsonObject[])[0]!.styleId = 'ts-eyebrow';
  return { id, name: 'Eyebrow', type: 'text', bounds: box(80, y, 700, 28), text: t };
}

function title(id: string, words: string, y = 96, size = 36, width = 1120): JsonObject {
  return {
    id,
    name: 'Title',
    type: 'text',
    bounds: box(80, y, width, 64),
    placeholderRole: 'title',
    accessibility: { role: 'heading', headingLevel: 1 },
    text: text([words], { fontRole: 'major', fontSizePt: size, bold: true }),
  };
}

function body(
  id: string,
  name: string,
  bounds: JsonObject,
  paragraphs: ReadonlyArray<string | ParagraphSpec>,
  style: JsonObject = {},
): JsonObject {
  return { id, name, type: 'text', bounds, text: text(paragraphs, style) };
}

/** A shape that only decorates: assistive technology skips it. */
function decoration(id: string, name: string, bounds: JsonObject, fill: unknown, corner = 0): JsonObject {
  const shape: JsonObject = { kind: corner > 0 ? 'roundedRectangle' : 'rectangle', fill: solid(fill) };
  if (corner > 0) shape.cornerRadiusPx = corner;
  return { id, name, type: 'shape', bounds, shape, accessibility: { hidden: true } };
}

function card(id: string, name: string, bounds: JsonObject, fill: unknown = theme('light1')): JsonObject {
  return decoration(id, name, bounds, fill, 16);
}

function button(id: string, label: string, bounds: JsonObject, hover = true): JsonObject {
  const object: JsonObject = {
    id,
    name: label,
    type: 'button',
    bounds,
    shape: { kind: 'roundedRectangle', cornerRadiusPx: 10, fill: solid(theme('accent1')) },
    textBox: { verticalAlign: 'middle' },
    accessibility: { role: 'button' },
    text: {
      ...text([label], { bold: true, color: theme('light1') }),
      paragraphs: [
        {
          runs: [{ text: label, style: { fontRole: 'minor', fontSizePt: 18, bold: true, color: theme('light1') } }],
          align: 'center',
        },
      ],
    },
  };
  if (hover) {
    object.states = [
      { name: 'Normal', builtIn: 'normal', isDefault: true },
      { name: 'Hover', builtIn: 'hover', fill: solid(theme('accent3')) },
    ];
    object.initialState = 'Normal';
  }
  return object;
}

function picture(id: string, name: string, assetId: string, bounds: JsonObject, altText?: string): JsonObject {
  const object: JsonObject = { id, name, type: 'image', bounds, image: { assetId, fit: 'contain' } };
  object.accessibility = altText ? { altText } : { hidden: true };
  return object;
}

function panel(id: string, objects: JsonObject[]): JsonObject {
  return { id, objects };
}

function slide(id: string, slideTitle: string, objects: JsonObject[], extra: JsonObject = {}): JsonObject {
  return {
    id,
    title: slideTitle,
    kind: 'content',
    layout: 'fixed',
    background: { fill: solid(theme('light2')) },
    objects,
    ...extra,
  };
}

const click = (id: string, objectId: string, actions: JsonObject[]): JsonObject => ({
  id,
  event: { type: 'click', objectId },
  actions,
});

// ---- slides ----

function welcome(): JsonObject {
  return slide(
    's-welcome',
    'Welcome',
    [
      card('w-hero', 'Hero panel', box(48, 48, 640, 624)),
      eyebrow('w-eyebrow', 'A five-minute course', 96),
      title('w-title', SAMPLE_COURSE_TITLE, 132, 34, 590),
      decoration('w-accent', 'Accent bar', box(80, 212, 96, 6), theme('accent2')),
      body('w-intro', 'Introduction', box(80, 240, 560, 170), [
        'Small changes to your desk and your day make long hours at a screen easier on your eyes, back and wrists.',
        'Set up your workstation, build four habits and check what you learned.',
      ]),
      button('w-start', 'Start the course', box(80, 440, 260, 60)),
      body(
        'w-hint',
        'Navigation hint',
        box(80, 520, 560, 60),
        ['Use Next, the menu on the left or the keyboard to move around.'],
        { fontSizePt: 14, color: MUTED },
      ),
      picture(
        'w-picture',
        'Workspace picture',
        'a-workspace',
        box(720, 140, 512, 352),
        'A tidy desk with the monitor raised on a riser',
      ),
    ],
    { triggers: [click('t-welcome-start', 'w-start', [{ type: 'nextSlide' }])] },
  );
}

function setup(): JsonObject {
  const spot = (key: string, n: number, x: number, y: number, heading: string, words: string): JsonObject => ({
    id: `setup-spot-${key}`,
    xPercent: x,
    yPercent: y,
    revealOn: 'click',
    content: panel(`setup-panel-${key}`, [
      card(`setup-card-${key}`, `${heading} card`, box(840, 240, 360, 200)),
      body(`setup-callout-${key}`, `${heading} callout`, box(860, 256, 320, 170), [
        { text: `${n}. ${heading}`, style: { bold: true, fontRole: 'major' } },
        words,
      ]),
    ]),
  });
  return slide('s-setup', 'Set up your workstation', [
    eyebrow('setup-eyebrow', 'Lesson 1'),
    title('setup-title', 'Set up your workstation'),
    body('setup-instructions', 'Instructions', box(80, 168, 1120, 40), [
      'Select each numbered pin to see what to adjust.',
    ]),
    {
      id: 'setup-hotspots',
      name: 'Posture hotspots',
      type: 'widget',
      bounds: box(80, 224, 720, 440),
      accessibility: { altText: 'Posture picture with four pins: screen, back, elbows and feet' },
      widget: {
        family: 'hotspots',
        imageAssetId: 'a-posture',
        spots: [
          spot(
            'screen',
            1,
            64,
            20,
            'Screen',
            'The top of the screen sits at or slightly below eye level, about an arm’s length away.',
          ),
          spot('back', 2, 24, 50, 'Back', 'Sit back so the chair supports the curve of your lower back.'),
          spot('elbows', 3, 44, 66, 'Elbows', 'Keep your elbows close to your body and bent at about a right angle.'),
          spot('feet', 4, 50, 92, 'Feet', 'Rest your feet flat on the floor or on a footrest.'),
        ],
      },
    },
  ]);
}

function habits(): JsonObject {
  const flip = (key: string, x: number, heading: string, words: string): JsonObject => ({
    id: `habit-${key}`,
    name: `${heading} card`,
    type: 'widget',
    bounds: box(x, 200, 250, 300),
    widget: {
      family: 'flipCards',
      flipOn: 'click',
      cards: [
        {
          id: `habit-${key}-card`,
          front: panel(`habit-${key}-front`, [
            picture(`habit-${key}-icon`, `${heading} icon`, `a-icon-${key}`, box(x + 45, 220, 160, 160), heading),
            body(`habit-${key}-label`, `${heading} label`, box(x + 10, 400, 230, 60), [
              { text: heading, style: { bold: true, fontRole: 'major' } },
            ]),
          ]),
          back: panel(`habit-${key}-back`, [
            body(`habit-${key}-text`, `${heading} tip`, box(x + 16, 216, 218, 268), [words], { fontSizePt: 16 }),
          ]),
        },
      ],
    },
  });
  const layer: JsonObject = {
    id: 'habits-why',
    name: 'Why it matters',
    kind: 'layer',
    initiallyVisible: false,
    hideOtherLayers: true,
    modal: true,
    preventBaseClicks: true,
    objects: [
      { ...decoration('why-scrim', 'Scrim', box(0, 0, 1280, 720), theme('dark1')), opacity: 0.6 },
      card('why-card', 'Dialog card', box(340, 160, 600, 400)),
      {
        ...body('why-heading', 'Dialog heading', box(380, 190, 520, 50), ['Why does this matter?'], {
          fontRole: 'major',
          fontSizePt: 26,
          bold: true,
        }),
        accessibility: { role: 'heading', headingLevel: 2 },
      },
      body('why-text', 'Dialog text', box(380, 250, 520, 200), [
        'Long, unbroken stretches at a screen tire the eyes and stiffen the neck, shoulders and back.',
        'Short, regular breaks are easier to keep than one long one, and they add up.',
      ]),
      button('why-close', 'Got it', box(380, 470, 200, 56), false),
    ],
    triggers: [click('t-why-close', 'why-close', [{ type: 'hideLayer', layerId: 'habits-why' }])],
  };
  return slide(
    's-habits',
    'Four healthy habits',
    [
      eyebrow('habits-eyebrow', 'Lesson 2'),
      title('habits-title', 'Four healthy habits'),
      body('habits-instructions', 'Instructions', box(80, 150, 1120, 40), ['Select a card to turn it over.']),
      flip(
        'eyes',
        80,
        'Rest your eyes',
        'Every 20 minutes, look at something about 20 feet (6 metres) away for 20 seconds.',
      ),
      flip(
        'stretch',
        360,
        'Stretch',
        'Roll your shoulders and stretch your neck, wrists and back a few times an hour.',
      ),
      flip('walk', 640, 'Walk', 'Stand up and walk for a few minutes at least once an hour.'),
      flip('water', 920, 'Drink water', 'Keep a glass of water at your desk and refill it when you take a walk.'),
      button('habits-why-button', 'Why does this matter?', box(80, 560, 300, 60)),
    ],
    {
      layers: [layer],
      triggers: [click('t-habits-why', 'habits-why-button', [{ type: 'showLayer', layerId: 'habits-why' }])],
    },
  );
}

function breaks(): JsonObject {
  const tab = (key: string, label: string, words: string): JsonObject => ({
    id: `breaks-tab-${key}`,
    label: styledText([label]),
    content: panel(`breaks-tab-${key}-panel`, [
      body(`breaks-tab-${key}-text`, `${label} ideas`, box(100, 280, 500, 200), [words]),
    ]),
  });
  const feedback = (id: string, name: string, heading: string, words: string): JsonObject => ({
    id,
    name,
    kind: 'layer',
    initiallyVisible: false,
    hideOtherLayers: true,
    objects: [
      card(`${id}-card`, `${name} card`, box(700, 470, 500, 180), '#E3F2EF'),
      body(`${id}-text`, `${name} text`, box(724, 490, 452, 100), [
        { text: heading, style: { bold: true, fontRole: 'major' } },
        words,
      ]),
      button(`${id}-close`, 'Close', box(724, 590, 140, 48), false),
    ],
    triggers: [click(`t-${id}-close`, `${id}-close`, [{ type: 'hideLayer', layerId: id }])],
  });
  const count: JsonObject = {
    id: 'breaks-count',
    name: 'Breaks planned',
    type: 'text',
    bounds: box(724, 300, 452, 40),
    text: {
      plain: 'Breaks in your plan: {{v-breaks-planned}}',
      paragraphs: [
        {
          runs: [
            { text: 'Breaks in your plan: ', style: { fontRole: 'minor', fontSizePt: 18, color: INK } },
            { variableId: 'v-breaks-planned', style: { fontRole: 'minor', fontSizePt: 18, bold: true, color: INK } },
          ],
        },
      ],
    },
  };
  return slide(
    's-breaks',
    'Plan your micro-breaks',
    [
      eyebrow('breaks-eyebrow', 'Lesson 3'),
      title('breaks-title', 'Plan your micro-breaks'),
      {
        id: 'breaks-tabs',
        name: 'Break ideas',
        type: 'widget',
        bounds: box(80, 200, 560, 320),
        widget: {
          family: 'tabs',
          initialIndex: 0,
          tabs: [
            tab('eyes', 'Eyes', 'Look out of a window, blink slowly ten times, or close your eyes for a moment.'),
            tab('body', 'Body', 'Roll your shoulders, stretch your wrists, stand up and reach for the ceiling.'),
            tab('mind', 'Mind', 'Take three slow breaths, or step away from the screen for a glass of water.'),
          ],
        },
      },
      card('breaks-plan', 'Plan card', box(700, 200, 500, 250)),
      body(
        'breaks-plan-heading',
        'Plan heading',
        box(724, 220, 452, 60),
        ['Add at least three breaks to your plan for today.'],
        { bold: true },
      ),
      count,
      button('breaks-add', '+ Add a break', box(724, 360, 210, 56)),
      button('breaks-check', 'Check my plan', box(956, 360, 210, 56)),
      {
        ...body(
          'breaks-tip',
          'Tip',
          box(80, 560, 560, 80),
          ['Tip: tie each break to something you already do, such as finishing a call.'],
          { color: MUTED },
        ),
        initiallyHidden: true,
      },
    ],
    {
      durationSeconds: 8,
      cuePoints: [{ id: 'cue-show-tip', name: 'Show tip', timeSeconds: 3 }],
      layers: [
        feedback(
          'breaks-complete',
          'Plan complete',
          'Your plan is complete.',
          'Three or more short breaks make a real difference over a day.',
        ),
        feedback(
          'breaks-more',
          'Add more breaks',
          'Add a few more breaks.',
          'Aim for at least three short breaks spread over the day.',
        ),
      ],
      triggers: [
        {
          id: 't-breaks-tip',
          event: { type: 'cuePoint', cuePointId: 'cue-show-tip' },
          actions: [{ type: 'showObject', objectId: 'breaks-tip' }],
        },
        click('t-breaks-add', 'breaks-add', [
          { type: 'setVariable', variableId: 'v-breaks-planned', operator: 'add', value: { literal: 1 } },
        ]),
        click('t-breaks-check', 'breaks-check', [
          {
            type: 'if',
            condition: { left: { variableId: 'v-breaks-planned' }, operator: 'gte', right: { literal: 3 } },
            then: [{ type: 'showLayer', layerId: 'breaks-complete' }],
            else: [{ type: 'showLayer', layerId: 'breaks-more' }],
          },
        ]),
      ],
    },
  );
}

function day(): JsonObject {
  const node = (key: string, label: string, time: string, words: string): JsonObject => ({
    id: `day-node-${key}`,
    label: styledText([label]),
    timeLabel: styledText([time]),
    content: panel(`day-node-${key}-panel`, [
      body(`day-node-${key}-text`, `${label} details`, box(100, 420, 500, 120), [words], { fontSizePt: 16 }),
    ]),
  });
  const stretch = (n: number, heading: string, words: string): JsonObject => ({
    id: `day-stretch-${n}`,
    content: panel(`day-stretch-${n}-panel`, [
      body(`day-stretch-${n}-text`, `Stretch ${n}`, box(720, 260, 460, 220), [
        { text: heading, style: { bold: true, fontRole: 'major' } },
        words,
      ]),
    ]),
  });
  return slide('s-day', 'A healthy workday', [
    eyebrow('day-eyebrow', 'Lesson 4'),
    title('day-title', 'A healthy workday'),
    {
      id: 'day-timeline',
      name: 'Workday timeline',
      type: 'widget',
      bounds: box(80, 200, 560, 440),
      widget: {
        family: 'timeline',
        initiallyOpenIndex: 0,
        nodes: [
          node('setup', 'Set up', '9:00', 'Check your chair, screen and keyboard before you start.'),
          node('eyes', 'Eye break', '10:30', 'Look into the distance for twenty seconds.'),
          node('walk', 'Walk', '12:30', 'Take a short walk outside at lunchtime.'),
          node('stretch', 'Stretch', '15:00', 'Stand up and stretch your back and shoulders.'),
        ],
      },
    },
    {
      id: 'day-carousel',
      name: 'Desk stretches',
      type: 'widget',
      bounds: box(700, 200, 500, 440),
      widget: {
        family: 'carousel',
        initialIndex: 0,
        wrap: 'wrap',
        autoplay: false,
        items: [
          stretch(1, 'Shoulder rolls', 'Roll both shoulders slowly backwards five times, then forwards five times.'),
          stretch(2, 'Neck stretch', 'Tilt your head towards one shoulder and hold for ten seconds on each side.'),
          stretch(
            3,
            'Wrist stretch',
            'Hold one arm out, palm up, and gently pull the fingers back with the other hand.',
          ),
        ],
      },
    },
  ]);
}

function wrap(): JsonObject {
  const item = (n: number, heading: string, words: string): JsonObject => ({
    id: `wrap-takeaway-${n}`,
    title: styledText([heading]),
    initiallyExpanded: n === 1,
    content: panel(`wrap-takeaway-${n}-panel`, [
      body(`wrap-takeaway-${n}-text`, `Takeaway ${n}`, box(104, 330, 500, 120), [words], { fontSizePt: 16 }),
    ]),
  });
  return slide('s-wrap', 'Wrap-up', [
    eyebrow('wrap-eyebrow', 'Wrap-up'),
    title('wrap-title', 'Well done, you have finished'),
    card('wrap-takeaways-card', 'Takeaways card', box(80, 180, 560, 420)),
    body('wrap-takeaways-heading', 'Takeaways heading', box(104, 196, 512, 40), [
      { text: 'Three things to remember', style: { bold: true, fontRole: 'major' } },
    ]),
    {
      id: 'wrap-accordion',
      name: 'Takeaways',
      type: 'widget',
      bounds: box(104, 244, 512, 340),
      widget: {
        family: 'accordion',
        allowMultipleOpen: false,
        items: [
          item(1, 'Screen at eye level', 'The top of the screen at or just below eye level keeps your neck relaxed.'),
          item(2, 'Breaks add up', 'Several short breaks do more than one long one.'),
          item(3, 'Move every hour', 'Stand, walk and stretch at least once an hour.'),
        ],
      },
    },
    card('wrap-next-card', 'Next step card', box(680, 180, 520, 300)),
    {
      id: 'wrap-next',
      name: 'Next step',
      type: 'widget',
      bounds: box(704, 196, 472, 268),
      widget: {
        family: 'clickToReveal',
        initiallyActiveIndex: 0,
        cards: [
          {
            id: 'wrap-next-step',
            label: styledText(['Your next step']),
            content: panel('wrap-next-step-panel', [
              body('wrap-next-text', 'Next step text', box(724, 260, 432, 180), [
                'Pick one habit from this course and try it for a week.',
              ]),
            ]),
          },
        ],
      },
    },
    body(
      'wrap-note',
      'Glossary note',
      box(680, 510, 520, 90),
      ['Open the glossary for the terms used here, and the resources for the workstation setup picture.'],
      { fontSizePt: 16, color: MUTED },
    ),
  ]);
}

// ---- the document ----

interface Picture {
  id: string;
  path: string;
  width: number;
  height: number;
  role: 'content' | 'chrome';
  altText?: string;
}

const PICTURES: Picture[] = [
  {
    id: 'a-workspace',
    path: 'assets/workspace.svg',
    width: 640,
    height: 440,
    role: 'content',
    altText: 'A tidy desk with the monitor raised on a riser',
  },
  {
    id: 'a-posture',
    path: 'assets/posture.svg',
    width: 720,
    height: 440,
    role: 'content',
    altText: 'Side view of a good seated posture',
  },
  {
    id: 'a-posture-wide',
    path: 'assets/posture-wide.svg',
    width: 1200,
    height: 440,
    role: 'content',
    altText: 'A good seated posture in a wider view of the room',
  },
  { id: 'a-icon-eyes', path: 'assets/icon-eyes.svg', width: 160, height: 160, role: 'content' },
  { id: 'a-icon-stretch', path: 'assets/icon-stretch.svg', width: 160, height: 160, role: 'content' },
  { id: 'a-icon-walk', path: 'assets/icon-walk.svg', width: 160, height: 160, role: 'content' },
  { id: 'a-icon-water', path: 'assets/icon-water.svg', width: 160, height: 160, role: 'content' },
  { id: 'a-logo', path: 'assets/logo.svg', width: 160, height: 40, role: 'chrome', altText: 'Desk Well' },
];

async function assetRecords(files: Map<string, Uint8Array>): Promise<JsonObject[]> {
  const records: JsonObject[] = [];
  for (const p of PICTURES) {
    const bytes = files.get(p.path)!;
    const record: JsonObject = {
      id: p.id,
      type: 'image',
      role: p.role,
      uri: p.path,
      availability: 'present',
      mimeType: 'image/svg+xml',
    };
    Object.assign(record, {
      sizeBytes: bytes.length,
      sha256: await sha256Hex(bytes),
      width: p.width,
      height: p.height,
    });
    if (p.altText) record.altText = p.altText;
    records.push(record);
  }
  for (const [id, path] of [
    ['a-font-regular', SAMPLE_FONT_FILES.regular],
    ['a-font-bold', SAMPLE_FONT_FILES.bold],
  ] as const) {
    const bytes = files.get(path)!;
    records.push({
      id,
      type: 'font',
      role: 'font',
      uri: path,
      availability: 'present',
      mimeType: 'font/woff2',
      sizeBytes: bytes.length,
      sha256: await sha256Hex(bytes),
    });
  }
  return records;
}

function baseDocument(assets: JsonObject[]): JsonObject {
  const definition = (words: string) => styledText([words]);
  return {
    schemaVersion: '0.1.0',
    id: SAMPLE_COURSE_ID,
    title: SAMPLE_COURSE_TITLE,
    description:
      'A short sample course made with Pelmar: set up your desk, build healthy habits and check what you learned.',
    language: 'en-GB',
    source: { format: 'native', artifact: 'sourceProject' },
    metadata: {
      authors: [{ name: 'Pelmar sample' }],
      typicalLearningTimeSeconds: 600,
      keywords: ['sample', 'workstation', 'wellbeing'],
    },
    canvas: { layout: 'fixed', width: 1280, height: 720 },
    player: {
      title: SAMPLE_COURSE_TITLE,
      navigation: 'free',
      controls: { playbar: true, previous: true, next: true, submit: true, menuButton: true },
      menu: { enabled: true, position: 'left' },
      logo: { assetId: 'a-logo', altText: 'Desk Well' },
      glossary: [
        {
          term: '20-20-20 rule',
          definition: definition('Every 20 minutes, look at something about 20 feet away for 20 seconds.'),
        },
        {
          term: 'Ergonomics',
          definition: definition('Fitting the workplace to the person, so that work is comfortable and safe.'),
        },
        {
          term: 'Micro-break',
          definition: definition('A pause of a minute or less to rest the eyes or move the body.'),
        },
      ],
      resources: [
        {
          title: 'Workstation setup picture',
          assetId: 'a-posture',
          description: 'The posture picture from the first lesson.',
        },
      ],
    },
    theme: {
      name: 'Desk Well',
      colors: {
        dark1: '#17324D',
        light1: '#FFFFFF',
        dark2: '#475569',
        light2: '#F7FAF9',
        accent1: '#0F766E',
        accent2: '#F2A541',
        accent3: '#2A9D8F',
        accent4: '#E76F51',
        correct: '#15803D',
        incorrect: '#B91C1C',
        custom: { mint: '#E3F2EF' },
      },
      fonts: { major: 'IBM Plex Sans', minor: 'IBM Plex Sans' },
      objectStyles: { shape: { fill: solid('#E3F2EF') } },
      fontFamilies: [
        { family: 'IBM Plex Sans', assetId: 'a-font-regular', variants: [{ bold: false }] },
        { family: 'IBM Plex Sans', assetId: 'a-font-bold', variants: [{ bold: true }] },
      ],
    },
    textStyles: [
      {
        id: 'ts-eyebrow',
        name: 'Eyebrow',
        fontRole: 'minor',
        fontSizePt: 14,
        bold: true,
        color: theme('accent1'),
        letterSpacingPx: 2,
        textTransform: 'uppercase',
      },
    ],
    variables: [
      {
        id: 'v-breaks-planned',
        name: 'BreaksPlanned',
        type: 'number',
        kind: 'user',
        defaultValue: 0,
        description: 'How many breaks the learner added to the plan.',
      },
    ],
    assets,
    sections: [
      { id: 'sec-start', title: 'Getting started', slideIds: ['s-welcome'] },
      { id: 'sec-lessons', title: 'Lessons', slideIds: ['s-setup', 's-habits', 's-breaks', 's-day'] },
      { id: 'sec-check', title: 'Knowledge check', slideIds: [] },
    ],
    startSlideId: 's-welcome',
    slides: [welcome(), setup(), habits(), breaks(), day()],
  };
}

function feedbackOf(correct: string, incorrect: string): JsonObject {
  return { correct: { text: styledText([correct]) }, incorrect: { text: styledText([incorrect]) } };
}

/** The question and results slides come from the same builders the editor uses, so their ids continue. */
function addKnowledgeCheck(doc: JsonObject): void {
  const log = new OperationLog(doc);
  // The sample started from a new course whose first slide became the welcome slide.
  log.retiredIds.add('new-slide-1');
  const session = { doc, log, author: 'user' };
  const q1 = addQuestion(session, {
    type: 'multiple_choice',
    title: 'Question 1',
    prompt: 'Where should the top of your screen be?',
    sectionId: 'sec-check',
    choices: [
      { text: 'Well above eye level' },
      { text: 'At or slightly below eye level', correct: true },
      { text: 'Level with your chin' },
    ],
  });
  const q2 = addQuestion(session, {
    type: 'true_false',
    title: 'Question 2',
    prompt: 'The 20-20-20 rule: every 20 minutes, look at something 20 feet away for 20 seconds.',
    correctValue: true,
    sectionId: 'sec-check',
    afterSlideId: q1.slideId,
  });
  const q3 = addQuestion(session, {
    type: 'hotspot',
    title: 'Question 3',
    prompt: 'Select the part of the chair that should support your back.',
    imageAssetId: 'a-posture',
    regions: [
      {
        id: 'region-chair-back',
        shape: 'rectangle',
        points: [
          { x: 140, y: 160 },
          { x: 180, y: 300 },
        ],
      },
      {
        id: 'region-seat',
        shape: 'rectangle',
        points: [
          { x: 180, y: 296 },
          { x: 330, y: 326 },
        ],
      },
      {
        id: 'region-desk',
        shape: 'rectangle',
        points: [
          { x: 330, y: 256 },
          { x: 640, y: 284 },
        ],
      },
    ],
    correctRegionIds: ['region-chair-back'],
    sectionId: 'sec-check',
    afterSlideId: q2.slideId,
  });
  addResultsSlide(session, {
    title: 'Your results',
    quizId: 'quiz-desk',
    quizTitle: 'Knowledge check',
    passingScore: 60,
    allowRetake: true,
    allowReview: true,
    sectionId: 'sec-check',
    afterSlideId: q3.slideId,
  });
  const feedback: Record<string, JsonObject> = {
    [q1.questionId]: feedbackOf(
      'Right: at or just below eye level keeps your neck relaxed.',
      'Not quite: the top of the screen belongs at or slightly below eye level.',
    ),
    [q2.questionId]: feedbackOf(
      'Right: twenty feet, twenty seconds, every twenty minutes.',
      'It is true: the rule is 20 feet, 20 seconds, every 20 minutes.',
    ),
    [q3.questionId]: feedbackOf(
      'Right: the chair back supports the curve of your lower back.',
      'Not quite: look for the part of the chair behind your lower back.',
    ),
  };
  for (const q of doc.questions as JsonObject[]) {
    q.feedback = feedback[String(q.id)]!;
    q.scoring = { mode: 'graded', correctPoints: 10 };
  }
}

function finishGeneratedSlides(doc: JsonObject): void {
  const slides = doc.slides as JsonObject[];
  for (const s of slides) {
    if (!isObject(s.background)) s.background = { fill: solid(theme('light2')) };
  }
  const results = slides.find((s) => s.kind === 'results');
  if (!results) return;
  const objects = results.objects as JsonObject[];
  // The builder lays the score out in the middle; the sample's own parts go around it.
  objects.unshift(
    eyebrow('results-eyebrow', 'Knowledge check', 40),
    decoration('results-accent', 'Accent bar', box(80, 74, 96, 6), theme('accent2')),
    picture('results-picture', 'Posture picture', 'a-posture-wide', box(0, 600, 1280, 120)),
  );
}

export interface SampleProject {
  doc: JsonObject;
  files: Map<string, Uint8Array>;
}

/** A fresh sample each call: nothing is shared between two openings. */
export async function buildSampleCourse(fonts: SampleFonts): Promise<SampleProject> {
  await loadSchemaValidators();
  const files = new Map<string, Uint8Array>();
  for (const [path, svg] of Object.entries(SAMPLE_ILLUSTRATIONS)) files.set(path, utf8(svg));
  files.set(SAMPLE_FONT_FILES.regular, fonts.regular.slice());
  files.set(SAMPLE_FONT_FILES.bold, fonts.bold.slice());
  const doc = baseDocument(await assetRecords(files));
  addKnowledgeCheck(doc);
  // The wrap-up follows the knowledge check, which the builders append at the end.
  (doc.slides as JsonObject[]).push(wrap());
  (doc.sections as JsonObject[]).push({ id: 'sec-wrap', title: 'Wrap-up', slideIds: ['s-wrap'] });
  finishGeneratedSlides(doc);
  return { doc, files };
}

/** The sample as a project without a folder: its course file and pictures in a new memory store. */
export async function sampleProjectStore(fonts: SampleFonts): Promise<MemoryProjectStore> {
  const { doc, files } = await buildSampleCourse(fonts);
  const store = new MemoryProjectStore();
  await store.writeFile(COURSE_FILE, utf8(courseText(doc)));
  for (const [path, bytes] of files) await store.writeFile(path, bytes);
  return store;
}
