// pelmar-mcp against the real window: the SDK client lists and opens projects, reads and changes
// the open course under the author's consent, renders, plays and checks slides, sends a file by path,
// and rides out the author switching assistants off and on.
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

import { appPid, finish } from '../support/app-process';
import { pngPixel } from '../support/png';
import {
  BUILD,
  ROOT,
  clickEnabled,
  piniaStore,
  plainSessionEnv,
  startSession,
  textOf,
  until,
  waitEnabled,
  type Session,
} from '../support/webdriver';
import { removeHome } from '../support/program';

const ARTIFACTS = join(ROOT, 'e2e', 'artifacts');
const STORE = piniaStore;
const click = clickEnabled;
const text = textOf;

// A 2 x 2 blue PNG.
const BLUE_PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEklEQVR4nGNgYPj/n4GBgYEBAA0AAf8Q2AeUAAAAAElFTkSuQmCC',
  'base64',
);

// With `cue`, a second slide shows a green note layer over its right half at a cue point 1 s in.
function writeProject(folder: string, title: string, cue = false) {
  mkdirSync(join(folder, 'history'), { recursive: true });
  const course = {
    schemaVersion: '0.1.0',
    id: 'c',
    title,
    source: { format: 'synthetic', artifact: 'synthetic' },
    canvas: { layout: 'fixed', width: 960, height: 540 },
    slides: [
      {
        id: 's1',
        kind: 'content',
        layout: 'fixed',
        title: 'Welcome',
        objects: [
          {
            id: 'box',
            name: 'Red box',
            type: 'shape',
            bounds: { x: 0, y: 0, width: 480, height: 540 },
            shape: { fill: { type: 'solid', color: '#ff0000' } },
          },
        ],
      },
      ...(cue
        ? [
            {
              id: 's2',
              kind: 'content',
              layout: 'fixed',
              title: 'Drill',
              objects: [],
              cuePoints: [{ id: 'c1', timeSeconds: 1 }],
              layers: [
                {
                  id: 'note',
                  name: 'Note',
                  objects: [
                    {
                      id: 'green',
                      name: 'Green note',
                      type: 'shape',
                      bounds: { x: 480, y: 0, width: 480, height: 540 },
                      shape: { fill: { type: 'solid', color: '#00ff00' } },
                    },
                  ],
                },
              ],
              triggers: [
                {
                  id: 'at-cue',
                  event: { type: 'cuePoint', cuePointId: 'c1' },
                  actions: [{ type: 'showLayer', layerId: 'note' }],
                },
              ],
            },
          ]
        : []),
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

const savedTitle = (folder: string) => JSON.parse(readFileSync(join(folder, 'course.zoz.json'), 'utf8')).title;

describe('pelmar-mcp with the real window', () => {
  let home = '';
  let s: Session | undefined;
  const clients: Client[] = [];

  beforeAll(() => {
    mkdirSync(ARTIFACTS, { recursive: true });
    home = mkdtempSync(join(tmpdir(), 'pelmar-e2e-mcp-'));
  });
  afterAll(async () => {
    for (const c of clients) await c.close().catch(() => undefined);
    if (s) await finish(s);
    await removeHome(home);
  });

  async function assistants(app: Session, on: boolean) {
    if (!(await app.execute<boolean>('return !!document.querySelector("input[name=\\"dm-allow-assistants\\"]")')))
      expect(await click(app, '[data-assistant-status]')).toBe(true);
    await app.waitFor('input[name="dm-allow-assistants"]');
    // The switch is disabled while the channel starts or switches; its state is read after that.
    await waitEnabled(app, 'input[name="dm-allow-assistants"]');
    const checked = await app.execute<boolean>(
      'return document.querySelector("input[name=\\"dm-allow-assistants\\"]").checked',
    );
    if (checked !== on) expect(await click(app, 'input[name="dm-allow-assistants"]')).toBe(true);
    // The channel can take a while to come up on a loaded machine.
    const status = await until(
      () => text(app, '[data-assistant-settings-status]'),
      (t) => (on ? t.startsWith('Assistants: on') : t.startsWith('Assistants: off')),
      60000,
    );
    expect(status, channelState()).toMatch(on ? /^Assistants: on/ : /^Assistants: off/);
    await app.execute('document.querySelector(".dm-settings-dialog [aria-label=\\"Close settings\\"]")?.click()');
  }

  // What the connection server sees of the editor's channel, for a failure's message.
  function channelState(): string {
    const folder = join(home, '.local', 'share', 'com.hathelwick.pelmar', 'agent');
    const list = (dir: string) => {
      try {
        return readdirSync(dir).join(', ') || '(empty)';
      } catch (error) {
        return String((error as Error).message);
      }
    };
    const record = (() => {
      try {
        return String(JSON.parse(readFileSync(join(folder, 'session.json'), 'utf8')).pid);
      } catch (error) {
        return String((error as Error).message);
      }
    })();
    return `channel folder: ${list(folder)}; record pid: ${record}; runtime: ${list(join(home, '.run', 'pelmar'))}; editors: ${editorPids().join(', ') || 'none'}`;
  }

  async function mcp(projects: string, author?: string): Promise<Client> {
    const transport = new StdioClientTransport({
      command: join(BUILD, 'pelmar-mcp'),
      args: ['--root', projects, ...(author ? ['--author', author] : [])],
      env: plainSessionEnv(home) as Record<string, string>,
      cwd: home,
      stderr: 'inherit',
    });
    const client = new Client({ name: 'Claude Code', version: '1.0.0' });
    await client.connect(transport);
    clients.push(client);
    return client;
  }

  const call = (c: Client, name: string, args: Record<string, unknown> = {}) =>
    c.callTool({ name, arguments: args }, undefined, { timeout: 120000 }) as Promise<any>;

  it('lists, reads, writes after consent, renders, checks and survives the switch', async () => {
    const projects = join(home, 'Documents', 'Pelmar');
    const folder = join(projects, 'Fire drill');
    writeProject(folder, 'Fire drill', true);
    writeProject(join(projects, 'Other'), 'Other');
    const app = await startSession([join(folder, 'Fire drill.pelmar')], { GTK_USE_PORTAL: '0' }, { home });
    s = app;
    await app.waitFor('[data-editor-root][data-status="ready"]');
    await until(
      () => app.execute<string>(`return ${STORE('document')}.doc?.title ?? ''`),
      (t) => t === 'Fire drill',
    );
    const client = await mcp(projects);

    // Off: every course call says how to connect; the project list still works.
    expect((await call(client, 'get_outline')).structuredContent).toMatchObject({ code: 'not-connected' });
    await assistants(app, true);
    const listed = (await call(client, 'list_projects')).structuredContent.data;
    expect(listed.projects.map((p: any) => [p.name, p.open])).toEqual([
      ['Fire drill', true],
      ['Other', false],
    ]);

    // The first call asks the author; Allow lets reads and writes through, and writes are saved.
    const outline = call(client, 'get_outline', { depth: 1 });
    await app.waitFor('[data-consent-dialog]');
    expect(await text(app, '[data-consent-question]')).toBe(
      'An assistant (Claude Code) wants to read and change this course.',
    );
    expect(await click(app, '[data-consent="allow"]')).toBe(true);
    const read = await outline;
    expect(read.isError).toBeFalsy();
    expect(JSON.stringify(read.structuredContent)).toContain('s1');
    const wrote = await call(client, 'set_course_title', { title: 'Fire drill, checked' });
    expect(wrote.structuredContent).toMatchObject({ ok: true, batch: { author: 'assistant:Claude Code' } });
    expect(savedTitle(folder)).toBe('Fire drill, checked');

    // Another course is never opened over the open one.
    expect((await call(client, 'open_project', { project: join(projects, 'Other') })).structuredContent).toMatchObject({
      code: 'course-open',
    });

    // render_slide of the saved course: the slide's size, the red box on the left.
    const rendered = await call(client, 'render_slide', { slideId: 's1' });
    expect(rendered.isError, JSON.stringify(rendered.structuredContent)).toBeFalsy();
    const png = Buffer.from(rendered.content.find((c: any) => c.type === 'image').data, 'base64');
    writeFileSync(join(ARTIFACTS, 'mcp-render-slide.png'), png);
    const left = pngPixel(png, 100, 270);
    expect([left.width, left.height]).toEqual([960, 540]);
    expect(left.rgb[0]).toBeGreaterThan(200);
    expect(left.rgb[1]).toBeLessThan(60);
    expect(pngPixel(png, 800, 270).rgb[0]).toBeGreaterThan(200); // white on the right
    expect(pngPixel(png, 800, 270).rgb[2]).toBeGreaterThan(200);

    // The accessibility check over the slide.
    const scanned = await call(client, 'accessibility_scan', { slideId: 's1' });
    expect(scanned.isError, JSON.stringify(scanned.structuredContent)).toBeFalsy();
    expect(scanned.structuredContent.data).toMatchObject({ screensScanned: 1 });

    // play_slide: the note layer shows at its cue point, in the events and in the picture of the end.
    const played = await call(client, 'play_slide', { slideId: 's2', seconds: 2 });
    expect(played.isError, JSON.stringify(played.structuredContent)).toBeFalsy();
    const report = played.structuredContent.data;
    const cue = report.events.find((e: any) => e.type === 'cuePointReached' && e.cuePointId === 'c1');
    const shown = report.events.find((e: any) => e.type === 'layerShown' && e.layerId === 'note');
    expect(cue.at).toBeGreaterThanOrEqual(1000);
    expect(shown.at).toBe(cue.at);
    expect(report.end).toMatchObject({ screen: { id: 's2', number: 2 }, openLayers: ['note'] });
    const end = Buffer.from(played.content.find((c: any) => c.type === 'image').data, 'base64');
    writeFileSync(join(ARTIFACTS, 'mcp-play-slide.png'), end);
    expect(pngPixel(end, 800, 270).rgb[1]).toBeGreaterThan(200);
    expect(pngPixel(end, 800, 270).rgb[0]).toBeLessThan(60);

    // A picture sent by path lands in the project folder.
    writeFileSync(join(projects, 'blue.png'), BLUE_PNG);
    const inserted = await call(client, 'insert_image', {
      slideId: 's1',
      placement: 'center',
      filePath: join(projects, 'blue.png'),
      altText: 'A blue square',
    });
    expect(inserted.isError, JSON.stringify(inserted.structuredContent)).toBeFalsy();
    const doc = JSON.parse(readFileSync(join(folder, 'course.zoz.json'), 'utf8'));
    const asset = doc.assets.find((a: any) => a.type === 'image');
    expect(readFileSync(join(folder, asset.uri))).toEqual(BLUE_PNG);

    // Switched off and on between calls: off answers not-connected, on reconnects by itself and
    // the author is asked again.
    await assistants(app, false);
    expect((await call(client, 'get_outline')).structuredContent).toMatchObject({ code: 'not-connected' });
    await assistants(app, true);
    const again = call(client, 'get_outline');
    await app.waitFor('[data-consent-dialog]');
    expect(await click(app, '[data-consent="allow"]')).toBe(true);
    expect((await again).isError).toBeFalsy();

    // A new server process under the same name numbers its requests afresh without meeting the
    // ids the editor remembers from the first one.
    const restarted = await mcp(projects);
    const fresh = call(restarted, 'get_outline');
    await app.waitFor('[data-consent-dialog]');
    expect(await click(app, '[data-consent="allow"]')).toBe(true);
    const freshAnswer = await fresh;
    expect(freshAnswer.isError, JSON.stringify(freshAnswer.structuredContent)).toBeFalsy();

    // Read only: writes come back as errors with the editor's sentence; reads still work.
    const reader = await mcp(projects, 'Reader');
    const refused = call(reader, 'set_course_title', { title: 'Nope' });
    await app.waitFor('[data-consent-dialog]');
    expect(await click(app, '[data-consent="read-only"]')).toBe(true);
    const answer = await refused;
    expect(answer.isError).toBe(true);
    expect(answer.structuredContent.error).toBe(
      'Assistant "Reader" has read-only access for this session; write tool "set_course_title" was refused.',
    );
    expect((await call(reader, 'get_outline')).isError).toBeFalsy();

    // Read only with an unsaved edit of the author: render_slide comes from the editor's snapshot.
    await app.execute(
      `${STORE('document')}.edit('Box', [{ kind: 'set', target: { type: 'object', id: 'box', slideId: 's1' }, prop: ['shape', 'fill', 'color'], after: '#00ff00' }])`,
    );
    const snap = await call(reader, 'render_slide', { slideId: 's1' });
    expect(snap.isError, JSON.stringify(snap.structuredContent)).toBeFalsy();
    expect(snap.structuredContent.data.source).toBe('snapshot');
    const green = pngPixel(Buffer.from(snap.content.find((c: any) => c.type === 'image').data, 'base64'), 100, 270);
    expect(green.rgb[1]).toBeGreaterThan(200);
    expect(green.rgb[0]).toBeLessThan(60);
    expect(savedTitle(folder)).toBe('Fire drill, checked');
  });

  it('hands a course to the running editor that has none open, and reports an editor killed mid-call', async () => {
    if (s) await finish(s);
    // The first case's servers end with it, so none of them meets the next editor's channel.
    for (const c of clients.splice(0)) await c.close().catch(() => undefined);
    const projects = join(home, 'Documents', 'Pelmar');
    const folder = join(projects, 'Evacuation');
    writeProject(folder, 'Evacuation');
    const app = await startSession([], { GTK_USE_PORTAL: '0' }, { home });
    s = app;
    await app.waitFor('[data-editor-root]');
    await assistants(app, true);
    const client = await mcp(projects);
    const empty = await until(
      () => call(client, 'get_outline'),
      (r) => r.structuredContent.code !== 'not-connected',
      60000,
    );
    expect(empty.structuredContent, `${JSON.stringify(empty.structuredContent)}; ${channelState()}`).toMatchObject({
      code: 'no-course',
    });

    // open_project starts the pelmar beside the server with the course file; the running editor
    // takes it through its own opening flow.
    const opened = await call(client, 'open_project', { project: join(folder, 'Evacuation.pelmar') });
    expect(opened.isError, JSON.stringify(opened.structuredContent)).toBeFalsy();
    expect(opened.structuredContent.data).toMatchObject({ project: folder, started: true });
    await until(
      () => app.execute<string>(`return ${STORE('document')}.doc?.title ?? ''`),
      (t) => t === 'Evacuation',
    );

    // A call waits on the author's consent; the editor dies meanwhile.
    const waiting = call(client, 'get_outline');
    await app.waitFor('[data-consent-dialog]');
    const pid = appPid(app);
    expect(pid).toBeDefined();
    process.kill(pid!, 'SIGKILL');
    expect((await waiting).structuredContent).toMatchObject({ code: 'connection-lost' });
    expect((await call(client, 'get_outline')).structuredContent).toMatchObject({ code: 'not-connected' });
  });

  it('starts the pelmar beside it when none runs, with the course to open', async () => {
    // The earlier cases left "Allow assistants to connect" on in this profile; no editor runs now.
    if (s) await finish(s);
    s = undefined;
    // Any other editor of this build would make open_project rightly answer that one is running.
    const others = await until(
      () => Promise.resolve(editorPids()),
      (pids) => pids.length === 0,
      30000,
    );
    expect(others, 'editors of this build still running').toEqual([]);
    const projects = join(home, 'Documents', 'Pelmar');
    const folder = join(projects, 'Evacuation');
    const client = await mcp(projects);
    const opened = await call(client, 'open_project', { project: folder });
    const started = editorPids();
    try {
      expect(opened.isError, JSON.stringify(opened.structuredContent)).toBeFalsy();
      expect(opened.structuredContent.data).toMatchObject({ project: folder, started: true });
      expect(started).toHaveLength(1);
      const listed = (await call(client, 'list_projects')).structuredContent.data.projects;
      expect(listed.find((p: any) => p.name === 'Evacuation')).toMatchObject({ open: true });
    } finally {
      for (const pid of started) process.kill(pid, 'SIGTERM');
      await until(
        () => Promise.resolve(editorPids().length),
        (n) => n === 0,
      );
    }
  });
});

/** The pelmar processes of this build that run now. */
function editorPids(): number[] {
  const exe = join(BUILD, 'pelmar');
  const pids: number[] = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`) === exe) pids.push(Number(entry));
    } catch {
      // Processes come and go while we look.
    }
  }
  return pids;
}
