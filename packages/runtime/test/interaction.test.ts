import { afterEach, describe, expect, it } from 'vitest';
import type { CommonCourse } from '@dunmarrow/zoz';
import { createPlayer, type Player, type PlayerEvent } from '../src/session';
import { NullTrackingAdapter } from '../src/tracking/adapter';
import {
  INTERACTION_CSP,
  buildSandboxedInteractionHtml,
  checkInteractionEntry,
  decodeHtmlDataUrl,
} from '../src/interaction/protocol';
import { fakeClock } from './helpers';

const players: Player[] = [];
afterEach(() => {
  for (const p of players.splice(0)) p.dispose();
  document.body.innerHTML = '';
});

const ENTRY = 'data:text/html,' + encodeURIComponent('<p>inside</p>');

function interactionCourse(manifest: Record<string, unknown> = {}, extra: Record<string, unknown> = {}) {
  return {
    id: 'ix',
    canvas: { width: 800, height: 600 },
    assets: [{ id: 'entry', kind: 'html', uri: ENTRY }],
    variables: [
      {
        id: 'v-score',
        name: 'score',
        type: 'number',
        kind: 'user',
        defaultValue: 1,
        exposure: { read: true, write: true },
      },
      {
        id: 'v-label',
        name: 'label',
        type: 'text',
        kind: 'user',
        defaultValue: 'a',
        exposure: { read: true, write: true },
      },
      {
        id: 'v-done',
        name: 'done',
        type: 'boolean',
        kind: 'user',
        defaultValue: false,
        exposure: { read: true, write: true },
      },
      { id: 'v-hidden', name: 'hidden', type: 'number', kind: 'user', defaultValue: 7 },
      { id: 'v-party', name: 'party', type: 'boolean', kind: 'user', defaultValue: false },
      { id: 'v-slide', name: 'slideNo', type: 'number', kind: 'system', exposure: { read: true, write: true } },
    ],
    actionGroups: [
      {
        id: 'g-party',
        exposedAs: 'celebrate',
        actions: [{ type: 'setVariable', variableId: 'v-party', operator: 'assign', value: { literal: true } }],
      },
    ],
    slides: [
      {
        id: 'a',
        title: 'Play',
        objects: [
          {
            id: 'web',
            type: 'webObject',
            name: 'Game',
            bounds: { x: 0, y: 0, width: 400, height: 300 },
            web: { interaction: { id: 'game', entryAssetId: 'entry', ...manifest } },
          },
        ],
        layers: [{ id: 'tips', name: 'Tips', objects: [] }],
      },
      { id: 'b', title: 'Next', objects: [], layers: [{ id: 'other', objects: [] }] },
    ],
    ...extra,
  };
}

function mount(doc: Record<string, unknown>, opts: Record<string, unknown> = {}) {
  const clock = fakeClock();
  const host = document.createElement('div');
  document.body.append(host);
  const player = createPlayer({
    document: doc as unknown as CommonCourse,
    clock,
    assets: (a: { uri?: string }) => a.uri ?? null,
    ...opts,
  });
  players.push(player);
  player.mount(host);
  const frame = host.querySelector('iframe');
  const posted: any[] = [];
  if (frame?.contentWindow)
    (frame.contentWindow as any).postMessage = (m: unknown, origin: string) =>
      posted.push({ ...(m as object), origin });
  let n = 0;
  const send = (message: unknown, source: unknown = frame?.contentWindow) =>
    window.dispatchEvent(new MessageEvent('message', { data: message, source: source as Window }));
  const request = (fields: Record<string, unknown>) => {
    const requestId = `req-${++n}`;
    send({ channel: 'dunmarrow-interaction', version: 1, requestId, ...fields });
    return posted.filter((m) => m.requestId === requestId);
  };
  const skipped = (problem: string) =>
    player.events.filter((e: PlayerEvent) => e.type === 'actionSkipped' && (e.detail as any)?.problem === problem);
  return { player, host, frame, posted, send, request, clock, skipped };
}

