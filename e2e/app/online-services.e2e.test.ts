// The online services from the real window, against local stand-ins: the test build of the
// program has the services' addresses set and sends their hosts to a local TLS server with a CA
// made for this run. The Kestrova key goes to a throwaway keyring on a private session bus, and
// https links go to a stand-in browser in the user's own data folder that writes down each link.
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { finish } from '../support/app-process';
import { BUILD, createCourseFromStart, ROOT, startSession, until, type Session } from '../support/webdriver';
import { removeHome } from '../support/program';

const ARTIFACTS = join(ROOT, 'e2e', 'artifacts');
const PROGRAM = join(BUILD, 'pelmar_services_window');
const HOSTS = ['kvw.pelmar.test', 'www.pelmar.test', 'help.pelmar.test', 'feedback.pelmar.test'];
const KEY = 'kvw-test-key-0123456789';

const click = (s: Session, css: string) =>
  s.execute<boolean>(
    'const el = document.querySelector(arguments[0]); if (!el) return false; el.click(); return true',
    [css],
  );
const text = (s: Session, css: string) =>
  s.execute<string>('return document.querySelector(arguments[0])?.textContent?.trim() ?? ""', [css]);
const type = (s: Session, css: string, value: string) =>
  s.execute(
    'const el = document.querySelector(arguments[0]); el.value = arguments[1]; el.dispatchEvent(new Event("input", { bubbles: true }))',
    [css, value],
  );
async function helpCommand(s: Session, command: string) {
  expect(await click(s, '[role="tab"][data-tab="Help"]')).toBe(true);
  await s.waitFor(`[data-tab-panel="Help"] [data-command="${command}"]`);
  expect(await click(s, `[data-tab-panel="Help"] [data-command="${command}"]`)).toBe(true);
}

interface FormPart {
  name: string;
  filename: string | null;
  type: string | null;
  size: number;
  value?: string;
}
interface Recorded {
  method: string;
  path: string;
  headers?: [string, string][];
  body?: string;
  form?: Record<string, unknown>;
}

