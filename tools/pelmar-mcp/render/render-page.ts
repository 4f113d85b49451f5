// The off-screen render page: plays one slide of the course embedded in the page, then tells the
// renderer through the title that the stage is ready to be captured.
import { createPlayer } from '@dunmarrow/runtime';

interface RenderData {
  document: { slides: unknown[] };
  slideId: string;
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

async function render(): Promise<void> {
  const source = document.getElementById('pelmar-course')?.textContent ?? '';
  const data = JSON.parse(source) as RenderData;
  const root = document.getElementById('stage')!;
  const player = createPlayer({ document: data.document as never, assets: (a) => assetUrl(data, a), seed: 1 });
  player.mount(root);
  player.navigate({ kind: 'slide', slideId: data.slideId } as never, 'menu');
  await document.fonts.ready;
  await new Promise((done) => setTimeout(done, SETTLE_MS));
  await images(root);
  await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  document.title = READY;
}

render().catch((error: unknown) => {
  console.error(error);
  document.title = FAILED;
});