describe('outside interactions: mounting', () => {
  it('mounts an inline entry in a sandboxed frame with the policy and the client first in its head', () => {
    const m = mount(interactionCourse());
    const frame = m.frame!;
    expect(frame.getAttribute('sandbox')).toBe('allow-scripts');
    expect(frame.getAttribute('data-ccf-csp')).toBe(INTERACTION_CSP);
    expect(frame.getAttribute('referrerpolicy')).toBe('no-referrer');
    expect(frame.title).toBe('Game');
    const srcdoc = frame.getAttribute('srcdoc')!;
    expect(
      srcdoc.startsWith('<!doctype html><html><head><meta charset="utf-8"><meta http-equiv="Content-Security-Policy"'),
    ).toBe(true);
    expect(srcdoc).toContain('window.Dunmarrow');
    expect(srcdoc.endsWith('<body><p>inside</p></body></html>')).toBe(true);
    expect(m.host.querySelector('.dm-outside-interaction')!.getAttribute('data-ccf-interaction')).toBe('game');
    m.player.dispose();
    expect(frame.isConnected).toBe(false);
    expect(frame.hasAttribute('srcdoc')).toBe(false);
  });

  it.each([
    ['the editor page', { editorPage: true }, {}, 'preview-disabled', 'Outside interaction disabled in Preview: Game'],
    [
      'a course with scripts off',
      {},
      { player: { runCourseJavaScript: false } },
      'preview-disabled',
      'Outside interaction disabled in Preview: Game',
    ],
    ['a missing entry asset', {}, { assets: [] }, 'asset-missing', 'Interaction unavailable: Game'],
    [
      'an entry that resolves to nothing',
      {},
      { assets: [{ id: 'entry', uri: '  ' }] },
      'asset-unresolved',
      'Interaction unavailable: Game',
    ],
    [
      'a javascript: entry',
      {},
      { assets: [{ id: 'entry', uri: 'javascript:alert(1)' }] },
      'asset-unsafe',
      'Interaction unavailable: Game',
    ],
  ])('shows a note instead of a frame for %s', (_n, opts, extra, status, text) => {
    const m = mount(interactionCourse({}, extra), opts);
    expect(m.frame).toBeNull();
    const note = m.host.querySelector('[data-ccf-interaction-status]')!;
    expect(note.getAttribute('data-ccf-interaction-status')).toBe(status);
    expect(note.getAttribute('role')).toBe('note');
    expect(note.textContent).toBe(text);
    if (status === 'preview-disabled')
      expect(m.skipped('scriptsDisabledInPreview')[0]).toMatchObject({
        action: 'interaction.mount',
        reason: 'executeJavaScript',
        detail: { interactionId: 'game' },
      });
    if (status === 'asset-unsafe')
      expect(m.player.events.find((e) => e.type === 'assetUnavailable')).toMatchObject({
        reason: 'failed',
        message: 'Unsafe interaction entry URL',
      });
  });
});

describe('outside interactions: reading', () => {
  it.each([
    ['an exposed variable', {}, {}, 'score', { ok: true, value: 1 }],
    ['an undeclared read', { reads: ['label'] }, {}, 'score', { ok: false, problem: 'undeclaredInManifest' }],
    ['a declared read', { reads: ['score'] }, {}, 'score', { ok: true, value: 1 }],
    ['an unknown name', {}, {}, 'nope', { ok: false, problem: 'unknownVariable' }],
    ['an unexposed variable', {}, {}, 'hidden', { ok: false, problem: 'unexposedVariable' }],
    [
      'all user variables exposed',
      {},
      { interfaceSettings: { exposeAllUserVariables: true } },
      'hidden',
      { ok: true, value: 7 },
    ],
    [
      'developer-mode preview',
      {},
      { interfaceSettings: { developerModePreview: true } },
      'hidden',
      { ok: true, value: 7, logged: 'developerModeUnexposedRead' },
    ],
    ['an empty name', {}, {}, '', { ok: false, problem: 'invalidVariableName' }],
    ['a 129-character name', {}, {}, 'x'.repeat(129), { ok: false, problem: 'invalidVariableName' }],
  ])('answers %s', (_n, manifest, extra, name, expected: any) => {
    const m = mount(interactionCourse(manifest, extra));
    const [response, ...more] = m.request({ type: 'get', name });
    expect(more).toEqual([]);
    expect(response).toMatchObject({
      channel: 'dunmarrow-interaction',
      version: 1,
      type: 'response',
      ok: expected.ok,
      origin: '*',
    });
    if (expected.ok) expect(response.value).toBe(expected.value);
    else {
      expect(m.skipped(expected.problem)[0]).toMatchObject({
        action: 'interaction.get',
        detail: { objectId: 'web', name },
      });
      expect(typeof response.error).toBe('string');
    }
    if (expected.problem === 'invalidVariableName')
      expect(response.error).toBe('Variable name must be a non-empty string (max 128 chars).');
    if (expected.logged) expect(m.skipped(expected.logged)[0]).toMatchObject({ reason: 'loggedOnly' });
  });
});

