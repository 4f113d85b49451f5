// Connecting assistants from a new user's first start: the Connect dialog opens by itself, Claude
// Code is connected through the AI workspace, Codex through the reviewed plug-in install, and the
// servers the written files describe start and answer; Escape on the first-run dialog is "not now".
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

import { finish } from '../support/app-process';
import {
  ROOT,
  clickEnabled as click,
  piniaStore,
  plainSessionEnv,
  startSession,
  textOf as text,
  until,
  waitEnabled,
  type Session,
} from '../support/webdriver';
import { removeHome } from '../support/program';

const ARTIFACTS = join(ROOT, 'e2e', 'artifacts');
const ONBOARDING = `return localStorage.getItem('dunmarrow.ai-onboarding')`;

function writeProject(folder: string, title: string) {
  mkdirSync(join(folder, 'history'), { recursive: true });
  const course = {
    schemaVersion: '0.1.0',
    id: 'c',
    title,
    source: { format: 'synthetic', artifact: 'synthetic' },
    canvas: { layout: 'fixed', width: 960, height: 540 },
    slides: [{ id: 's1', kind: 'content', layout: 'fixed', title: 'Welcome', objects: [] }],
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

async function shoot(s: Session, name: string) {
  writeFileSync(join(ARTIFACTS, name), await s.screenshot());
}

async function pressEscape(s: Session) {
  await s.request('POST', `/session/${s.id}/actions`, {
    actions: [
      {
        type: 'key',
        id: 'keyboard',
        actions: [
          { type: 'keyDown', value: '\uE00C' },
          { type: 'keyUp', value: '\uE00C' },
        ],
      },
    ],
  });
}

/** Starts a server exactly as a configuration entry says, in the given working folder. */
async function connectAs(
  entry: { command: string; args: string[] },
  cwd: string,
  home: string,
  name: string,
  clients: Client[],
) {
  const client = new Client({ name, version: '1.0.0' });
  await client.connect(
    new StdioClientTransport({
      command: entry.command,
      args: entry.args,
      cwd,
      env: plainSessionEnv(home) as Record<string, string>,
      stderr: 'inherit',
    }),
  );
  clients.push(client);
  return client;
}

const dialogOpen = (s: Session) => s.execute<boolean>('return !!document.querySelector("[data-connect-ai][open]")');
const rowConnected = (s: Session, id: string) =>
  s.execute<string>(`return document.querySelector('[data-connect-row="${id}"]')?.dataset.connected ?? ''`);

describe('connecting assistants from the first start', () => {
  const homes: string[] = [];
  const sessions: Session[] = [];
  const clients: Client[] = [];

  beforeAll(() => mkdirSync(ARTIFACTS, { recursive: true }));
  afterAll(async () => {
    for (const c of clients) await c.close().catch(() => undefined);
    for (const s of sessions) await finish(s);
    for (const h of homes) await removeHome(h);
  });

  function newHome() {
    const home = mkdtempSync(join(tmpdir(), 'pelmar-e2e-assist-'));
    homes.push(home);
    mkdirSync(join(home, '.claude'));
    mkdirSync(join(home, '.codex'));
    return home;
  }

  it('connects Claude Code through the workspace and Codex through the reviewed plug-in', async () => {
    const home = newHome();
    const projects = join(home, 'Documents', 'Pelmar');
    const course = join(projects, 'Fire drill');
    writeProject(course, 'Fire drill');
    const marketplace = join(home, '.agents', 'plugins', 'marketplace.json');
    const before = JSON.stringify({
      name: 'mine',
      plugins: [{ name: 'other', source: { source: 'local', path: './o' } }],
    });
    mkdirSync(join(home, '.agents', 'plugins'), { recursive: true });
    writeFileSync(marketplace, before);

    const app = await startSession([join(course, 'Fire drill.pelmar')], { GTK_USE_PORTAL: '0' }, { home });
    sessions.push(app);
    await app.waitFor('[data-editor-root][data-status="ready"]');
    await app.waitFor('[data-connect-ai][open][data-loaded="true"]', 30000);
    expect(await text(app, '#dm-connect-ai-title')).toBe('Connect Pelmar to your AI');
    const found = await app.execute<string[]>(
      'return [...document.querySelectorAll("[data-found-rows] [data-connect-row]")].map((r) => r.dataset.connectRow)',
    );
    expect(found).toEqual(['claude-code', 'codex']);
    await shoot(app, 'assistant-setup-first-run.png');

    // Claude Code: the workspace is written, and its .mcp.json starts the server that lists tools.
    expect(await click(app, '[data-connect-row="claude-code"] [data-connect]')).toBe(true);
    expect(
      await until(
        () => rowConnected(app, 'claude-code'),
        (v) => v === 'true',
      ),
    ).toBe('true');
    await shoot(app, 'assistant-setup-connected-row.png');
    const workspace = join(home, 'Documents', 'Pelmar AI Workspace');
    const mcp = JSON.parse(readFileSync(join(workspace, '.mcp.json'), 'utf8')).mcpServers.pelmar;
    expect(mcp).toMatchObject({ type: 'stdio', args: ['--root', projects] });
    expect(existsSync(join(workspace, '.dunmarrow-workspace.json'))).toBe(true);
    const claude = await connectAs(mcp, workspace, home, 'Claude Code', clients);
    const tools = (await claude.listTools()).tools.map((t) => t.name);
    expect(tools).toEqual(expect.arrayContaining(['list_projects', 'get_outline', 'add_slide']));

    // Codex: the plan first, then the plug-in, its mcp.json and the marketplace with a backup.
    expect(await click(app, '[data-connect-row="codex"] [data-connect]')).toBe(true);
    await app.waitFor('[data-connect-plan]');
    expect(await text(app, '[data-connect-plan]')).toContain('Copy the Pelmar plugin into');
    await shoot(app, 'assistant-setup-plugin-plan.png');
    expect(readFileSync(marketplace, 'utf8')).toBe(before);
    expect(await click(app, '[data-connect-confirm]')).toBe(true);
    expect(
      await until(
        () => rowConnected(app, 'codex'),
        (v) => v === 'true',
      ),
    ).toBe('true');
    const pluginDir = join(home, '.codex', 'plugins', 'pelmar');
    expect(existsSync(join(pluginDir, 'plugin.json'))).toBe(true);
    const after = JSON.parse(readFileSync(marketplace, 'utf8'));
    expect(after.plugins.map((p: { name: string }) => p.name)).toEqual(['other', 'pelmar']);
    const backups = readdirSync(join(home, '.agents', 'plugins')).filter((n) =>
      n.startsWith('marketplace.json.backup-'),
    );
    expect(backups).toHaveLength(1);
    expect(readFileSync(join(home, '.agents', 'plugins', backups[0]!), 'utf8')).toBe(before);
    expect(await text(app, '[data-connect-row="codex"] [data-connect-note]')).toContain(backups[0]);

    expect(await click(app, '[data-connect-done-button]')).toBe(true);
    expect(await app.execute(ONBOARDING)).toBe('created');

    // The plug-in's own configuration starts the server too, and the editor asks about "Codex".
    expect(await click(app, '[data-assistant-status]')).toBe(true);
    await waitEnabled(app, 'input[name="dm-allow-assistants"]');
    // Opened from the header's status, the settings put the focus on the assistant switch.
    expect(await app.execute('return document.activeElement?.getAttribute("name")')).toBe('dm-allow-assistants');
    expect(await click(app, 'input[name="dm-allow-assistants"]')).toBe(true);
    await until(
      () => text(app, '[data-assistant-settings-status]'),
      (t) => t.startsWith('Assistants: on'),
    );
    // The manual guides in Settings, with the Codex CLI guide chosen.
    expect(await click(app, 'input[name="dm-assistant-guide"][value="codex"]')).toBe(true);
    await app.waitFor('[data-connect-guide]');
    expect(await text(app, '[data-connect-guide] h4')).toBe('Set up Codex CLI');
    await app.execute('document.querySelector("[data-connect-guide]").scrollIntoView()');
    await shoot(app, 'assistant-setup-manual-guides.png');
    // The setup guide replaces the settings dialog.
    expect(await click(app, '[data-open-assistant-guide]')).toBe(true);
    await app.waitFor('[data-help-dialog][data-page="agent-setup"][open]');
    expect(await text(app, '#dm-help-title')).toBe('Assistant setup guide');
    expect(await text(app, '[data-help-dialog]')).toContain('If you connected before the name changed');
    expect(await app.execute<boolean>('return !!document.querySelector(".dm-settings-dialog")')).toBe(false);
    expect(await click(app, '[data-help-close]')).toBe(true);

    const plugin = JSON.parse(readFileSync(join(pluginDir, 'mcp.json'), 'utf8')).mcpServers.pelmar;
    expect(plugin.args).toEqual(['--root', projects, '--author', 'Codex']);
    const codex = await connectAs(plugin, pluginDir, home, 'codex-cli', clients);
    const outline = codex.callTool({ name: 'get_outline', arguments: { depth: 1 } }, undefined, { timeout: 120000 });
    await app.waitFor('[data-consent-dialog]');
    expect(await text(app, '[data-consent-question]')).toBe(
      'An assistant (Codex) wants to read and change this course.',
    );
    expect(await click(app, '[data-consent="allow"]')).toBe(true);
    expect((await outline).isError).toBeFalsy();
    expect(await app.execute<string>(`return ${piniaStore('document')}.doc?.title ?? ''`)).toBe('Fire drill');
  }, 240000);

  it('stores "not now" when the first-run dialog is closed with Escape, and does not offer it again', async () => {
    // The first window closes only once its assistants are gone.
    for (const c of clients.splice(0)) await c.close().catch(() => undefined);
    for (const s of sessions.splice(0)) await finish(s);
    const home = newHome();
    let app = await startSession([], {}, { home });
    sessions.push(app);
    await app.waitFor('[data-connect-ai][open][data-loaded="true"]', 30000);
    await pressEscape(app);
    expect(
      await until(
        () => dialogOpen(app),
        (open) => !open,
      ),
    ).toBe(false);
    expect(await app.execute(ONBOARDING)).toBe('not-now');
    await finish(sessions.pop()!);

    app = await startSession([], {}, { home });
    sessions.push(app);
    await app.waitFor('[data-editor-root][data-status="ready"]');
    await new Promise((r) => setTimeout(r, 3000));
    expect(await dialogOpen(app)).toBe(false);
    expect(await app.execute<boolean>('return !!document.querySelector("[data-assistant-hint]")')).toBe(false);
  }, 240000);
});
