import { computed, reactive, ref } from 'vue';

import { ZOOM_EPSILON, ZOOM_STEPS, fitBox, nextZoomStep, zoomView, type Zoom } from './geometry';
import type { StageContext } from './stage-context';

/** The stage's zoom: the chosen mode, the room the stage has, and the scale that comes of both. */
export function useStageZoom({ canvas, section, viewport }: StageContext) {
  const zoom = ref<Zoom>({ mode: 'fit' });
  const measured = reactive({ width: 0, height: 0, bar: 0 });

  const zoomed = computed(() => {
    const size = canvas.value ?? { width: 960, height: 540 };
    return zoomView(size, fitBox(measured.width, measured.height - measured.bar), zoom.value);
  });
  const fitPercent = computed(() => {
    const size = canvas.value ?? { width: 960, height: 540 };
    return Math.round(
      zoomView(size, fitBox(measured.width, measured.height - measured.bar), { mode: 'fit' }).scale * 100,
    );
  });
  const scale = computed(() => zoomed.value.scale);

  function zoomStep(direction: 'in' | 'out') {
    zoom.value = { mode: 'manual', scale: nextZoomStep(zoomed.value.scale, direction) };
  }
  const zoomChoice = computed(() => (zoom.value.mode === 'fit' ? 'fit' : String(zoomed.value.scale)));
  const zoomOptions = computed(() => {
    const out: Array<[string, string]> = [
      ['fit', `Fit (${fitPercent.value}%)`],
      ...ZOOM_STEPS.map((s) => [String(s), `${Math.round(s * 100)}%`] as [string, string]),
    ];
    if (zoom.value.mode === 'manual' && !ZOOM_STEPS.includes(zoomed.value.scale)) {
      out.push([String(zoomed.value.scale), `${Math.round(zoomed.value.scale * 100)}%`]);
    }
    return out;
  });
  function chooseZoom(value: string) {
    zoom.value = value === 'fit' ? { mode: 'fit' } : { mode: 'manual', scale: Number(value) };
  }
  const atHundred = computed(() => zoom.value.mode === 'manual' && Math.abs(zoomed.value.scale - 1) < ZOOM_EPSILON);

  let observer: ResizeObserver | undefined;
  let frameRequest = 0;

  function measure() {
    frameRequest = 0;
    const el = section.value;
    if (!el) return;
    // The viewport pads the canvas by 24 pixels on each side.
    measured.width = Math.max(0, el.clientWidth - 48);
    measured.height = el.clientHeight;
    // The bar and the notes under it: everything above the viewport.
    const bar = el.querySelector<HTMLElement>('[data-stage-toolbar]');
    const top = viewport.value
      ? viewport.value.getBoundingClientRect().top - el.getBoundingClientRect().top
      : (bar?.offsetHeight ?? 0) + 20;
    measured.bar = Math.max(0, top);
  }

  /** Measures now and again whenever the stage changes size; `onResize` runs first on each change. */
  function startMeasuring(onResize: () => void) {
    measure();
    if (typeof ResizeObserver !== 'undefined' && section.value) {
      observer = new ResizeObserver(() => {
        onResize();
        if (!frameRequest) frameRequest = requestAnimationFrame(measure);
      });
      observer.observe(section.value);
    }
  }

  function stopMeasuring() {
    observer?.disconnect();
    if (frameRequest) cancelAnimationFrame(frameRequest);
  }

  return {
    zoom,
    zoomed,
    scale,
    zoomStep,
    zoomChoice,
    zoomOptions,
    chooseZoom,
    atHundred,
    startMeasuring,
    stopMeasuring,
  };
}

export type StageZoom = ReturnType<typeof useStageZoom>;
