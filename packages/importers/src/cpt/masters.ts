// Master header and footer bands of block slides, as shared layouts.
import type { ContentBlock, Slide, SlideLayout } from '@dunmarrow/zoz';
import { ObjectType, type ObjectRecord } from '@dunmarrow/cpt-engine';
import type { CptImporter } from './context.js';
import { newScope, readContainer } from './blocks.js';

const HEADER = 900935;
const FOOTER = 900936;
const OWNER_CLASS = 1302;
const OWNER_STEPS = 8;

function ownerOf(ctx: CptImporter, band: ObjectRecord): ObjectRecord {
  let cur: ObjectRecord | undefined = band;
  const seen = new Set<number>();
  for (let step = 0; step < OWNER_STEPS && cur && !seen.has(cur.id); step++) {
    seen.add(cur.id);
    cur = ctx.get(ctx.parentOf(cur));
    if (cur?.type === OWNER_CLASS) return cur;
  }
  return band;
}

async function bandBlocks(
  ctx: CptImporter,
  band: ObjectRecord,
): Promise<{ blocks: ContentBlock[]; interactions: number }> {
  const scope = newScope([], true);
  const blocks = await readContainer(ctx, band, scope);
  return { blocks, interactions: scope.interactions.count };
}

export async function readMasterBands(
  ctx: CptImporter,
  records: ObjectRecord[],
  slides: Slide[],
): Promise<SlideLayout[]> {
  const layouts = new Map<number, { layout: SlideLayout; header?: number; footer?: number }>();
  for (let i = 0; i < records.length; i++) {
    const slide = slides[i]!;
    if (slide.layout !== 'blocks') continue;
    const header = ctx.get(records[i]!.value(HEADER, 2));
    const footer = ctx.get(records[i]!.value(FOOTER, 2));
    const bands = [header, footer].filter((b): b is ObjectRecord => b?.type === ObjectType.CONTAINER);
    if (!bands.length) continue;
    const owner = ownerOf(ctx, bands[0]!);
    let entry = layouts.get(owner.id);
    ctx.path = `/slides/${i}`;
    ctx.slideId = slide.id;
    if (!entry) {
      const layout: SlideLayout = { id: ctx.idOf(owner, ':layout'), name: ctx.name(owner) ?? 'Captivate master' };
      entry = { layout };
      let dropped = 0;
      for (const [band, key] of [
        [header, 'headerBlocks'],
        [footer, 'footerBlocks'],
      ] as const) {
        if (band?.type !== ObjectType.CONTAINER) continue;
        const read = await bandBlocks(ctx, band);
        dropped += read.interactions;
        if (read.blocks.length) layout[key] = read.blocks;
        if (key === 'headerBlocks') entry.header = band.id;
        else entry.footer = band.id;
      }
      if (dropped)
        ctx.issue(
          'warn',
          'captivate.master-band-interaction-omitted',
          `${dropped} interaction(s) on the master header or footer were not imported; the bands are drawn without them.`,
          { record: owner },
        );
      layouts.set(owner.id, entry);
    }
    slide.layoutId = entry.layout.id;
    const hidden: Array<'header' | 'footer'> = [];
    for (const [band, held, word] of [
      [header, entry.header, 'header'],
      [footer, entry.footer, 'footer'],
    ] as const) {
      if (band && held !== undefined && band.id !== held) {
        hidden.push(word);
        ctx.omit(
          'unsupported',
          `This slide names a different master ${word} (record ${band.id}) from the one its layout holds (record ${held}); the slide is drawn without a ${word}.`,
          { record: band, aspect: 'layout' },
        );
      }
    }
    if (hidden.length) slide.hiddenLayoutBands = hidden;
  }
  ctx.slideId = undefined;
  return [...layouts.values()].map((e) => e.layout);
}
