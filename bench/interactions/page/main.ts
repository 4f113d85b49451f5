// The Interactions tab on a generated slide of 400 triggers, and the same cards from precomputed texts.
import { loadSchemaValidators } from '@dunmarrow/zoz';
import { createPinia, setActivePinia } from 'pinia';
import { createApp, defineComponent, h, nextTick, ref, shallowRef } from 'vue';
import { clearTriggerCheckCache, findTriggerOrderIssues, type JsonObject } from '@dunmarrow/ops';

import TriggersTab from '../../../apps/desktop/src/inspector/triggers/TriggersTab.vue';
import { triggerCards } from '../../../apps/desktop/src/inspector/triggers/grouping';
import { useDocumentStore } from '../../../apps/desktop/src/stores/document';
import { useSelectionStore } from '../../../apps/desktop/src/stores/selection';
import { loadBuilders } from '../../../apps/desktop/src/stores/builders';

// The editor loads the schema validators before it opens a course; so does this page.
await loadSchemaValidators();
// The window fetches these after its first frame and opens a course only once they are in.
await loadBuilders();

const OWNERS = 60;
const TRIGGERS = 400;

function course(): JsonObject {
  const objects = Array.from({ length: OWNERS }, (_, i) => ({
    id: `o${i}`,
    type: 'button',
    name: `Button ${i + 1}`,
    bounds: { x: (i % 10) * 120, y: Math.floor(i / 10) * 100, width: 100, height: 40 },
    text: { plain: `Button ${i + 1}` },
  }));
  const layers = Array.from({ length: 8 }, (_, i) => ({ id: `l${i}`, name: `Layer ${i + 1}`, objects: [] }));
  const triggers: JsonObject[] = [];
  for (let t = 0; t < TRIGGERS; t++) {
    const owner = Math.floor((t * OWNERS) / TRIGGERS);
    const kind = t % 7;
    // A few owners get two toggles of one variable on one click: order findings to show.
    const actions =
      t % 50 < 2
        ? [{ type: 'setVariable', variableId: 'v-done', operator: 'toggle' }]
        : kind < 3
          ? [{ type: 'hideLayer', layerId: `l${t % 8}` }]
          : kind < 5
            ? [{ type: 'setState', objectId: `o${(t + 1) % OWNERS}`, state: 'Visited' }]
            : kind === 5
              ? [{ type: 'unmapped', nativeKind: 'xapi_send_statement' }]
              : [{ type: 'showObject', objectId: `o${(t + 2) % OWNERS}` }];
    triggers.push({ id: `t${t}`, event: { type: 'click', objectId: `o${owner}` }, actions });
  }
  return {
    schemaVersion: '0.1.0',
    id: 'bench',
    title: 'Bench',
    source: { format: 'synthetic', artifact: 'synthetic' },
    canvas: { layout: 'fixed', width: 1280, height: 720 },
    variables: [{ id: 'v-done', name: 'done', type: 'boolean', kind: 'user', defaultValue: false }],
    omissions: [],
    slides: [{ id: 's1', kind: 'content', layout: 'fixed', title: 'Busy', objects, layers, triggers }],
  } as unknown as JsonObject;
}

const settle = async () => {
  await nextTick();
  document.body.getBoundingClientRect();
};

(window as unknown as { bench: unknown }).bench = {
  async run(rounds: number) {
    const pinia = createPinia();
    setActivePinia(pinia);
    const documents = useDocumentStore();
    const selection = useSelectionStore();
    const open: number[] = [];
    const openRef: number[] = [];
    const toggle: number[] = [];
    const toggleRef: number[] = [];
    const checker: number[] = [];
    let findings = 0;
    for (let r = 0; r < rounds; r++) {
      const doc = course();
      documents.open(doc, undefined, { persistent: false });
      selection.selectSlide('s1');
      clearTriggerCheckCache();

      // The tab: mounted when chosen, settled after its render and layout.
      const shown = ref(false);
      const tab = createApp(defineComponent(() => () => (shown.value ? h(TriggersTab) : null)));
      tab.use(pinia);
      tab.mount('#tab');
      let start = performance.now();
      shown.value = true;
      await settle();
      open.push(performance.now() - start);

      // The reference: the same cards from texts computed beforehand, in a plain list.
      const slide = (doc.slides as JsonObject[])[0]!;
      const texts = shallowRef(
        triggerCards(slide.triggers as JsonObject[], doc, slide).map((c) => ({
          id: c.id,
          sentence: c.sentence,
          lines: c.lines.map((l) => l.text),
        })),
      );
      const showRef = ref(false);
      const reference = createApp(
        defineComponent(
          () => () =>
            showRef.value
              ? h(
                  'div',
                  texts.value.map((c) =>
                    h('article', { key: c.id }, [
                      h('p', c.sentence),
                      h(
                        'ul',
                        c.lines.map((l) => h('li', l)),
                      ),
                      h('button', 'Edit'),
                      h('button', 'Disable'),
                      h('button', 'Delete'),
                    ]),
                  ),
                )
              : null,
        ),
      );
      reference.mount('#ref');
      start = performance.now();
      showRef.value = true;
      await settle();
      openRef.push(performance.now() - start);

      // One trigger disabled: regrouped list and recomputed findings.
      start = performance.now();
      documents.editTrigger({ slideId: 's1', triggerId: 't7', enabled: false } as never);
      await settle();
      toggle.push(performance.now() - start);

      // The reference again: all 400 plain cards drawn anew.
      showRef.value = false;
      await settle();
      start = performance.now();
      showRef.value = true;
      await settle();
      toggleRef.push(performance.now() - start);

      clearTriggerCheckCache();
      start = performance.now();
      findings = findTriggerOrderIssues(documents.doc as JsonObject, { slideId: 's1' }).length;
      checker.push(performance.now() - start);

      tab.unmount();
      reference.unmount();
    }
    return { open, openRef, toggle, toggleRef, checker, triggers: TRIGGERS, owners: OWNERS, findings };
  },
};
