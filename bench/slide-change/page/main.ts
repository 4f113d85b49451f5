import { createPlayer } from '../../../packages/runtime/src/index';

const frame = () => new Promise<void>((ok) => requestAnimationFrame(() => requestAnimationFrame(() => ok())));

/** A generated course of `count` slides in sections of ten, each with a few objects and a timed one. */
function course(count: number, chrome: boolean): any {
  const slides = Array.from({ length: count }, (_, i) => ({
    id: `s${i}`,
    title: `Slide ${i + 1}`,
    durationSeconds: 5,
    objects: [
      {
        id: `t${i}`,
        type: 'text',
        bounds: { x: 40, y: 40, width: 600, height: 60 },
        text: { plain: `Slide ${i + 1}` },
      },
      { id: `b${i}`, type: 'button', bounds: { x: 40, y: 140, width: 160, height: 40 }, text: { plain: 'Go' } },
      { id: `r${i}`, type: 'shape', bounds: { x: 240, y: 140, width: 160, height: 40 }, shape: { kind: 'rectangle' } },
    ],
  }));
  const sections = Array.from({ length: Math.ceil(count / 10) }, (_, s) => ({
    id: `sec${s}`,
    title: `Section ${s + 1}`,
    slideIds: slides.slice(s * 10, s * 10 + 10).map((x) => x.id),
  }));
  return {
    id: 'bench',
    canvas: { width: 960, height: 540 },
    theme: { colors: { accent1: '#1D4ED8', dark1: '#111111', light1: '#FFFFFF' }, fonts: { minor: 'DejaVu Sans' } },
    sections,
    slides,
    player: chrome ? {} : { controls: { playbar: false }, menu: { enabled: false } },
  };
}

async function slideChanges(count: number, chrome: boolean): Promise<number[]> {
  const host = document.getElementById('host')!;
  host.replaceChildren();
  const player = createPlayer({ document: course(count, chrome) });
  player.mount(host);
  await frame();
  const times: number[] = [];
  for (let i = 1; i < count; i += 1) {
    const start = performance.now();
    player.navigate({ kind: 'next' }, 'player');
    await frame();
    times.push(performance.now() - start);
  }
  player.dispose();
  return times;
}

function layerCourse(objects: number): any {
  const list = Array.from({ length: objects }, (_, i) => ({
    id: `o${i}`,
    type: 'shape',
    bounds: { x: (i % 20) * 48, y: Math.floor(i / 20) * 36, width: 44, height: 32 },
    shape: { kind: 'rectangle' },
  }));
  return {
    id: 'layers',
    canvas: { width: 960, height: 540 },
    slides: [
      {
        id: 's',
        objects: list,
        triggers: [
          { id: 'open', event: { type: 'keyPress', key: 'o' }, actions: [{ type: 'showLayer', layerId: 'm' }] },
        ],
        layers: [
          {
            id: 'm',
            modal: true,
            objects: [{ id: 'close', type: 'button', bounds: { x: 10, y: 10, width: 80, height: 30 } }],
            triggers: [{ id: 'shut', event: { type: 'keyPress', key: 'c' }, actions: [{ type: 'hideLayer' }] }],
          },
        ],
      },
    ],
  };
}

/** Opening and closing the modal layer `rounds` times through the player, against the same marks set by hand. */
async function modalLayer(objects: number, rounds: number): Promise<{ player: number; hand: number }> {
  const host = document.getElementById('host')!;
  host.replaceChildren();
  const player = createPlayer({ document: layerCourse(objects) });
  player.mount(host);
  await frame();
  let start = performance.now();
  for (let i = 0; i < rounds; i += 1) {
    player.fire({ type: 'keyPress', key: 'o' });
    player.fire({ type: 'keyPress', key: 'c' });
  }
  const playerMs = performance.now() - start;
  const marked = [...host.querySelectorAll<HTMLElement>('[data-ccf-base], .dm-header, .dm-sidebar, .dm-player-bar')];
  start = performance.now();
  for (let i = 0; i < rounds; i += 1) {
    for (const el of marked) {
      el.setAttribute('inert', '');
      el.setAttribute('aria-hidden', 'true');
    }
    for (const el of marked) {
      el.removeAttribute('inert');
      el.removeAttribute('aria-hidden');
    }
  }
  const handMs = performance.now() - start;
  player.dispose();
  return { player: playerMs, hand: handMs };
}

Object.assign(window, { bench: { slideChanges, modalLayer } });
