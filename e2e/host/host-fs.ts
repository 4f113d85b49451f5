// The shell's real file commands in a child process (pelmar_fs_child), as a folder store's file
// system. The child can be killed at any moment; every request after that fails.
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';
import type { FolderEntry, FolderFileSystem } from '../../packages/ops/src/project/folder-store';

export function hostBinary(name: 'pelmar_fs_child' | 'pelmar_fs_child_faulty'): string {
  const path = resolve(process.env.PELMAR_BUILD ?? 'build', name);
  if (!existsSync(path)) throw new Error(`No ${path}: build the native targets first.`);
  return path;
}

interface Waiting {
  resolve: (answer: { status: number; body: Buffer }) => void;
  reject: (error: Error) => void;
}

export class HostFs {
  readonly child: ChildProcess;
  /** Requests sent so far; a test kills the child after a chosen one. */
  sent = 0;
  onSend: ((n: number) => void) | undefined;
  private waiting: Waiting[] = [];
  // Reply bytes arrive in pieces; a body is joined once, when all of it is there.
  private pieces: Buffer[] = [];
  private held = 0;
  private head: { status: number; bodyBytes: number } | undefined;
  private gone: Error | undefined;
  readonly exited: Promise<void>;

  constructor(binary: string, args: string[]) {
    this.child = spawn(binary, args, { stdio: ['pipe', 'pipe', 'inherit'] });
    this.child.stdin!.on('error', () => undefined);
    this.child.stdout!.on('data', (chunk: Buffer) => {
      this.pieces.push(chunk);
      this.held += chunk.length;
      this.drain();
    });
    this.exited = new Promise((done) =>
      this.child.on('exit', () => {
        this.gone = new Error('The host process is gone.');
        for (const w of this.waiting.splice(0)) w.reject(this.gone);
        done();
      }),
    );
  }

  private take(n: number): Buffer {
    const all = this.pieces.length === 1 ? this.pieces[0]! : Buffer.concat(this.pieces, this.held);
    this.pieces = all.length > n ? [all.subarray(n)] : [];
    this.held = all.length - n;
    return all.subarray(0, n);
  }

  private drain(): void {
    for (;;) {
      if (!this.head) {
        const all = this.pieces.length === 1 ? this.pieces[0]! : Buffer.concat(this.pieces, this.held);
        this.pieces = all.length ? [all] : [];
        const nl = all.indexOf(10);
        if (nl < 0) return;
        this.head = JSON.parse(this.take(nl + 1).toString()) as { status: number; bodyBytes: number };
      }
      if (this.held < this.head.bodyBytes) return;
      const body = Buffer.from(this.take(this.head.bodyBytes));
      const status = this.head.status;
      this.head = undefined;
      this.waiting.shift()?.resolve({ status, body });
    }
  }

  async call(
    command: string,
    args: object,
    raw?: { headers: Record<string, string>; bytes: Uint8Array },
  ): Promise<Buffer> {
    if (this.gone) throw this.gone;
    const answer = new Promise<{ status: number; body: Buffer }>((res, rej) =>
      this.waiting.push({ resolve: res, reject: rej }),
    );
    const frame: Record<string, unknown> = { command, args };
    if (raw) Object.assign(frame, { headers: raw.headers, bodyBytes: raw.bytes.length });
    this.child.stdin!.write(JSON.stringify(frame) + '\n');
    if (raw && raw.bytes.length) this.child.stdin!.write(raw.bytes);
    this.sent += 1;
    this.onSend?.(this.sent);
    const { status, body } = await answer;
    if (status !== 200) throw new Error(JSON.parse(body.toString()) as string);
    return body;
  }

  async json<T>(command: string, args: object): Promise<T> {
    return JSON.parse((await this.call(command, args)).toString()) as T;
  }

  kill(): void {
    this.child.kill('SIGKILL');
  }

  async close(): Promise<void> {
    this.child.stdin!.end();
    await this.exited;
  }

  get fileSystem(): FolderFileSystem {
    return {
      readFile: async (path) => new Uint8Array(await this.call('fs.read_file', { path })),
      writeFile: async (path, bytes, options = {}) => {
        const headers: Record<string, string> = { 'x-fs-path': encodeURIComponent(path) };
        if (options.append) headers['x-fs-append'] = 'true';
        if (options.sync) headers['x-fs-sync'] = 'true';
        await this.call('fs.write_file', {}, { headers, bytes });
      },
      mkdir: async (path) => void (await this.call('fs.mkdir', { path, recursive: true })),
      rename: async (from, to, options = {}) =>
        void (await this.call(
          'fs.rename',
          options.sync ? { oldPath: from, newPath: to, sync: true } : { oldPath: from, newPath: to },
        )),
      readDir: (path) => this.json<FolderEntry[]>('fs.read_dir', { path }),
      exists: (path) => this.json<boolean>('fs.exists', { path }),
      remove: async (path) => void (await this.call('fs.remove', { path })),
    };
  }
}
