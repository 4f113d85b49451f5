import { describe, expect, it } from 'vitest';

import { createAssistantConsent, programLine } from '../../src/agent/consent';
import type { AgentPeer } from '../../src/agent/types';

const peer = (pid: number, startTime = 100): AgentPeer => ({
  pid,
  startTime,
  program: 'pelmar-mcp',
  parentProgram: 'codex',
});
const CLAUDE = 'assistant:Claude';

describe('consent', () => {
  it('asks one question for two requests of one process and gives both the answer', async () => {
    const consent = createAssistantConsent();
    const first = consent.authorize(CLAUDE, 'set_course_title', peer(10));
    const second = consent.authorize(CLAUDE, 'get_outline', peer(10));
    expect(consent.state).toMatchObject({
      open: true,
      name: 'Claude',
      program: 'pelmar-mcp, started by codex',
      queueCount: 1,
    });
    consent.allow();
    expect(await first).toBeNull();
    expect(await second).toBeNull();
    expect(consent.state).toMatchObject({ open: false, name: '', queueCount: 0 });
    // Reconnects of the same process keep the decision.
    expect(await consent.authorize(CLAUDE, 'set_course_title', peer(10))).toBeNull();
    expect(consent.state.open).toBe(false);
  });

  it('asks a second process that presents the same name anew, and a denied one cannot borrow the allow', async () => {
    const consent = createAssistantConsent();
    const allowed = consent.authorize(CLAUDE, 'get_outline', peer(10));
    consent.allow();
    await allowed;
    const impostor = consent.authorize(CLAUDE, 'set_course_title', peer(11));
    expect(consent.state.open).toBe(true);
    consent.deny();
    expect(await impostor).toMatchObject({ code: 'consent-denied' });
    // A reused pid with another start time is another process too.
    const reused = consent.authorize(CLAUDE, 'get_outline', peer(10, 999));
    expect(consent.state.open).toBe(true);
    consent.deny();
    expect(await reused).toMatchObject({ code: 'consent-denied' });
    expect(await consent.authorize(CLAUDE, 'set_course_title', peer(11))).toMatchObject({ code: 'consent-denied' });
    expect(await consent.authorize(CLAUDE, 'set_course_title', peer(10))).toBeNull();
  });

  it('answers deny with its code, read only with the write refusal, and shows authors in order', async () => {
    const consent = createAssistantConsent();
    const a = consent.authorize('assistant:A', 'get_outline', peer(1));
    const b = consent.authorize('assistant:B', 'get_outline', peer(2));
    expect(consent.state).toMatchObject({ name: 'A', queueCount: 2 });
    consent.deny();
    expect(await a).toEqual({
      ok: false,
      error: 'Access denied by the user for assistant "A".',
      hint: 'Try: ask the user to reopen Pelmar if they want to grant access in a new session.',
      code: 'consent-denied',
    });
    expect(consent.state).toMatchObject({ name: 'B', queueCount: 1 });
    consent.readOnly();
    expect(await b).toBeNull();
    for (const tool of ['get_outline', 'render_snapshot', 'open_preview', 'prepare_render'])
      expect(await consent.authorize('assistant:B', tool, peer(2))).toBeNull();
    for (const tool of ['save_project', 'set_course_title', 'apply_ops'])
      expect(await consent.authorize('assistant:B', tool, peer(2))).toEqual({
        ok: false,
        error: `Assistant "B" has read-only access for this session; write tool "${tool}" was refused.`,
        hint: 'Try: use read tools only (such as get_outline, get_slide, get_object, render_slide, accessibility_scan, or validate), or ask the user to reopen Pelmar and allow changes.',
      });
  });

  it('refuses invalid authors without a question, and cancels or resets waiting ones', async () => {
    const consent = createAssistantConsent();
    expect(await consent.authorize('Claude', 'get_outline')).toMatchObject({ error: 'Invalid editor request.' });
    expect(await consent.authorize('assistant:' + 'x'.repeat(151), 'get_outline')).toMatchObject({
      error: 'Invalid editor request.',
    });
    expect(consent.state.open).toBe(false);
    const waiting = consent.authorize(CLAUDE, 'get_outline', peer(3));
    consent.cancelPending();
    expect(await waiting).toEqual({
      ok: false,
      error: 'Assistant access was cancelled while the app was closing.',
      hint: 'Try: wait for the person, then request access again.',
    });
    // Cancelled is never stored: the next request asks again.
    const again = consent.authorize(CLAUDE, 'get_outline', peer(3));
    expect(consent.state.open).toBe(true);
    consent.allow();
    await again;
    consent.reset();
    const afterReset = consent.authorize(CLAUDE, 'get_outline', peer(3));
    expect(consent.state.open).toBe(true);
    consent.reset();
    expect(await afterReset).toMatchObject({ code: 'consent-denied' });
  });

  it('keeps the last-seen record for the status line', async () => {
    let now = 1000;
    const consent = createAssistantConsent({ now: () => now });
    const asked = consent.authorize(CLAUDE, 'get_outline', peer(4));
    expect(consent.seen.last).toEqual({ author: CLAUDE, access: 'pending', seenAt: 1000 });
    now = 2000;
    consent.readOnly();
    await asked;
    expect(consent.seen.last).toEqual({ author: CLAUDE, access: 'read-only', seenAt: 2000 });
  });

  it('names the program and what started it', () => {
    expect(programLine(undefined)).toBe('');
    expect(programLine({ pid: 1, startTime: 1, program: 'pelmar-mcp', parentProgram: '' })).toBe('pelmar-mcp');
    expect(programLine(peer(1))).toBe('pelmar-mcp, started by codex');
  });
});
