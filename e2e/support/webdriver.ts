// A small W3C WebDriver client for WebKitWebDriver driving our own binary under Xvfb.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdirSync, mkdtempSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

import { childPrograms, killProgram, programsEnded } from './program';

export const ROOT = resolve(import.meta.dirname, '../..');
export const BUILD = resolve(ROOT, process.env.PELMAR_BUILD ?? 'build');
export const BINARY = join(BUILD, 'pelmar');

async function freePort(): Promise<number> {
  return new Promise((ok, fail) => {
    const srv = createServer();
    srv.listen(0, '127.0.0.1', () => {
      const addr = srv.address();
      const port = typeof addr === 'object' && addr ? addr.port : 0;
      srv.close(() => ok(port));
    });
    srv.on('error', fail);
  });
}

export interface Session {
  id: string;
  base: string;
  driver: ChildProcess;
  home: string;
  request<T = unknown>(method: string, path: string, body?: unknown): Promise<T>;
  execute<T = unknown>(script: string, args?: unknown[]): Promise<T>;
  executeAsync<T = unknown>(script: string, args?: unknown[]): Promise<T>;
  screenshot(): Promise<Buffer>;
  waitFor(css: string, timeoutMs?: number): Promise<string>;
  /** Ends the session; false when its program had not ended 30 s later and was killed. */
  close(): Promise<boolean>;
}

// Variables that would point the app at folders other than a new user's own.
const FOREIGN_FOLDERS = ['XDG_CACHE_HOME', 'XDG_CONFIG_HOME', 'XDG_DATA_HOME', 'XDG_DOCUMENTS_DIR', 'XDG_RUNTIME_DIR'];

/**
 * The environment of a new user's plain session: a fresh home and its own runtime folder, as a
 * login gives one; every per-user folder the app uses follows from these.
 */
export function plainSessionEnv(home: string, extra: Record<string, string> = {}): NodeJS.ProcessEnv {
  const env: NodeJS.ProcessEnv = { ...process.env };
  for (const name of FOREIGN_FOLDERS) delete env[name];
  const runtime = join(home, '.run');
  mkdirSync(runtime, { recursive: true, mode: 0o700 });
  return { ...env, HOME: home, XDG_RUNTIME_DIR: runtime, ...extra };
}

/** Starts WebKitWebDriver and a session running `pelmar --automation` in a new user's session. */
export async function startSession(
  extraArgs: string[] = [],
  env: Record<string, string> = {},
  options: { home?: string; binary?: string } = {},
): Promise<Session> {
  const home = options.home ?? mkdtempSync(join(tmpdir(), 'pelmar-e2e-'));
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
    stdio: ['ignore', 'inherit', 'inherit'],
    env: plainSessionEnv(home, env),
  });
  const base = `http://127.0.0.1:${port}`;
  const request = async <T>(method: string, path: string, body?: unknown): Promise<T> => {
    const res = await fetch(base + path, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = (await res.json()) as { value: T & { error?: string; message?: string } };
    if (!res.ok) throw new Error(`WebDriver ${method} ${path}: ${json.value?.error} ${json.value?.message}`);
    return json.value;
  };
  const deadline = Date.now() + 15000;
  for (;;) {
    try {
      await request('GET', '/status');
      break;
    } catch {
      if (Date.now() > deadline) throw new Error('WebKitWebDriver did not start');
      await new Promise((r) => setTimeout(r, 100));
    }
  }
  const created = await request<{ sessionId: string }>('POST', '/session', {
    capabilities: {
      alwaysMatch: {
        'webkitgtk:browserOptions': { binary: options.binary ?? BINARY, args: ['--automation', ...extraArgs] },
      },
    },
  });
  const id = created.sessionId;
  const s: Session = {
    id,
    base,
    driver,
    home,
    request,
    execute: (script, args = []) => request('POST', `/session/${id}/execute/sync`, { script, args }),
    executeAsync: (script, args = []) => request('POST', `/session/${id}/execute/async`, { script, args }),
    async screenshot() {
      const b64 = await request<string>('GET', `/session/${id}/screenshot`);
      return Buffer.from(b64, 'base64');
    },
    async waitFor(css, timeoutMs = 20000) {
      const end = Date.now() + timeoutMs;
      for (;;) {
        try {
          const el = await request<Record<string, string>>('POST', `/session/${id}/element`, {
            using: 'css selector',
            value: css,
          });
          return Object.values(el)[0] ?? '';
        } catch (e) {
          if (Date.now() > end) throw e;
          await new Promise((r) => setTimeout(r, 100));
        }
      }
    },
    async close() {
      const programs = driver.pid === undefined ? [] : childPrograms(driver.pid);
      try {
        await request('DELETE', `/session/${id}`);
      } catch {
        // The app may already be gone.
      }
      // The driver ends the program once the session is gone; stopping the driver before that
      // would leave the program running with nobody to end it.
      const ended = await programsEnded(programs);
      driver.kill('SIGTERM');
      if (!ended) for (const pid of programs) await killProgram(pid);
      return ended;
    },
  };
  return s;
}

