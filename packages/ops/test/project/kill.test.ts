// Kills a process that keeps saving a real project folder and checks what the next opening finds.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openRecoverySession } from '../../src/project/recovery';
import { courseText } from '../../src/project/save';
import { folderStore } from './helpers';
import { smallCourse, testValidator } from '../fixtures';

let work: string;
let child: string;

beforeAll(async () => {
  work = mkdtempSync(join(tmpdir(), 'pelmar-kill-'));
  await build({
    logLevel: 'silent',
    configFile: false,
    build: {
      ssr: resolve(__dirname, 'kill-child.ts'),
      outDir: join(work, 'bin'),
      rollupOptions: { output: { entryFileNames: 'child.mjs', format: 'es' } },
    },
  });
  child = join(work, 'bin', 'child.mjs');
}, 60_000);

afterAll(() => rmSync(work, { recursive: true, force: true }));

function runAndKill(root: string, afterMs: number): Promise<string[]> {
  return new Promise((done, fail) => {
    const proc = spawn(process.execPath, [child, root], { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    proc.stdout.on('data', (d) => (out += d));
    proc.stderr.on('data', (d) => (err += d));
    const timer = setTimeout(() => proc.kill('SIGKILL'), afterMs);
    proc.on('exit', (code, signal) => {
      clearTimeout(timer);
      const lines = out.split('\n').filter(Boolean);
      if (signal !== 'SIGKILL') fail(new Error(`child ended by itself (${code}): ${lines.slice(-1)[0] ?? ''} ${err}`));
      else done(lines);
    });
  });
}

const lastValue = (lines: string[], word: string) => {
  for (let i = lines.length - 1; i >= 0; i--) {
    const m = new RegExp(`^${word} (\\d+)$`).exec(lines[i]!);
    if (m) return Number(m[1]);
  }
  return undefined;
};

describe('saving survives SIGKILL', () => {
  it('reopens to the last committed save or offers the unsaved state back unchanged', async () => {
    const root = join(work, 'Course');
    const { mkdirSync } = await import('node:fs');
    mkdirSync(root);
    writeFileSync(join(root, 'course.zoz.json'), courseText(smallCourse()));
    let committed = 10;
    for (let run = 0; run < 20; run++) {
      const lines = await runAndKill(root, 150 + Math.floor(Math.random() * 350));
      expect(lines.find((l) => l.startsWith('error'))).toBeUndefined();
      const saved = lastValue(lines, 'saved') ?? committed;
      const saving = lastValue(lines, 'saving');
      const checkpointed = lastValue(lines, 'checkpointed');
      const checkpointing = lastValue(lines, 'checkpointing');

      const session = await openRecoverySession(folderStore(root), async () => {}, undefined, {
        validator: testValidator,
      });
      const onDisk = (session.opened.doc as any).slides[0].objects[0].bounds.x;
      expect([saved, saving]).toContain(onDisk);
      if (session.prompt) {
        expect(session.prompt.error).toBeUndefined();
        const restored = await session.restore();
        const x = (restored.doc as any).slides[0].objects[0].bounds.x;
        expect([checkpointed, checkpointing, saving]).toContain(x);
        committed = Math.max(committed, x);
        // Keep the restored work so the next run starts from it, as an author would.
        await session.save(restored.doc, restored.log, 0);
      } else {
        committed = onDisk;
      }
      await session.close();
    }
  }, 120_000);
});
