// Decks written by a real Office Open XML writer (pptxgenjs), for tests that need what PowerPoint-like
// tools actually produce rather than hand-built parts.
import PptxGenJS from 'pptxgenjs';
import { strFromU8, strToU8, unzipSync, zipSync } from 'fflate';

/** A 24x24 PNG: blue top half, orange bottom half, so a drawn picture is easy to recognise. */
export const TWO_TONE_PNG =
  'iVBORw0KGgoAAAANSUhEUgAAABgAAAAYCAIAAABvFaqvAAAAJklEQVR42mOQ97tBFcQwatCoQaMG4TXoQ5cKVdCoQaMGjRqEFwEARqY/joeJayMAAAAASUVORK5CYII=';

export interface GeneratedDeck {
  bytes: Uint8Array;
  /** Inches as the writer takes them, for checking converted positions (96 px per inch). */
  layout: { text: Box; shape: Box; picture: Box };
}
type Box = { x: number; y: number; w: number; h: number };

export async function generatedDeck(): Promise<GeneratedDeck> {
  const pres = new PptxGenJS();
  pres.layout = 'LAYOUT_16x9';
  pres.title = 'Generated safety deck';
  const layout = {
    text: { x: 0.5, y: 0.4, w: 6, h: 1 },
    shape: { x: 0.5, y: 2, w: 3, h: 1.5 },
    picture: { x: 5, y: 2, w: 2, h: 2 },
  };
  pres.addSection({ title: 'Welcome' });
  const first = pres.addSlide({ sectionTitle: 'Welcome' });
  first.addText('Exit routes', { ...layout.text, fontSize: 32, bold: true, color: '1F4E79' });
  first.addShape(pres.ShapeType.rect, {
    ...layout.shape,
    fill: { color: 'C00000' },
    line: { color: '000000', width: 2 },
  });
  first.addImage({ data: `image/png;base64,${TWO_TONE_PNG}`, ...layout.picture, altText: 'Floor plan' });
  first.addNotes('Point at the nearest exit.');
  pres.addSection({ title: 'Details' });
  const second = pres.addSlide({ sectionTitle: 'Details' });
  second.addText(
    [
      { text: 'First step', options: { bullet: true } },
      { text: 'Second step', options: { bullet: { type: 'number' } } },
      { text: 'Read more', options: { hyperlink: { url: 'https://example.com/safety' } } },
    ],
    { x: 0.5, y: 0.5, w: 6, h: 2, fontSize: 18 },
  );
  second.addTable(
    [
      [{ text: 'Room' }, { text: 'Exit' }],
      [{ text: 'Lab' }, { text: 'North' }],
    ],
    { x: 0.5, y: 3, w: 5 },
  );
  second.addChart(pres.ChartType.bar, [{ name: 'Drills', labels: ['Q1', 'Q2'], values: [3, 4] }], {
    x: 6,
    y: 3,
    w: 3,
    h: 2,
  });
  const bytes = (await pres.write({ outputType: 'uint8array' })) as Uint8Array;
  return { bytes, layout };
}

/** Rewrites parts of a deck, for what the writer does not produce (transitions, macros, ...). */
export function editDeck(bytes: Uint8Array, edit: (files: Record<string, string | Uint8Array>) => void): Uint8Array {
  const raw = unzipSync(bytes);
  const files: Record<string, string | Uint8Array> = {};
  for (const [name, data] of Object.entries(raw))
    files[name] = name.endsWith('.xml') || name.endsWith('.rels') ? strFromU8(data) : data;
  edit(files);
  const out: Record<string, Uint8Array> = {};
  for (const [name, data] of Object.entries(files)) out[name] = typeof data === 'string' ? strToU8(data) : data;
  return zipSync(out);
}
