// The in-place text editor over one text box, beside a bare contenteditable, for the typing benchmark.
import { loadSchemaValidators } from '@dunmarrow/zoz';
import { createPinia } from 'pinia';
import { createApp, h, ref } from 'vue';

import StageTextEditing, { type TextEditSession } from '../../../apps/desktop/src/stage/text/StageTextEditing.vue';
import { useDocumentStore } from '../../../apps/desktop/src/stores/document';
import { loadBuilders } from '../../../apps/desktop/src/stores/builders';

// The editor loads the schema validators before it opens a course; so does this page.
await loadSchemaValidators();
// The window fetches these after its first frame and opens a course only once they are in.
await loadBuilders();

const course = {
  schemaVersion: '0.1.0',
  id: 'c',
  title: 'Course',
  source: { format: 'synthetic', artifact: 'synthetic' },
  canvas: { layout: 'fixed', width: 1280, height: 720 },
  variables: [{ id: 'v1', name: 'Breaks', type: 'number', kind: 'user', defaultValue: 2 }],
  slides: [
    {
      id: 's1',
      kind: 'content',
      layout: 'fixed',
      objects: [
        {
          id: 't1',
          type: 'text',
          name: 'Intro',
          bounds: { x: 0, y: 0, width: 600, height: 60 },
          text: {
            plain: 'Hello {{v1}} world',
            paragraphs: [
              { runs: [{ text: 'Hello ', style: { bold: true } }, { variableId: 'v1' }, { text: ' world' }] },
            ],
          },
        },
      ],
    },
  ],
};

const pinia = createPinia();
const session = ref<TextEditSession | null>(null);
const app = createApp({ render: () => h(StageTextEditing, { session: session.value }) });
app.use(pinia);
app.mount('#app');
const documents = useDocumentStore(pinia);
documents.open(course as never);

// Time from a key press to the end of its input handling, with the layout it caused.
const samples: number[] = [];
let started = 0;
document.addEventListener('keydown', () => (started = performance.now()), true);
document.addEventListener('input', (e) => {
  // eslint-disable-next-line @typescript-eslint/no-unused-expressions -- reading it forces the layout being timed
  (e.target as HTMLElement).offsetHeight;
  samples.push(performance.now() - started);
});

Object.assign(window, {
  bench: {
    startEditor() {
      const object = (documents.doc!.slides as any[])[0].objects[0];
      session.value = { object, element: document.querySelector<HTMLElement>('[data-box]')!, slideId: 's1' };
    },
    take() {
      return samples.splice(0);
    },
  },
});
document.body.setAttribute('data-ready', '');
