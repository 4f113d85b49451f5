// Thumbnail upkeep of the slides panel on a large course: one batch against redrawing every picture.
import { loadSchemaValidators } from '@dunmarrow/zoz';
import { OperationLog, type DocumentOperation, type JsonObject } from '@dunmarrow/ops';

import { createThumbnailSet } from '../../../apps/desktop/src/slides-panel/thumbnails';
import { loadBuilders } from '../../../apps/desktop/src/stores/builders';
import { loadSlideRenderer } from '../../../apps/desktop/src/slides-panel/slide-renderer';

// The editor loads the schema validators before it opens a course; so does this page.
await loadSchemaValidators();
// The window fetches these after its first frame and opens a course only once they are in.
await loadBuilders();
await loadSlideRenderer();

function course(slides: number, objects: number): JsonObject {
  const list = Array.from({ length: slides }, (_, s) => ({
    id: `s${s}`,
    kind: 'content',
    layout: 'fixed',
    title: `Slide ${s + 1}`,
    objects: Array.from({ length: objects }, (_, o) => ({
      id: `s${s}-o${o}`,
      type: 'text',
      name: `Text ${o}`,
      bounds: { x: 20 + (o % 5) * 240, y: 20 + Math.floor(o / 5) * 160, width: 220, height: 140 },
      text: { plain: `Paragraph ${o} of slide ${s + 1} with a little text in it.` },
    })),
  }));
  return {
    schemaVersion: '0.1.0',
    id: 'bench',
    title: 'Bench',
    source: { format: 'synthetic', artifact: 'synthetic' },
    canvas: { layout: 'fixed', width: 1280, height: 720 },
    slides: list,
  } as unknown as JsonObject;
}

const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

async function timed(run: () => void): Promise<number> {
  const start = performance.now();
  run();
  // Layout is part of the cost of a redraw.
  document.body.getBoundingClientRect();
  const ms = performance.now() - start;
  await frame();
  return ms;
}

(window as unknown as { bench: unknown }).bench = {
  async run(slides: number, objects: number, rounds: number) {
    const doc = course(slides, objects);
    const log = new OperationLog(doc);
    const panel = document.getElementById('panel')!;
    panel.replaceChildren();
    const set = createThumbnailSet();
    set.sync(doc, log);
    const openMs = await timed(() => {
      for (const s of doc.slides as Array<{ id: string }>) {
        const box = document.createElement('div');
        panel.append(box);
        set.attach(s.id, box);
      }
    });
    const apply = (label: string, ops: DocumentOperation[]) => log.applyBatch({ author: 'user', label, ops }, doc);
    const full: number[] = [];
    const text: number[] = [];
    const one: number[] = [];
    let textDraws = 0;
    let oneDraws = 0;
    for (let r = 0; r < rounds; r += 1) {
      const slide = `s${(r * 7) % slides}`;
      const before = set.counts().draws;
      apply('Edit text', [
        {
          kind: 'set',
          target: { type: 'object', id: `${slide}-o0`, slideId: slide },
          prop: ['text'],
          after: { plain: `Typed ${r}` },
        },
      ]);
      text.push(await timed(() => set.sync(doc, log)));
      textDraws += set.counts().draws - before;
      // A move is drawn in place now: a picture counts as updated whether it was drawn again or
      // had its object refreshed.
      const updated = () => set.counts().draws + set.counts().objectRefreshes;
      const mid = updated();
      apply('Move', [
        {
          kind: 'set',
          target: { type: 'object', id: `${slide}-o1`, slideId: slide },
          prop: ['bounds', 'x'],
          after: 30 + r,
        },
      ]);
      one.push(await timed(() => set.sync(doc, log)));
      oneDraws += updated() - mid;
      // The reference: what a panel that redraws every picture after each batch pays.
      apply('Theme', [{ kind: 'set', target: { type: 'document' }, prop: ['theme'], after: { name: `T${r}` } }]);
      full.push(await timed(() => set.sync(doc, log)));
    }
    set.destroy();
    // Opening as the panel does: only pictures near the visible part are drawn.
    panel.replaceChildren();
    const lazy = createThumbnailSet({ lazy: true });
    lazy.sync(doc, log);
    const lazyStart = performance.now();
    for (const s of doc.slides as Array<{ id: string }>) {
      const box = document.createElement('div');
      box.style.height = '100px';
      panel.append(box);
      lazy.attach(s.id, box);
    }
    await frame();
    await frame();
    const lazyOpenMs = performance.now() - lazyStart;
    const lazyDrawn = lazy.counts().draws;
    lazy.destroy();
    return {
      openMs,
      lazyOpenMs,
      lazyDrawn,
      full,
      text,
      one,
      textDraws: textDraws / rounds,
      oneDraws: oneDraws / rounds,
    };
  },
};
