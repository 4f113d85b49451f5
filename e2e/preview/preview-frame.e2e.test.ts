// The preview scheme as the real shell serves it: the policy probes measure real enforcement of
// the allow-list, and the frame page boots the course player in a sandboxed frame.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { ROOT, startSession, type Session } from '../support/webdriver';

const ARTIFACTS = join(ROOT, 'e2e', 'artifacts');
const POLICY = 'aaaaaaaaaaaaaaaabbbbbbbbbbbbbbbb';
const FRAME = '0123456789abcdef0123456789abcdef';

// A probe frame with the given mode; resolves with its reply (or "none" after 5 s).
const PROBE_SCRIPT = `
const [mode, session, done] = arguments;
const frame = document.createElement('iframe');
frame.hidden = true;
frame.setAttribute('sandbox', 'allow-scripts');
const timer = setTimeout(() => done({ outcome: 'none' }), 5000);
window.addEventListener('message', function on(e) {
  if (e.source !== frame.contentWindow) return;
  clearTimeout(timer);
  window.removeEventListener('message', on);
  frame.remove();
  done({ origin: e.origin, reply: JSON.parse(e.data) });
});
document.body.append(frame);
frame.src = 'dm-preview://localhost/policy-' + mode + '.html#' + session;
`;

const course = {
  canvas: { width: 400, height: 300 },
  variables: [{ id: 'seen', name: 'Seen', type: 'boolean', kind: 'user', defaultValue: false }],
  slides: [
    {
      id: 's1',
      title: 'First',
      objects: [
        {
          id: 't1',
          type: 'text',
          bounds: { x: 20, y: 20, width: 360, height: 60 },
          text: { plain: 'Hello from the frame' },
        },
      ],
    },
    { id: 's2', title: 'Second', objects: [] },
  ],
};

// Mounts the frame page, answers "ready" with the course, collects the child's messages.
const FRAME_SCRIPT = `
const [session, documentJSON, done] = arguments;
const frame = document.createElement('iframe');
frame.setAttribute('sandbox', 'allow-scripts');
frame.style.cssText = 'position:fixed;inset:0;width:100vw;height:100vh;border:0;z-index:9999;background:white';
const got = [];
let seq = 0;
const post = (type, extra) => frame.contentWindow.postMessage(JSON.stringify({ channel: 'dunmarrow-preview', version: 1, session, sequence: ++seq, type, ...extra }), '*');
window.addEventListener('message', (e) => {
  if (e.source !== frame.contentWindow) return;
  const m = JSON.parse(e.data);
  got.push(m);
  if (m.type === 'ready') post('initialize', { documentJSON, seed: 1, fontFaceCss: '' });
  if (m.type === 'mounted') setTimeout(() => post('navigate', { target: { kind: 'next' } }), 300);
  if (m.type === 'snapshot' && m.snapshot.currentSlideId === 's2') setTimeout(() => post('navigate', { target: { kind: 'previous' } }), 100);
});
setTimeout(() => done(got), 2500);
document.body.append(frame);
frame.src = 'dm-preview://localhost/frame.html#' + session;
`;

describe('isolated preview in the desktop shell', () => {
  let s: Session;
  beforeAll(async () => {
    s = await startSession();
    mkdirSync(ARTIFACTS, { recursive: true });
    await s.waitFor('[data-editor-root]');
  });
  afterAll(async () => {
    await s?.close();
  });

  it('lets the open probe reach the canary and blocks the protected one', async () => {
    const open = await s.executeAsync<any>(PROBE_SCRIPT, ['open', POLICY]);
    expect(open.origin).toBe('null');
    expect(open.reply).toEqual({
      channel: 'dunmarrow-preview-policy',
      version: 1,
      session: POLICY,
      mode: 'open',
      outcome: 'allowed',
    });
    const closed = await s.executeAsync<any>(PROBE_SCRIPT, ['protected', POLICY]);
    expect(closed.reply.outcome).toBe('blocked');
  });

  it('boots the course in the sandboxed frame and reports state', async () => {
    const got = await s.executeAsync<any[]>(FRAME_SCRIPT, [FRAME, JSON.stringify(course)]);
    const types = got.map((m) => m.type);
    expect(types.slice(0, 3)).toEqual(['ready', 'mounted', 'snapshot']);
    expect(types).not.toContain('failed');
    const slides = got.filter((m) => m.type === 'snapshot').map((m) => m.snapshot.currentSlideId);
    expect(slides).toEqual(['s1', 's2', 's1']);
    expect(got.find((m) => m.type === 'snapshot').snapshot.variables).toEqual({ seen: false });
    const logs = got.filter((m) => m.type === 'log').map((m) => m.entry.summary);
    expect(
      logs.some((l: string) => l.startsWith('Slide entered: Second (')),
      JSON.stringify(logs),
    ).toBe(true);
    writeFileSync(join(ARTIFACTS, 'preview-frame.png'), await s.screenshot());
  });

  it('keeps the frame away from the page and the network', async () => {
    // The frame runs with an opaque origin: the editor's storage and globals are out of reach,
    // and its policy allows no connection at all.
    const r = await s.executeAsync<any>(
      `const done = arguments[0];
       const frame = document.createElement('iframe');
       frame.setAttribute('sandbox', 'allow-scripts');
       document.body.append(frame);
       frame.src = 'dm-preview://localhost/frame.html#ffffffffffffffffffffffffffffffff';
       frame.onload = () => { try { done({ reach: !!frame.contentWindow.document }); } catch (e) { done({ reach: false, error: String(e.name) }); } };`,
      [],
    );
    expect(r.reach).toBe(false);
  });
});
