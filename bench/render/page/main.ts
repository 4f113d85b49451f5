import { createPlayer } from '../../../packages/runtime/src/index';

// 500 mixed objects: text, shapes of several kinds, buttons and tables.
function slideObjects(count: number) {
  const kinds = ['rectangle', 'roundedRectangle', 'ellipse', 'star', 'arrow', 'hexagon'];
  const objects: any[] = [];
  for (let i = 0; i < count; i += 1) {
    const bounds = { x: (i % 25) * 38, y: Math.floor(i / 25) * 27, width: 36, height: 25 };
    const label = `Item ${i}`;
    const k = i % 5;
    if (k === 0)
      objects.push({
        id: `o${i}`,
        type: 'text',
        bounds,
        text: { plain: label, paragraphs: [{ runs: [{ text: label, style: { fontSizePt: 8, bold: i % 2 === 0 } }] }] },
      });
    else if (k === 1 || k === 2)
      objects.push({
        id: `o${i}`,
        type: 'shape',
        bounds,
        text: { plain: label },
        shape: {
          kind: kinds[i % kinds.length],
          fill: {
            type: 'gradient',
            gradient: {
              kind: 'linear',
              angleDeg: 45,
              stops: [
                { color: '#2563eb', position: 0 },
                { color: '#f59e0b', position: 1 },
              ],
            },
          },
          stroke: { widthPx: 1, color: '#111111', dash: 'dash' },
        },
      });
    else if (k === 3)
      objects.push({
        id: `o${i}`,
        type: 'button',
        bounds,
        text: { plain: label },
        shape: { kind: 'roundedRectangle', fill: { type: 'solid', color: '#1d4ed8' } },
      });
    else
      objects.push({ id: `o${i}`, type: 'table', bounds, table: { rows: [{ cells: [{ text: { plain: label } }] }] } });
  }
  return objects;
}

const frame = () => new Promise<void>((ok) => requestAnimationFrame(() => requestAnimationFrame(() => ok())));

async function runtime(count: number): Promise<number> {
  const host = document.getElementById('host')!;
  host.replaceChildren();
  const doc: any = {
    id: 'bench',
    canvas: { width: 960, height: 540 },
    slides: [{ id: 's', objects: slideObjects(count) }],
  };
  const start = performance.now();
  const player = createPlayer({ document: doc });
  player.mount(host);
  await frame();
  const t = performance.now() - start;
  player.dispose();
  return t;
}

async function reference(count: number): Promise<number> {
  const host = document.getElementById('host')!;
  host.replaceChildren();
  const start = performance.now();
  const stage = document.createElement('div');
  stage.style.cssText = 'position:absolute;width:960px;height:540px';
  for (let i = 0; i < count; i += 1) {
    const d = document.createElement('div');
    d.style.cssText = `position:absolute;left:${(i % 25) * 38}px;top:${Math.floor(i / 25) * 27}px;width:36px;height:25px`;
    d.textContent = `Item ${i}`;
    stage.append(d);
  }
  host.append(stage);
  await frame();
  const t = performance.now() - start;
  host.replaceChildren();
  return t;
}

Object.assign(window, { bench: { runtime, reference } });
