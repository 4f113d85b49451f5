// The Design tab of the object inspector on a generated course of 1,000 slides with 60 objects each,
// and a plain form of the same labelled inputs with the same values.
import { loadSchemaValidators } from '@dunmarrow/zoz';
import { createPinia, setActivePinia } from 'pinia';
import { createApp, defineComponent, h, nextTick, ref, shallowRef } from 'vue';
import type { JsonObject } from '@dunmarrow/ops';

import AccessibilitySection from '../../../apps/desktop/src/inspector/object/AccessibilitySection.vue';
import { missingAltScanCount } from '../../../apps/desktop/src/inspector/object/focus-order';
import ObjectProperties from '../../../apps/desktop/src/inspector/object/ObjectProperties.vue';
import { useDocumentStore } from '../../../apps/desktop/src/stores/document';
import { useSelectionStore } from '../../../apps/desktop/src/stores/selection';
import { loadBuilders } from '../../../apps/desktop/src/stores/builders';

// The editor loads the schema validators before it opens a course; so does this page.
await loadSchemaValidators();
// The window fetches these after its first frame and opens a course only once they are in.
await loadBuilders();

const SLIDES = 1000;
const PER_SLIDE = 60;
const TYPES = ['text', 'image', 'shape', 'button', 'video', 'table', 'slider', 'textEntry', 'group', 'vector'] as const;

function object(slide: number, k: number): JsonObject {
  const id = `o${slide}-${k}`;
  const type = TYPES[k % TYPES.length]!;
  const base: JsonObject = {
    id,
    type,
    name: `${type} ${k + 1}`,
    bounds: { x: (k % 10) * 120, y: Math.floor(k / 10) * 100, width: 100, height: 60 },
  };
  switch (type) {
    case 'text':
    case 'button':
      return { ...base, text: { plain: `Words ${k}`, paragraphs: [{ runs: [{ text: `Words ${k}` }] }] } };
    case 'shape':
      return { ...base, shape: { fill: { type: 'solid', color: '#336699' } }, text: { plain: 'Label' } };
    case 'image':
    case 'vector':
      // A tenth of the pictures have no alt text.
      return {
        ...base,
        image: { assetId: 'pic' },
        ...((slide * PER_SLIDE + k) % 10 === 1 ? {} : { accessibility: { altText: `Picture ${k}` } }),
      };
    case 'video':
      return {
        ...base,
        media: {
          assetId: 'clip',
          captions: { cues: [{ id: `${id}-c`, startSeconds: 0, endSeconds: 2, text: 'Hello' }] },
          bookmarks: [{ id: `${id}-b`, timeSeconds: 1 }],
        },
      };
    case 'table':
      return {
        ...base,
        table: {
          headerRow: true,
          rows: Array.from({ length: 3 }, (_, r) => ({
            cells: Array.from({ length: 3 }, (_, c) => ({ text: { plain: `r${r}c${c}` } })),
          })),
        },
      };
    case 'slider':
      return { ...base, input: { variableId: 'v-level', min: 0, max: 10, step: 1 } };
    case 'textEntry':
      return { ...base, input: { variableId: 'v-name', placeholderText: 'Your name' } };
    case 'group':
      return {
        ...base,
        children: [{ id: `${id}-child`, type: 'text', bounds: base.bounds, text: { plain: 'Inner' } }],
      };
  }
}

function course(): JsonObject {
  return {
    schemaVersion: '0.1.0',
    id: 'bench',
    title: 'Bench',
    source: { format: 'synthetic', artifact: 'synthetic' },
    canvas: { layout: 'fixed', width: 1280, height: 720 },
    assets: [
      { id: 'pic', type: 'image', uri: 'media/pic.png' },
      { id: 'clip', type: 'video', uri: 'media/clip.mp4' },
    ],
    variables: [
      { id: 'v-level', name: 'level', type: 'number', kind: 'user', defaultValue: 0 },
      { id: 'v-name', name: 'who', type: 'text', kind: 'user', defaultValue: '' },
    ],
    slides: Array.from({ length: SLIDES }, (_, s) => ({
      id: `s${s}`,
      kind: 'content',
      layout: 'fixed',
      title: `Slide ${s + 1}`,
      objects: Array.from({ length: PER_SLIDE }, (_, k) => object(s, k)),
    })),
  } as unknown as JsonObject;
}

const settle = async () => {
  await nextTick();
  await nextTick();
  document.body.getBoundingClientRect();
};

interface Field {
  label: string;
  value: string;
  tag: string;
}
function fieldsOf(root: Element): Field[] {
  return [...root.querySelectorAll<HTMLInputElement>('input, select, textarea')].map((el) => ({
    label: el.closest('label')?.textContent?.trim() ?? el.getAttribute('aria-label') ?? '',
    value: el.value,
    tag: el.tagName.toLowerCase() === 'input' ? 'input' : 'textarea',
  }));
}

(window as unknown as { bench: unknown }).bench = {
  async run(picks: number) {
    const pinia = createPinia();
    setActivePinia(pinia);
    const documents = useDocumentStore();
    const selection = useSelectionStore();
    const scansBefore = missingAltScanCount();
    documents.open(course(), undefined, { persistent: false });
    selection.selectSlide('s0');
    const panel = createApp(
      defineComponent(() => () => h('div', [h(ObjectProperties, { view: 'design' }), h(AccessibilitySection)])),
    );
    panel.use(pinia);
    panel.mount('#panel');
    await settle();

    const fields = shallowRef<Field[]>([]);
    const shown = ref(false);
    const reference = createApp(
      defineComponent(
        () => () =>
          shown.value
            ? h(
                'form',
                fields.value.map((f, i) =>
                  h('label', { key: i }, [f.label, h(f.tag, { value: f.value, 'aria-label': f.label })]),
                ),
              )
            : null,
      ),
    );
    reference.mount('#ref');

    const times: number[] = [];
    const refTimes: number[] = [];
    let inputs = 0;
    for (let p = 0; p < picks; p++) {
      // A hundred objects of every type, spread over the course.
      const slide = (p * 37) % SLIDES;
      const k = (p * 7 + Math.floor(p / TYPES.length)) % PER_SLIDE;
      let start = performance.now();
      selection.selectSlide(`s${slide}`);
      selection.selectObject(`o${slide}-${k}`);
      await settle();
      times.push(performance.now() - start);

      fields.value = fieldsOf(document.getElementById('panel')!);
      inputs += fields.value.length;
      shown.value = false;
      await settle();
      start = performance.now();
      shown.value = true;
      await settle();
      refTimes.push(performance.now() - start);
    }
    const scans = missingAltScanCount() - scansBefore;
    panel.unmount();
    reference.unmount();
    return { times, refTimes, scans, inputs: inputs / picks };
  },
};
