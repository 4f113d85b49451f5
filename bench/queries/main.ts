import { setFlagsFromString } from 'node:v8';
import { runInNewContext } from 'node:vm';
import { OperationLog } from '../../packages/ops/src/log';
import { createToolRegistry } from '../../packages/ops/src/tools/catalogue';
import { checkArguments, applyLimitRules } from '../../packages/ops/src/tools/schema';

const quick = !!process.env.PELMAR_BENCH_QUICK;
const SLIDES = quick ? 200 : 2000;
const VARIABLES = 300;

/** Texts on every object and 300 variables read and written all over the course. */
function generated(): any {
  const variables = Array.from({ length: VARIABLES }, (_, i) => ({
    id: `v${i}`,
    name: `Var${i}`,
    type: 'text',
    kind: 'user',
    defaultValue: '',
  }));
  const slides = Array.from({ length: SLIDES }, (_, s) => ({
    id: `s${s}`,
    kind: 'content',
    layout: 'fixed',
    title: `Slide ${s}: a title long enough to be worth shortening in the outline of the course`,
    objects: Array.from({ length: 6 }, (_, o) => ({
      id: `s${s}-o${o}`,
      type: o === 5 ? 'button' : 'text',
      name: `Object ${o} of slide ${s}`,
      bounds: { x: o * 10, y: o * 10, width: 100, height: 40 },
      text: {
        plain: `Text ${o} on slide ${s} with a few words`,
        paragraphs: [
          {
            runs: [
              { text: `Text ${o} on slide ${s} with a few words ` },
              { variableId: `v${(s * 6 + o) % VARIABLES}` },
            ],
          },
        ],
      },
    })),
    triggers: [
      {
        id: `s${s}-t`,
        event: { type: 'click', objectId: `s${s}-o5` },
        actions: [
          {
            type: 'setVariable',
            variableId: `v${s % VARIABLES}`,
            operator: 'assign',
            value: { variableId: `v${(s + 1) % VARIABLES}` },
          },
          {
            type: 'if',
            condition: { left: { variableId: `v${(s + 2) % VARIABLES}` }, operator: 'eq', right: { literal: 'x' } },
            then: [{ type: 'nextSlide' }],
          },
        ],
      },
    ],
  }));
  return {
    schemaVersion: '0.1.0',
    id: 'bench',
    title: 'Bench course',
    source: { format: 'native', artifact: 'sourceProject' },
    canvas: { layout: 'fixed', width: 1280, height: 720 },
    variables,
    slides,
  };
}

function median(times: number[]): number {
  const sorted = [...times].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

async function once(fn: () => unknown): Promise<number> {
  const start = performance.now();
  await fn();
  return performance.now() - start;
}

/** Median of the per-round ratios, the reference timed right beside the subject: the machine is shared. */
async function ratio(subject: () => unknown, reference: () => unknown, rounds: number): Promise<number> {
  const ratios: number[] = [];
  await subject();
  for (let i = 0; i < rounds; i++) {
    const r = await once(reference);
    ratios.push((await once(subject)) / r);
  }
  return median(ratios);
}

const doc = generated();
const courseJson = JSON.stringify(doc).length;
const registry = createToolRegistry();
const session = { doc, log: new OperationLog(doc), author: 'assistant:bench' };
const runs = quick ? 1 : 9;

const reference = () => JSON.stringify(doc);
const outline = await ratio(
  async () => {
    const r: any = await registry.runTool('get_outline', session, {});
    if (!r.ok || !r.data.truncated) throw new Error('the outline should be over budget');
  },
  reference,
  runs,
);
const inter = await ratio(
  async () => {
    const r: any = await registry.runTool('get_course_interface', session, {});
    if (!r.ok) throw new Error('the course interface failed');
  },
  reference,
  runs,
);

// Heap growth of one call, collected before: what the answer keeps plus the garbage made on the way.
setFlagsFromString('--expose-gc');
const gc = runInNewContext('gc') as () => void;
let growth = 0;
for (const tool of ['get_outline', 'get_course_interface']) {
  gc();
  const before = process.memoryUsage().heapUsed;
  const kept = await registry.runTool(tool, session, {});
  growth = Math.max(growth, process.memoryUsage().heapUsed - before);
  if (!kept.ok) throw new Error(`${tool} failed`);
}

// 100,000 values, some nested to the depth limit.
function bigInput(): Record<string, unknown> {
  let deep: unknown = 1;
  for (let i = 0; i < 118; i++) deep = { d: deep };
  const values = Array.from({ length: 100_000 - 200 }, (_, i) =>
    i % 3 === 0 ? `text ${i}` : i % 3 === 1 ? i : { n: i },
  );
  return { payload: { values, deep } };
}
const input = bigInput();
const schema = applyLimitRules('bench_tool', {
  type: 'object',
  properties: { payload: { type: 'object' } },
  additionalProperties: false,
});
const check = await ratio(
  () => {
    if (checkArguments('bench_tool', schema, input) !== null) throw new Error('the input should pass');
  },
  () => JSON.stringify(input),
  runs * 3,
);

console.log(`FIGURE outline_to_stringify ${outline.toFixed(2)} <=3`);
console.log(`FIGURE interface_to_stringify ${inter.toFixed(2)} <=3`);
console.log(`FIGURE heap_growth_to_course_json ${(growth / courseJson).toFixed(2)} <2`);
console.log(`FIGURE argument_check_to_stringify ${check.toFixed(2)} <=2`);
