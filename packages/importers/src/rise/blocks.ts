// Rise lesson items as course content blocks.
import type { ContentBlock, Panel, SlideObject, Text } from '@dunmarrow/zoz';
import { checkLink } from '../support/links.js';
import { riseHtmlText } from './html.js';
import type { Json, RiseContext } from './context.js';
import { QuestionUnreadable, readQuestion, readSorting } from './questions.js';
import { readCustomBlock } from './custom.js';
import type { BlockMaker, PageState } from './block-maker.js';
import { riseTextRuns } from './text-runs.js';

export type { BlockMaker, PageState } from './block-maker.js';

const lc = (v: unknown) => (typeof v === 'string' ? v.toLowerCase() : '');

/** A position in percent, written as a number or as its text (Rise writes both). */
export function percentOf(v: unknown): number | undefined {
  const n =
    typeof v === 'number'
      ? v
      : typeof v === 'string' && /^\s*[-+]?(\d+\.?\d*|\.\d+)(e[-+]?\d+)?\s*$/i.test(v)
        ? Number(v)
        : NaN;
  return Number.isFinite(n) && n >= 0 && n <= 100 ? n : undefined;
}

function html(ctx: RiseContext, page: PageState, value: unknown): Text | undefined {
  const r = riseHtmlText(typeof value === 'string' ? value : '');
  for (const d of r.dropped) page.formatting.add(d);
  if (r.table) page.table = true;
  return r.text;
}

function joinTexts(...texts: Array<Text | undefined>): Text | undefined {
  const present = texts.filter((t): t is Text => !!t);
  if (!present.length) return undefined;
  if (present.length === 1) return present[0];
  const paragraphs = present.flatMap((t) => t.paragraphs ?? [{ runs: [{ text: t.plain }] }]);
  return { plain: present.map((t) => t.plain).join('\n'), paragraphs };
}

function textBlock(
  m: BlockMaker,
  type: ContentBlock['type'],
  text: Text,
  nativeKind: string,
  native?: unknown,
): ContentBlock {
  const { id, sourceRef } = m.next(nativeKind, native);
  return { id, type, nativeKind, text, sourceRef };
}

function panelOf(m: BlockMaker, blocks: ContentBlock[], native?: unknown): Panel {
  const { id, sourceRef } = m.next('panel', native);
  const content = blocks.length ? blocks : [textBlock(m, 'text', { plain: '' }, 'panel-text')];
  return { id, blocks: content, ...(sourceRef ? { sourceRef } : {}) };
}

function itemContent(m: BlockMaker, item: Json): ContentBlock[] {
  const out: ContentBlock[] = [];
  const heading = html(m.ctx, m.page, item.heading ?? item.title);
  const body = html(m.ctx, m.page, item.description ?? item.paragraph ?? item.text);
  if (heading) out.push(textBlock(m, 'heading', heading, 'panel-heading'));
  if (body) out.push(textBlock(m, 'text', body, 'panel-text'));
  const assetId = m.ctx.media(item.media?.image ?? item.image, m.page.path);
  if (assetId) {
    const { id, sourceRef } = m.next('panel-image');
    out.push({ id, type: 'image', assetId, ...(sourceRef ? { sourceRef } : {}) });
  }
  return out;
}

function linkOf(dest: unknown, lessonPages: Map<string, string>): ContentBlock['link'] | undefined {
  if (typeof dest !== 'string' || !dest.trim()) return undefined;
  const page = lessonPages.get(dest);
  if (page) return { slideId: page };
  if (!/^(https?|mailto|tel):/i.test(dest.trim())) return undefined;
  const check = checkLink(dest);
  return check.ok ? { url: check.url } : undefined;
}

