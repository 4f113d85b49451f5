// The built-in shapes of the shape gallery, their sizes and the word search over them.
export interface ShapeItem {
  id: string;
  label: string;
  kind: string;
  keywords: string[];
  /** A pill is a rounded rectangle whose radius is half its shorter side. */
  pill?: boolean;
}

export interface ShapeGroup {
  id: string;
  label: string;
  items: ShapeItem[];
}

const item = (id: string, label: string, kind: string, keywords: string[], pill = false): ShapeItem => ({
  id,
  label,
  kind,
  keywords,
  ...(pill ? { pill } : {}),
});

export const SHAPE_GROUPS: readonly ShapeGroup[] = [
  {
    id: 'basic',
    label: 'Basic',
    items: [
      item('rectangle', 'Rectangle', 'rectangle', ['box', 'square']),
      item('rounded', 'Rounded', 'roundedRectangle', ['rounded rectangle', 'card']),
      item('ellipse', 'Ellipse', 'ellipse', ['circle', 'oval']),
      item('triangle', 'Triangle', 'triangle', []),
      item('diamond', 'Diamond', 'diamond', ['rhombus', 'decision']),
      item('hexagon', 'Hexagon', 'hexagon', ['honeycomb', 'polygon']),
      item('star', 'Star', 'star', ['rating', 'favourite', 'favorite']),
      item('pill', 'Pill', 'roundedRectangle', ['capsule', 'tag'], true),
    ],
  },
  {
    id: 'lines',
    label: 'Lines and arrows',
    items: [
      item('line', 'Line', 'line', ['rule', 'divider']),
      item('arrow', 'Arrow', 'arrow', ['pointer', 'direction']),
      item('two-way', 'Two-way', 'doubleArrow', ['double arrow', 'both ways', 'left right']),
      item('elbow', 'Elbow', 'elbowConnector', ['connector', 'step', 'bent line']),
    ],
  },
  {
    id: 'callouts',
    label: 'Callouts',
    items: [
      item('callout', 'Speech', 'callout', ['speech callout', 'bubble', 'note']),
      item('pointer-callout', 'Callout', 'pointerCallout', ['pointer', 'label', 'tooltip']),
      item('banner', 'Banner', 'banner', ['ribbon', 'heading']),
      item('badge', 'Badge', 'badge', ['seal', 'circle', 'sticker']),
    ],
  },
];

export const SHAPE_ITEMS: readonly ShapeItem[] = SHAPE_GROUPS.flatMap((g) => g.items);
export const shapeItem = (id: string | undefined) => SHAPE_ITEMS.find((i) => i.id === id);

const BASE_SIZES: Record<string, [number, number]> = {
  rectangle: [240, 135],
  rounded: [240, 135],
  ellipse: [180, 180],
  triangle: [180, 156],
  pill: [200, 56],
  line: [240, 16],
  arrow: [200, 100],
  callout: [240, 150],
  diamond: [180, 150],
  hexagon: [200, 170],
  star: [180, 172],
  'two-way': [220, 90],
  elbow: [220, 120],
  'pointer-callout': [240, 150],
  banner: [280, 90],
  badge: [160, 160],
};

export function baseSize(id: string): { width: number; height: number } {
  const [width, height] = BASE_SIZES[id] ?? BASE_SIZES.rectangle!;
  return { width, height };
}

export const isLineKind = (kind: string) => kind === 'line' || kind === 'elbowConnector';

/** Plain word matching: every lower-case word of the query occurs in the label, kind and keywords. */
export function searchShapes(query: string): ShapeGroup[] {
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  const matches = (i: ShapeItem) => {
    const hay = [i.label, i.kind, ...i.keywords].join(' ').toLowerCase();
    return words.every((w) => hay.includes(w));
  };
  return SHAPE_GROUPS.map((g) => ({ ...g, items: g.items.filter(matches) })).filter((g) => g.items.length > 0);
}

export const noShapesText = (query: string) => `No shapes match “${query}”.`;
