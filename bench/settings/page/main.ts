// The course settings workspace on a large generated course, each timing beside its reference.
import { loadSchemaValidators } from '@dunmarrow/zoz';
import { createPinia, setActivePinia, type Pinia } from 'pinia';
import { createApp, h, type App } from 'vue';
import { courseSettings, scanVariableUses, type JsonObject } from '@dunmarrow/ops';

import CourseSettingsWorkspace from '../../../apps/desktop/src/course-settings/CourseSettingsWorkspace.vue';
import PlayerPreview from '../../../apps/desktop/src/course-settings/PlayerPreview.vue';
import { SECTIONS } from '../../../apps/desktop/src/course-settings/sections';
import { useDocumentStore } from '../../../apps/desktop/src/stores/document';
import { useSelectionStore } from '../../../apps/desktop/src/stores/selection';
import { loadBuilders } from '../../../apps/desktop/src/stores/builders';

// The editor loads the schema validators before it opens a course; so does this page.
await loadSchemaValidators();
// The window fetches these after its first frame and opens a course only once they are in.
await loadBuilders();

const SLIDES = 1000;
const VARIABLES = 500;
const ASSETS = 2000;
const GROUPS = 40;

function course(): JsonObject {
  const variables = Array.from({ length: VARIABLES }, (_, i) => ({
    id: `v${i}`,
    name: `value${i}`,
    type: 'number',
    kind: 'user',
    defaultValue: i,
  }));
  const assets = Array.from({ length: ASSETS }, (_, i) => ({
    id: `a${i}`,
    type: i % 4 === 0 ? 'audio' : 'image',
    uri: `media/picture${i}.png`,
    sizeBytes: i * 37,
    width: 640,
    height: 480,
  }));
  const slides = Array.from({ length: SLIDES }, (_, i) => {
    const v = `v${i % VARIABLES}`;
    return {
      id: `s${i}`,
      kind: 'content',
      layout: 'fixed',
      title: `Slide ${i + 1}`,
      objects: [
        {
          id: `t${i}`,
          type: 'text',
          bounds: { x: 10, y: 10, width: 300, height: 40 },
          text: { plain: `Score {{${v}}}`, paragraphs: [{ runs: [{ text: 'Score ' }, { variableId: v }] }] },
        },
        {
          id: `p${i}`,
          type: 'image',
          bounds: { x: 10, y: 60, width: 300, height: 200 },
          image: { assetId: `a${(i * 2) % ASSETS}` },
        },
      ],
      triggers: [
        {
          id: `tr${i}`,
          event: { type: 'click', objectId: `p${i}` },
          actions: [{ type: 'setVariable', variableId: v, operator: 'add', value: { literal: 1 } }],
        },
      ],
    };
  });
  const actionGroups = Array.from({ length: GROUPS }, (_, i) => ({
    id: `g${i}`,
    name: `Group ${i}`,
    actions: [{ type: 'setVariable', variableId: `v${i}`, operator: 'assign', value: { literal: 0 } }],
  }));
  return {
    schemaVersion: '0.1.0',
    id: 'bench',
    title: 'Bench',
    source: { format: 'synthetic', artifact: 'synthetic' },
    canvas: { layout: 'fixed', width: 1280, height: 720 },
    variables,
    assets,
    actionGroups,
    slides,
  } as unknown as JsonObject;
}

const frame = () => new Promise<number>((resolve) => requestAnimationFrame(() => resolve(performance.now())));
const host = () => document.getElementById('host')!;

interface Mounted {
  app: App;
  pinia: Pinia;
  root: HTMLElement;
}

function mountWorkspace(doc: JsonObject): Mounted {
  const pinia = createPinia();
  setActivePinia(pinia);
  useDocumentStore(pinia).open(doc, undefined, { persistent: false });
  const root = document.createElement('div');
  host().append(root);
  const app = createApp({ render: () => h(CourseSettingsWorkspace, { store: undefined, opener: null }) });
  app.use(pinia);
  app.mount(root);
  return { app, pinia, root };
}

function unmount(m: Mounted) {
  m.app.unmount();
  m.root.remove();
}

