// The interactive widget patterns the insert dialogs offer, with their item fields and limits.
export interface WidgetPattern {
  family: 'cards' | 'tabs' | 'accordion' | 'carousel' | 'stackCards' | 'certificate' | 'clickToReveal';
  title: string;
  description: string;
  fields: [string, string];
  min: number;
  max: number;
}

export interface WidgetItemDraft {
  label: string;
  body: string;
}

export const WIDGET_PATTERNS: readonly WidgetPattern[] = [
  {
    family: 'cards',
    title: 'Flip cards',
    description: 'Learners turn each card over to see what is on the back.',
    fields: ['Front', 'Back'],
    min: 2,
    max: 6,
  },
  {
    family: 'tabs',
    title: 'Tabs',
    description: 'Learners pick a tab to show one topic at a time.',
    fields: ['Tab name', 'Tab content'],
    min: 2,
    max: 6,
  },
  {
    family: 'accordion',
    title: 'Accordion',
    description: 'Learners open headings to expand the text under them.',
    fields: ['Heading', 'Text when open'],
    min: 2,
    max: 6,
  },
  {
    family: 'carousel',
    title: 'Carousel',
    description: 'Learners step through panels with Previous and Next.',
    fields: ['Panel title', 'Panel text'],
    min: 2,
    max: 6,
  },
  {
    family: 'stackCards',
    title: 'Card stack',
    description: 'Learners move through a stack of cards, one card at a time.',
    fields: ['Card title', 'Card text'],
    min: 2,
    max: 6,
  },
  {
    family: 'certificate',
    title: 'Certificate',
    description: 'Learners see a certificate with their details and can print it.',
    fields: ['Title', 'Text'],
    min: 1,
    max: 1,
  },
  {
    family: 'clickToReveal',
    title: 'Click to reveal',
    description: 'Learners press buttons to reveal extra information.',
    fields: ['Button label', 'Revealed text'],
    min: 2,
    max: 6,
  },
];

/** The patterns a block slide offers, in the block dialog's order. */
export const BLOCK_WIDGET_FAMILIES = ['cards', 'tabs', 'accordion', 'carousel', 'clickToReveal'] as const;
export const BLOCK_WIDGET_TITLES: Record<string, string> = {
  cards: 'Flip cards',
  tabs: 'Tabs',
  accordion: 'Accordion',
  carousel: 'Carousel',
  clickToReveal: 'Click-to-reveal',
};

export const DEFAULT_WIDGET_LABEL = 'Interactive Widget';

export const patternOf = (family: string): WidgetPattern =>
  WIDGET_PATTERNS.find((p) => p.family === family) ?? WIDGET_PATTERNS[0]!;

function itemWord(family: string): string {
  if (family === 'cards' || family === 'stackCards') return 'Card';
  if (family === 'tabs') return 'Tab';
  if (family === 'accordion') return 'Section';
  if (family === 'carousel') return 'Slide';
  return 'Topic';
}

/** The item a pattern adds as its n-th (counting from 1). */
export function widgetItem(family: string, n: number): WidgetItemDraft {
  const label = `${itemWord(family)} ${n}`;
  return { label, body: family === 'cards' ? `Back of ${label}` : `${label} content goes here.` };
}

export function defaultItems(family: string): WidgetItemDraft[] {
  if (family === 'certificate')
    return [{ label: 'Certificate of completion', body: 'Presented for completing this course.' }];
  return [1, 2, 3].map((n) => widgetItem(family, n));
}

/** The sentence that blocks insertion, or undefined when the items can go in. */
export function itemsProblem(family: string, items: readonly WidgetItemDraft[]): string | undefined {
  const p = patternOf(family);
  if (items.length < p.min || items.length > p.max)
    return p.min === p.max ? `${p.title} takes exactly ${p.min} item.` : `${p.title} takes ${p.min} to ${p.max} items.`;
  if (items.some((i) => i.label.trim() === '' || i.body.trim() === '')) return 'Fill in both fields of every item.';
  return undefined;
}

export function previewCaption(family: string, count: number): string {
  return `Preview of ${patternOf(family).title.toLowerCase()} with ${count} ${count === 1 ? 'item' : 'items'}`;
}
