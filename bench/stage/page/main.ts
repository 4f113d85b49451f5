// Dragging one object on a 300-object slide against dragging a plain positioned div, in one page.
import { loadSchemaValidators } from '@dunmarrow/zoz';
import { createPinia, setActivePinia } from 'pinia';
import { createApp, nextTick } from 'vue';
import type { JsonObject } from '@dunmarrow/ops';

import Stage from '../../../apps/desktop/src/stage/Stage.vue';
import { useDocumentStore } from '../../../apps/desktop/src/stores/document';
import { useSelectionStore } from '../../../apps/desktop/src/stores/selection';
import { loadBuilders } from '../../../apps/desktop/src/stores/builders';

// The editor loads the schema validators before it opens a course; so does this page.
await loadSchemaValidators();
// The window fetches these after its first frame and opens a course only once they are in.
await loadBuilders();

function course(objects: number): JsonObject {
  const kinds = ['text', 'shape', 'button'];
  return {
    schemaVersion: '0.1.0',
    id: 'bench',
    title: 'Bench',
    source: { format: 'synthetic', artifact: 'synthetic' },
    canvas: { layout: 'fixed', width: 1280, height: 720 },
    slides: [
      {
        id: 's1',
        kind: 'content',
        layout: 'fixed',
        title: 'Busy slide',
        objects: Array.from({ length: objects }, (_, o) => {
          const type = kinds[o % 3]!;
          return {
            id: `o${o}`,
            type,
            name: `Object ${o}`,
            bounds: { x: 10 + (o % 20) * 62, y: 10 + Math.floor(o / 20) * 46, width: 56, height: 40 },
            ...(type === 'text' ? { text: { plain: `Text ${o}` } } : {}),
            ...(type !== 'text' ? { shape: { kind: 'rectangle', fill: { type: 'solid', color: '#88aadd' } } } : {}),
            ...(type === 'button' ? { text: { plain: `Go ${o}` } } : {}),
          };
        }),
      },
    ],
  } as unknown as JsonObject;
}

const frame = () => new Promise<number>((resolve) => requestAnimationFrame((t) => resolve(t)));

function pointer(type: string, target: Element, x: number, y: number): PointerEvent {
  const e = new PointerEvent(type, {
    bubbles: true,
    cancelable: true,
    clientX: x,
    clientY: y,
    pointerId: 7,
    button: 0,
    buttons: type === 'pointerup' ? 0 : 1,
    isPrimary: true,
    detail: 1,
  } as PointerEventInit);
  target.dispatchEvent(e);
  return e;
}

interface DragResult {
  frames: number[];
  work: number[];
}

/** One pointer move per animation frame; frame times and the work of each move (handler, style, layout). */
async function drag(target: Element, from: { x: number; y: number }, dx: number, moves: number): Promise<DragResult> {
  const frames: number[] = [];
  const work: number[] = [];
  pointer('pointerdown', target, from.x, from.y);
  let last = await frame();
  for (let i = 1; i <= moves; i++) {
    const start = performance.now();
    pointer('pointermove', target, from.x + (dx * i) / moves, from.y + (i % 7));
    document.body.getBoundingClientRect();
    work.push(performance.now() - start);
    const t = await frame();
    frames.push(t - last);
    last = t;
  }
  pointer('pointerup', target, from.x + dx, from.y);
  await frame();
  return { frames, work };
}

let stageView: { startTextEdit(id: string): string | undefined } | undefined;

/** Opens the first text box of the slide in the in-place editor and adds a bare editable box to compare. */
async function openText(): Promise<string | undefined> {
  const refusal = stageView?.startTextEdit('o0');
  await nextTick();
  await frame();
  const bare = document.createElement('div');
  bare.contentEditable = 'true';
  bare.id = 'bare';
  Object.assign(bare.style, {
    position: 'absolute',
    left: '0',
    top: '1300px',
    width: '400px',
    minHeight: '40px',
    border: '1px solid #999',
  });
  document.body.append(bare);
  return refusal;
}

async function run(objects: number, moves: number, rounds: number) {
  const pinia = createPinia();
  setActivePinia(pinia);
  const documents = useDocumentStore();
  documents.open(course(objects), undefined, { persistent: false });
  useSelectionStore().selectSlide('s1');
  const app = createApp(Stage);
  app.use(pinia);
  stageView = app.mount('#stage') as unknown as { startTextEdit(id: string): string | undefined };
  await nextTick();
  await frame();
  await frame();
  const viewport = document.querySelector('[data-stage-viewport]')!;

  // The reference: a plain absolutely positioned div that follows the pointer.
  const host = document.getElementById('reference')!;
  const div = document.createElement('div');
  Object.assign(div.style, {
    position: 'absolute',
    left: '100px',
    top: '100px',
    width: '56px',
    height: '40px',
    background: '#88aadd',
  });
  host.append(div);
  let origin: { x: number; y: number; left: number; top: number } | undefined;
  host.addEventListener('pointerdown', (e) => {
    origin = { x: e.clientX, y: e.clientY, left: parseFloat(div.style.left), top: parseFloat(div.style.top) };
  });
  host.addEventListener('pointermove', (e) => {
    if (!origin) return;
    div.style.left = `${origin.left + e.clientX - origin.x}px`;
    div.style.top = `${origin.top + e.clientY - origin.y}px`;
  });
  host.addEventListener('pointerup', () => (origin = undefined));

  const stage: DragResult[] = [];
  const reference: DragResult[] = [];
  const before = documents.log.entries.length;
  for (let round = 0; round < rounds; round++) {
    const dx = round % 2 === 0 ? 400 : -400;
    const target = document.querySelector('[data-stage-canvas] [data-edit-object="o150"]')!;
    const rect = target.getBoundingClientRect();
    // A fresh press each round, never the second click of a double click.
    await new Promise((r) => setTimeout(r, 600));
    stage.push(await drag(viewport, { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 }, dx, moves));
    await nextTick();
    await frame();
    const r = div.getBoundingClientRect();
    reference.push(await drag(host, { x: r.left + 10, y: r.top + 10 }, dx, moves));
  }
  const batches = documents.log.entries.length - before;
  const label = documents.log.entries.at(-1)?.label ?? '';
  return { stage, reference, batches, label };
}

(window as unknown as { bench: unknown }).bench = { run, openText };
