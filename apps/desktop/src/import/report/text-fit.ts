// Measures every text box of the course in the real player: each slide and each layer on its
// own, with everything shown at once and standing still, in a hidden host of slide size.
export interface TextFitMeasurement {
  objectId: string;
  slideId: string;
  layerId: string | null;
  hiddenHeightPx: number;
  hiddenLines: number;
  widerThanBox: boolean;
  edges: Array<'left' | 'right' | 'top' | 'bottom'>;
  fontFamilies: string[];
}

export interface TextFitResult {
  measurements: TextFitMeasurement[];
  textBoxesMeasured: number;
  screensWalked: number;
}

interface PlayerLike {
  mount(element: HTMLElement): void;
  navigate(target: { kind: 'slide'; slideId: string }, reason?: unknown): void;
  fire(input: { type: 'cuePoint'; cuePointId: string }): unknown;
  getState(): { currentSlideId?: string | null };
  dispose(): void;
}

export interface TextFitOptions {
  document: unknown;
  assets?: (asset: unknown) => string | null | Promise<string | null>;
  createPlayer?: (options: { document: unknown; assets?: TextFitOptions['assets'] }) => PlayerLike;
  onProgress?: (progress: { current: number; total: number; step: unknown }) => void;
  /** Stops the walk between screens, when the view that asked has gone. */
  signal?: AbortSignal;
  /** Where the hidden host goes: the open dialog, else the page body. */
  container?: HTMLElement;
}

const isObj = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** Every object shows at once and stands still: no hidden start, no timing, no animations. */
function stillObjects(value: unknown, depth = 0): void {
  if (depth > 400) return;
  if (Array.isArray(value)) {
    for (const v of value) stillObjects(v, depth + 1);
    return;
  }
  if (!isObj(value)) return;
  for (const [key, member] of Object.entries(value)) {
    if (key === 'vendorExtensions' || key === 'sourceRef') continue;
    if ((key === 'objects' || key === 'children') && Array.isArray(member)) {
      for (const o of member) {
        if (isObj(o) && typeof o.id === 'string' && typeof o.type === 'string') {
          delete o.initiallyHidden;
          delete o.timing;
          delete o.animations;
        }
      }
    }
    stillObjects(member, depth + 1);
  }
}

const settle = async () => {
  await new Promise((r) => setTimeout(r, 0));
  await (document.fonts?.ready ?? Promise.resolve());
  await new Promise((r) => setTimeout(r, 0));
};

function px(value: string): number {
  const n = parseFloat(value);
  return Number.isFinite(n) ? n : 0;
}

function lineHeight(box: HTMLElement): number {
  const first = box.querySelector<HTMLElement>('p, li') ?? box;
  const style = getComputedStyle(first);
  const line = parseFloat(style.lineHeight);
  if (Number.isFinite(line) && line > 0) return line;
  const size = parseFloat(style.fontSize);
  return Number.isFinite(size) && size > 0 ? 1.2 * size : 16;
}

function contentHeight(box: HTMLElement): number {
  const style = getComputedStyle(box);
  let sum = px(style.paddingTop) + px(style.paddingBottom);
  for (const child of Array.from(box.children) as HTMLElement[]) {
    const cs = getComputedStyle(child);
    sum += child.getBoundingClientRect().height + px(cs.marginTop) + px(cs.marginBottom);
  }
  return Math.max(Math.ceil(sum), box.scrollHeight);
}

