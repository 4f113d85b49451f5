// A full rewrite of the AI workspace through the host's command table against a plain script that
// writes the same bytes with a temporary file, fsync and rename.
import { spawn } from 'node:child_process';
import { closeSync, fsyncSync, mkdirSync, openSync, renameSync, writeSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';

import { normaliseWorkspaceInfo } from '../../apps/desktop/src/assistant-setup/clients';
import { prepareWorkspace } from '../../apps/desktop/src/assistant-setup/workspace-files';

const [hostExe, home] = process.argv.slice(2) as [string, string];
const quick = !!process.env.PELMAR_BENCH_QUICK;
const runs = quick ? 1 : 41;

const host = spawn(hostExe, [], { env: { HOME: home, PATH: '/usr/bin:/bin' }, stdio: ['pipe', 'pipe', 'inherit'] });
const lines = createInterface({ input: host.stdout! });
const waiting: Array<(line: string) => void> = [];
lines.on('line', (line) => waiting.shift()?.(line));
function call(command: string, args: Record<string, unknown> = {}): Promise<{ status: number; json: unknown }> {
  return new Promise((resolve) => {
    waiting.push((line) => resolve(JSON.parse(line)));
    host.stdin!.write(`${JSON.stringify([command, args])}\n`);
  });
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

const folder = join(home, 'Documents', 'Pelmar');
const first = normaliseWorkspaceInfo((await call('assistant_workspace_info')).json);
const prepared = prepareWorkspace(first, folder);
const written = await call('assistant_write_workspace', {
  projectsFolder: folder,
  fingerprint: prepared.fingerprint,
  files: prepared.files,
});
if (written.status !== 200) throw new Error(`the workspace was not written: ${JSON.stringify(written.json)}`);

const marker = `${JSON.stringify({ generatedBy: 'Dunmarrow', fingerprint: prepared.fingerprint, projectsFolder: folder }, null, 2)}\n`;
const plainDir = join(home, 'plain');
function writePlain(path: string, text: string) {
  mkdirSync(dirname(path), { recursive: true });
  const tmp = `${path}.tmp`;
  const fd = openSync(tmp, 'w');
  writeSync(fd, text);
  fsyncSync(fd);
  closeSync(fd);
  renameSync(tmp, path);
  const dir = openSync(dirname(path), 'r');
  fsyncSync(dir);
  closeSync(dir);
}
// Taken in turns, so a busy disk slows both sides alike.
const hostTimes: number[] = [];
const plainTimes: number[] = [];
for (let i = 0; i < runs; i++) {
  let start = performance.now();
  await call('assistant_write_workspace', {
    projectsFolder: folder,
    fingerprint: prepared.fingerprint,
    files: prepared.files,
  });
  hostTimes.push(performance.now() - start);
  start = performance.now();
  for (const f of prepared.files) writePlain(join(plainDir, f.path), f.text);
  writePlain(join(plainDir, '.dunmarrow-workspace.json'), marker);
  plainTimes.push(performance.now() - start);
}
const rewrite = median(hostTimes);
const plain = median(plainTimes);
host.stdin!.end();

console.log(`FIGURE workspace_rewrite_ms ${rewrite.toFixed(3)} -`);
console.log(`FIGURE workspace_plain_write_ms ${plain.toFixed(3)} -`);
console.log(`FIGURE workspace_rewrite_ratio ${(rewrite / plain).toFixed(3)} <=1.5`);