async function until(check: () => boolean): Promise<number> {
  for (;;) {
    const t = await frame();
    if (check()) return t;
  }
}

async function openAtVariables(doc: JsonObject): Promise<number> {
  const m = mountWorkspace(doc);
  await frame();
  const start = performance.now();
  useSelectionStore(m.pinia).openCourseSettings('variables');
  const end = await until(() => document.querySelectorAll('[data-variable-row]').length === VARIABLES);
  unmount(m);
  return end - start;
}

/** One walk reading every variable reference, then 500 plain rows with their counts. */
async function walkAndRows(doc: JsonObject): Promise<number> {
  const start = performance.now();
  const counts = new Map<string, number>();
  scanVariableUses(doc, (use) => counts.set(use.variableId, (counts.get(use.variableId) ?? 0) + 1));
  const list = document.createElement('ul');
  for (const v of doc.variables as JsonObject[]) {
    const li = document.createElement('li');
    li.textContent = `${String(v.name)} ${counts.get(String(v.id)) ?? 0} uses ${String(v.defaultValue)}`;
    list.append(li);
  }
  host().append(list);
  const end = await frame();
  list.remove();
  return end - start;
}

async function firstSearch(doc: JsonObject): Promise<number> {
  const m = mountWorkspace(doc);
  useSelectionStore(m.pinia).openCourseSettings('general');
  await until(() => !!document.querySelector('[data-section="general"]'));
  const field = document.querySelector<HTMLInputElement>('[data-settings-search]')!;
  const start = performance.now();
  field.value = 'v';
  field.dispatchEvent(new Event('input', { bubbles: true }));
  const end = await until(() => document.querySelectorAll('[data-settings-result]').length > 0);
  unmount(m);
  return end - start;
}

async function everySection(doc: JsonObject): Promise<number> {
  const m = mountWorkspace(doc);
  const selection = useSelectionStore(m.pinia);
  selection.openCourseSettings('general');
  await until(() => !!document.querySelector('[data-section="general"]'));
  const start = performance.now();
  for (const s of SECTIONS.slice(1)) {
    selection.openCourseSettings(s.id);
    await frame();
  }
  const end = await until(() => SECTIONS.every((s) => !!document.querySelector(`[data-section="${s.id}"]`)));
  unmount(m);
  return end - start;
}

async function previewRebuild(doc: JsonObject): Promise<number> {
  const pinia = createPinia();
  setActivePinia(pinia);
  const root = document.createElement('div');
  host().append(root);
  let current = doc;
  let set: (d: JsonObject) => void = () => undefined;
  const app = createApp({
    data: () => ({ doc: current }),
    created() {
      set = (d) => ((this as unknown as { doc: JsonObject }).doc = d);
    },
    render() {
      return h(PlayerPreview, { doc: (this as unknown as { doc: JsonObject }).doc });
    },
  });
  app.use(pinia);
  app.mount(root);
  const g = globalThis as { __dmPlayerPreviewBuilt?: number };
  g.__dmPlayerPreviewBuilt = undefined;
  await until(() => g.__dmPlayerPreviewBuilt !== undefined);
  const plan = courseSettings.setPlayerOptions(current, { controls: { replay: false } });
  current = { ...current, player: plan.ops[0]!.after as JsonObject };
  g.__dmPlayerPreviewBuilt = undefined;
  const start = performance.now();
  set(current);
  await until(() => g.__dmPlayerPreviewBuilt !== undefined);
  const end = await frame();
  app.unmount();
  root.remove();
  return end - start;
}

(window as unknown as { bench: unknown }).bench = {
  async run(rounds: number) {
    const doc = course();
    const out = {
      open: [] as number[],
      walk: [] as number[],
      search: [] as number[],
      sections: [] as number[],
      rebuild: [] as number[],
    };
    for (let i = 0; i < rounds; i++) {
      out.walk.push(await walkAndRows(doc));
      out.open.push(await openAtVariables(doc));
      out.sections.push(await everySection(doc));
      out.search.push(await firstSearch(doc));
      out.rebuild.push(await previewRebuild(doc));
    }
    return out;
  },
};