describe('outside interactions: writing', () => {
  const tooLong = 'x'.repeat(10001);
  it.each([
    ['a number', 'score', 5, { ok: true, value: 5 }],
    ['a text of 10,000 characters', 'label', 'y'.repeat(10000), { ok: true }],
    [
      'a text of 10,001 characters',
      'label',
      tooLong,
      { problem: 'valueOutOfRange', error: 'Text value for "label" exceeds maximum length of 10000 characters.' },
    ],
    ['a number to a text', 'label', 5, { problem: 'typeMismatch', error: 'Variable "label" requires a string.' }],
    [
      'text to a number',
      'score',
      '5',
      { problem: 'typeMismatch', error: 'Variable "score" requires a finite number.' },
    ],
    [
      'infinity to a number',
      'score',
      Infinity,
      { problem: 'typeMismatch', error: 'Variable "score" requires a finite number.' },
    ],
    ['text to a boolean', 'done', 'yes', { problem: 'typeMismatch', error: 'Variable "done" requires a boolean.' }],
    ['a system variable', 'slideNo', 2, { problem: 'readOnlyVariable' }],
    ['an unexposed variable', 'hidden', 2, { problem: 'unexposedVariable' }],
    ['an unknown variable', 'nope', 2, { problem: 'unknownVariable' }],
  ])('answers %s', (_n, name, value, expected: any) => {
    const m = mount(interactionCourse());
    const before = m.player.getVariable(`v-${name}`);
    const [response] = m.request({ type: 'set', name, value });
    if (expected.problem) {
      expect(response).toMatchObject({ ok: false });
      if (expected.error) expect(response.error).toBe(expected.error);
      expect(m.skipped(expected.problem)[0]).toMatchObject({ action: 'interaction.set', reason: 'invalid' });
      expect(m.player.getVariable(`v-${name}`)).toBe(before);
    } else {
      expect(response).toMatchObject({ ok: true, value });
      expect(m.player.getVariable(`v-${name}`)).toBe(value);
      expect(m.player.events.find((e) => e.type === 'actionExecuted' && e.action === 'setVariable')).toMatchObject({
        detail: { source: 'interaction', objectId: 'web', name, value },
      });
    }
  });

  it('refuses writes outside the declared list', () => {
    const m = mount(interactionCourse({ writes: ['label'] }));
    expect(m.request({ type: 'set', name: 'score', value: 2 })[0]).toMatchObject({ ok: false });
    expect(m.skipped('undeclaredInManifest')).toHaveLength(1);
    expect(m.request({ type: 'set', name: 'label', value: 'b' })[0]).toMatchObject({ ok: true, value: 'b' });
  });

  it('accepts 32 writes a second, refuses the 33rd without counting it, and accepts again a second after the first', () => {
    const m = mount(interactionCourse());
    for (let i = 0; i < 32; i++) {
      expect(m.request({ type: 'set', name: 'score', value: i })[0].ok).toBe(true);
      m.clock.advance(10);
    }
    const [refused] = m.request({ type: 'set', name: 'score', value: 99 });
    expect(refused).toMatchObject({
      ok: false,
      error: 'Write rate limit exceeded (32 writes per 1000ms).',
      hint: 'Avoid writing variables in an unbounded loop.',
    });
    expect(m.skipped('writeLoopLimit')[0]).toMatchObject({ detail: { limit: 32, windowMs: 1000 } });
    // A refused write does not count: exactly one slot opens when the first write is a second old.
    m.clock.advance(1000 - 320);
    expect(m.request({ type: 'set', name: 'score', value: 100 })[0].ok).toBe(true);
    expect(m.request({ type: 'set', name: 'score', value: 101 })[0].ok).toBe(false);
    expect(m.player.getVariable('v-score')).toBe(100);
  });

  it('refuses writes and actions while the resume prompt is open, but still answers reads', () => {
    class Saved extends NullTrackingAdapter {
      override getLocation() {
        return 'a';
      }
    }
    const m = mount(interactionCourse({}, { tracking: { resume: { mode: 'prompt' } } }), { tracking: new Saved() });
    for (const fields of [
      { type: 'set', name: 'score', value: 2 },
      { type: 'do', action: 'nextSlide' },
    ]) {
      const [response] = m.request(fields);
      expect(response).toMatchObject({ ok: false, error: 'Course interaction is currently paused or locked.' });
    }
    expect(m.skipped('interactionBlocked').map((e) => [e.action, e.reason])).toEqual([
      ['interaction.set', 'disabled'],
      ['interaction.do', 'disabled'],
    ]);
    expect(m.request({ type: 'get', name: 'score' })[0]).toMatchObject({ ok: true, value: 1 });
  });
});

