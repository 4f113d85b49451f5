// Opening Preview (the panel the Preview command shows) until its first slide is painted, against
// mounting the same first slide with the player runtime directly, in the same page.
import { createApp, h } from 'vue';
import { createPlayer } from '@dunmarrow/runtime';

import Preview from '../../../apps/desktop/src/preview/panel/Preview.vue';
import { createSampleStore } from '../../../apps/desktop/src/templates';

type Doc = Record<string, any>;

function generated(slides: number): Doc {
  return {
    schemaVersion: '0.1.0',
    id: 'bench-200',
    title: 'Generated',
    source: { format: 'synthetic', artifact: 'synthetic' },
    canvas: { layout: 'fixed', width: 1280, height: 720 },
    variables: Array.from({ length: 20 }, (_, i) => ({
      id: `v${i}`,
      name: `Var ${i}`,
      type: 'number',
      kind: 'user',
      defaultValue: i,
    })),
    sections: [{ id: 'all', title: 'All', slideIds: Array.from({ length: slides }, (_, s) => `s${s}`) }],
    slides: Array.from({ length: slides }, (_, s) => ({
      id: `s${s}`,
      kind: 'content',
      layout: 'fixed',
      title: `Slide ${s + 1}`,
      objects: Array.from({ length: 12 }, (_, o) => ({
        id: `s${s}-o${o}`,
        type: 'text',
        name: `Text ${o}`,
        bounds: { x: 20 + (o % 4) * 300, y: 20 + Math.floor(o / 4) * 220, width: 280, height: 200 },
        text: { plain: `Paragraph ${o} of slide ${s + 1} with some words in it.` },
      })),
      triggers: [
        {
          id: `s${s}-t`,
          event: { type: 'click', objectId: `s${s}-o0` },
          actions: [{ type: 'setVariable', variableId: 'v0', value: { literal: s } }],
        },
      ],
    })),
  };
}

const host = document.getElementById('host')!;
const painted = () =>
  new Promise<void>((resolve) => {
    const check = () => {
      if (host.querySelector('.dm-stage [data-ccf-object]')) requestAnimationFrame(() => setTimeout(resolve, 0));
      else requestAnimationFrame(check);
    };
    check();
  });

async function viaPanel(doc: Doc, assets: (a: any) => string | null): Promise<number> {
  const start = performance.now();
  const app = createApp({
    render: () => h(Preview, { doc, assets, startSlideId: doc.slides[0].id, openInBrowserReason: null }),
  });
  app.mount(host);
  sync.push(performance.now() - start);
  await painted();
  const ms = performance.now() - start;
  app.unmount();
  host.replaceChildren();
  return ms;
}

async function direct(doc: Doc, assets: (a: any) => string | null): Promise<number> {
  const start = performance.now();
  const el = document.createElement('div');
  el.style.cssText = 'flex:1 1 auto;display:flex;flex-direction:column;min-height:0';
  host.append(el);
  const player = createPlayer({ document: doc as any, assets, seed: 1 });
  player.mount(el);
  sync.push(performance.now() - start);
  await painted();
  const ms = performance.now() - start;
  player.dispose();
  host.replaceChildren();
  return ms;
}

let sync: number[] = [];
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

(window as unknown as { bench: unknown }).bench = {
  async run(rounds: number) {
    const store = await createSampleStore();
    const sample = JSON.parse(new TextDecoder().decode(await store.readFile('course.zoz.json')));
    const sampleAssets = (a: any) => (typeof a?.uri === 'string' ? store.assetUrl(a.uri) : null);
    const out: Record<string, { panel: number; direct: number }> = {};
    for (const [name, doc, assets] of [
      ['sample', sample, sampleAssets],
      ['generated200', generated(200), () => null],
    ] as const) {
      await viaPanel(doc, assets);
      await direct(doc, assets);
      const p: number[] = [];
      const d: number[] = [];
      const ps: number[] = [];
      const ds: number[] = [];
      for (let i = 0; i < rounds; i++) {
        sync = [];
        p.push(await viaPanel(doc, assets));
        ps.push(sync[0]!);
        sync = [];
        d.push(await direct(doc, assets));
        ds.push(sync[0]!);
      }
      out[name] = { panel: median(p), direct: median(d), panelSync: median(ps), directSync: median(ds) };
    }
    return out;
  },
};
