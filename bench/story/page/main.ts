// Opening the story view on a large course against a page that draws the same cards and lines.
import { loadSchemaValidators } from '@dunmarrow/zoz';
import { createPinia, setActivePinia } from 'pinia';
import { createApp, h, type App } from 'vue';
import type { JsonObject } from '@dunmarrow/ops';

import StoryView from '../../../apps/desktop/src/story/StoryView.vue';
import { useDocumentStore } from '../../../apps/desktop/src/stores/document';
import { buildStoryModel } from '../../../apps/desktop/src/story/story-model';
import { layoutStory } from '../../../apps/desktop/src/story/story-layout';
import { loadBuilders } from '../../../apps/desktop/src/stores/builders';

// The editor loads the schema validators before it opens a course; so does this page.
await loadSchemaValidators();
// The window fetches these after its first frame and opens a course only once they are in.
await loadBuilders();

const SECTIONS = 40;
const SLIDES = 1000;
const HUB = 500;

/** 1,000 slides in 40 sections; next, click and jump links (3,000), some broken, 300 jumping to one slide. */
function course(): JsonObject {
  let seed = 7;
  const rand = (n: number) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed % n;
  };
  const slides = Array.from({ length: SLIDES }, (_, i) => {
    const jump = i % 3 === 0 && i < 900 ? `s${HUB}` : i % 97 === 0 ? 'missing-slide' : `s${rand(SLIDES)}`;
    return {
      id: `s${i}`,
      kind: 'content',
      layout: 'fixed',
      title: `Slide ${i + 1}`,
      objects: [{ id: `o${i}`, type: 'button', name: 'Go', bounds: { x: 10, y: 10, width: 100, height: 40 } }],
      triggers: [
        { id: `n${i}`, event: { type: 'timelineEnd' }, actions: [{ type: 'nextSlide' }] },
        {
          id: `c${i}`,
          event: { type: 'click', objectId: `o${i}` },
          actions: [{ type: 'goToSlide', slideId: i % 53 === 0 ? 'gone' : `s${rand(SLIDES)}` }],
        },
        {
          id: `j${i}`,
          event: { type: 'mediaEnded', objectId: `o${i}` },
          actions: [{ type: 'goToSlide', slideId: jump }],
        },
      ],
    };
  });
  const per = SLIDES / SECTIONS;
  const sections = Array.from({ length: SECTIONS }, (_, s) => ({
    id: `sec${s}`,
    title: `Section ${s + 1}`,
    slideIds: slides.slice(s * per, (s + 1) * per).map((x) => x.id),
  }));
  return {
    schemaVersion: '0.1.0',
    id: 'bench',
    title: 'Bench',
    source: { format: 'synthetic', artifact: 'synthetic' },
    canvas: { layout: 'fixed', width: 1280, height: 720 },
    sections,
    slides,
  } as unknown as JsonObject;
}

const frame = () => new Promise<number>((resolve) => requestAnimationFrame(() => resolve(performance.now())));
interface Heap {
  /** V8's own objects. */
  js: number;
  /** With the DOM objects the same collector keeps (cards, lines, their styles). */
  all: number;
}
/** Heap sizes after a full collection, read by the bench through the browser's debugging protocol. */
const heapNow = () => (window as unknown as { heapNow: () => Promise<Heap> }).heapNow();

/** The same cards, labels and straight lines, drawn as plain elements. */
function reference(host: HTMLElement, doc: JsonObject) {
  const model = buildStoryModel(doc);
  const layout = layoutStory(model);
  const world = document.createElement('div');
  world.style.cssText = `position:relative;width:${layout.width}px;height:${layout.height}px`;
  const svgNs = 'http://www.w3.org/2000/svg';
  const svg = document.createElementNS(svgNs, 'svg');
  svg.setAttribute('width', String(layout.width));
  svg.setAttribute('height', String(layout.height));
  svg.style.cssText = 'position:absolute;left:0;top:0';
  for (const l of model.links) {
    const a = layout.cards.get(l.from)!;
    const b = l.to ? layout.cards.get(l.to) : undefined;
    const line = document.createElementNS(svgNs, 'line');
    line.setAttribute('x1', String(a.x + 76));
    line.setAttribute('y1', String(a.y + 68));
    line.setAttribute('x2', String((b ?? a).x + 76));
    line.setAttribute('y2', String((b ?? a).y + (b ? 0 : 160)));
    line.setAttribute('stroke', '#1f5fbf');
    svg.append(line);
  }
  world.append(svg);
  for (const c of model.cards) {
    const p = layout.cards.get(c.id)!;
    const card = document.createElement('div');
    card.style.cssText = `position:absolute;left:${p.x}px;top:${p.y}px;width:152px;height:137px;border:1px solid #ccc`;
    card.textContent = `${c.number} ${c.label} ${c.objectCount} objects`;
    world.append(card);
  }
  const view = document.createElement('div');
  view.style.cssText = 'flex:1;overflow:hidden';
  view.append(world);
  host.append(view);
  return world;
}

