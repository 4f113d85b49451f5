// The off-screen render page: plays one slide of the course embedded in the page, then tells the
// renderer through the title that the stage is ready to be captured; or draws image samples.
import { createPlayer } from '@dunmarrow/runtime';
import { READY, assetUrl, failWith, post, readData, withoutScripts, type RenderData } from './page-common';
import { playSlide } from './play';

const SETTLE_MS = 120;
const SLIDE_ONLY = [
  '.dm-header,.dm-sidebar,.dm-player-bar{display:none!important}',
  '.dm-stage-viewport{padding:0!important}',
  '.dm-stage{border-radius:0!important;box-shadow:none!important}',
].join('');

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

const SAMPLE_SIDE = 768;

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
  const data = readData();
  if (data.mode === 'samples') return samples(data);
  const root = document.getElementById('stage')!;
  // A rendered slide is the slide alone: the player's header, outline and bar are left out, and
  // the stage fills the page without its card margin.
  const style = document.createElement('style');
  style.textContent = SLIDE_ONLY;
  document.head.append(style);
  if (data.mode === 'play') {
    post(playSlide(root, data, data.play ?? { seconds: 10, click: [] }));
    await settled(root);
    document.title = READY;
    return;
  }
  const player = createPlayer({
    document: withoutScripts(data.document) as never,
    assets: (a) => assetUrl(data, a),
    seed: 1,
  });
  player.mount(root);
  player.navigate({ kind: 'slide', slideId: data.slideId! } as never, 'menu');
  await settled(root);
  document.title = READY;
}

// Fonts, pictures and two frames, so the capture shows the drawn slide.
async function settled(root: HTMLElement): Promise<void> {
  await document.fonts.ready;
  await new Promise((done) => setTimeout(done, SETTLE_MS));
  await images(root);
  await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
}

render().catch(failWith);
