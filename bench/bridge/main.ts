// Measured in one run: the same get_outline from an outside client (pipe, host, bridge, tool,
// reply), in the page alone, and over the bare relay hops (a get_status the host answers itself
// plus one command round trip from the page); and a write with its automatic save against the
// same write applied and saved in the page.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

import { BUILD, plainSessionEnv, startSession, until } from '../../e2e/support/webdriver';

const QUICK = !!process.env.PELMAR_BENCH_QUICK;
const READS = QUICK ? 20 : 500;
const WRITES = QUICK ? 4 : 40;
const STORE = (name: string) =>
  `document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('${name}')`;

function project(folder: string) {
  mkdirSync(join(folder, 'history'), { recursive: true });
  const slides = Array.from({ length: 30 }, (_, i) => ({
    id: `s${i}`,
    kind: 'content',
    layout: 'fixed',
    title: `Slide ${i}`,
    objects: Array.from({ length: 8 }, (_, j) => ({
      id: `o${i}-${j}`,
      type: 'shape',
      name: `Shape ${j}`,
      bounds: { x: j * 10, y: j * 5, width: 100, height: 40 },
    })),
  }));
  const course = {
    schemaVersion: '0.1.0',
    id: 'c',
    title: 'Bench',
    source: { format: 'synthetic', artifact: 'synthetic' },
    canvas: { layout: 'fixed', width: 960, height: 540 },
    slides,
  };
  writeFileSync(join(folder, 'course.zoz.json'), JSON.stringify(course, null, 2) + '\n');
  writeFileSync(join(folder, 'history', 'log.jsonl'), '');
  writeFileSync(
    join(folder, 'project.json'),
    JSON.stringify({ formatVersion: 1, appVersion: '0.1.0', createdAt: '2026-01-01T00:00:00.000Z' }) + '\n',
  );
  writeFileSync(
    join(folder, 'Bench.pelmar'),
    JSON.stringify({ format: 'dunmarrow-course', version: 1, course: 'course.zoz.json' }) + '\n',
  );
}

function client(env: NodeJS.ProcessEnv) {
  const proc = spawn(join(BUILD, 'pelmar_pipe_client'), ['Bench'], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  const waiting: Array<(line: string) => void> = [];
  const early: string[] = [];
  createInterface({ input: proc.stdout }).on('line', (line) => {
    const w = waiting.shift();
    if (w) w(line);
    else early.push(line);
  });
  const next = () =>
    early.length > 0
      ? Promise.resolve(JSON.parse(early.shift()!))
      : new Promise<any>((resolve) => waiting.push((l) => resolve(JSON.parse(l))));
  // The host allows 40 requests a second per connection: pause between bursts, never inside a
  // measured round trip.
  let windowStart = Date.now();
  let inWindow = 0;
  return {
    proc,
    next,
    async pace() {
      if (Date.now() - windowStart >= 1000) {
        windowStart = Date.now();
        inWindow = 0;
      }
      if (inWindow >= 35) {
        await new Promise((r) => setTimeout(r, windowStart + 1050 - Date.now()));
        windowStart = Date.now();
        inWindow = 0;
      }
      inWindow += 1;
    },
    send(tool: string, args: unknown, at?: object) {
      proc.stdin.write(JSON.stringify({ tool, args, ...(at ?? {}) }) + '\n');
      return next();
    },
  };
}

const percentile = (xs: number[], p: number) => {
  const sorted = [...xs].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))]!;
};
const mean = (xs: number[]) => xs.reduce((a, b) => a + b, 0) / xs.length;
const ms = () => Number(process.hrtime.bigint()) / 1e6;
const step = (text: string) => process.env.BRIDGE_BENCH_TRACE && console.error(`bench/bridge: ${text}`);