describe('online services in the real window', () => {
  const home = join(tmpdir(), `pelmar-e2e-services-${process.pid}`);
  const work = join(home, 'services');
  const opened = join(home, 'opened-links.txt');
  const children: ChildProcess[] = [];
  let bus = '';
  let s: Session | undefined;

  // Each steered reply is "status\nbody" in the services' work folder, named by its path.
  const steer = (path: string, status: number, body: unknown) =>
    writeFileSync(
      join(work, 'reply' + path.replace(/\//g, '_')),
      `${status}\n${typeof body === 'string' ? body : JSON.stringify(body)}`,
    );
  const requests = (): Recorded[] =>
    existsSync(join(work, 'requests.jsonl'))
      ? readFileSync(join(work, 'requests.jsonl'), 'utf8')
          .split('\n')
          .filter(Boolean)
          .map((l) => JSON.parse(l) as Recorded)
      : [];
  const links = () => (existsSync(opened) ? readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []);
  const start = () =>
    startSession([], { GTK_USE_PORTAL: '0', DBUS_SESSION_BUS_ADDRESS: bus }, { home, binary: PROGRAM });

  beforeAll(async () => {
    mkdirSync(ARTIFACTS, { recursive: true });
    rmSync(home, { recursive: true, force: true });
    mkdirSync(work, { recursive: true });
    const runtime = join(home, '.run');
    mkdirSync(runtime, { recursive: true, mode: 0o700 });

    const services = spawn('python3', [join(ROOT, 'src', 'testing', 'local_services.py'), work], {
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    children.push(services);
    const ports = await new Promise<{ main: number; ca: string }>((resolve, reject) => {
      createInterface({ input: services.stdout! }).once('line', (line) => resolve(JSON.parse(line)));
      services.once('exit', () => reject(new Error('the local services did not start')));
    });
    writeFileSync(
      join(home, '.pelmar-service-route.json'),
      JSON.stringify({ connect_to: HOSTS.map((h) => `${h}:443:127.0.0.1:${ports.main}`), ca_file: ports.ca }),
    );

    // A private bus with a throwaway keyring, so no other test meets the saved key.
    const daemon = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    children.push(daemon);
    bus = await new Promise<string>((resolve) =>
      createInterface({ input: daemon.stdout! }).once('line', (line) => resolve(line.trim())),
    );
    const keyringEnv = { ...process.env, HOME: home, XDG_RUNTIME_DIR: runtime, DBUS_SESSION_BUS_ADDRESS: bus };
    delete keyringEnv.XDG_DATA_HOME;
    const keyring = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], {
      env: keyringEnv,
      stdio: ['pipe', 'ignore', 'ignore'],
    });
    children.push(keyring);
    // The unlock password only guards this run's keyring.
    keyring.stdin!.end('pelmar-test');
    await until(
      async () =>
        spawnSync(
          'dbus-send',
          [
            '--session',
            '--print-reply',
            '--dest=org.freedesktop.DBus',
            '/',
            'org.freedesktop.DBus.NameHasOwner',
            'string:org.freedesktop.secrets',
          ],
          { env: keyringEnv, encoding: 'utf8' },
        ).stdout,
      (out) => out.includes('boolean true'),
      20000,
    );

    const apps = join(home, '.local', 'share', 'applications');
    mkdirSync(apps, { recursive: true });
    const browser = join(home, 'record-link');
    writeFileSync(browser, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
    chmodSync(browser, 0o755);
    writeFileSync(
      join(apps, 'record-link.desktop'),
      `[Desktop Entry]\nType=Application\nName=Link recorder\nExec=${browser} %u\nMimeType=x-scheme-handler/https;\n`,
    );
    mkdirSync(join(home, '.config'), { recursive: true });
    writeFileSync(
      join(home, '.config', 'mimeapps.list'),
      '[Default Applications]\nx-scheme-handler/https=record-link.desktop\n',
    );
  });
  afterAll(async () => {
    if (s) await finish(s);
    for (const child of children.reverse()) child.kill('SIGTERM');
    await removeHome(home);
  });

  it('shows the start-up banner once the author turns the check on', async () => {
    s = await start();
    let app = s;
    await app.waitFor('[data-editor-root][data-status="ready"]');
    steer('/beta/latest.json', 200, {
      version: '99.0.0',
      build: '202612100900',
      date: '2026-12-10',
      notes: 'Faster publishing.',
      url: 'https://www.pelmar.test/beta/99.0.0',
    });
    expect(await click(app, '[data-assistant-status]')).toBe(true);
    await app.waitFor('input[name="dm-beta-on-start"]');
    expect(await click(app, 'input[name="dm-beta-on-start"]')).toBe(true);
    expect(await app.execute<boolean>('return document.querySelector("input[name=dm-beta-on-start]").checked')).toBe(
      true,
    );
    await finish(app);
    s = await start();
    app = s;
    await app.waitFor('[data-editor-root][data-status="ready"]');
    await app.waitFor('[data-beta-banner] [data-toast]', 30000);
    expect(await text(app, '[data-beta-banner] .dm-toast-message')).toBe(
      'A newer Pelmar beta is available: version 99.0.0, build 202612100900. Faster publishing.',
    );
    writeFileSync(join(ARTIFACTS, 'online-beta-banner.png'), await app.screenshot());
  }, 120000);

  it('keeps the key in the keyring, sends a package and works through its review comments', async () => {
    steer('/api/v1/courses/c-42/status', 200, {
      status: 'active',
      title: 'Fire drill',
      course_url: 'https://kvw.pelmar.test/c/42',
      review_cycle: { cycle_num: 1 },
    });
    const comment = (id: string, slide: unknown, status: string, body: string) => ({
      id,
      slide,
      title: '',
      body,
      status,
      user: { name: 'Rina Reviewer' },
      created_at: '2026-12-10',
      discussions: [],
    });
    steer('/api/v1/courses/c-42/comments', 200, {
      comments: [
        comment('cm1', 1, 'New', '<script>alert(1)</script> The title is cut off.'),
        comment('cm2', 'Nowhere', 'Complete', 'Fine as it is.'),
      ],
    });
    steer('/api/v1/courses/c-42/comments/cm1', 200, {
      comment: comment('cm1', 1, 'Complete', 'The title is cut off.'),
    });
    steer('/api/v1/courses/c-42/comments/cm1/discussions', 200, {
      discussion: { id: 'd1', body: 'Fixed in the next version.', user: { name: 'Author' }, created_at: '2026-12-16' },
    });

    const app = s!;
    expect(await createCourseFromStart(app, 'Fire drill')).toBe(true);
    // The course is still opening while the button is disabled; a click then does nothing.
    await app.waitFor('.dm-header [data-command="publish"]:not([aria-disabled="true"])', 60000);
    expect(await click(app, '.dm-header [data-command="publish"]')).toBe(true);
    await app.waitFor('.dm-publish-dialog[open]', 60000);
    expect(await click(app, 'input[name="dm-publish-destination"][value="kvw"]')).toBe(true);
    expect(
      await until(
        () => text(app, '[data-publish-readiness] strong'),
        (t) => t.endsWith('ready to send to Kestrova.'),
        120000,
      ),
    ).toMatch(/ready to send to Kestrova\.$/);

    await app.waitFor('[data-kestrova-key]');
    await type(app, '[data-kestrova-key]', `  ${KEY} `);
    expect(await click(app, '[data-kestrova-panel] .dm-kestrova__key button')).toBe(true);
    await app.waitFor('[data-kestrova-key-status]');
    const lookup = spawnSync('secret-tool', ['lookup', 'service', 'Pelmar Kestrova', 'user', 'api-key'], {
      env: { ...process.env, HOME: home, DBUS_SESSION_BUS_ADDRESS: bus },
      encoding: 'utf8',
    });
    expect(lookup.stdout).toBe(KEY);

    expect(await click(app, '[data-kestrova-publish]')).toBe(true);
    // The first status poll comes 5 s after the upload.
    expect(
      await until(
        () => text(app, '[data-kestrova-result] p'),
        (t) => t !== '',
        60000,
      ),
    ).toBe('Ready for review: the course was created in Kestrova.');
    expect(await text(app, '[data-kestrova-error]')).toBe('');
    const upload = requests().find((r) => r.path === '/api/v1/courses/ingest');
    expect(upload?.method).toBe('POST');
    expect(upload?.headers).toContainEqual(['x-api-key', KEY]);
    const parts = (upload?.form as { multipart: boolean; parts: FormPart[] }).parts;
    const field = (name: string) => parts.find((p) => p.name === name);
    expect([field('title')?.value, field('external_source')?.value]).toEqual(['Fire drill', 'pelmar']);
    expect(field('file')).toMatchObject({ filename: 'Fire-drill.scorm12.zip', type: 'application/zip' });
    expect(field('file')!.size).toBeGreaterThan(1000);
    // The key travels in its header and nowhere else.
    for (const r of requests()) {
      expect(JSON.stringify({ ...r, headers: r.headers?.filter(([k]) => k !== 'x-api-key') })).not.toContain(KEY);
    }
    writeFileSync(join(ARTIFACTS, 'online-kestrova-sent.png'), await app.screenshot());

    expect(await click(app, '[data-kestrova-comments]')).toBe(true);
    await app.waitFor('[data-kvw-dialog][open]');
    await type(app, '[data-kvw-course-id]', 'c-42');
    expect(await click(app, '[data-kvw-fetch]')).toBe(true);
    expect(
      await until(
        () => text(app, '[data-kvw-status]'),
        (t) => t !== '',
        20000,
      ),
    ).toBe('2 comments, 1 still open.');
    expect(await text(app, '[data-kvw-comment="cm1"] .dm-review-comments-body')).toBe(
      '<script>alert(1)</script> The title is cut off.',
    );
    expect(await app.execute<number>('return document.querySelectorAll("[data-kvw-dialog] script").length')).toBe(0);
    writeFileSync(join(ARTIFACTS, 'online-review-comments.png'), await app.screenshot());

    expect(await click(app, '[data-kvw-comment="cm1"] [data-kvw-mark-done]')).toBe(true);
    expect(
      await until(
        () => text(app, '[data-kvw-status]'),
        (t) => t === '2 comments, 0 still open.',
        20000,
      ),
    ).toBe('2 comments, 0 still open.');
    const patch = requests().find((r) => r.method === 'PATCH');
    expect(patch?.path).toBe('/api/v1/courses/c-42/comments/cm1');
    expect(JSON.parse(patch!.body!)).toEqual({ status: 'Complete' });

    expect(await click(app, '[data-kvw-comment="cm1"] [data-kvw-reply]')).toBe(true);
    await app.waitFor('[data-kvw-reply-text]');
    await type(app, '[data-kvw-reply-text]', 'Fixed in the next version.');
    expect(await click(app, '[data-kvw-send-reply]')).toBe(true);
    expect(
      await until(
        () => text(app, '[data-kvw-comment="cm1"] .dm-review-comments-replies'),
        (t) => t !== '',
        20000,
      ),
    ).toBe('Author: Fixed in the next version.');
    const reply = requests().find((r) => r.path === '/api/v1/courses/c-42/comments/cm1/discussions');
    expect(reply?.method).toBe('POST');
    expect(JSON.parse(reply!.body!)).toEqual({ body: 'Fixed in the next version.' });
    expect(await click(app, '[data-kvw-close]')).toBe(true);
  }, 300000);

  it('tells of a newer beta and opens its page, says when this is the latest, and when the feed is unreadable', async () => {
    const app = s!;
    const feed = (version: string, url = `https://www.pelmar.test/beta/${version}`) => ({
      version,
      build: '202612100900',
      date: '2026-12-10',
      notes: 'Faster publishing.',
      url,
    });
    const dialogText = () => text(app, '.dm-beta-check [role="status"], .dm-beta-check [role="alert"]');
    const check = async (expected: (t: string) => boolean) => {
      await helpCommand(app, 'check-beta');
      await app.waitFor('.dm-beta-check[open]');
      return until(dialogText, (t) => t !== '' && !t.startsWith('Checking') && expected(t), 20000);
    };
    const close = async () => {
      expect(await click(app, '[data-beta-close]')).toBe(true);
      await until(
        () => app.execute<boolean>('return !document.querySelector(".dm-beta-check[open]")'),
        (gone) => gone,
      );
    };
    await app.execute('document.querySelector("dialog[open]")?.close()');

    steer('/beta/latest.json', 200, feed('99.0.0'));
    expect(await check((t) => t.includes('99.0.0'))).toContain('99.0.0');
    expect(await text(app, '.dm-beta-notes')).toBe('Faster publishing.');
    writeFileSync(join(ARTIFACTS, 'online-beta-newer.png'), await app.screenshot());
    expect(await click(app, '[data-beta-open]')).toBe(true);
    expect(await until(links, (l) => l.length > 0, 20000)).toEqual(['https://www.pelmar.test/beta/99.0.0']);
    await close();

    // Same version as this build, published before it: the build date decides.
    steer('/beta/latest.json', 200, { ...feed('0.0.0'), date: '2020-01-01' });
    expect(await check((t) => t === 'You have the latest beta.')).toBe('You have the latest beta.');
    writeFileSync(join(ARTIFACTS, 'online-beta-latest.png'), await app.screenshot());
    await close();

    // A download page on another host is refused as the whole feed.
    steer('/beta/latest.json', 200, feed('99.0.0', 'https://elsewhere.example/beta'));
    expect(await check(() => true)).toBe(
      'The beta information on the Pelmar website could not be read. Try again later.',
    );
    writeFileSync(join(ARTIFACTS, 'online-beta-failed.png'), await app.screenshot());
    await close();
  }, 120000);

  it('opens the help website from the user guide', async () => {
    const app = s!;
    await helpCommand(app, 'guide');
    await app.waitFor('dialog[open] .dm-help-online, dialog[open] button');
    const clicked = await app.execute<boolean>(
      `const b = [...document.querySelectorAll('dialog[open] button')].find((x) => x.textContent.trim() === 'See all help articles online');
       if (!b) return false; b.click(); return true`,
    );
    expect(clicked).toBe(true);
    expect(await until(links, (l) => l.length > 1, 20000)).toContain('https://www.pelmar.test/help/');
    expect(
      await until(
        () => app.execute<string>('return document.querySelector("dialog[open]")?.textContent ?? ""'),
        (t) => t.includes('Opened in your web browser.'),
        20000,
      ),
    ).toContain('Opened in your web browser.');
  }, 60000);

  it('sends a problem report with its screenshot to the report service', async () => {
    const app = s!;
    expect(await click(app, 'dialog[open] [aria-label="Close user guide"]')).toBe(true);
    await helpCommand(app, 'report-problem');
    await app.waitFor('[data-report-problem-dialog][open] .dm-report-problem-shot');
    await type(app, '#dm-report-problem-note', 'The timeline scrolls away when I add a cue point.');
    expect(await click(app, '.dm-report-problem-send')).toBe(true);
    expect(
      await until(
        () => text(app, '[data-report-problem-status]'),
        (t) => t !== '' && t !== 'Sending your report…',
        60000,
      ),
    ).toMatch(/^Thank you\. Your report was sent \(reference fb_[0-9a-f]+\)\.$/);
    const sent = requests().filter((r) => r.path.startsWith('/functions/v1/feedback') || r.method === 'PUT');
    expect(sent.map((r) => [r.method, r.path.split('?')[0]!.replace(/fb_[0-9a-f]+/, 'fb_')])).toEqual([
      ['POST', '/functions/v1/feedback'],
      ['PUT', '/storage/v1/object/upload/sign/dm-feedback-screenshots/fb_.png'],
      ['POST', '/functions/v1/feedback'],
    ]);
    const created = JSON.parse(sent[0]!.body!) as Record<string, unknown>;
    expect([created.action, created.screenshot]).toEqual(['create', { bytes: expect.any(Number) }]);
    expect(sent[0]!.body).toContain('The timeline scrolls away when I add a cue point.');
    writeFileSync(join(ARTIFACTS, 'online-report-sent.png'), await app.screenshot());
  }, 120000);
});
