import {
  BUILT_IN_PROFILES,
  createAnimationController,
  createPlayer,
  createResolver,
} from '../../../packages/runtime/src/index';

const COUNT = 300;
const states = [
  { name: 'Normal', builtIn: 'normal' },
  { name: 'Hover', builtIn: 'hover', fill: { type: 'solid', color: '#f59e0b' } },
  { name: 'Down', builtIn: 'down', fill: { type: 'solid', color: '#1e3a8a' } },
];
function objects() {
  return Array.from({ length: COUNT }, (_, i) => ({
    id: `o${i}`,
    type: 'shape',
    bounds: { x: (i % 20) * 48, y: Math.floor(i / 20) * 36, width: 44, height: 32 },
    shape: { kind: 'rectangle', fill: { type: 'solid', color: '#2563eb' } },
    states,
    timing: { startSeconds: (i % 10) * 0.2 },
    animations: {
      entrance: { effect: 'fly', direction: 'left', durationSeconds: 1 },
      motionPaths: [
        {
          id: 'm',
          points: [
            { x: 0, y: 0 },
            { x: 40, y: 20 },
            { x: 80, y: 0 },
          ],
          durationSeconds: 4,
        },
      ],
    },
  }));
}
const settle = () => new Promise<void>((ok) => requestAnimationFrame(() => requestAnimationFrame(() => ok())));
const host = () => {
  const h = document.getElementById('host')!;
  h.replaceChildren();
  return h;
};
const positions = Array.from({ length: 120 }, (_, i) => (i * 7.3) % 6);
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
const p95 = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length * 0.95)]!;

/** The controller over 300 drawn frames: every seek then one timed sync. */
async function runtimeSeek() {
  const root = host();
  const list = objects();
  let time = 0;
  let version = 0;
  const c = createAnimationController({
    resolver: createResolver(BUILT_IN_PROFILES.generic!),
    emit: () => undefined,
    timeline: () => ({ seekVersion: version, currentTime: time, duration: 6, playing: false, ended: false }),
    ownerActive: () => true,
    visible: () => true,
    setAnimationExit: () => undefined,
    batch: (f) => f(),
    currentSlideId: () => 's',
  });
  const slide: any = { id: 's', objects: list };
  c.enter(slide, root, null);
  for (const o of list) {
    const el = document.createElement('div');
    Object.assign(el.style, {
      position: 'absolute',
      left: `${o.bounds.x}px`,
      top: `${o.bounds.y}px`,
      width: '44px',
      height: '32px',
      background: '#2563eb',
    });
    root.append(el);
    c.register(o as any, el);
  }
  c.sync();
  for (const o of list) c.action({ type: 'moveAlongPath', objectId: o.id, motionPathId: 'm' }, 's', null);
  const times: number[] = [];
  for (const t of positions) {
    time = t;
    version += 1;
    const start = performance.now();
    c.sync();
    times.push(performance.now() - start);
    await settle();
  }
  c.leave();
  return times;
}

/** The same Element.animate animations on 300 plain divs, positioned by currentTime. */
async function referenceSeek() {
  const root = host();
  const anims: Animation[] = [];
  for (let i = 0; i < COUNT; i += 1) {
    const el = document.createElement('div');
    Object.assign(el.style, {
      position: 'absolute',
      left: `${(i % 20) * 48}px`,
      top: `${Math.floor(i / 20) * 36}px`,
      width: '44px',
      height: '32px',
      background: '#2563eb',
    });
    root.append(el);
    const a = el.animate([{ transform: 'translate(-44px, 0px)' }, { transform: 'translate(0px, 0px)' }], {
      duration: 1000,
      delay: (i % 10) * 200,
      fill: 'both',
      composite: 'add',
    });
    const m = el.animate(
      [
        { transform: 'translate(0px, 0px)', offset: 0 },
        { transform: 'translate(40px, 20px)', offset: 0.5 },
        { transform: 'translate(80px, 0px)', offset: 1 },
      ],
      { duration: 4000, fill: 'both' },
    );
    a.pause();
    m.pause();
    anims.push(a, m);
  }
  const times: number[] = [];
  for (const t of positions) {
    const start = performance.now();
    for (const a of anims) a.currentTime = t * 1000;
    times.push(performance.now() - start);
    await settle();
  }
  for (const a of anims) a.cancel();
  return times;
}

async function runtimeHover(pairs: number) {
  const root = host();
  const player = createPlayer({
    document: {
      id: 'b',
      source: { format: 'synthetic', artifact: 'synthetic' },
      canvas: { width: 960, height: 540 },
      slides: [{ id: 's', objects: objects() }],
    } as any,
  });
  player.mount(root);
  await settle();
  const frames = [...root.querySelectorAll<HTMLElement>('[data-ccf-object]')];
  const start = performance.now();
  for (let i = 0; i < pairs; i += 1) {
    const f = frames[i % frames.length]!;
    f.dispatchEvent(new PointerEvent('pointerenter'));
    f.dispatchEvent(new PointerEvent('pointerleave'));
  }
  await settle();
  const took = performance.now() - start;
  player.dispose();
  return took;
}

async function referenceHover(pairs: number) {
  const root = host();
  const style = document.createElement('style');
  style.textContent =
    '.plain{position:absolute;width:44px;height:32px;background:#2563eb}.plain.hover{background:#f59e0b}';
  root.append(style);
  const divs = Array.from({ length: COUNT }, (_, i) => {
    const el = document.createElement('div');
    el.className = 'plain';
    Object.assign(el.style, { left: `${(i % 20) * 48}px`, top: `${Math.floor(i / 20) * 36}px` });
    el.addEventListener('pointerenter', () => el.classList.add('hover'));
    el.addEventListener('pointerleave', () => el.classList.remove('hover'));
    root.append(el);
    return el;
  });
  const start = performance.now();
  for (let i = 0; i < pairs; i += 1) {
    const el = divs[i % divs.length]!;
    el.dispatchEvent(new PointerEvent('pointerenter'));
    el.dispatchEvent(new PointerEvent('pointerleave'));
  }
  await settle();
  return performance.now() - start;
}

Object.assign(window, { bench: { runtimeSeek, referenceSeek, runtimeHover, referenceHover, median, p95 } });
