import { OperationLog } from '../../packages/ops/src/log';
import { replaceText } from '../../packages/ops/src/builders/replace';

// 500 slides × 4 objects × 5 occurrences = 10,000 matches of "widget".
function course() {
  return {
    schemaVersion: '0.1.0',
    id: 'bench',
    title: 'Bench',
    source: { format: 'native', artifact: 'sourceProject' },
    canvas: { layout: 'fixed', width: 1280, height: 720 },
    slides: Array.from({ length: 500 }, (_, i) => ({
      id: `s${i}`,
      kind: 'content',
      layout: 'fixed',
      title: `Slide ${i}`,
      objects: Array.from({ length: 4 }, (_, j) => ({
        id: `o${i}-${j}`,
        type: 'text',
        bounds: { x: 0, y: j * 50, width: 600, height: 40 },
        text: {
          plain: 'The widget, a widget and the widget: widget after widget.',
          paragraphs: [
            {
              runs: [
                { text: 'The widget, a widget ' },
                { text: 'and the widget: ', style: { bold: true } },
                { text: 'widget after widget.' },
              ],
            },
          ],
        },
      })),
    })),
  };
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
const doc = course();
const text = JSON.stringify(doc);
const parses: number[] = [];
for (let i = 0; i < (process.env.PELMAR_BENCH_QUICK ? 1 : 9); i++) {
  const t = performance.now();
  JSON.parse(text);
  parses.push(performance.now() - t);
}
const runs: number[] = [];
let count = 0;
for (let i = 0; i < (process.env.PELMAR_BENCH_QUICK ? 1 : 5); i++) {
  const d = JSON.parse(text);
  const session = { doc: d, log: new OperationLog(d), author: 'user' };
  // In the editor the log already knows the problems of the current state from its last batch.
  session.log.applyBatch({ author: 'user', label: 'Open', ops: [] });
  const t = performance.now();
  const result = replaceText(session, { find: 'widget', replace: 'gadget' });
  runs.push(performance.now() - t);
  count = result.totalCount;
}
if (count !== 10_000) throw new Error(`expected 10000 replacements, got ${count}`);
const ms = median(runs);
console.log(`FIGURE replace_all_ms ${ms.toFixed(1)} info`);
console.log(`FIGURE replace_all_to_parse ${(ms / median(parses)).toFixed(2)} <=10`);
