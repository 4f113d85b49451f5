import {
  BUILT_IN_PROFILES,
  createPlayer,
  createResolver,
  createResponseStore,
  panelMemberCount,
  renderQuestion,
} from '../../../packages/runtime/src/index';
import { PANEL_QUESTIONS } from '../../../packages/runtime/demo/quiz-fixtures';

// 100 panels cycling through every kind; one multiple-choice panel at the 512-member limit.
function questions(count: number): any[] {
  const big = {
    id: 'big',
    type: 'multiple_choice',
    prompt: { plain: 'Largest panel' },
    scoring: { mode: 'graded' },
    choices: Array.from({ length: 512 }, (_, i) => ({ id: `b${i}`, content: { plain: `Choice ${i}` } })),
  };
  const out: any[] = [big];
  for (let i = 1; i < count; i += 1) {
    const q = PANEL_QUESTIONS[i % PANEL_QUESTIONS.length]!;
    out.push({ ...q, id: `${q.id}-${i}` });
  }
  return out;
}

const frame = () => new Promise<void>((ok) => requestAnimationFrame(() => requestAnimationFrame(() => ok())));
const resolver = createResolver(BUILT_IN_PROFILES.generic!);

async function runtime(count: number): Promise<number> {
  const host = document.getElementById('host')!;
  host.replaceChildren();
  const list = questions(count);
  const doc: any = { slides: [], questions: list, assets: [] };
  const start = performance.now();
  const responses = createResponseStore();
  const panels = list.map((q) =>
    renderQuestion(q, {
      ownerDocument: document,
      doc,
      resolver,
      responses,
      random: Math.random,
      emit: () => undefined,
      slideId: 's',
      showSubmit: true,
      render: { doc, resolver, ownerDocument: document, skipAutoFit: true },
    }),
  );
  for (const p of panels) host.append(p.element);
  await frame();
  const t = performance.now() - start;
  for (const p of panels) p.dispose();
  host.replaceChildren();
  return t;
}

async function reference(count: number): Promise<number> {
  const host = document.getElementById('host')!;
  host.replaceChildren();
  const list = questions(count);
  const start = performance.now();
  for (const q of list) {
    const section = document.createElement('section');
    const p = document.createElement('p');
    p.textContent = q.prompt.plain;
    section.append(p);
    const members = Math.max(1, panelMemberCount(q));
    for (let i = 0; i < members; i += 1) {
      const label = document.createElement('label');
      const input = document.createElement('input');
      input.type = 'radio';
      input.name = q.id;
      label.append(input, document.createTextNode(`Member ${i}`));
      section.append(label);
    }
    const submit = document.createElement('button');
    submit.textContent = 'Submit';
    section.append(submit);
    host.append(section);
  }
  await frame();
  const t = performance.now() - start;
  host.replaceChildren();
  return t;
}

/** Drags one object over a slide with 40 targets; returns the handling time of each pointer move. */
async function drag(moves: number): Promise<number[]> {
  const host = document.getElementById('host')!;
  host.replaceChildren();
  const objects: any[] = [];
  for (let i = 0; i < 40; i += 1) {
    objects.push({
      id: `t${i}`,
      type: 'shape',
      bounds: { x: 200 + (i % 8) * 90, y: 20 + Math.floor(i / 8) * 100, width: 80, height: 80 },
      shape: { kind: 'rectangle', fill: { type: 'solid', color: '#e0e7ff' } },
      dragDrop: { dropTarget: true },
    });
  }
  objects.push({
    id: 'item',
    type: 'shape',
    bounds: { x: 20, y: 20, width: 60, height: 40 },
    shape: { kind: 'rectangle', fill: { type: 'solid', color: '#1d4ed8' } },
    dragDrop: { draggable: true },
  });
  const player = createPlayer({
    document: { id: 'drag', canvas: { width: 960, height: 540 }, slides: [{ id: 's', objects }] } as any,
  });
  player.mount(host);
  await frame();
  const item = host.querySelector<HTMLElement>('[data-ccf-object="item"]')!;
  const r = item.getBoundingClientRect();
  const x0 = r.left + r.width / 2;
  const y0 = r.top + r.height / 2;
  const opts = (x: number, y: number) => ({
    clientX: x,
    clientY: y,
    pointerId: 7,
    pointerType: 'mouse',
    button: 0,
    bubbles: true,
  });
  item.dispatchEvent(new PointerEvent('pointerdown', opts(x0, y0)));
  const times: number[] = [];
  for (let i = 0; i < moves; i += 1) {
    const x = x0 + ((i * 7) % 760);
    const y = y0 + ((i * 3) % 460);
    const t0 = performance.now();
    item.dispatchEvent(new PointerEvent('pointermove', opts(x, y)));
    times.push(performance.now() - t0);
  }
  item.dispatchEvent(new PointerEvent('pointerup', opts(x0, y0)));
  player.dispose();
  return times;
}

Object.assign(window, { bench: { runtime, reference, drag } });