/** Reads one lesson item; undefined means it becomes an `other` block. */
export function readBlock(m: BlockMaker, item: Json, path: string, nativeKind: string): ContentBlock | undefined {
  const type = lc(item.type);
  const family = lc(item.family);
  const variant = lc(item.variant);
  const items: Json[] = Array.isArray(item.items) ? item.items.filter((i: unknown) => i && typeof i === 'object') : [];
  const first = items[0] ?? {};
  const ctx = m.ctx;
  const base = () => m.next(nativeKind, item.id);
  const add = (
    reason: Parameters<RiseContext['add']>[0],
    message: string,
    aspect?: Parameters<RiseContext['add']>[3],
  ) => ctx.add(reason, path, message, aspect);

  if (type === 'knowledgecheck' || family === 'knowledgecheck') {
    if (items.length > 1) {
      add(
        'lossy',
        `This knowledge check holds ${items.length} questions; only the first was kept. [rise.kc-multiple]`,
        'assessment',
      );
      for (const run of riseTextRuns(items.slice(1))) ctx.texts.name(run);
    }
    try {
      const q = readQuestion(ctx, first, {
        mode: 'knowledgeCheck',
        scope: 'question',
        index: m.page.questions.length,
        path: `/questions/${m.page.questions.length}`,
      });
      m.page.questions.push(q);
      const { id, sourceRef } = base();
      return { id, type: 'question', nativeKind, questionId: q.id, sourceRef };
    } catch (error) {
      if (!(error instanceof QuestionUnreadable)) throw error;
      add(
        'unsupported',
        `A knowledge check could not be read: ${error.message}. [rise.question-unsupported]`,
        'assessment',
      );
      return undefined;
    }
  }
  if (type === 'text') {
    const heading = html(ctx, m.page, first.heading);
    const paragraph = html(ctx, m.page, first.paragraph);
    if (family === 'impact') {
      const t = joinTexts(heading, paragraph);
      if (!t) return undefined;
      if (heading && paragraph)
        add(
          'lossy',
          'The heading of this note was kept as the first line of the note, without its heading style. [rise.note-heading]',
          'styling',
        );
      const { id, sourceRef } = base();
      return { id, type: 'statement', nativeKind, text: t, sourceRef };
    }
    if (variant === 'heading' || variant === 'subheading') {
      if (!heading) return undefined;
      if (paragraph) {
        // Rise keeps the paragraph of a block that was switched to a heading, but does not show it.
        ctx.texts.name(paragraph.plain);
        add(
          'lossy',
          'This heading block also stores paragraph text that Rise does not show; the paragraph was not imported. [rise.hidden-text]',
          'content',
        );
      }
      const { id, sourceRef } = base();
      return { id, type: 'heading', nativeKind, text: heading, headingLevel: variant === 'heading' ? 2 : 3, sourceRef };
    }
    if (variant === 'heading paragraph' || variant === 'subheading paragraph') {
      const { id, sourceRef } = base();
      const blocks: ContentBlock[] = [];
      if (heading)
        blocks.push({
          ...textBlock(m, 'heading', heading, 'text-heading'),
          headingLevel: variant.startsWith('heading') ? 2 : 3,
        });
      if (paragraph) blocks.push(textBlock(m, 'text', paragraph, 'text-paragraph'));
      if (!blocks.length) return undefined;
      return { id, type: 'container', nativeKind, blocks, sourceRef };
    }
    if (variant === 'two column' || variant === 'several items' || items.length > 1) {
      const texts = items.map((i) => joinTexts(html(ctx, m.page, i.heading), html(ctx, m.page, i.paragraph)));
      const { id, sourceRef } = base();
      const blocks = texts.map((t, n) => {
        const b = textBlock(m, 'text', t ?? { plain: '' }, 'text-item', items[n]!.id);
        if (texts.length === 2) b.column = n === 0 ? 'left' : 'right';
        return b;
      });
      if (!blocks.length) return undefined;
      return { id, type: 'container', nativeKind, blocks, sourceRef };
    }
    const t = joinTexts(heading, paragraph);
    if (!t) return undefined;
    const { id, sourceRef } = base();
    return { id, type: 'text', nativeKind, text: t, sourceRef };
  }
  if (type === 'quote') {
    const quoteOf = (q: Json, native?: unknown): ContentBlock => {
      const b = textBlock(
        m,
        'quote',
        html(ctx, m.page, q.description ?? q.text ?? q.paragraph) ?? { plain: '' },
        'quote',
        native,
      );
      const who = html(ctx, m.page, q.name);
      if (who) b.attribution = who;
      const avatar = ctx.media(q.avatar?.media?.image ?? q.avatar?.image ?? q.avatar, path);
      if (avatar) b.assetId = avatar;
      return b;
    };
    if (variant === 'carousel') {
      const { id, sourceRef } = base();
      if (item.background || items.some((q) => q.background))
        add('lossy', 'The background pictures behind these quotes were not kept. [rise.quote-background]', 'media');
      const w = m.next('widget');
      return {
        id,
        type: 'widget',
        nativeKind,
        widget: {
          family: 'carousel',
          items: items.map((q, n) => ({
            id: m.next('carousel-item', q.id).id,
            content: panelOf(m, [quoteOf(q)]),
            ...(n < 0 ? {} : {}),
          })),
          ...(w.sourceRef ? { sourceRef: w.sourceRef } : {}),
        },
        sourceRef,
      };
    }
    if (!items.length) return undefined;
    if (item.background || first.background)
      add('lossy', 'The background picture behind this quote was not kept. [rise.quote-background]', 'media');
    const b = quoteOf(first);
    const { id, sourceRef } = base();
    return { ...b, id, nativeKind, ...(sourceRef ? { sourceRef } : {}) };
  }
  if (type === 'list') {
    const numbered = variant === 'numbered';
    const paragraphs = items.map((i) => {
      const t = html(ctx, m.page, i.paragraph ?? i.text);
      // An item written over several lines stays one list item, its lines joined by line breaks.
      const lines = t?.paragraphs?.length ? t.paragraphs.map((p) => p.runs) : [[{ text: t?.plain ?? '' }]];
      const runs = lines.flatMap((line, n) => (n ? [{ text: '\n' }, ...line] : line));
      return { runs, list: { type: numbered ? ('numbered' as const) : ('bullet' as const), level: 0 } };
    });
    if (!paragraphs.length) return undefined;
    if (variant === 'checkboxes')
      add(
        'lossy',
        'A checkbox list was imported as a bulleted list; learners cannot tick its items. [rise.checkbox-list]',
        'interactions',
      );
    const { id, sourceRef } = base();
    const plain = paragraphs.map((p) => p.runs.map((r) => ('text' in r ? r.text : '')).join('')).join('\n');
    return { id, type: 'list', nativeKind, text: { plain, paragraphs }, sourceRef };
  }
  if (type === 'image') {
    if (family === 'gallery') {
      const pics = items.map((i) => ({
        asset: ctx.media(i.media?.image ?? i.image, path),
        caption: html(ctx, m.page, i.caption),
        native: i.id,
      }));
      const found = pics.filter((p) => p.asset);
      if (!found.length) return undefined;
      const { id, sourceRef } = base();
      if (variant === 'centered') {
        return {
          id,
          type: 'widget',
          nativeKind,
          widget: {
            family: 'carousel',
            items: found.map((p) => {
              const blocks: ContentBlock[] = [
                { id: m.next('gallery-image', p.native).id, type: 'image', assetId: p.asset! },
              ];
              if (p.caption) blocks.push(textBlock(m, 'text', p.caption, 'gallery-caption'));
              return { id: m.next('carousel-item', p.native).id, content: panelOf(m, blocks) };
            }),
          },
          sourceRef,
        };
      }
      const captions = found.map((p) => p.caption?.plain ?? '').filter(Boolean);
      const block: ContentBlock = { id, type: 'gallery', nativeKind, assetIds: found.map((p) => p.asset!), sourceRef };
      if (captions.length) {
        block.vendorExtensions = { rise: { captions } };
        for (const caption of captions) ctx.texts.name(caption);
        add(
          'lossy',
          'The captions under the gallery pictures were not kept (they are kept as Rise data). [rise.gallery-captions]',
          'content',
        );
      }
      return block;
    }
    const asset = ctx.media(first.media?.image ?? first.image, path);
    const caption = html(ctx, m.page, first.caption);
    const paragraph = html(ctx, m.page, first.paragraph);
    if (!asset) {
      const t = joinTexts(paragraph, caption);
      if (!t) return undefined;
      add(
        'invalidSource',
        'The picture in this block could not be found in the course data; its text was kept. [rise.image-missing]',
        'media',
      );
      const { id, sourceRef } = base();
      return { id, type: 'text', nativeKind, text: t, sourceRef };
    }
    const img: ContentBlock = { id: '', type: 'image', nativeKind, assetId: asset };
    if (caption) img.text = caption;
    if (variant === 'hero') img.mediaSize = { align: 'center' };
    else if (variant === 'full' || variant === 'text overlay') {
      img.mediaSize = { widthPercent: 100 };
      add(
        'lossy',
        'Rise shows this picture edge to edge across the page; it is shown at the full width of the reading column. [rise.image-full-bleed]',
        'layout',
      );
    } else if (variant === 'text aside') {
      const size = lc(item.settings?.imageSize ?? first.imageSize);
      const widthPercent = size === 'small' ? 41.67 : size === 'large' ? 75 : 50;
      const pos = lc(item.settings?.imagePosition ?? first.imagePosition);
      img.mediaSize = { widthPercent, align: pos === 'right' ? 'right' : 'left' };
    }
    if (paragraph) {
      const { id, sourceRef } = base();
      img.id = m.next('image').id;
      add('lossy', 'The text over or beside this picture is shown below it. [rise.image-text-layout]', 'layout');
      return {
        id,
        type: 'container',
        nativeKind,
        blocks: [img, textBlock(m, 'text', paragraph, 'image-text')],
        sourceRef,
      };
    }
    const { id, sourceRef } = base();
    return { ...img, id, ...(sourceRef ? { sourceRef } : {}) };
  }
  if (type === 'multimedia') {
    if (variant === 'video') {
      const asset = ctx.media(first.media?.video ?? first.video, path);
      if (!asset) return undefined;
      const { id, sourceRef } = base();
      const video: SlideObject = {
        id: m.next('video').id,
        type: 'video',
        media: { assetId: asset, showControls: true },
      };
      const block: ContentBlock = { id, type: 'video', nativeKind, objects: [video], sourceRef };
      const width = item.settings?.mediaWidth;
      const w =
        typeof width === 'number'
          ? width
          : typeof width === 'string'
            ? (({ small: 0, medium: 1, full: 2 } as Json)[width.toLowerCase()] ?? Number(width))
            : undefined;
      if (w === 0 || w === 1 || w === 2) {
        block.mediaSize = { widthPercent: 100 };
        if (w > 0)
          add(
            'lossy',
            `Rise shows this video at its ${w === 1 ? 'medium' : 'full page'} width, wider than the text column; it is shown at the full width of the reading column. [rise.video-width]`,
            'layout',
          );
      }
      const tracks = first.media?.video?.captions ?? first.captions;
      if (Array.isArray(tracks) && tracks.length > 1)
        add('lossy', 'This video has several caption tracks; only the first was kept. [rise.video-captions]', 'media');
      const caption = html(ctx, m.page, first.caption);
      if (caption) block.text = caption;
      return block;
    }
    const blocks: ContentBlock[] = [];
    for (const media of items) {
      const audio = ctx.media(media.media?.audio ?? media.audio, path);
      if (audio) {
        blocks.push({ id: m.next('audio', media.id).id, type: 'media', assetId: audio });
        continue;
      }
      const file = ctx.media(media.media?.attachment ?? media.attachment ?? media.file, path);
      if (file) {
        blocks.push({
          id: m.next('attachment', media.id).id,
          type: 'attachment',
          assetId: file,
          ...(media.title ? { text: { plain: String(media.title) } } : {}),
        });
        continue;
      }
      const src = media.media?.embed?.src ?? media.embed?.src ?? media.src;
      const check = typeof src === 'string' && /^https?:/i.test(src) ? checkLink(src) : undefined;
      if (check?.ok) blocks.push({ id: m.next('embed', media.id).id, type: 'embed', link: { url: check.url } });
    }
    if (!blocks.length) return undefined;
    const { id, sourceRef } = base();
    if (blocks.length === 1) return { ...blocks[0]!, id, nativeKind, ...(sourceRef ? { sourceRef } : {}) };
    return { id, type: 'container', nativeKind, blocks, sourceRef };
  }
  if (type === 'divider') {
    const { id, sourceRef } = base();
    if (family === 'continue')
      return {
        id,
        type: 'continue',
        nativeKind,
        ...(first.title || item.title ? { text: { plain: String(first.title ?? item.title) } } : {}),
        sourceRef,
      };
    if (variant === 'numbered divider')
      add('lossy', 'The number shown on this divider was not kept. [rise.numbered-divider]', 'content');
    return { id, type: 'divider', nativeKind, sourceRef };
  }
  if ((type === 'custom' && family === 'mondrian') || item.blockumentId !== undefined)
    return readCustomBlock(m, item, path, nativeKind);
  if (type === 'interactive' || type === 'interactive-fullscreen')
    return readInteractive(m, item, items, path, nativeKind, family, variant);
  return undefined;
}