describe('outside interactions: actions', () => {
  it.each([
    [
      { action: 'goToSlide', targetId: 'zz' },
      'unknownSlide',
      'Target slide "zz" does not exist.',
      'Pass a valid slideId in { targetId }.',
    ],
    [
      { action: 'showLayer', targetId: 'other' },
      'unknownLayer',
      'Layer "other" does not exist on slide "a".',
      'Pass a layerId belonging to the current slide in { targetId }.',
    ],
    [{ action: 'completeCourse', status: 'done' }, 'invalidCompletionStatus', 'Invalid completion status.', undefined],
    [
      { action: 'fly' },
      'unexposedAction',
      'Action or action group "fly" is not exposed on the course interface.',
      'Expose an action group as "fly" in the course interface or use a supported player action.',
    ],
    [{ action: '' }, 'invalidActionName', 'Action name must be a non-empty string.', undefined],
  ])('refuses %j', (fields, problem, error, hint) => {
    const m = mount(interactionCourse());
    const [response] = m.request({ type: 'do', ...fields });
    expect(response).toEqual({
      channel: 'dunmarrow-interaction',
      version: 1,
      type: 'response',
      requestId: response.requestId,
      ok: false,
      error,
      ...(hint ? { hint } : {}),
      origin: '*',
    });
    expect(m.skipped(problem)[0]).toMatchObject({ action: 'interaction.do' });
    expect(m.player.getState().currentSlideId).toBe('a');
  });

  it('shows a layer of its slide, runs an exposed group, requests completion and navigates', () => {
    const m = mount(interactionCourse());
    expect(m.request({ type: 'do', action: 'showLayer', targetId: 'tips' })[0].ok).toBe(true);
    expect(m.player.getState().openLayerIds).toEqual(['tips']);
    expect(m.request({ type: 'do', action: 'celebrate' })[0].ok).toBe(true);
    expect(m.player.getVariable('v-party')).toBe(true);
    expect(m.request({ type: 'do', action: 'completeCourse', status: 'passed' })[0].ok).toBe(true);
    expect(m.player.events.find((e) => e.type === 'completeCourseRequested')).toMatchObject({
      status: 'passed',
      slideId: 'a',
    });
    expect(m.request({ type: 'do', action: 'goToSlide', targetId: 'b' })[0].ok).toBe(true);
    expect(m.player.getState().currentSlideId).toBe('b');
  });

  it('refuses actions the manifest does not list', () => {
    const m = mount(interactionCourse({ actions: ['nextSlide'] }));
    expect(m.request({ type: 'do', action: 'previousSlide' })[0]).toMatchObject({ ok: false });
    expect(m.skipped('undeclaredInManifest')).toHaveLength(1);
  });
});

