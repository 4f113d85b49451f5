// The off-screen render page: plays one slide of the course embedded in the page, then tells the
// renderer through the title that the stage is ready to be captured.
import { createPlayer } from '@dunmarrow/runtime';
import axe from 'axe-core';
import { accessibilityScan } from '../../../packages/publisher/src/a11y/scan';

interface RenderData {
  mode: 'render' | 'scan' | 'samples';
  document: { slides: Array<{ id?: unknown }> };
  /** The slide to show; for a scan, null means every slide. */
  slideId: string | null;
  /** project-relative asset path -> data: URL */
  assets: Record<string, string>;
}

const READY = 'pelmar-render:ready';
const FAILED = 'pelmar-render:failed';
const SETTLE_MS = 300;

function assetUrl(data: RenderData, asset: unknown): string | null {
  const uri = (asset as { uri?: unknown } | null)?.uri;
  return typeof uri === 'string' && Object.hasOwn(data.assets, uri) ? data.assets[uri]! : null;
}

function loaded(img: HTMLImageElement): Promise<void> {
  if (img.complete) return Promise.resolve();
  return new Promise((done) => {
    img.addEventListener('load', () => done(), { once: true });
    img.addEventListener('error', () => done(), { once: true });
  });
}

async function images(root: HTMLElement): Promise<void> {
  await Promise.all([...root.querySelectorAll('img')].map(loaded));
}

// The pre-publish accessibility check over one slide or all; its report goes to the renderer.
async function scan(data: RenderData): Promise<void> {
  const doc =
    data.slideId === null
      ? data.document
      : { ...data.document, slides: data.document.slides.filter((s) => s?.id === data.slideId) };
  const report = await accessibilityScan({
    document: doc,
    axe,
    assets: (a) => assetUrl(data, a),
    createPlayer: (options) => createPlayer({ ...options, seed: 1 }) as never,
  });
  post(report);
}

const SAMPLE_SIDE = 768;

function post(message: unknown): void {
  const handler = (
    window as unknown as { webkit?: { messageHandlers?: Record<string, { postMessage(m: string): void }> } }
  ).webkit?.messageHandlers?.pelmar;
  if (!handler) throw new Error('The renderer does not listen.');
  handler.postMessage(JSON.stringify(message));
}

// Each embedded image drawn at most 768 pixels on its long side, as a PNG data URL.
async function samples(data: RenderData): Promise<void> {
  const out: Record<string, string | null> = {};
  for (const [path, url] of Object.entries(data.assets)) {
    const img = new Image();
    img.src = url;
    try {
      await img.decode();
    } catch {
      out[path] = null;
      continue;
    }
    const scale = Math.min(1, SAMPLE_SIDE / Math.max(img.naturalWidth, img.naturalHeight));
    const canvas = document.createElement('canvas');
    canvas.width = Math.max(1, Math.round(img.naturalWidth * scale));
    canvas.height = Math.max(1, Math.round(img.naturalHeight * scale));
    canvas.getContext('2d')!.drawImage(img, 0, 0, canvas.width, canvas.height);
    out[path] = canvas.toDataURL('image/png');
  }
  post(out);
}

async function render(): Promise<void> {
  const source = document.getElementById('pelmar-course')?.textContent ?? '';
  const data = JSON.parse(source) as RenderData;
  if (data.mode === 'scan') return scan(data);
  if (data.mode === 'samples') return samples(data);
  const root = document.getElementById('stage')!;
  const player = createPlayer({ document: data.document as never, assets: (a) => assetUrl(data, a), seed: 1 });
  player.mount(root);
  player.navigate({ kind: 'slide', slideId: data.slideId! } as never, 'menu');
  await document.fonts.ready;
  await new Promise((done) => setTimeout(done, SETTLE_MS));
  await images(root);
  await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  document.title = READY;
}

// The reason rides on the title so the renderer can write it to its diagnostics.
render().catch((error: unknown) => {
  document.title = `${FAILED} ${error instanceof Error ? error.message : String(error)}`.slice(0, 500);
});
