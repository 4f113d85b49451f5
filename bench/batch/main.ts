import { OperationLog } from '../../packages/ops/src/log';
import { generatedCourse as course } from '../lib/generated-course';

function median(times: number[]): number {
  const sorted = [...times].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

function time(fn: () => void, runs: number): number {
  const times: number[] = [];
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    fn();
    times.push(performance.now() - start);
  }
  return median(times);
}

for (const slides of [10, 100, 1000]) {
  const doc = course(slides);
  const text = JSON.stringify(doc);
  const runs = process.env.PELMAR_BENCH_QUICK ? 1 : slides === 1000 ? 7 : 15;
  const parse = time(() => JSON.parse(text), runs);
  const stringify = time(() => JSON.stringify(doc), runs);
  const log = new OperationLog(doc);
  const target = { type: 'object', id: `o${slides - 1}-3`, slideId: `s${slides - 1}` };
  let x = 0;
  const move = () =>
    log.applyBatch({
      author: 'user',
      label: 'Move',
      ops: [{ kind: 'set', target, prop: ['bounds', 'x'], after: ++x }],
    });
  move(); // the first batch validates the starting state once
  const batch = time(move, runs);
  const undo =
    time(() => {
      log.undo();
      log.redo();
    }, runs) / 2;
  console.log(`FIGURE batch_ms_${slides} ${batch.toFixed(2)} info`);
  console.log(`FIGURE batch_to_parse_${slides} ${(batch / parse).toFixed(2)} ${slides === 1000 ? '<=4' : 'info'}`);
  console.log(
    `FIGURE undo_redo_to_stringify_${slides} ${(undo / stringify).toFixed(3)} ${slides === 1000 ? '<=0.1' : 'info'}`,
  );
}