function families(box: HTMLElement): string[] {
  const seen = new Map<string, string>();
  const walker = document.createTreeWalker(box, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!node.textContent?.trim() || !node.parentElement) continue;
    const first =
      getComputedStyle(node.parentElement)
        .fontFamily.split(',')[0]
        ?.trim()
        .replace(/^["']|["']$/g, '') ?? '';
    if (first && !seen.has(first.toLowerCase())) seen.set(first.toLowerCase(), first);
  }
  return [...seen.values()];
}

function stageZoom(stage: HTMLElement): number {
  const width = stage.offsetWidth;
  const shown = stage.getBoundingClientRect().width;
  return width > 0 && shown > 0 ? shown / width : 1;
}

// Fetched when a check runs, so the window does not parse the player to start.
async function realPlayer(): Promise<NonNullable<TextFitOptions['createPlayer']>> {
  const { createPlayer } = await import('@dunmarrow/runtime');
  return (o) => createPlayer({ ...o, editorPage: true } as never) as unknown as PlayerLike;
}

export async function checkTextFit(options: TextFitOptions): Promise<TextFitResult> {
  const { buildScanDocument } = await import('@dunmarrow/publisher');
  const scan = buildScanDocument(options.document);
  stillObjects(scan.document);
  const slides: Array<Record<string, unknown>> = Array.isArray(scan.document.slides) ? scan.document.slides : [];
  const layout = new Map(slides.map((s) => [s.id, s.layout]));
  const steps = scan.steps.filter((step) => layout.get(step.slideId) !== 'blocks');
  const make = options.createPlayer ?? (await realPlayer());
  const host = document.createElement('div');
  host.setAttribute('aria-hidden', 'true');
  host.setAttribute('inert', '');
  Object.assign(host.style, {
    position: 'fixed',
    left: '0',
    top: '0',
    width: '1280px',
    height: '720px',
    opacity: '0',
    pointerEvents: 'none',
    zIndex: '-1',
    overflow: 'hidden',
  });
  (options.container ?? document.querySelector<HTMLElement>('dialog[open]') ?? document.body).append(host);
  let player: PlayerLike | undefined;
  const measured = new Set<string>();
  const measurements: TextFitMeasurement[] = [];
  let boxes = 0;
  let screens = 0;
  try {
    player = make({ document: scan.document, ...(options.assets ? { assets: options.assets } : {}) });
    player.mount(host);
    await settle();
    for (let i = 0; i < steps.length; i++) {
      if (options.signal?.aborted) break;
      const step = steps[i]!;
      options.onProgress?.({ current: i + 1, total: steps.length, step });
      if (player.getState().currentSlideId !== step.slideId)
        player.navigate({ kind: 'slide', slideId: step.slideId }, 'check');
      if (step.cuePointId) player.fire({ type: 'cuePoint', cuePointId: step.cuePointId });
      await settle();
      const stage = [...host.querySelectorAll<HTMLElement>('.dm-stage')].find(
        (s) => s.dataset.ccfSlide === step.slideId,
      );
      if (!stage) continue;
      screens += 1;
      const stageRect = stage.getBoundingClientRect();
      const tolerance = 1 * stageZoom(stage);
      for (const box of stage.querySelectorAll<HTMLElement>('.dm-text-box')) {
        if (box.closest('[data-ccf-block]')) continue;
        const object = box.closest<HTMLElement>('[data-ccf-object]');
        if (!object || object.closest('.dm-stage') !== stage) continue;
        const objectId = object.dataset.ccfObject ?? '';
        if (!objectId || measured.has(objectId)) continue;
        if (!box.getClientRects().length || !(box.textContent ?? '').trim()) continue;
        measured.add(objectId);
        boxes += 1;
        const style = getComputedStyle(box);
        const scrolls = /auto|scroll/.test(style.overflowY) || /auto|scroll/.test(style.overflow);
        const autofit = box.closest<HTMLElement>('[data-ccf-autofit]')?.dataset.ccfAutofit;
        let hiddenHeightPx = 0;
        let hiddenLines = 0;
        let widerThanBox = false;
        if (!scrolls && autofit !== 'resizeShape') {
          const height = box.clientHeight;
          const content = contentHeight(box);
          if (content > height + 1) {
            hiddenHeightPx = content - height;
            hiddenLines = Math.max(1, Math.round(hiddenHeightPx / lineHeight(box)));
          }
          widerThanBox = box.scrollWidth > box.clientWidth + 1;
        }
        const rect = object.getBoundingClientRect();
        const edges: TextFitMeasurement['edges'] = [];
        if (stageRect.left - rect.left > tolerance) edges.push('left');
        if (rect.right - stageRect.right > tolerance) edges.push('right');
        if (stageRect.top - rect.top > tolerance) edges.push('top');
        if (rect.bottom - stageRect.bottom > tolerance) edges.push('bottom');
        if (hiddenHeightPx > 0 || widerThanBox || edges.length) {
          const layer = object.closest<HTMLElement>('[data-ccf-layer]')?.dataset.ccfLayer ?? null;
          measurements.push({
            objectId,
            slideId: step.slideId,
            layerId: layer && layer !== '' ? layer : null,
            hiddenHeightPx,
            hiddenLines,
            widerThanBox,
            edges,
            fontFamilies: families(box),
          });
        }
      }
    }
  } finally {
    try {
      player?.dispose();
    } finally {
      host.remove();
    }
  }
  return { measurements, textBoxesMeasured: boxes, screensWalked: screens };
}
