// An outside assistant in the real window: the author turns assistants on, allows, limits or
// denies each connecting process, holds changes for review, and sees and undoes assistant runs;
// every applied change reaches the project folder.
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { hostname, tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { finish } from '../support/app-process';
import {
  chord,
  BUILD,
  ROOT,
  clickEnabled,
  piniaStore,
  saveUntil,
  plainSessionEnv,
  searchCommand,
  startSession,
  textOf,
  until,
  waitEnabled,
  type Session,
} from '../support/webdriver';
import { removeHome } from '../support/program';

const ARTIFACTS = join(ROOT, 'e2e', 'artifacts');
const CLIENT = join(BUILD, 'pelmar_pipe_client');
const STORE = piniaStore;

const click = clickEnabled;
const text = textOf;

/** The pipe client in a process of its own: one request at a time, one frame per answer. */
class Client {
  private lines: string[] = [];
  private waiters: Array<(line: string) => void> = [];
  readonly proc: ChildProcessWithoutNullStreams;
  constructor(name: string, env: NodeJS.ProcessEnv) {
    this.proc = spawn(CLIENT, [name], { env, stdio: ['pipe', 'pipe', 'pipe'] });
    createInterface({ input: this.proc.stdout }).on('line', (line) => {
      const w = this.waiters.shift();
      if (w) w(line);
      else this.lines.push(line);
    });
  }
  next(): Promise<any> {
    const line = this.lines.shift();
    if (line !== undefined) return Promise.resolve(JSON.parse(line));
    return new Promise((resolve) => this.waiters.push((l) => resolve(JSON.parse(l))));
  }
  send(tool: string, args: unknown = {}, at?: { project: string; generation: number }): Promise<any> {
    this.proc.stdin.write(JSON.stringify({ tool, args, ...(at ?? {}) }) + '\n');
    return this.next();
  }
  end() {
    this.proc.stdin.end();
    this.proc.kill('SIGTERM');
  }
}

function writeProject(folder: string, title: string) {
  mkdirSync(join(folder, 'history'), { recursive: true });
  const course = {
    schemaVersion: '0.1.0',
    id: 'c',
    title,
    source: { format: 'synthetic', artifact: 'synthetic' },
    canvas: { layout: 'fixed', width: 960, height: 540 },
    slides: [
      { id: 's1', kind: 'content', layout: 'fixed', title: 'Welcome', objects: [] },
      { id: 's2', kind: 'content', layout: 'fixed', title: 'Second', objects: [] },
    ],
  };
  writeFileSync(join(folder, 'course.zoz.json'), JSON.stringify(course, null, 2) + '\n');
  writeFileSync(join(folder, 'history', 'log.jsonl'), '');
  writeFileSync(
    join(folder, 'project.json'),
    JSON.stringify({ formatVersion: 1, appVersion: '0.1.0', createdAt: '2026-01-01T00:00:00.000Z' }, null, 2) + '\n',
  );
  writeFileSync(
    join(folder, `${title}.pelmar`),
    JSON.stringify({ format: 'dunmarrow-course', version: 1, course: 'course.zoz.json' }, null, 2) + '\n',
  );
}

const ENTER = '\uE007';
const savedTitle = (folder: string) => JSON.parse(readFileSync(join(folder, 'course.zoz.json'), 'utf8')).title;

describe('the assistant bridge in the real window', () => {
  let home = '';
  let s: Session | undefined;
  const clients: Client[] = [];
  const env = () => plainSessionEnv(home);

  beforeAll(() => {
    mkdirSync(ARTIFACTS, { recursive: true });
    home = mkdtempSync(join(tmpdir(), 'pelmar-e2e-agent-'));
  });
  afterAll(async () => {
    await endRun().catch(() => undefined);
    await removeHome(home);
  });

  async function turnOn(app: Session) {
    await app.waitFor('[data-assistant-status]');
    expect(await text(app, '[data-assistant-status]')).toBe('Assistants: off');
    expect(await click(app, '[data-assistant-status]')).toBe(true);
    await waitEnabled(app, '[data-settings-assistants] input[name="dm-allow-assistants"]');
    expect(await click(app, 'input[name="dm-allow-assistants"]')).toBe(true);
    expect(
      await until(
        () => text(app, '[data-assistant-settings-status]'),
        (t) => t === 'Assistants: on, waiting',
      ),
    ).toBe('Assistants: on, waiting');
  }

  async function closeSettings(app: Session) {
    await app.execute('document.querySelector(".dm-settings-dialog [aria-label=\\"Close settings\\"]")?.click()');
  }

  /** Ends the clients and the app; a window that did not go is reported and stopped. */
  async function endRun() {
    for (const c of clients.splice(0)) c.end();
    if (!s) return;
    const ended = await finish(s);
    s = undefined;
    if (!ended) throw new Error('The window did not close after its test.');
  }

  function connect(name: string) {
    const c = new Client(name, env());
    clients.push(c);
    return c;
  }

  it('asks each process, applies and saves allowed writes, limits read-only ones and holds changes for review', async () => {
    const folder = join(home, 'Documents', 'Pelmar', 'Fire drill');
    writeProject(folder, 'Fire drill');
    const app = await startSession([join(folder, 'Fire drill.pelmar')], { GTK_USE_PORTAL: '0' }, { home });
    s = app;
    await app.waitFor('[data-editor-root][data-status="ready"]');
    await until(
      () => app.execute<string>(`return ${STORE('document')}.doc?.title ?? ''`),
      (t) => t === 'Fire drill',
    );
    await turnOn(app);
    await closeSettings(app);

    const claude = connect('Claude');
    expect(await claude.next()).toMatchObject({ connected: { authenticated: true } });
    const status = (await claude.send('get_status')).result;
    expect(status).toMatchObject({ available: true, locked: true, project: folder });
    const at = { project: status.project, generation: status.generation };

    // The first request opens the question; "Allow for this session" lets the write through.
    const write = claude.send('set_course_title', { title: 'Fire drill, checked' }, at);
    await app.waitFor('[data-consent-dialog]');
    expect(await text(app, '[data-consent-question]')).toBe(
      'An assistant (Claude) wants to read and change this course.',
    );
    expect(await text(app, '[data-consent-program]')).toMatch(/^Program: pelmar_pipe_client, started by /);
    writeFileSync(join(ARTIFACTS, 'assistant-consent.png'), await app.screenshot());
    expect(await click(app, '[data-consent="allow"]')).toBe(true);
    const written = await write;
    expect(written.result).toMatchObject({ ok: true, batch: { author: 'assistant:Claude' } });
    expect(savedTitle(folder)).toBe('Fire drill, checked');
    expect(
      await until(
        () => text(app, '[data-assistant-status]'),
        (t) => t === 'Assistants: Claude connected (allowed)',
      ),
    ).toBe('Assistants: Claude connected (allowed)');
    await app.waitFor('[data-agent-toast]');
    writeFileSync(join(ARTIFACTS, 'assistant-toast-and-status.png'), await app.screenshot());

    // Another process with the same name is asked again; read only refuses writes and saving.
    const twin = connect('Claude');
    await twin.next();
    const twinWrite = twin.send('set_course_title', { title: 'Twin' }, at);
    await app.waitFor('[data-consent-dialog]');
    expect(await click(app, '[data-consent="read-only"]')).toBe(true);
    expect((await twinWrite).result).toMatchObject({
      ok: false,
      error: 'Assistant "Claude" has read-only access for this session; write tool "set_course_title" was refused.',
    });
    expect((await twin.send('save_project', {}, at)).result).toMatchObject({ ok: false });
    expect((await twin.send('get_outline', {}, at)).result).toMatchObject({ ok: true });
    expect(savedTitle(folder)).toBe('Fire drill, checked');

    // prepare_render does not save the person's own unsaved edit for a read-only assistant.
    await app.execute(
      `${STORE('document')}.edit('Title', [{ kind: 'set', target: { type: 'document' }, prop: ['title'], after: 'Mine' }])`,
    );
    expect((await twin.send('prepare_render', {}, at)).result).toMatchObject({ ok: false, code: 'unsaved-edits' });
    expect(savedTitle(folder)).toBe('Fire drill, checked');
    await saveUntil(app, () => savedTitle(folder), 'Mine');
    expect((await twin.send('prepare_render', {}, at)).result).toMatchObject({ ok: true, data: { ready: true } });

    // Review on: the change waits as a proposal; Accept applies it, Reject answers with the reason.
    // (After the first run went quiet, so the reviewed change starts a run of its own.)
    await app.waitFor('[data-agent-toast][data-phase="idle"]', 20000);
    expect(await click(app, '[data-assistant-status]')).toBe(true);
    await app.waitFor('input[name="dm-review-assistant-changes"]');
    expect(await click(app, 'input[name="dm-review-assistant-changes"]')).toBe(true);
    await closeSettings(app);
    const proposed = claude.send('set_course_title', { title: 'Reviewed title' }, at);
    await app.waitFor('[data-pending-batches] [data-pending-accept]');
    writeFileSync(join(ARTIFACTS, 'assistant-pending-changes.png'), await app.screenshot());
    expect(savedTitle(folder)).toBe('Mine');
    expect(await click(app, '[data-pending-accept]')).toBe(true);
    const accepted = (await proposed).result;
    expect(accepted).toMatchObject({ ok: true });
    expect(savedTitle(folder)).toBe('Reviewed title');
    const refused = claude.send('set_course_title', { title: 'Not this' }, at);
    await app.waitFor('[data-pending-reason]');
    await app.execute(
      'const i = document.querySelector("[data-pending-reason]"); i.value = "Keep the old name"; i.dispatchEvent(new Event("input", { bubbles: true }))',
    );
    expect(await click(app, '[data-pending-reject]')).toBe(true);
    expect((await refused).result).toMatchObject({
      ok: false,
      error: 'The person rejected this change; nothing was applied. Reason: Keep the old name',
    });

    // "Undo all" reverts the run and saves the undo.
    expect(await click(app, '[data-agent-undo-all]')).toBe(true);
    expect(
      await until(
        () => text(app, '[data-agent-headline]'),
        (t) => t.startsWith('Undid'),
      ),
    ).toBe('Undid 1 change by Claude');
    await until(
      () => Promise.resolve(savedTitle(folder)),
      (t) => t === 'Mine',
    );
    expect(savedTitle(folder)).toBe('Mine');

    // The client dies while its change waits for review: the proposal goes, nothing is applied,
    // and the window stays usable.
    claude.proc.stdin.write(JSON.stringify({ tool: 'set_course_title', args: { title: 'Orphan' }, ...at }) + '\n');
    await app.waitFor('[data-pending-accept]');
    claude.proc.kill('SIGKILL');
    expect(
      await until(
        () => app.execute<boolean>('return !document.querySelector("[data-pending-batches]")'),
        (v) => v,
      ),
    ).toBe(true);
    expect(await app.execute<string>(`return ${STORE('document')}.doc.title`)).toBe('Mine');
    expect(await text(app, '[data-assistant-status]')).not.toBe('');
    await app.execute(
      `${STORE('document')}.edit('Title', [{ kind: 'set', target: { type: 'document' }, prop: ['title'], after: 'After' }])`,
    );
    expect(await app.execute<string>(`return ${STORE('document')}.doc.title`)).toBe('After');
    await saveUntil(app, () => savedTitle(folder), 'After');

    // A client killed while its write is under way: the write is applied and saved whole or not
    // at all, and the next process can write.
    expect(await click(app, '[data-assistant-status]')).toBe(true);
    await app.waitFor('input[name="dm-review-assistant-changes"]');
    expect(await click(app, 'input[name="dm-review-assistant-changes"]')).toBe(true);
    await closeSettings(app);
    const doomed = connect('Claude');
    await doomed.next();
    const allowed = doomed.send('get_outline', {}, at);
    await app.waitFor('[data-consent-dialog]');
    expect(await click(app, '[data-consent="allow"]')).toBe(true);
    expect((await allowed).result).toMatchObject({ ok: true });
    doomed.proc.stdin.write(JSON.stringify({ tool: 'set_course_title', args: { title: 'Cut off' }, ...at }) + '\n');
    doomed.proc.kill('SIGKILL');
    const settled = await until(
      async () => ({
        open: await app.execute<string>(`return ${STORE('document')}.doc.title`),
        dirty: await app.execute<boolean>(`return ${STORE('document')}.dirty`),
        saved: savedTitle(folder),
      }),
      (v) => !v.dirty && v.open === v.saved,
      20000,
    );
    expect(['After', 'Cut off']).toContain(settled.saved);
    const next = connect('Claude');
    await next.next();
    const after = next.send('set_course_title', { title: 'Next writer' }, at);
    await app.waitFor('[data-consent-dialog]');
    expect(await click(app, '[data-consent="allow"]')).toBe(true);
    expect((await after).result).toMatchObject({ ok: true });
    expect(savedTitle(folder)).toBe('Next writer');
    // Review back on: the later runs start with the settings this one leaves.
    expect(await click(app, '[data-assistant-status]')).toBe(true);
    await app.waitFor('input[name="dm-review-assistant-changes"]');
    expect(await click(app, 'input[name="dm-review-assistant-changes"]')).toBe(true);
    await closeSettings(app);
  }, 240000);

  it('lets the author wait for another writer and edit about 500 ms after it exits', async () => {
    await endRun();
    const folder = join(home, 'Documents', 'Pelmar', 'Held');
    writeProject(folder, 'Held');
    const holder = spawn('sleep', ['60']);
    const nowText = new Date().toISOString();
    writeFileSync(
      join(folder, '.dunmarrow.lock'),
      JSON.stringify({
        pid: holder.pid,
        hostname: hostname(),
        startedAt: nowText,
        heartbeatAt: nowText,
        holder: 'test',
      }) + '\n',
    );
    const app = await startSession([join(folder, 'Held.pelmar')], { GTK_USE_PORTAL: '0' }, { home });
    s = app;
    await app.waitFor('[data-access-dialog]');
    expect(await text(app, '[data-access-status]')).toMatch(/^Project is locked by test \(pid /);
    writeFileSync(join(ARTIFACTS, 'assistant-project-access.png'), await app.screenshot());
    expect(await click(app, '[data-access="wait"]')).toBe(true);
    expect(await text(app, '[data-access-status]')).toBe('Waiting for the other writer to finish…');
    holder.kill('SIGKILL');
    const gone = Date.now();
    await until(
      () => app.execute<boolean>('return !document.querySelector("[data-access-dialog]")'),
      (closed) => closed,
      5000,
    );
    expect(Date.now() - gone).toBeLessThan(3000);
    expect(
      await until(
        () => app.execute<string>(`return ${STORE('document')}.doc?.title ?? ''`),
        (t) => t === 'Held',
      ),
    ).toBe('Held');
    expect(await app.execute<boolean>(`return ${STORE('document')}.persistent`)).toBe(true);
    expect(JSON.parse(readFileSync(join(folder, '.dunmarrow.lock'), 'utf8')).holder).toBe('desktop');
  }, 120000);

  it('offers to discard an assistant change whose save keeps failing when the window closes', async () => {
    await endRun();
    const folder = join(home, 'Documents', 'Pelmar', 'Broken');
    writeProject(folder, 'Broken');
    const app = await startSession([join(folder, 'Broken.pelmar')], { GTK_USE_PORTAL: '0' }, { home });
    s = app;
    await app.waitFor('[data-editor-root][data-status="ready"]');
    await until(
      () => app.execute<string>(`return ${STORE('document')}.doc?.title ?? ''`),
      (t) => t === 'Broken',
    );
    // The setting of the earlier run holds: assistants on, review on.
    await until(
      () => text(app, '[data-assistant-status]'),
      (t) => t === 'Assistants: on, waiting',
    );
    // Saving can no longer replace the course file.
    rmSync(join(folder, 'course.zoz.json'));
    mkdirSync(join(folder, 'course.zoz.json'));

    const client = connect('Claude');
    await client.next();
    const status = (await client.send('get_status')).result;
    const at = { project: status.project, generation: status.generation };
    const write = client.send('set_course_title', { title: 'Unsaved change' }, at);
    await app.waitFor('[data-consent-dialog]');
    expect(await click(app, '[data-consent="allow"]')).toBe(true);
    await app.waitFor('[data-pending-accept]');
    expect(await click(app, '[data-pending-accept]')).toBe(true);
    const unconfirmed = (await write).result;
    expect(unconfirmed.ok).toBe(false);
    expect(unconfirmed.error).toMatch(/^The change was applied in the editor, but saving was not confirmed: /);
    expect(unconfirmed.hint).toBe('Try: save before closing; do not repeat this request.');
    const pending = client.send('set_course_title', { title: 'Still waiting' }, at);
    await app.waitFor('[data-pending-accept]');

    // Exit: the waiting proposal is answered, and the unsaved-work question cannot simply drop the change.
    await searchCommand(app, 'exit', 'exit');
    await chord(app, ENTER);
    expect((await pending).result).toMatchObject({
      ok: false,
      error: 'The course or connection changed; nothing was applied.',
    });
    await app.waitFor('.dm-unsaved-dialog [data-part="no-discard"]');
    expect(await click(app, '.dm-unsaved-dialog [data-answer="save"]')).toBe(true);
    await app.waitFor('.dm-unsaved-dialog [data-answer="discard-unconfirmed"]:not([disabled])');
    writeFileSync(join(ARTIFACTS, 'assistant-discard-unconfirmed.png'), await app.screenshot());
    await click(app, '.dm-unsaved-dialog [data-answer="discard-unconfirmed"]').catch(() => true);
    const gone = await until(
      async () => {
        try {
          await app.execute('return 1');
          return false;
        } catch {
          return true;
        }
      },
      (v) => v,
      20000,
    );
    expect(gone).toBe(true);
  }, 120000);
});
