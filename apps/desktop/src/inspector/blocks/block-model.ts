// Reading a block slide for its editor: rows in reading order, summaries, labels, sizes and styles.
import { BLOCK_IMAGE_SIZES, BLOCK_TYPES, type JsonObject } from '@dunmarrow/ops';

export const ADD_BLOCK_TYPES = BLOCK_TYPES;
export const MEDIA_BLOCK_TYPES = ['image', 'gallery', 'video', 'media'];
export const TEXT_BLOCK_TYPES = ['heading', 'text', 'list', 'statement', 'quote', 'button', 'continue'];
export const EXAMPLE_BLOCK_URL = 'https://example.com/';

export const BLOCK_SLIDE_NOTE =
  "This is a block slide: edit it block by block. Click a block to select it, double-click text to type. Block settings are in the Slide tab's Blocks section.";
export const BLOCK_ARRANGE_NOTE =
  'Arrange and align need a fixed-canvas slide. On a block slide, drag a block on the canvas or press Alt+Up or Alt+Down to change its order.';
export const BLOCK_FORMAT_NOTE =
  "On a block slide, double-click a block's text to format it from the Text tab. Block styles are in the Slide tab's Blocks section.";
export const BLOCK_STAGE_NOTE =
  'Block slide. Click a block to select it; its settings open in the Slide tab. Double-click text, or press F2 or Enter, to type and format it from the Text tab. Drag a block or press Alt+Up or Alt+Down to reorder. Arrow keys move the selection and Escape clears it.';
export const SWITCH_NOTE =
  'Convert this slide to a vertical flow of content blocks (headings, paragraphs, lists, quotes, callouts, dividers, buttons, continue gates, and containers).';

const list = (v: unknown): JsonObject[] =>
  Array.isArray(v) ? (v as JsonObject[]).filter((x) => x && typeof x === 'object') : [];

export const isBlockSlide = (slide: JsonObject | undefined) => slide?.layout === 'blocks';

export function blockPlainText(block: JsonObject): string {
  const t = block.text as JsonObject | string | undefined;
  const plain = typeof t === 'string' ? t : typeof t?.plain === 'string' ? t.plain : '';
  return plain.replace(/\s+/g, ' ').trim();
}

/** The text as its field shows it: a list keeps one item per line. */
export function blockFieldText(block: JsonObject): string {
  const t = block.text as JsonObject | string | undefined;
  return typeof t === 'string' ? t : typeof t?.plain === 'string' ? t.plain : '';
}

const cut = (text: string, n: number) => (text.length > n ? `${text.slice(0, n)}…` : text);

/** "{type} — {text}" cut to 36 characters; without text the divider, container or id form. */
export function blockSummary(block: JsonObject): string {
  const type = String(block.type ?? 'block');
  const text = blockPlainText(block);
  if (text) return `${type} — ${cut(text, 36)}`;
  if (type === 'divider') return 'divider';
  if (type === 'container') return `container (${list(block.blocks).length} nested)`;
  return `${type} (${String(block.id)})`;
}

/** "{type} block {position} of {count}", with ": {text}" cut to 60 characters. */
export function blockLabel(block: JsonObject, position: number, count: number): string {
  const text = blockPlainText(block);
  return `${String(block.type)} block ${position} of ${count}${text ? `: ${cut(text, 60)}` : ''}`;
}

export interface BlockRow {
  block: JsonObject;
  id: string;
  depth: number;
  index: number;
  siblings: number;
  parentId?: string;
}

/** Every block in reading order, nested blocks right after their container. */
export function blockRows(slide: JsonObject | undefined): BlockRow[] {
  const out: BlockRow[] = [];
  const walk = (blocks: JsonObject[], depth: number, parentId?: string) => {
    if (depth > 20) return;
    blocks.forEach((block, index) => {
      out.push({
        block,
        id: String(block.id),
        depth,
        index,
        siblings: blocks.length,
        ...(parentId ? { parentId } : {}),
      });
      walk(list(block.blocks), depth + 1, String(block.id));
    });
  };
  walk(list(slide?.blocks), 0);
  return out;
}

