// Mounts the on-slide text editing host over one text box of a small course, for Chromium tests.
import { createPinia } from 'pinia';
import { createApp, h, nextTick, ref } from 'vue';
import { loadSchemaValidators } from '@dunmarrow/zoz';

import StageTextEditing, { type TextEditSession } from '../../../src/stage/text/StageTextEditing.vue';
import { useDocumentStore } from '../../../src/stores/document';
import { textCourse } from '../fixture';

const pinia = createPinia();
const statuses: string[] = [];
const outcomes: string[] = [];
const session = ref<TextEditSession | null>(null);
const host = ref<InstanceType<typeof StageTextEditing>>();

const app = createApp({
  render: () =>
    h(StageTextEditing, {
      ref: host,
      session: session.value,
      writeClipboard: (text: string) => navigator.clipboard.writeText(text),
      onStatus: (m: string) => statuses.push(m),
      onEnded: (o: string) => {
        outcomes.push(o);
        session.value = null;
      },
    }),
});
app.use(pinia);
app.mount('#app');
const documents = useDocumentStore(pinia);
// An assistant change lands while the box is open: its batch, then its undo through the course tools.
async function assistantBatch() {
  documents.log.applyBatch(
    {
      author: 'assistant:helper',
      label: 'Move Intro',
      ops: [{ kind: 'set', target: { type: 'object', id: 't1', slideId: 's1' }, prop: ['bounds', 'x'], after: 90 }],
    },
    documents.doc!,
  );
  return documents.runAgentTool('undo', {}, 'assistant:helper');
}

async function start(objectId: string) {
  session.value = null;
  await nextTick();
  // The editor opens a course only once the schema has loaded; so does this page.
  await loadSchemaValidators();
  documents.open(textCourse());
  const object = (documents.doc!.slides as any[])[0].objects.find((o: any) => o.id === objectId);
  const box = document.querySelector<HTMLElement>('[data-box]')!;
  box.textContent = object.text.plain;
  session.value = { object, element: box, slideId: 's1', point: null };
}

Object.assign(window, {
  edit: {
    start,
    statuses,
    outcomes,
    entries: () => documents.log.entries.map((e) => ({ label: e.label, ops: e.ops.length })),
    text: (i: number) => (documents.doc!.slides as any[])[0].objects[i].text,
    requestCommit: () => host.value?.requestCommit(),
    assistantBatch,
  },
});
document.body.setAttribute('data-ready', '');
