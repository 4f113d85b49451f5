// pelmar-mcp for the protocol tests: the SDK client over standard input and output, and a raw
// line client for messages the SDK would never send. Both run the server in a fresh HOME with no
// editor, so every call that needs the course answers "not-connected".
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

export const SERVER = resolve(process.env.PELMAR_BUILD ?? 'build', 'pelmar-mcp');

export interface Sandbox {
  home: string;
  env: Record<string, string>;
  remove(): void;
}

export function sandbox(): Sandbox {
  const home = mkdtempSync(join(tmpdir(), 'pelmar-mcp-'));
  return {
    home,
    env: {
      HOME: home,
      PATH: process.env.PATH ?? '/usr/bin:/bin',
      XDG_DATA_HOME: join(home, 'data'),
      XDG_RUNTIME_DIR: join(home, 'run'),
    },
    remove: () => rmSync(home, { recursive: true, force: true }),
  };
}

export async function sdkClient(box: Sandbox, args: string[] = ['--root', box.home]): Promise<Client> {
  const transport = new StdioClientTransport({ command: SERVER, args, env: box.env, cwd: box.home, stderr: 'pipe' });
  const client = new Client({ name: 'sdk-test', version: '1.0.0' });
  await client.connect(transport);
  return client;
}

type Message = Record<string, unknown> & { id?: unknown; result?: any; error?: { code: number; message: string } };

/** Writes raw bytes, reads one JSON message per line. */
export class RawClient {
  readonly child: ChildProcessWithoutNullStreams;
  private buffer = '';
  private waiting: Array<(m: Message) => void> = [];
  private messages: Message[] = [];
  readonly exited: Promise<number | null>;

  constructor(box: Sandbox) {
    this.child = spawn(SERVER, ['--root', box.home], { env: box.env, cwd: box.home });
    this.child.stdout.setEncoding('utf8');
    this.child.stdout.on('data', (chunk: string) => {
      this.buffer += chunk;
      let lf: number;
      while ((lf = this.buffer.indexOf('\n')) >= 0) {
        const m = JSON.parse(this.buffer.slice(0, lf)) as Message;
        this.buffer = this.buffer.slice(lf + 1);
        const w = this.waiting.shift();
        if (w) w(m);
        else this.messages.push(m);
      }
    });
    this.exited = new Promise((done) => this.child.on('exit', (code) => done(code)));
  }

  write(bytes: string | Buffer): void {
    this.child.stdin.write(bytes);
  }

  send(m: unknown): void {
    this.write(JSON.stringify(m) + '\n');
  }

  next(): Promise<Message> {
    const m = this.messages.shift();
    if (m) return Promise.resolve(m);
    return new Promise((done) => this.waiting.push(done));
  }

  async request(id: unknown, method: string, params?: unknown): Promise<Message> {
    this.send({ jsonrpc: '2.0', id, method, ...(params === undefined ? {} : { params }) });
    return this.next();
  }

  initialize(version = '2025-06-18'): Promise<Message> {
    return this.request(0, 'initialize', {
      protocolVersion: version,
      capabilities: {},
      clientInfo: { name: 'raw', version: '1' },
    });
  }

  end(): void {
    this.child.stdin.end();
  }
}