/**
 * Runs `step` at the start of a frame and returns the time until that frame's rendering is done:
 * a message posted from inside the frame is handled only after its style, layout and paint. Timing
 * to the next frame instead would only measure the display's refresh interval.
 */
async function frameWork(step: () => void): Promise<number> {
  return new Promise((resolve) =>
    requestAnimationFrame(() => {
      const start = performance.now();
      step();
      const channel = new MessageChannel();
      channel.port1.onmessage = () => resolve(performance.now() - start);
      channel.port2.postMessage(0);
    }),
  );
}

async function timedOpen(draw: () => void): Promise<{ ms: number; heap: Heap }> {
  const before = await heapNow();
  await frame();
  const ms = await frameWork(draw);
  const after = await heapNow();
  return { ms, heap: { js: after.js - before.js, all: after.all - before.all } };
}

async function frames(step: () => void, n: number): Promise<number[]> {
  const out: number[] = [];
  for (let i = 0; i < n; i += 1) out.push(await frameWork(step));
  return out;
}

/** The same 60 wheel zooms and 60 pans as one transform on the reference's world. */
async function referenceMoves(world: HTMLElement) {
  let zoom = 0.35;
  let x = 0;
  world.style.transformOrigin = '0 0';
  const apply = () => (world.style.transform = `translate(${x}px, 0) scale(${zoom})`);
  apply();
  await frame();
  const wheel = await frames(() => {
    zoom = Math.min(2, zoom * Math.exp(0.06));
    apply();
  }, 60);
  const pans = await frames(() => {
    x += 8;
    apply();
  }, 60);
  return { wheel, pans };
}

(window as unknown as { bench: unknown }).bench = {
  async run(rounds: number) {
    const host = document.getElementById('host')!;
    const doc = course();
    const results = {
      story: [] as number[],
      reference: [] as number[],
      storyHeap: [] as Heap[],
      referenceHeap: [] as Heap[],
      links: 0,
    };
    results.links = buildStoryModel(doc).links.length;
    let wheel: number[] = [];
    let pans: number[] = [];
    let referenceWheel: number[] = [];
    let referencePans: number[] = [];
    for (let r = 0; r < rounds; r += 1) {
      host.replaceChildren();
      const ref = await timedOpen(() => reference(host, doc));
      results.reference.push(ref.ms);
      results.referenceHeap.push(ref.heap);
      if (r === rounds - 1) {
        const moves = await referenceMoves(host.firstElementChild!.firstElementChild as HTMLElement);
        referenceWheel = moves.wheel;
        referencePans = moves.pans;
      }
      host.replaceChildren();
      await frame();

      let app: App | undefined;
      const pinia = createPinia();
      setActivePinia(pinia);
      useDocumentStore().open(doc, undefined, { persistent: true });
      const mountPoint = document.createElement('div');
      mountPoint.style.cssText = 'display:flex;flex:1;min-height:0;height:900px';
      host.append(mountPoint);
      const story = await timedOpen(() => {
        app = createApp({ render: () => h(StoryView, { document: doc, canEdit: true }) });
        app.use(pinia);
        app.mount(mountPoint);
      });
      results.story.push(story.ms);
      results.storyHeap.push(story.heap);
      if (r === rounds - 1) {
        const map = host.querySelector<HTMLElement>('[data-story-map]')!;
        const box = map.getBoundingClientRect();
        wheel = await frames(() => {
          map.dispatchEvent(
            new WheelEvent('wheel', {
              deltaY: -40,
              clientX: box.left + 300,
              clientY: box.top + 300,
              bubbles: true,
              cancelable: true,
            }),
          );
        }, 60);
        let x = box.left + 400;
        map.dispatchEvent(
          new PointerEvent('pointerdown', {
            pointerId: 1,
            button: 0,
            clientX: x,
            clientY: box.top + 400,
            bubbles: true,
          }),
        );
        pans = await frames(() => {
          x += 8;
          map.dispatchEvent(
            new PointerEvent('pointermove', { pointerId: 1, clientX: x, clientY: box.top + 400, bubbles: true }),
          );
        }, 60);
        map.dispatchEvent(
          new PointerEvent('pointerup', { pointerId: 1, clientX: x, clientY: box.top + 400, bubbles: true }),
        );
      }
      app?.unmount();
      host.replaceChildren();
    }
    return { ...results, wheel, pans, referenceWheel, referencePans };
  },
};
