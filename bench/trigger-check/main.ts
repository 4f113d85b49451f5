import { checkTriggerOrder, clearTriggerCheckCache } from '../../packages/ops/src/triggers/fixes';
import { findTriggerOrderIssues } from '../../packages/ops/src/triggers/findings';
import { generated } from './course';

const quick = process.env.PELMAR_BENCH_QUICK !== undefined;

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

const gc = (globalThis as { gc?: () => void }).gc;
gc?.();
const heapBefore = process.memoryUsage().heapUsed;
let peak = heapBefore;
const sample = () => (peak = Math.max(peak, process.memoryUsage().heapUsed));

const course = generated();
const runs = quick ? 1 : Number(process.env.RUNS ?? 5);
const find = time(() => {
  clearTriggerCheckCache();
  findTriggerOrderIssues(course);
  sample();
}, runs);
const check = time(() => {
  clearTriggerCheckCache();
  checkTriggerOrder(course);
  sample();
}, runs);

// One trigger changes between checks; the cache keeps what the change did not touch.
let literal = 1;
const trigger = course.slides[0].triggers[7];
checkTriggerOrder(course);
const changed: number[] = [];
for (let i = 0; i < runs; i++) {
  trigger.actions[0].then[0].value.literal = 6 + literal++;
  const start = performance.now();
  checkTriggerOrder(course);
  changed.push(performance.now() - start);
  sample();
}
const after = median(changed);
const findings = findTriggerOrderIssues(course);

console.log(`FIGURE find_ms ${find.toFixed(1)} info`);
console.log(`FIGURE check_ms ${check.toFixed(1)} info`);
console.log(`FIGURE findings ${findings.length} info`);
console.log(`FIGURE check_to_find ${(check / find).toFixed(2)} <=4`);
console.log(`FIGURE check_after_change_ms ${after.toFixed(1)} <50`);
console.log(`FIGURE peak_heap_growth_mb ${((peak - heapBefore) / 1048576).toFixed(1)} <64`);