/** Script run in the page: calls a command through the page's own transport. */
export const INVOKE_SCRIPT = `
const [command, args, done] = arguments;
fetch('ipc://localhost/' + encodeURIComponent(command), {
  method: 'POST',
  headers: { 'Content-Type': 'application/json', 'X-Pelmar-Token': window.__PELMAR__.token },
  body: JSON.stringify(args || {}),
}).then(async (r) => done({ status: r.status, body: await r.text() }), (e) => done({ status: -1, body: String(e) }));
`;

/** Reads until the value is accepted or the time is up, and returns the last value read. */
export async function until<T>(read: () => Promise<T>, ok: (v: T) => boolean, timeoutMs = 20000): Promise<T> {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = await read();
    if (ok(v) || Date.now() > end) return v;
    await new Promise((r) => setTimeout(r, 150));
  }
}

/** The page expression for one of the editor's stores, for scripts run in the window. */
export const piniaStore = (name: string) =>
  `document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('${name}')`;

/** Clicks the element unless it is missing or disabled; says whether it clicked. */
export const clickEnabled = (s: Session, css: string) =>
  s.execute<boolean>(
    'const el = document.querySelector(arguments[0]); if (!el || el.disabled) return false; el.click(); return true',
    [css],
  );

/** The element's trimmed text, or "" when it is missing. */
export const textOf = (s: Session, css: string) =>
  s.execute<string>('return document.querySelector(arguments[0])?.textContent?.trim() ?? ""', [css]);

/** From the start screen: "New course…", the title typed, "Create". True when each step found its control. */
export async function createCourseFromStart(s: Session, title: string): Promise<boolean> {
  if (!(await clickEnabled(s, '.dm-empty-state [data-command="new-course"]'))) return false;
  await s.waitFor('.dm-new-course-dialog[open] input[name="title"]');
  await s.execute(
    'const input = document.querySelector(".dm-new-course-dialog input[name=title]"); input.value = arguments[0]; input.dispatchEvent(new Event("input", { bubbles: true }))',
    [title],
  );
  return clickEnabled(s, '.dm-new-course-dialog [data-answer="create"]');
}

/**
 * Clicks the header's Save until `saved` reads `want`: a save the app is already running (an
 * assistant's write, the save of an undo) turns the click away with "A save is already in
 * progress.", as it would for the author, who clicks again. The error names the last status.
 */
export async function saveUntil<T>(s: Session, saved: () => T, want: T, timeoutMs = 30000): Promise<void> {
  const end = Date.now() + timeoutMs;
  let status = '';
  for (;;) {
    if (saved() === want) return;
    if (Date.now() > end)
      throw new Error(`Save never wrote ${String(want)}: saved ${String(saved())}; status "${status}"`);
    status = await textOf(s, '.dm-status-toast__text');
    const asked = await clickEnabled(s, '.dm-header__quick [data-command="save"]');
    const next = Date.now() + (asked && !status.includes('already in progress') ? 5000 : 500);
    while (saved() !== want && Date.now() < Math.min(next, end)) await new Promise((r) => setTimeout(r, 150));
  }
}

/**
 * Clicks the control once it is there and neither disabled nor marked aria-disabled, as the author
 * would: the header's commands stay marked until an opening under way (a new course included) ends.
 */
export async function clickWhenEnabled(s: Session, css: string, timeoutMs = 60000): Promise<boolean> {
  return until(
    () =>
      s.execute<boolean>(
        'const el = document.querySelector(arguments[0]); if (!el || el.disabled || el.getAttribute("aria-disabled") === "true") return false; el.click(); return true',
        [css],
      ),
    (v) => v,
    timeoutMs,
  );
}

/** Waits until the element is there and not disabled (a switch under way disables its control). */
export async function waitEnabled(s: Session, css: string, timeoutMs = 30000): Promise<void> {
  const enabled = await until(
    () => s.execute<boolean>('const el = document.querySelector(arguments[0]); return !!el && !el.disabled', [css]),
    (v) => v,
    timeoutMs,
  );
  if (!enabled) throw new Error(`${css} stayed missing or disabled`);
}

/** Presses keys as one chord: modifiers held, then released in reverse. */
export function chord(s: Session, ...keys: string[]) {
  const down = keys.map((value) => ({ type: 'keyDown', value }));
  const up = [...keys].reverse().map((value) => ({ type: 'keyUp', value }));
  return s.request('POST', `/session/${s.id}/actions`, {
    actions: [{ type: 'key', id: 'keyboard', actions: [...down, ...up] }],
  });
}

/** Types the text one key at a time, as the author would. */
export function typeText(s: Session, text: string) {
  const actions = [...text].flatMap((value) => [
    { type: 'keyDown', value },
    { type: 'keyUp', value },
  ]);
  return s.request('POST', `/session/${s.id}/actions`, { actions: [{ type: 'key', id: 'keyboard', actions }] });
}

/** Opens the command search from the editor with Alt+Q and types the text; returns the first offer's command id once it is `commandId`. */
export async function searchCommand(s: Session, text: string, commandId: string): Promise<string | null> {
  await s.execute('document.querySelector("[data-editor-root]").focus()');
  await chord(s, '\uE00A', 'q');
  await s.waitFor('.dm-command-search[open] input');
  await typeText(s, text);
  return until(
    () =>
      s.execute<string | null>(
        'return document.querySelector(".dm-command-search [role=option]")?.dataset.commandId ?? null',
      ),
    (id) => id === commandId,
  );
}