describe('outside interactions: messages and events', () => {
  it('ignores messages of other sources, channels and shapes, and answers bad ones in order', () => {
    const m = mount(interactionCourse());
    const other = document.createElement('iframe');
    document.body.append(other);
    m.send(
      { channel: 'dunmarrow-interaction', version: 1, type: 'get', requestId: 'r1', name: 'score' },
      other.contentWindow,
    );
    m.send({ channel: 'dunmarrow-interaction', version: 1, type: 'get', requestId: 'r2', name: 'score' }, window);
    m.send({ channel: 'other', version: 1, type: 'get', requestId: 'r3', name: 'score' });
    m.send('get score');
    m.send(null);
    m.send([{ channel: 'dunmarrow-interaction' }]);
    expect(m.posted).toEqual([]);
    m.send({ channel: 'dunmarrow-interaction', version: 2, type: 'get', requestId: 'r4', name: 'score' });
    m.send({ channel: 'dunmarrow-interaction', version: 1, type: 'ping', requestId: 'r5' });
    m.send({ channel: 'dunmarrow-interaction', version: 1, type: 'get', name: 'score' });
    m.send({ channel: 'dunmarrow-interaction', version: 1, type: 'get', requestId: 'r'.repeat(129), name: 'score' });
    expect(m.posted.map((p) => [p.requestId, p.ok, p.error ?? p.value, p.hint])).toEqual([
      ['r4', false, 'Unsupported interaction protocol version: 2. Expected version 1.', undefined],
      ['r5', false, 'Unknown interaction message type "ping".', 'Use "get", "set", or "do".'],
      ['unknown', true, 1, undefined],
      ['unknown', true, 1, undefined],
    ]);
    expect(m.skipped('unsupportedVersion')[0]).toMatchObject({ action: 'interaction.message' });
    expect(m.skipped('unknownMessageType')[0]).toMatchObject({ action: 'interaction.message' });
  });

  it('pushes the events its manifest names, for readable variables only', () => {
    const m = mount(interactionCourse({ events: ['variableChanged', 'layerShown'] }));
    m.request({ type: 'set', name: 'score', value: 3 });
    m.request({ type: 'do', action: 'showLayer', targetId: 'tips' });
    m.request({ type: 'do', action: 'celebrate' });
    const events = m.posted
      .filter((p) => p.type === 'event')
      .map(({ event, name, value, layerId }) => ({ event, name, value, layerId }));
    expect(events).toEqual([
      { event: 'variableChanged', name: 'score', value: 3, layerId: undefined },
      { event: 'layerShown', name: undefined, value: undefined, layerId: 'tips' },
    ]);
  });
});

describe('interaction entries and pages', () => {
  it.each([
    ['https://cdn.example/quiz/index.html', 'http://127.0.0.1/course/index.html', true],
    ['assets/quiz.html', 'http://127.0.0.1/course/index.html', true],
    ['blob:http://127.0.0.1/abc', 'http://127.0.0.1/course/index.html', true],
    ['file:///c/course/assets/quiz.html', 'file:///c/course/index.html', true],
    ['assets/quiz.html?x=1#y', 'file:///c/course/index.html', true],
    ['file:///c/course/assets/quiz.html', 'http://127.0.0.1/course/index.html', false],
    ['file:///c/course/../secret.html', 'file:///c/course/index.html', false],
    ['assets/%2e%2e/%2e%2e/secret.html', 'file:///c/course/index.html', false],
    ['assets/.%2E/x.html', 'file:///c/course/index.html', false],
    ['assets%2fquiz.html', 'file:///c/course/index.html', false],
    ['assets%5cquiz.html', 'file:///c/course/index.html', false],
    ['file:///c/other/quiz.html', 'file:///c/course/index.html', false],
    ['file:///c/course/', 'file:///c/course/index.html', false],
    ['file://server/c/course/quiz.html', 'file:///c/course/index.html', false],
    ['javascript:alert(1)', 'http://127.0.0.1/course/index.html', false],
    ['data:text/plain,hi', 'http://127.0.0.1/course/index.html', false],
    ['\u0000 \n', 'http://127.0.0.1/course/index.html', false],
  ])('entry %s on %s passes: %s', (address, page, passes) => {
    expect(checkInteractionEntry(address, page) !== null).toBe(passes);
  });

  it.each([
    [
      '<html lang="en"><head><title>t</title></head><body>x</body></html>',
      /^<html lang="en"><head><meta http-equiv=.*<\/script><title>t<\/title>/s,
    ],
    ['<html><body>x</body></html>', /^<html><head><meta http-equiv=.*<\/script><\/head><body>x<\/body><\/html>$/s],
    [
      'just text',
      /^<!doctype html><html><head><meta charset="utf-8"><meta http-equiv=.*<\/head><body>just text<\/body><\/html>$/s,
    ],
  ])('puts the policy and the client first in %s', (html, shape) => {
    const out = buildSandboxedInteractionHtml(html);
    expect(out).toMatch(shape);
    expect(out.split('<script>').length).toBe(2);
  });

  it.each([
    ['data:text/html;base64,' + btoa('<b>é</b>'.replace('é', '\u00c3\u00a9')), '<b>é</b>'],
    ['data:text/html;charset=utf-8,%3Cb%3Ex%3C%2Fb%3E', '<b>x</b>'],
    ['data:text/html,%E0%A4%A', null],
    ['data:image/png;base64,AAAA', null],
  ])('decodes %s', (address, text) => {
    expect(decodeHtmlDataUrl(address)).toBe(text);
  });
});
