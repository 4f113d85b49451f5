import { createPlayer } from '../../../packages/runtime/src/index';

// The first complete frame: the next animation frame, then a task queued from it, which runs once it is painted.
const frame = () =>
  new Promise<void>((ok) =>
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => ok();
      channel.port2.postMessage(0);
    }),
  );

const PNG =
  'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAFklEQVR42mP8z8DwnwEIGBkZGBgYAAAeAwP/2v3l4QAAAABJRU5ErkJggg==';
const TYPES = [
  'heading',
  'text',
  'image',
  'gallery',
  'media',
  'video',
  'videoGrid',
  'embed',
  'attachment',
  'statement',
  'quote',
  'list',
  'divider',
  'button',
  'container',
  'widget',
  'question',
  'objects',
  'other',
  'continue',
];
const text = (plain: string) => ({ plain });
const video = (id: string) => ({
  id,
  type: 'video',
  bounds: { x: 0, y: 0, width: 320, height: 180 },
  media: { assetId: 'clip' },
});

function block(type: string, i: number): any {
  const id = `b${i}`;
  const words = text(`Block ${i}: a sentence of reading text that fills a line of the column.`);
  switch (type) {
    case 'heading':
      return { id, type, headingLevel: 2, text: text(`Section ${i}`) };
    case 'image':
      return { id, type, assetId: `pic${i}`, text: text(`Picture ${i}`) };
    case 'gallery':
      return { id, type, assetIds: [`pic${i}`] };
    case 'media':
      return { id, type, assetId: 'clip', text: text(`Clip ${i}`) };
    case 'video':
      return { id, type, objects: [video(`${id}-v`)] };
    case 'videoGrid':
      return { id, type, objects: [video(`${id}-v1`), video(`${id}-v2`)] };
    case 'embed':
      return { id, type, text: words, link: { url: 'https://example.invalid/embed' } };
    case 'attachment':
      return { id, type, assetId: `pic${i}`, text: text(`Download ${i}`) };
    case 'button':
      return { id, type, text: text(`Button ${i}`), link: { url: 'https://example.invalid/' } };
    case 'container':
      return { id, type, blocks: [{ id: `${id}-a`, type: 'text', text: words }] };
    case 'widget':
      return {
        id,
        type,
        text: text(`Widget ${i}`),
        widget: {
          family: 'accordion',
          items: [1, 2].map((n) => ({
            id: `${id}-i${n}`,
            title: text(`Item ${n}`),
            content: { id: `${id}-p${n}`, blocks: [{ id: `${id}-p${n}-t`, type: 'text', text: words }] },
          })),
        },
      };
    case 'question':
      return { id, type, questionId: 'q-none' };
    case 'objects':
      return {
        id,
        type,
        objects: [{ id: `${id}-o`, type: 'text', bounds: { x: 0, y: 0, width: 300, height: 30 }, text: words }],
      };
    case 'other':
      return { id, type, nativeKind: 'custom' };
    case 'continue':
    case 'divider':
      return { id, type };
    default:
      return { id, type, text: words, ...(type === 'quote' ? { attribution: text('Someone') } : {}) };
  }
}

/** 400 blocks, twenty of each type; the continue gates close the page so all of it is drawn at once. */
function lesson(): any {
  const blocks: any[] = [];
  const gates: any[] = [];
  for (let i = 0; i < 400; i += 1) {
    const b = block(TYPES[i % 20]!, i);
    (b.type === 'continue' ? gates : blocks).push(b);
  }
  const pictures = blocks.flatMap((b) =>
    b.type === 'image' || b.type === 'gallery' ? [b.assetId ?? b.assetIds[0]] : [],
  );
  return {
    id: 'bench-lesson',
    canvas: { width: 960, height: 540, layout: 'flow' },
    player: { controls: { playbar: false }, menu: { enabled: false } },
    assets: [
      ...pictures.map((id) => ({ id, type: 'image', uri: PNG, width: 2, height: 2 })),
      { id: 'clip', type: 'video', uri: 'clip.webm' },
    ],
    slides: [{ id: 'page', layout: 'blocks', blocks: [...blocks, ...gates] }],
  };
}

async function player(): Promise<number> {
  const host = document.getElementById('host')!;
  host.replaceChildren();
  const doc = lesson();
  const start = performance.now();
  // Videos stay unresolved (their placeholders are drawn), so the page makes no network requests.
  const p = createPlayer({ document: doc, assets: (a: any) => (a.type === 'image' ? a.uri : null) });
  p.mount(host);
  await frame();
  const ms = performance.now() - start;
  p.dispose();
  host.replaceChildren();
  return ms;
}

const escape = (t: string) => t.replace(/&/g, '&amp;').replace(/</g, '&lt;');

/** The same texts and pictures as plain HTML. */
async function reference(): Promise<number> {
  const host = document.getElementById('host')!;
  host.replaceChildren();
  const doc = lesson();
  const start = performance.now();
  const parts: string[] = [];
  const walk = (blocks: any[]) => {
    for (const b of blocks) {
      if (b.text?.plain) parts.push(`<p>${escape(b.text.plain)}</p>`);
      for (const id of b.assetIds ?? (b.type === 'image' ? [b.assetId] : []))
        parts.push(`<img src="${PNG}" alt="${id}">`);
      if (b.blocks) walk(b.blocks);
      for (const item of b.widget?.items ?? []) {
        parts.push(`<p>${escape(item.title.plain)}</p>`);
        walk(item.content.blocks);
      }
    }
  };
  walk(doc.slides[0].blocks);
  host.innerHTML = `<div style="overflow:auto;height:100%">${parts.join('')}</div>`;
  await frame();
  const ms = performance.now() - start;
  host.replaceChildren();
  return ms;
}

Object.assign(window, { bench: { player, reference } });
