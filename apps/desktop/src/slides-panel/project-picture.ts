// "preview.png": the start slide drawn by the edit renderer at time 0 on white, written after each save.
import { writeProjectPreview, type JsonObject, type ProjectStore } from '@dunmarrow/ops';

import { encodeInPage, type EncodePng } from './png-encoder';
import { canvasOf, createSlideRenderer, loadSlideRenderer, type AssetResolver } from './slide-renderer';

export const PICTURE_WIDTH = 1280;
export const PICTURE_NOT_WRITTEN =
  'preview.png was not written after saving; the course itself is saved. Further failures this session are not logged.';

export function startSlideOf(doc: JsonObject): JsonObject | undefined {
  const slides = Array.isArray(doc.slides) ? (doc.slides as JsonObject[]) : [];
  return slides.find((s) => s?.id === doc.startSlideId) ?? slides[0];
}

/** Turns an SVG picture into PNG bytes through a canvas. */
export type Rasterize = (svg: string, width: number, height: number, page: Document) => Promise<Uint8Array>;

const XHTML = 'http://www.w3.org/1999/xhtml';

// Page style sheets, without the font files an SVG picture may not load anyway.
function pageStyles(page: Document): string {
  const parts: string[] = [];
  for (const sheet of [...page.styleSheets]) {
    let rules: CSSRuleList;
    try {
      rules = sheet.cssRules;
    } catch {
      continue;
    }
    for (const rule of [...rules]) if (!rule.cssText.startsWith('@font-face')) parts.push(rule.cssText);
  }
  return parts.join('\n');
}

async function asDataUrl(url: string): Promise<string | undefined> {
  try {
    const blob = await (await fetch(url)).blob();
    return await new Promise<string>((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(String(reader.result));
      reader.onerror = () => reject(reader.error);
      reader.readAsDataURL(blob);
    });
  } catch {
    return undefined;
  }
}

// A picture drawn from an SVG may load nothing from outside, so blob: pictures travel inline.
async function inlinePictures(root: Element): Promise<void> {
  for (const img of [...root.querySelectorAll('img')]) {
    const src = img.getAttribute('src') ?? '';
    if (src.startsWith('data:')) continue;
    const inline = src.startsWith('blob:') ? await asDataUrl(src) : undefined;
    if (inline) img.setAttribute('src', inline);
    else img.removeAttribute('src');
  }
}

// The steps of a picture run as separate tasks, so an edit or a frame can come between them.
const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** Draws the SVG picture on a white canvas in the page and hands the pixels to `encode`. */
export const rasterizeWith =
  (encode: EncodePng): Rasterize =>
  async (svg, width, height, page) => {
    const image = new Image();
    image.decoding = 'async';
    await new Promise<void>((resolve, reject) => {
      image.onload = () => resolve();
      image.onerror = () => reject(new Error('The slide picture could not be drawn.'));
      image.src = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
    });
    const canvas = page.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext('2d');
    if (!context) throw new Error('The slide picture could not be drawn.');
    context.fillStyle = '#ffffff';
    context.fillRect(0, 0, width, height);
    await nextTask();
    context.drawImage(image, 0, 0, width, height);
    await nextTask();
    return encode(canvas);
  };

export const canvasRasterize: Rasterize = rasterizeWith(encodeInPage);

