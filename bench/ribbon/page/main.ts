// The ribbon in the page: Bold on the Text tab over 200 selected text objects, from the click to the
// batch applied and the button pressed, against the same operations through the document store and
// one frame; and refitting every tab over a sweep of window widths.
import { loadSchemaValidators } from '@dunmarrow/zoz';
import { createPinia, setActivePinia } from 'pinia';
import { createApp, h, nextTick } from 'vue';
import type { JsonObject } from '@dunmarrow/ops';

import { COMMANDS, type CommandContext } from '../../../apps/desktop/src/commands/registry';
import RibbonBar from '../../../apps/desktop/src/editor/ribbon/RibbonBar.vue';
import { fitTab } from '../../../apps/desktop/src/editor/ribbon/fit';
import { BASE_GROUPS, BASE_TABS, FORMAT_GROUPS, TEXT_GROUPS } from '../../../apps/desktop/src/editor/ribbon/groups';
import { selectedObjects } from '../../../apps/desktop/src/editor/ribbon/selection-kind';
import { toggleCharacter } from '../../../apps/desktop/src/editor/ribbon/text-format';
import { emptyContext } from '../../../apps/desktop/src/shell/command-context';
import { useDocumentStore } from '../../../apps/desktop/src/stores/document';
import { useSelectionStore } from '../../../apps/desktop/src/stores/selection';
import { loadBuilders } from '../../../apps/desktop/src/stores/builders';

// The editor loads the schema validators before it opens a course; so does this page.
await loadSchemaValidators();
// The window fetches these after its first frame and opens a course only once they are in.
await loadBuilders();

const OBJECTS = 200;

function course(): JsonObject {
  const objects = Array.from({ length: OBJECTS }, (_, i) => ({
    id: `t${i}`,
    type: 'text',
    name: `Text ${i}`,
    bounds: { x: (i % 20) * 60, y: Math.floor(i / 20) * 60, width: 56, height: 50 },
    text: { plain: `Item ${i}`, paragraphs: [{ runs: [{ text: `Item ${i}`, style: { fontSizePt: 12 } }] }] },
  }));
  return {
    schemaVersion: '0.1.0',
    id: 'bench',
    title: 'Bench',
    source: { format: 'synthetic', artifact: 'synthetic' },
    canvas: { layout: 'fixed', width: 1280, height: 720 },
    slides: [{ id: 's1', kind: 'content', layout: 'fixed', title: 'Slide', objects }],
  } as unknown as JsonObject;
}

const frame = () => new Promise<number>((resolve) => requestAnimationFrame(() => resolve(performance.now())));
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
const pct = (xs: number[], p: number) =>
  [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))]!;

async function bold(rounds: number) {
  const pinia = createPinia();
  setActivePinia(pinia);
  const documents = useDocumentStore(pinia);
  documents.open(course(), undefined, { persistent: false });
  const selection = useSelectionStore(pinia);
  selection.selectSlide('s1');
  selection.selectedObjectIds = Array.from({ length: OBJECTS }, (_, i) => `t${i}`);
  const actions = Object.fromEntries(COMMANDS.map((c) => [c.id, () => undefined]));
  const context: CommandContext = {
    ...emptyContext(actions),
    hasCourse: true,
    hasObjectSelection: true,
    canFormatText: true,
    hasRecordedText: true,
    stageCommandReason: () => undefined,
  };
  const root = document.createElement('div');
  document.getElementById('host')!.append(root);
  const app = createApp({
    render: () => h(RibbonBar, { context, run: () => undefined, width: 1400, collapsed: false }),
  });
  app.use(pinia);
  app.mount(root);
  await nextTick();
  root.querySelector<HTMLElement>('[role="tab"][data-tab="Text"]')!.click();
  await nextTick();
  await frame();
  const button = () => root.querySelector<HTMLElement>('[data-command="text-bold"]')!;
  const viaRibbon: number[] = [];
  const direct: number[] = [];
  for (let r = 0; r < rounds; r++) {
    // From the click to the batch in the log and the button drawn pressed, then one frame.
    let start = performance.now();
    button().click();
    while (button().getAttribute('aria-pressed') !== 'true') await nextTick();
    viaRibbon.push((await frame()) - start);
    documents.undo();
    await frame();
    // The same operations made and applied through the store, then one frame.
    const doc = documents.doc as Record<string, unknown>;
    const targets = selectedObjects(doc, 's1', null, selection.selectedObjectIds);
    start = performance.now();
    const batch = toggleCharacter(
      doc,
      targets.map((t) => ({ objectId: t.id, slideId: t.slideId })),
      targets.map((t) => t.object),
      'bold',
    );
    documents.edit(batch.label, batch.ops);
    direct.push((await frame()) - start);
    documents.undo();
    await frame();
  }
  app.unmount();
  root.remove();
  return { ribbon: median(viaRibbon), direct: median(direct) };
}

function refit(rounds: number) {
  const labels = new Map(COMMANDS.map((c) => [c.id, c.label]));
  const label = (id: string) => labels.get(id) ?? id;
  const tabs = [...BASE_TABS.map((t) => BASE_GROUPS[t]), TEXT_GROUPS, ...Object.values(FORMAT_GROUPS)];
  const perWidth: number[] = [];
  for (let r = 0; r < rounds; r++)
    for (let i = 0; i < 40; i++) {
      const width = 780 + Math.round(((1920 - 780) * i) / 39);
      const start = performance.now();
      for (const defs of tabs) fitTab(defs, width, label);
      perWidth.push(performance.now() - start);
    }
  return pct(perWidth, 0.95);
}

(window as unknown as { bench: unknown }).bench = {
  async run(rounds: number) {
    return { ...(await bold(rounds)), refitP95: refit(rounds) };
  },
};