function readInteractive(
  m: BlockMaker,
  item: Json,
  items: Json[],
  path: string,
  nativeKind: string,
  family: string,
  variant: string,
): ContentBlock | undefined {
  const ctx = m.ctx;
  const add = (
    reason: Parameters<RiseContext['add']>[0],
    message: string,
    aspect?: Parameters<RiseContext['add']>[3],
  ) => ctx.add(reason, path, message, aspect);
  if (family === 'sorting' || variant === 'sorting') {
    try {
      const q = readSorting(ctx, item, {
        mode: 'knowledgeCheck',
        scope: 'question',
        index: m.page.questions.length,
        path: `/questions/${m.page.questions.length}`,
      });
      m.page.questions.push(q);
      const { id, sourceRef } = m.next(nativeKind, item.id);
      return { id, type: 'question', nativeKind, questionId: q.id, sourceRef };
    } catch (error) {
      if (!(error instanceof QuestionUnreadable)) throw error;
      add(
        'unsupported',
        `A sorting activity could not be read: ${error.message}. [rise.question-unsupported]`,
        'assessment',
      );
      return undefined;
    }
  }
  if (!items.length) return undefined;
  const widget = (w: Json): ContentBlock => {
    const { id, sourceRef } = m.next(nativeKind, item.id);
    return { id, type: 'widget', nativeKind, widget: w as never, sourceRef };
  };
  const label = (v: unknown): Text => html(ctx, m.page, v) ?? { plain: '' };
  if (variant === 'buttons' || family === 'buttons') {
    const blocks: ContentBlock[] = [];
    for (const b of items) {
      const desc = html(ctx, m.page, b.description);
      if (desc) blocks.push(textBlock(m, 'text', desc, 'button-description', undefined));
      const text = html(ctx, m.page, b.buttonText ?? b.label ?? b.title);
      const link = linkOf(b.destination ?? b.url, m.page.lessonPages);
      if (!text || !link) {
        const name = text ? ` ("${text.plain}")` : '';
        const dest =
          typeof b.destination === 'string' && b.destination ? b.destination.replace(/:.*$/, ':') : 'no destination';
        add(
          'unsupported',
          `A button${name} goes somewhere Pelmar cannot follow (${dest}); it was left out. [rise.button-destination]`,
          'interactions',
        );
        continue;
      }
      const claimed = ctx.claim(b.id, 'rise-item', 'item', m.page.questions.length + blocks.length);
      blocks.push({ id: claimed.id, type: 'button', text, link, sourceRef: claimed.sourceRef });
    }
    if (!blocks.length) return undefined;
    const { id, sourceRef } = m.next(nativeKind, item.id);
    if (blocks.length === 1) return { ...blocks[0]!, id, nativeKind, ...(sourceRef ? { sourceRef } : {}) };
    return { id, type: 'container', nativeKind, blocks, sourceRef };
  }
  if (variant === 'accordion' || family === 'accordion') {
    return widget({
      family: 'accordion',
      items: items.map((i) => ({
        id: m.next('accordion-item', i.id).id,
        title: label(i.title),
        content: panelOf(m, itemContent(m, { ...i, title: undefined })),
      })),
    });
  }
  if (variant === 'tabs' || family === 'tabs') {
    return widget({
      family: 'tabs',
      tabs: items.map((i) => ({
        id: m.next('tab', i.id).id,
        label: label(i.title),
        content: panelOf(m, itemContent(m, { ...i, title: undefined })),
      })),
    });
  }
  if (variant === 'flashcard' || family === 'flashcard' || variant === 'flashcards' || family === 'flashcards') {
    if (family === 'stack' || variant === 'stack')
      add('lossy', 'A flashcard stack was imported as a row of flip cards. [rise.flashcard-stack]', 'layout');
    const cards = items.map((card, n) => {
      const side = (s: Json | undefined, name: 'front' | 'back') => {
        const content = s ?? {};
        const t = lc(content.type);
        const blocks: ContentBlock[] = [];
        const text = html(ctx, m.page, content.description ?? content.text);
        const pic = ctx.media(content.media?.image ?? content.image, path);
        if (t === 'fullimage' && text) ctx.texts.name(text.plain);
        if (t === 'fullimage' && text)
          add(
            'lossy',
            `Card ${n + 1}, ${name}: Rise shows only the picture on this side, so the text stored with it was not imported. [rise.flashcard-hidden-content]`,
            'content',
          );
        if (t === 'description' && pic)
          add(
            'lossy',
            `Card ${n + 1}, ${name}: Rise shows only the text on this side, so the picture stored with it was not imported. [rise.flashcard-hidden-content]`,
            'content',
          );
        if (text && t !== 'fullimage') blocks.push(textBlock(m, 'text', text, 'card-text'));
        if (pic && t !== 'description') blocks.push({ id: m.next('card-image').id, type: 'image', assetId: pic });
        return panelOf(m, blocks);
      };
      return { id: m.next('card', card.id).id, front: side(card.front, 'front'), back: side(card.back, 'back') };
    });
    return widget({ family: 'flipCards', cards });
  }
  if (variant === 'timeline' || family === 'timeline') {
    return widget({
      family: 'timeline',
      nodes: items.map((i) => ({
        id: m.next('timeline-node', i.id).id,
        label: label(i.title),
        ...(i.date ? { timeLabel: label(i.date) } : {}),
        content: panelOf(m, itemContent(m, { ...i, title: undefined })),
      })),
    });
  }
  if (variant === 'process' || family === 'process') {
    const shown = items.filter((i) => !i.isHidden);
    const hidden = items.length - shown.length;
    if (hidden)
      add(
        'lossy',
        `${hidden} hidden step(s) of this process were not imported; Rise does not show them to learners. [rise.process-hidden]`,
        'content',
      );
    for (const run of riseTextRuns(items.filter((i) => i.isHidden))) ctx.texts.name(run);
    const block = widget({
      family: 'process',
      steps: shown.map((i) => ({
        id: m.next('process-step', i.id).id,
        label: i.title ? label(i.title) : { plain: String(i.type ?? 'step') },
        content: panelOf(m, itemContent(m, { ...i, title: undefined })),
      })),
      vendorExtensions: { rise: { stepTypes: shown.map((i) => String(i.type ?? '')) } },
    });
    return block;
  }
  if (variant === 'labeledgraphic' || family === 'labeledgraphic') {
    // Older blocks hold one item with the picture and its markers; newer ones make the markers
    // the block's own items and keep the picture on the block.
    const first = items[0]!;
    const nested = Array.isArray(first.markers);
    const markers: Json[] = (nested ? first.markers : items).filter((mk: unknown) => mk && typeof mk === 'object');
    const spots: Json[] = [];
    let dropped = 0;
    let icons = false;
    for (const mk of markers) {
      const x = percentOf(mk.x);
      const y = percentOf(mk.y);
      if (mk.icon) icons = true;
      if (x === undefined || y === undefined) {
        dropped++;
        for (const run of riseTextRuns(mk)) ctx.texts.name(run);
        continue;
      }
      spots.push({ id: m.next('marker', mk.id).id, xPercent: x, yPercent: y, content: panelOf(m, itemContent(m, mk)) });
    }
    if (dropped)
      add(
        'lossy',
        `${dropped} marker(s) on this labelled picture had no readable position and were left out. [rise.marker-position]`,
        'layout',
      );
    if (icons) add('lossy', 'The marker icons on this labelled picture were not kept. [rise.marker-icon]', 'styling');
    const holder = nested ? first : item;
    const image = ctx.media(holder.media?.image ?? holder.image, path);
    if (!spots.length) return undefined;
    return widget({ family: 'hotspots', ...(image ? { imageAssetId: image } : {}), spots });
  }
  if (variant === 'scenario' || family === 'scenario') {
    // A scene holds its dialogue in `slides` (older data: the scene is itself one slide); each
    // slide has a prompt, the learner's responses and the feedback to each.
    const panels: Panel[] = [];
    for (const scene of items) {
      const blocks: ContentBlock[] = [];
      const h = html(ctx, m.page, scene.title);
      if (h) blocks.push(textBlock(m, 'heading', h, 'scene-title'));
      const steps: Json[] = Array.isArray(scene.slides)
        ? scene.slides.filter((s: unknown) => s && typeof s === 'object')
        : [scene];
      for (const step of steps) {
        if (step !== scene) {
          const t = html(ctx, m.page, step.title);
          if (t) blocks.push({ ...textBlock(m, 'heading', t, 'scene-step-title'), headingLevel: 3 });
        }
        const d = html(ctx, m.page, step.description);
        if (d) blocks.push(textBlock(m, 'text', d, 'scene-text'));
        for (const r of Array.isArray(step.responses) ? step.responses : []) {
          if (!r || typeof r !== 'object') continue;
          for (const v of [r.description, r.feedback]) {
            const t = html(ctx, m.page, v);
            if (t) blocks.push(textBlock(m, 'text', t, 'scene-response'));
          }
        }
      }
      if (blocks.length) panels.push(panelOf(m, blocks, scene.id));
    }
    if (!panels.length) return undefined;
    ctx.add(
      'unsupported',
      `${path}/widget`,
      'A branching scenario was imported as its scenes in order; its characters, choices and branches are kept as Rise data but do not play. [rise.scenario]',
      'interactions',
    );
    return widget({ family: 'other', nativeKind, panels, vendorExtensions: { rise: { items } } });
  }
  return undefined;
}