const home = mkdtempSync(join(tmpdir(), 'pelmar-bench-bridge-'));
const folder = join(home, 'Documents', 'Pelmar', 'Bench');
project(folder);
const s = await startSession([join(folder, 'Bench.pelmar')], { GTK_USE_PORTAL: '0' }, { home });
let c: ReturnType<typeof client> | undefined;
const clients: Array<ReturnType<typeof client>> = [];
try {
  step('window');
  await s.waitFor('[data-editor-root][data-status="ready"]');
  await until(
    () => s.execute<string>(`return ${STORE('document')}.doc?.title ?? ''`),
    (t) => t === 'Bench',
  );
  await s.execute('document.querySelector("[data-assistant-status]").click()');
  await s.waitFor('input[name="dm-allow-assistants"]');
  await s.execute('document.querySelector(\'input[name="dm-allow-assistants"]\').click()');
  step('enabled');
  await until(
    () => s.execute<string>('return document.querySelector("[data-assistant-status]")?.textContent?.trim() ?? ""'),
    (t) => t === 'Assistants: on, waiting',
  );
  await s.execute('document.querySelector(".dm-settings-dialog [aria-label=\\"Close settings\\"]")?.click()');
  // A connection may send 256 request ids: a fresh client process (asked for consent once) per
  // 200 requests.
  let at: { project: string; generation: number } | undefined;
  let used = 0;
  async function ready(): Promise<ReturnType<typeof client>> {
    if (c && used < 200) {
      used += 1;
      return c;
    }
    if (c) {
      const ending = c.proc;
      const gone = new Promise((r) => ending.once('exit', r));
      ending.kill('SIGTERM');
      await gone;
    }
    c = client(plainSessionEnv(home));
    clients.push(c);
    used = 1;
    const connected = await c.next();
    if (!connected.connected) throw new Error(JSON.stringify(connected));
    const status = (await c.send('get_status', {})).result;
    at = { project: status.project, generation: status.generation };
    const first = c.send('get_outline', {}, at);
    await s.waitFor('[data-consent="allow"]');
    await s.execute('document.querySelector(\'[data-consent="allow"]\').click()');
    await first;
    step('allowed');
    return c;
  }
  const viaBridge: number[] = [];
  for (let i = 0; i < READS; i++) {
    const k = await ready();
    await k.pace();
    const t = ms();
    const r = await k.send('get_outline', {}, at);
    viaBridge.push(ms() - t);
    if (r.result?.ok !== true) throw new Error(JSON.stringify(r));
  }
  const hostOnly: number[] = [];
  for (let i = 0; i < READS; i++) {
    const k = await ready();
    await k.pace();
    const t = ms();
    await k.send('get_status', {});
    hostOnly.push(ms() - t);
  }
  const inPage = await s.executeAsync<{ tool: number[]; ipc: number[] }>(
    `const [n, done] = arguments;
     const store = ${STORE('document')};
     (async () => {
       const tool = [];
       const ipc = [];
       for (let i = 0; i < n; i++) {
         const t = performance.now();
         await store.runAgentTool('get_outline', {}, 'assistant:Bench');
         tool.push(performance.now() - t);
       }
       for (let i = 0; i < n; i++) {
         const t = performance.now();
         await fetch('ipc://localhost/app.name', { method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Pelmar-Token': window.__PELMAR__.token }, body: '{}' });
         ipc.push(performance.now() - t);
       }
       done({ tool, ipc });
     })();`,
    [READS],
  );
  const bare = hostOnly.map((h, i) => h + inPage.ipc[i]!);
  const added = (p: number) => percentile(viaBridge, p) - percentile(inPage.tool, p) - percentile(bare, p);
  console.log(`FIGURE bridge_read_p50_ms ${percentile(viaBridge, 50).toFixed(2)} reference`);
  console.log(`FIGURE bridge_tool_p50_ms ${percentile(inPage.tool, 50).toFixed(2)} reference`);
  console.log(`FIGURE bridge_bare_relay_p50_ms ${percentile(bare, 50).toFixed(2)} reference`);
  console.log(`FIGURE bridge_added_p50_ms ${added(50).toFixed(2)} <=5`);
  console.log(`FIGURE bridge_added_p99_ms ${added(99).toFixed(2)} <=25`);

  const writes: number[] = [];
  for (let i = 0; i < WRITES; i++) {
    const k = await ready();
    await k.pace();
    const t = ms();
    const r = await k.send('set_course_title', { title: `Bridge ${i}` }, at);
    writes.push(ms() - t);
    if (r.result?.ok !== true) throw new Error(JSON.stringify(r));
  }
  const direct = await s.executeAsync<Array<number | string>>(
    `const [n, done] = arguments;
     const store = ${STORE('document')};
     const save = () => document.querySelector('.dm-header__quick [data-command="save"]');
     // The save step is done when it has marked the course saved and the header no longer says
     // "Saving…": the save reports to the channel after marking, and a click before then is refused.
     const saving = () => document.querySelector('[data-save-state]')?.textContent === 'Saving…';
     const savedAfter = async (before) => {
       const end = Date.now() + 5000;
       while (store.savedRevision === before || saving()) {
         if (Date.now() > end) throw new Error('the save did not finish: ' + document.querySelector('.dm-status-toast__text')?.textContent);
         await new Promise((r) => setTimeout(r, 0));
       }
     };
     (async () => {
       const out = [];
       for (let i = 0; i < n; i++) {
         while (!save() || save().disabled) await new Promise((r) => setTimeout(r, 0));
         const t = performance.now();
         await store.runAgentTool('set_course_title', { title: 'Direct ' + i }, 'user');
         const before = store.savedRevision;
         save().click();
         await savedAfter(before);
         out.push(performance.now() - t);
       }
       done(out);
     })().catch((e) => done([String(e)]));`,
    [WRITES],
  );
  console.log(`FIGURE bridge_write_saved_ms ${mean(writes).toFixed(2)} reference`);
  if (direct.some((d) => typeof d !== 'number')) {
    // The reference could not be measured; say why instead of printing a ratio against nothing.
    console.log(`bench/bridge: the page's own save did not settle (${direct.join(' ')})`);
    console.log('FIGURE bridge_write_ratio unmeasured <=1.3');
  } else {
    console.log(`FIGURE bridge_direct_saved_ms ${mean(direct as number[]).toFixed(2)} reference`);
    console.log(`FIGURE bridge_write_ratio ${(mean(writes) / mean(direct as number[])).toFixed(2)} <=1.3`);
  }
} finally {
  for (const k of clients) k.proc.kill('SIGTERM');
  await s.close();
  rmSync(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
}
