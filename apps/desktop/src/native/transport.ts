// The page's side of the host: named commands over the ipc scheme, host events and progress
// channels. In an ordinary browser tab (no host) every call is refused with BROWSER_REFUSAL.
// Commands, their arguments and replies are typed from host-commands.json, the description the
// host's command table is tested against too.
import type { HostCommands, HostRawCommands } from './host-commands.generated';

export const BROWSER_REFUSAL = 'not available in the browser';

interface HostBridge {
  readonly token: string;
  readonly label: string;
  attach(sink: (kind: string, id: string | number, payload: unknown) => void): void;
}

type Listener = (payload: unknown) => void;

const IPC_BASE = 'ipc://localhost/';
const listeners = new Map<string, Set<Listener>>();
const channels = new Map<number, Channel<unknown>>();
let nextChannelId = 1;
let attached = false;

function bridge(): HostBridge | undefined {
  const w = globalThis as unknown as { __PELMAR__?: HostBridge };
  return w.__PELMAR__;
}

function ensureAttached(host: HostBridge): void {
  if (attached) return;
  attached = true;
  host.attach((kind, id, payload) => {
    if (kind === 'event') {
      for (const fn of [...(listeners.get(String(id)) ?? [])]) fn(payload);
    } else if (kind === 'channel') {
      channels.get(Number(id))?.deliver(payload);
    }
  });
}

/** True inside the desktop host's window. */
export function isDesktop(): boolean {
  return bridge() !== undefined;
}

/** A progress channel: pass it as a command argument; its messages arrive before the answer. */
export class Channel<T> {
  readonly id: number;
  onmessage: (message: T) => void;
  received = 0;
  private waiters: Array<() => void> = [];

  constructor(onmessage: (message: T) => void = () => {}) {
    this.id = nextChannelId++;
    this.onmessage = onmessage;
    channels.set(this.id, this as Channel<unknown>);
  }

  deliver(message: unknown): void {
    this.received += 1;
    try {
      this.onmessage(message as T);
    } finally {
      const w = this.waiters.splice(0);
      for (const fn of w) fn();
    }
  }

  /** Resolves once `count` messages have arrived. */
  waitFor(count: number): Promise<void> {
    if (this.received >= count) return Promise.resolve();
    return new Promise((resolve) => {
      const check = (): void => {
        if (this.received >= count) resolve();
        else this.waiters.push(check);
      };
      this.waiters.push(check);
    });
  }

  close(): void {
    channels.delete(this.id);
  }

  toJSON(): { __pelmarChannel: number } {
    return { __pelmarChannel: this.id };
  }
}

function channelsIn(args: Record<string, unknown> | undefined): Channel<unknown>[] {
  if (!args) return [];
  return Object.values(args).filter((v): v is Channel<unknown> => v instanceof Channel);
}

async function waitForProgress(found: Channel<unknown>[], total: number): Promise<void> {
  if (total <= 0 || found.length === 0) return;
  // All messages of the call went to its channels; wait until their sum reaches the total.
  for (;;) {
    const sum = found.reduce((n, c) => n + c.received, 0);
    if (sum >= total) return;
    await Promise.race(found.map((c) => c.waitFor(c.received + 1)));
  }
}

async function answer(response: Response, found: Channel<unknown>[]): Promise<unknown> {
  const progress = Number(response.headers.get('X-Pelmar-Progress') ?? '0');
  const type = response.headers.get('Content-Type') ?? '';
  if (response.ok) {
    const value = type.startsWith('application/octet-stream')
      ? await response.arrayBuffer()
      : await response.text().then((t) => (t === '' ? null : JSON.parse(t)));
    await waitForProgress(found, Number.isFinite(progress) ? progress : 0);
    return value;
  }
  const text = await response.text();
  let error: unknown = text;
  try {
    error = JSON.parse(text);
  } catch {
    // A body that is not JSON is passed on as its text.
  }
  await waitForProgress(found, Number.isFinite(progress) ? progress : 0);
  throw error;
}

export type HostCommandName = keyof HostCommands;
export type HostArgs<C extends HostCommandName> = HostCommands[C]['args'];
export type HostReply<C extends HostCommandName> = HostCommands[C]['reply'];
type RequiredKeys<T> = { [K in keyof T]-?: object extends Pick<T, K> ? never : K }[keyof T];
/** The arguments may be left out only when the command takes no required one. */
type ArgsParam<C extends HostCommandName> = [RequiredKeys<HostArgs<C>>] extends [never]
  ? [args?: HostArgs<C>]
  : [args: HostArgs<C>];

/** Calls a named command with a JSON object of camelCase arguments. Rejects with the error value. */
export async function invoke<C extends HostCommandName>(command: C, ...rest: ArgsParam<C>): Promise<HostReply<C>> {
  const args = rest[0] as Record<string, unknown> | undefined;
  const host = bridge();
  if (!host) throw BROWSER_REFUSAL;
  ensureAttached(host);
  const found = channelsIn(args);
  const response = await fetch(IPC_BASE + encodeURIComponent(command), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Pelmar-Token': host.token },
    body: JSON.stringify(args ?? {}),
  });
  return (await answer(response, found)) as HostReply<C>;
}

/** Calls a raw-body command: the bytes go as the body, with the given request headers. */
export async function invokeRaw<C extends keyof HostRawCommands>(
  command: C,
  body: Uint8Array | ArrayBuffer,
  headers: Partial<Record<HostRawCommands[C]['headers'], string>> = {},
): Promise<HostRawCommands[C]['reply']> {
  const host = bridge();
  if (!host) throw BROWSER_REFUSAL;
  ensureAttached(host);
  const response = await fetch(IPC_BASE + encodeURIComponent(command), {
    method: 'POST',
    headers: { ...headers, 'Content-Type': 'application/octet-stream', 'X-Pelmar-Token': host.token },
    body: body instanceof Uint8Array ? (body.slice().buffer as ArrayBuffer) : body,
  });
  return (await answer(response, [])) as HostRawCommands[C]['reply'];
}

/** Subscribes to a host event; resolves to the function that unsubscribes. */
export async function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<() => void> {
  const host = bridge();
  if (!host) throw BROWSER_REFUSAL;
  ensureAttached(host);
  let set = listeners.get(event);
  if (!set) {
    set = new Set();
    listeners.set(event, set);
  }
  const fn = handler as Listener;
  set.add(fn);
  await invoke('event.listen', { event });
  let done = false;
  return () => {
    if (done) return;
    done = true;
    set?.delete(fn);
    void invoke('event.unlisten', { event }).catch(() => undefined);
  };
}

/** Test hook: forget listeners and channels between tests. */
export function resetTransportForTests(): void {
  listeners.clear();
  channels.clear();
  attached = false;
}
