// Refitting every ribbon tab over a sweep of window widths, and the Text tab's Bold batch over
// 200 selected text objects against the same operations applied straight to the log.
import { OperationLog } from '../../packages/ops/src/log';
import { COMMANDS } from '../../apps/desktop/src/commands/registry';
import { fitTab } from '../../apps/desktop/src/editor/ribbon/fit';
import { BASE_GROUPS, BASE_TABS, FORMAT_GROUPS, TEXT_GROUPS } from '../../apps/desktop/src/editor/ribbon/groups';
import { toggleCharacter } from '../../apps/desktop/src/editor/ribbon/text-format';

const quick = !!process.env.PELMAR_BENCH_QUICK;
const labels = new Map(COMMANDS.map((c) => [c.id, c.label]));
const label = (id: string) => labels.get(id) ?? id;
const tabs = [...BASE_TABS.map((t) => BASE_GROUPS[t]), TEXT_GROUPS, ...Object.values(FORMAT_GROUPS)];

const pct = (xs: number[], p: number) =>
  [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))]!;

const perWidth: number[] = [];
const rounds = quick ? 1 : 20;
for (let r = 0; r < rounds; r++) {
  for (let i = 0; i < 40; i++) {
    const width = 780 + Math.round(((1920 - 780) * i) / 39);
    const start = performance.now();
    for (const defs of tabs) fitTab(defs, width, label);
    perWidth.push(performance.now() - start);
  }
}
console.log(`FIGURE refit_all_tabs_ms_p95 ${pct(perWidth, 0.95).toFixed(4)} <4`);

function course() {
  const objects = Array.from({ length: 200 }, (_, i) => ({
    id: `t${i}`,
    type: 'text',
    name: `Text ${i}`,
    bounds: { x: (i % 20) * 40, y: Math.floor(i / 20) * 50, width: 38, height: 40 },
    text: { plain: `Item ${i}`, paragraphs: [{ runs: [{ text: `Item ${i}` }] }] },
  }));
  return {
    schemaVersion: '0.1.0',
    id: 'c',
    title: 'Course',
    source: { format: 'synthetic', artifact: 'synthetic' },
    canvas: { layout: 'fixed', width: 960, height: 540 },
    slides: [{ id: 's1', kind: 'content', layout: 'fixed', objects }],
  } as Record<string, unknown>;
}

const runs = quick ? 1 : 15;
const viaRibbon: number[] = [];
const direct: number[] = [];
for (let r = 0; r < runs; r++) {
  const doc = course();
  const log = new OperationLog(doc as never);
  const objects = (doc.slides as Array<{ objects: Array<Record<string, unknown>> }>)[0]!.objects;
  const targets = objects.map((o) => ({ objectId: String(o.id), slideId: 's1' }));
  let start = performance.now();
  const batch = toggleCharacter(doc, targets, objects, 'bold');
  log.applyBatch({ author: 'user', label: batch.label, ops: batch.ops }, doc as never);
  viaRibbon.push(performance.now() - start);
  log.undo(doc as never);
  start = performance.now();
  log.applyBatch({ author: 'user', label: batch.label, ops: batch.ops }, doc as never);
  direct.push(performance.now() - start);
}
const median = (xs: number[]) => pct(xs, 0.5);
console.log(`FIGURE bold_200_objects_ms ${median(viaRibbon).toFixed(3)} -`);
console.log(`FIGURE bold_200_to_direct_batch ${(median(viaRibbon) / median(direct)).toFixed(3)} <=2`);
