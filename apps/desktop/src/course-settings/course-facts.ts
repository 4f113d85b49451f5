// Course overview facts and the counts of what the editor shows but cannot edit yet.
import type { JsonObject } from '@dunmarrow/ops';

const list = (v: unknown): JsonObject[] =>
  Array.isArray(v) ? (v as JsonObject[]).filter((x) => x && typeof x === 'object') : [];
const obj = (v: unknown): JsonObject => (v && typeof v === 'object' && !Array.isArray(v) ? (v as JsonObject) : {});

export const NOT_EDITABLE = [
  'Block slides',
  'Widgets',
  'Non-multiple-choice questions',
  'Animations & motion paths',
  'Slide transitions',
  'Timeline audio tracks',
  'Key-press / drop / cue-point events',
  'Unmapped actions',
  'JavaScript actions (inert)',
  'Action groups',
  'Question pools',
] as const;
export type NotEditable = (typeof NOT_EDITABLE)[number];

const ITEM_LISTS = ['cards', 'tabs', 'items', 'nodes', 'steps', 'spots'];
const ITEM_PANELS = ['front', 'back', 'content'];
const MAX_DEPTH = 100;

/** Every count over the whole course: slides, layers, objects with children and states, blocks and widget content. */
export function notEditableCounts(doc: JsonObject): Record<NotEditable, number> {
  const c = Object.fromEntries(NOT_EDITABLE.map((k) => [k, 0])) as Record<NotEditable, number>;
  const actions = (items: unknown, depth: number) => {
    if (depth > MAX_DEPTH) return;
    for (const a of list(items)) {
      if (a.type === 'unmapped') c['Unmapped actions']++;
      if (a.type === 'executeJavaScript') c['JavaScript actions (inert)']++;
      actions(a.then, depth + 1);
      actions(a.else, depth + 1);
    }
  };
  const triggers = (items: unknown) => {
    for (const t of list(items)) {
      const event = obj(t.event).type ?? t.event;
      if (event === 'keyPress' || event === 'dropOn' || event === 'cuePoint')
        c['Key-press / drop / cue-point events']++;
      actions(t.actions, 0);
    }
  };
  const panel = (p: JsonObject, depth: number) => {
    objects(p.objects, depth + 1);
    blocks(p.blocks, depth + 1);
    triggers(p.triggers);
  };
  const widget = (w: unknown, depth: number) => {
    const rec = obj(w);
    if (Object.keys(rec).length === 0 || depth > MAX_DEPTH) return;
    c.Widgets++;
    for (const p of list(rec.panels)) panel(p, depth);
    for (const key of ITEM_LISTS)
      for (const item of list(rec[key])) for (const k of ITEM_PANELS) if (item[k]) panel(obj(item[k]), depth);
  };
  const animations = (a: unknown) => {
    const rec = obj(a);
    if (rec.entrance) c['Animations & motion paths']++;
    if (rec.exit) c['Animations & motion paths']++;
    c['Animations & motion paths'] += list(rec.emphasis).length + list(rec.motionPaths).length;
  };
  function objects(items: unknown, depth: number): void {
    if (depth > MAX_DEPTH) return;
    for (const o of list(items)) {
      animations(o.animations);
      widget(o.widget, depth + 1);
      objects(o.children, depth + 1);
      for (const s of list(o.states)) objects(s.objects, depth + 1);
    }
  }
  function blocks(items: unknown, depth: number): void {
    if (depth > MAX_DEPTH) return;
    for (const b of list(items)) {
      widget(b.widget, depth + 1);
      blocks(b.blocks, depth + 1);
      objects(b.objects, depth + 1);
    }
  }
  for (const s of list(doc.slides)) {
    if (s.layout === 'blocks') c['Block slides']++;
    const effect = obj(s.transition).effect;
    if (typeof effect === 'string' && effect !== 'none') c['Slide transitions']++;
    c['Timeline audio tracks'] += list(s.audio).length;
    objects(s.objects, 0);
    blocks(s.blocks, 0);
    triggers(s.triggers);
    for (const l of list(s.layers)) {
      objects(l.objects, 0);
      blocks(l.blocks, 0);
      triggers(l.triggers);
    }
  }
  c['Non-multiple-choice questions'] = list(doc.questions).filter((q) => q.type !== 'multiple_choice').length;
  c['Action groups'] = list(doc.actionGroups).length;
  for (const g of list(doc.actionGroups)) actions(g.actions, 0);
  c['Question pools'] = list(doc.questionPools).length;
  return c;
}

export function importerText(doc: JsonObject): string {
  const imp = obj(obj(doc.source).importer);
  const name = typeof imp.name === 'string' ? imp.name : '';
  const version = typeof imp.version === 'string' ? imp.version : '';
  return name ? (version ? `${name} ${version}` : name) : 'not set';
}

export function canvasText(doc: JsonObject): string {
  const canvas = obj(doc.canvas);
  const layout = String(canvas.layout ?? 'fixed');
  const w = canvas.width;
  const h = canvas.height;
  return typeof w === 'number' && typeof h === 'number' ? `${layout} (${w} × ${h} px)` : `${layout} (flow)`;
}

/** The full facts of parts "all" and "advanced". */
export function fullFacts(doc: JsonObject): Array<[string, string]> {
  const source = obj(doc.source);
  const str = (v: unknown, none = 'not set') => (typeof v === 'string' && v !== '' ? v : none);
  return [
    ['Course ID', String(doc.id ?? '')],
    ['Schema version', str(doc.schemaVersion)],
    ['Language', str(doc.language)],
    ['Source format', str(source.format)],
    ['Source artifact', str(source.artifact)],
    ['Importer', importerText(doc)],
    ['Canvas layout & size', canvasText(doc)],
  ];
}

/** The general facts: language and slide size. */
export function generalFacts(doc: JsonObject): Array<[string, string]> {
  const canvas = obj(doc.canvas);
  const w = canvas.width;
  const h = canvas.height;
  const size = typeof w === 'number' && typeof h === 'number' ? `${w} × ${h} px` : 'Fits the screen';
  const layout =
    canvas.layout === 'responsive'
      ? 'Adapts to devices'
      : canvas.layout === 'flow'
        ? 'Flows with the screen'
        : 'Fixed size';
  return [
    ['Language', typeof doc.language === 'string' && doc.language !== '' ? doc.language : 'Not set'],
    ['Slide size', `${size} · ${layout}`],
  ];
}