/** The start slide as PNG bytes, 1,280 pixels wide; undefined for a course without slides. */
export async function renderProjectPicture(
  doc: JsonObject,
  options: { page?: Document; assets?: AssetResolver; rasterize?: Rasterize } = {},
): Promise<Uint8Array | undefined> {
  const slide = startSlideOf(doc);
  if (!slide || typeof slide.id !== 'string') return undefined;
  // Drawn from the next task on: the save that asked for it finishes and shows first.
  await nextTask();
  // Cloned right after it is shown, so the renderer itself must be in.
  await loadSlideRenderer();
  const page = options.page ?? globalThis.document;
  const size = canvasOf(doc, slide);
  const height = Math.max(1, Math.round((PICTURE_WIDTH * size.height) / size.width));
  // Drawn off screen at full size so the page lays it out like the stage.
  const host = page.createElement('div');
  host.setAttribute('aria-hidden', 'true');
  Object.assign(host.style, {
    position: 'fixed',
    left: '-100000px',
    top: '0',
    width: `${size.width}px`,
    height: `${size.height}px`,
    background: '#ffffff',
    overflow: 'hidden',
    pointerEvents: 'none',
  });
  page.body.append(host);
  const renderer = createSlideRenderer(host, doc, options.assets);
  try {
    renderer.show({ slideId: slide.id, timeSeconds: 0 });
    const root = host.firstElementChild!.cloneNode(true) as Element;
    await nextTask();
    await inlinePictures(root);
    const wrapper = page.createElementNS(XHTML, 'div');
    wrapper.setAttribute(
      'style',
      `width:${size.width}px;height:${size.height}px;background:#ffffff;overflow:hidden;position:relative`,
    );
    const style = page.createElementNS(XHTML, 'style');
    style.textContent = pageStyles(page);
    wrapper.append(style, root);
    const body = new XMLSerializer().serializeToString(wrapper);
    await nextTask();
    const svg =
      `<svg xmlns="http://www.w3.org/2000/svg" width="${PICTURE_WIDTH}" height="${height}" viewBox="0 0 ${size.width} ${size.height}">` +
      `<foreignObject x="0" y="0" width="${size.width}" height="${size.height}">${body}</foreignObject></svg>`;
    return await (options.rasterize ?? canvasRasterize)(svg, PICTURE_WIDTH, height, page);
  } finally {
    renderer.destroy();
    host.remove();
  }
}

/**
 * What the picture is drawn from, as it is now: everything but the slides copied, and of the slides
 * only the start slide, which is the one drawn. A copy of a whole large course holds up the page
 * for a quarter of a second at the end of every save.
 */
export function pictureCopy(doc: JsonObject): JsonObject {
  const copy = (value: unknown) => JSON.parse(JSON.stringify(value)) as unknown;
  const { slides, ...rest } = doc;
  const out = copy(rest) as JsonObject;
  if (slides === undefined) return out;
  if (!Array.isArray(slides)) return { ...out, slides: copy(slides) } as JsonObject;
  const start = startSlideOf(doc);
  out.slides = slides.map((slide) => (slide === start ? copy(slide) : slide)) as JsonObject['slides'];
  return out;
}

export interface ProjectPictureWriter {
  /** Asks for a picture of the saved course; a request waiting behind a running one is replaced. */
  schedule(store: ProjectStore, doc: JsonObject): void;
  /** Resolves once nothing is running or waiting. */
  idle(): Promise<void>;
}

export function createProjectPictureWriter(options: {
  /** Where the one failure notice of a session goes: the console, never the status line. */
  log?: (message: string, error: unknown) => void;
  render?: (doc: JsonObject) => Promise<Uint8Array | undefined>;
  write?: (store: ProjectStore, png: Uint8Array) => Promise<void>;
}): ProjectPictureWriter {
  const render = options.render ?? ((doc: JsonObject) => renderProjectPicture(doc));
  const write = options.write ?? writeProjectPreview;
  const log = options.log ?? ((message: string, error: unknown) => console.warn(`[dunmarrow] ${message}`, error));
  let waiting: { store: ProjectStore; doc: JsonObject } | undefined;
  let running: Promise<void> | undefined;
  let reported = false;

  async function drain() {
    while (waiting) {
      const job = waiting;
      waiting = undefined;
      try {
        const png = await render(job.doc);
        if (png) await write(job.store, png);
      } catch (error) {
        // A failed picture never fails the save; it is logged once per session.
        if (!reported) {
          reported = true;
          log(PICTURE_NOT_WRITTEN, error);
        }
      }
    }
  }

  return {
    schedule(store, doc) {
      // The course may change while the picture is drawn; the picture shows what was saved.
      waiting = { store, doc: pictureCopy(doc) };
      running ??= drain().finally(() => {
        running = undefined;
      });
    },
    async idle() {
      while (running) await running;
    },
  };
}