export const blockIds = (slide: JsonObject | undefined) => blockRows(slide).map((r) => r.id);
export const findBlock = (slide: JsonObject | undefined, id: string | null | undefined) =>
  id ? blockRows(slide).find((r) => r.id === id)?.block : undefined;
export const containers = (slide: JsonObject | undefined) =>
  blockRows(slide).filter((r) => r.block.type === 'container');

export type SizePreset = 'small' | 'medium' | 'large' | 'full';
export const SIZE_PRESETS: Array<{ value: SizePreset; label: string; percent: number }> = (
  ['small', 'medium', 'large', 'full'] as const
).map((value) => ({
  value,
  label: value === 'full' ? 'Full' : BLOCK_IMAGE_SIZES[value]!.label,
  percent: BLOCK_IMAGE_SIZES[value]!.percent,
}));

export function mediaSizeOf(block: JsonObject): JsonObject {
  const m = block.mediaSize;
  return m && typeof m === 'object' && !Array.isArray(m) ? (m as JsonObject) : {};
}

export function presetFor(width: number | undefined): SizePreset | undefined {
  return width === undefined ? undefined : SIZE_PRESETS.find((p) => p.percent === width)?.value;
}

/** "{name} · {width}%", or "Full width (default)" when no width is set. */
export function widthText(width: number | undefined): string {
  if (width === undefined) return 'Full width (default)';
  const preset = presetFor(width);
  const name = preset ? BLOCK_IMAGE_SIZES[preset]!.label : 'Custom';
  return `${name} · ${Math.round(width * 10) / 10}%`;
}

export function sizeEffect(width: number | undefined): string {
  return width === undefined
    ? `${widthText(width)}: as wide as the column allows.`
    : `${widthText(width)} of the column, proportions kept.`;
}

export const mediaNoun = (type: unknown) =>
  type === 'video' || type === 'media' ? 'video' : type === 'gallery' ? 'pictures' : 'image';

/** A typed number, or null when blank or not a finite number. */
export function numberOrNull(text: string): number | null {
  const t = text.trim();
  if (t === '') return null;
  const n = Number(t);
  return Number.isFinite(n) ? n : null;
}

export function blockStyleOf(block: JsonObject): JsonObject {
  const ve = block.vendorExtensions as JsonObject | undefined;
  const d = ve && typeof ve === 'object' ? (ve.dunmarrow as JsonObject | undefined) : undefined;
  const style = d && typeof d === 'object' ? d.blockStyle : undefined;
  return style && typeof style === 'object' && !Array.isArray(style) ? (style as JsonObject) : {};
}

export type ClickChoice = 'slide' | 'url' | 'interaction';

export function clickChoice(block: JsonObject, pickedUrl: boolean): ClickChoice {
  const link = block.link as JsonObject | undefined;
  if (link && typeof link.url === 'string') return 'url';
  // Picking "url" shows the address field before there is an address to store.
  if (pickedUrl) return 'url';
  if (link && typeof link.slideId === 'string') return 'slide';
  return 'interaction';
}

/** The slide's triggers started by a click on the block. */
export function blockTriggers(slide: JsonObject | undefined, blockId: string): JsonObject[] {
  return list(slide?.triggers).filter((t) => {
    const e = t.event as JsonObject | undefined;
    return e?.type === 'click' && e.blockId === blockId;
  });
}

export function interactionLine(count: number, choice: ClickChoice): string {
  if (count === 0) return 'No interaction yet.';
  const word = count === 1 ? 'interaction' : 'interactions';
  return choice === 'interaction' ? `Runs ${count} ${word}.` : `Runs ${count} ${word} first, then follows the link.`;
}

/** The first failing problem's message of a refusal, else its own message. */
export function refusalText(error: unknown): string {
  const problems = (error as { problems?: Array<{ message?: string }> } | undefined)?.problems;
  if (Array.isArray(problems) && problems[0]?.message) return problems[0].message;
  return error instanceof Error ? error.message : String(error);
}
