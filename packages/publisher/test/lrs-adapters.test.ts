// The xAPI and cmi5 adapters against the LRS-like test server over real HTTP.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { createCmi5Adapter } from '../src/lms/cmi5-adapter';
import { parseCmi5Launch } from '../src/lms/cmi5-launch';
import { formatAuthHeaderValue, scrubToken } from '../src/lms/cmi5-token';
import type { LrsReport } from '../src/lms/lrs-transport';
import { isoDuration, scaledScore } from '../src/lms/statements';
import { createXapiAdapter } from '../src/lms/xapi-adapter';
import { normalizeActor, parseXapiLaunch } from '../src/lms/xapi-launch';
import { LrsServer } from './helpers/lrs-server';

const ACTOR = { objectType: 'Agent', name: 'Ada', mbox: 'mailto:ada@example.org' };
const ACTIVITY = 'https://courses.example.org/safety';
const REGISTRATION = 'a3b5c7d9-1e2f-4a6b-8c0d-123456789abc';
const nodeFetch = (url: string, init: Record<string, unknown>) => fetch(url, init as RequestInit);
const verbs = (statements: any[]) => statements.map((s) => s.verb.id.split('/').pop());

describe('launch parameters', () => {
  const ep =
    'endpoint=https%3A%2F%2Flrs.example%2FxAPI%2F&auth=Basic%20abc&actor=' + encodeURIComponent(JSON.stringify(ACTOR));
  it.each([
    [
      'a full launch',
      `?${ep}&activity_id=https%3A%2F%2Fa.example%2Fx&registration=r1`,
      undefined,
      { endpoint: 'https://lrs.example/xAPI', activity_id: 'https://a.example/x', registration: 'r1' },
    ],
    ['no activity_id: the packaged id', `?${ep}`, ' https://pkg.example/c ', { activity_id: 'https://pkg.example/c' }],
    ['no activity_id and none packaged', `?${ep}`, undefined, null],
    [
      'an address with a fragment',
      `https://host/index.html?${ep}#slide`,
      'https://p/c',
      { endpoint: 'https://lrs.example/xAPI' },
    ],
    ['an address without query', 'https://host/index.html', 'https://p/c', null],
    [
      'an endpoint with a user name',
      `?endpoint=${encodeURIComponent('https://u:p@lrs.example/')}&auth=x&actor=%7B%7D`,
      'https://p/c',
      null,
    ],
    ['a file endpoint', `?endpoint=${encodeURIComponent('file:///x')}&auth=x&actor=%7B%7D`, 'https://p/c', null],
    ['an actor that is an array', `?endpoint=https%3A%2F%2Fl.example&auth=x&actor=%5B%5D`, 'https://p/c', null],
    ['an actor that is not JSON', `?endpoint=https%3A%2F%2Fl.example&auth=x&actor=ada`, 'https://p/c', null],
    ['a blank auth', `?endpoint=https%3A%2F%2Fl.example&auth=%20&actor=%7B%7D`, 'https://p/c', null],
    ['blank input', '  ', 'https://p/c', null],
  ])('xAPI: %s', (_name, input, packaged, expected) => {
    const launch = parseXapiLaunch(input, packaged);
    if (expected === null) expect(launch).toBeNull();
    else expect(launch).toMatchObject(expected);
  });

  it.each([
    [
      'mbox array gets mailto',
      { name: ['Ada'], mbox: ['ada@example.org'] },
      { name: 'Ada', mbox: 'mailto:ada@example.org' },
    ],
    [
      'mailto kept in any case',
      { mbox: ['MAILTO:ada@example.org'], objectType: 'Agent' },
      { objectType: 'Agent', mbox: 'MAILTO:ada@example.org' },
    ],
    [
      'legacy account',
      { account: [{ accountServiceHomePage: 'https://id.example', accountName: 'ada' }] },
      { account: { homePage: 'https://id.example', name: 'ada' } },
    ],
    [
      'object account with legacy keys',
      { name: 'Ada', account: { accountServiceHomePage: 'https://id.example', accountName: 'a' } },
      { name: 'Ada', account: { homePage: 'https://id.example', name: 'a' } },
    ],
    ['one identifier only', { mbox_sha1sum: ['abc'], openid: ['https://o.example'] }, { mbox_sha1sum: 'abc' }],
    ['a current actor is copied', { ...ACTOR }, ACTOR],
  ])('actor: %s', (_name, actor, expected) => {
    expect(normalizeActor(actor)).toEqual(expected);
  });

  const cmi5 = (over: Record<string, string>) =>
    '?' +
    new URLSearchParams({
      endpoint: '/lrs',
      fetch: '/lms/fetch?x=1',
      actor: JSON.stringify(ACTOR),
      activityId: ACTIVITY,
      registration: REGISTRATION,
      ...over,
    }).toString();
  it.each([
    [
      'relative endpoints on the page origin',
      cmi5({}),
      'http://127.0.0.1:8000/c/index.html',
      { endpoint: 'http://127.0.0.1:8000/lrs', fetch: 'http://127.0.0.1:8000/lms/fetch?x=1' },
    ],
    ['fetch on another origin', cmi5({ fetch: 'http://evil.example/fetch' }), 'http://127.0.0.1:8000/', null],
    [
      'endpoint on another origin than the page',
      cmi5({ endpoint: 'http://lrs.example/x', fetch: 'http://lrs.example/f' }),
      'http://127.0.0.1:8000/',
      null,
    ],
    ['activityId without scheme', cmi5({ activityId: 'courses/safety' }), 'http://127.0.0.1:8000/', null],
    ['activityId with white space', cmi5({ activityId: 'https://a.example/x y' }), 'http://127.0.0.1:8000/', null],
    ['blank registration', cmi5({ registration: ' ' }), 'http://127.0.0.1:8000/', null],
    [
      'an urn activityId',
      cmi5({ activityId: 'urn:uuid:1234' }),
      'http://127.0.0.1:8000/',
      { activityId: 'urn:uuid:1234' },
    ],
    ['relative forms without any origin', cmi5({}), undefined, null],
  ])('cmi5: %s', (_name, input, page, expected) => {
    const launch = parseCmi5Launch(input, page);
    if (expected === null) expect(launch).toBeNull();
    else expect(launch).toMatchObject(expected);
  });

  it('formats and scrubs the cmi5 token', () => {
    expect(formatAuthHeaderValue(' abc123 ')).toBe('Basic abc123');
    expect(formatAuthHeaderValue('bearer xyz')).toBe('bearer xyz');
    expect(formatAuthHeaderValue('Basicxyz')).toBe('Basic Basicxyz');
    expect(scrubToken('failed Basic s3cr3t at /x?t=s3cr3t', 'Basic s3cr3t', 's3cr3t')).toBe(
      'failed [REDACTED] at /x?t=[REDACTED]',
    );
    expect(scrubToken('abc', null, 'ab')).toBe('abc');
  });
});

describe('durations and scores', () => {
  it.each([
    [0, 'PT0H0M0.00S', false],
    [65_230, 'PT0H1M5.23S', false],
    [3_600_000 * 25 + 5, 'PT25H0M0.01S', false],
    [1e13, 'PT9999H59M59.99S', true],
  ])('%d ms is %s', (ms, text, clamped) => {
    expect(isoDuration(ms)).toEqual({ text, clamped });
  });
  it.each([
    [[7, 0, 10], { scaled: 0.7, raw: 7, min: 0, max: 10 }],
    [[15, 0, 10], { scaled: 1, raw: 10, min: 0, max: 10 }],
    [[1, 0, 3], { scaled: 0.3333, raw: 1, min: 0, max: 3 }],
    [[-5, -10, 10], { scaled: 0.25, raw: -5, min: -10, max: 10 }],
  ])('score %j', (args, expected) => {
    expect(scaledScore(...(args as [number, number, number]))).toEqual(expected);
  });
});

describe('adapters against the LRS', () => {
  const lrs = new LrsServer();
  let reports: LrsReport[] = [];
  const log = (r: LrsReport) => reports.push(r);
  beforeAll(() => lrs.start().then(() => undefined));
  afterAll(() => lrs.stop());
  beforeEach(() => {
    lrs.reset();
    lrs.states.clear();
    reports = [];
  });

  const xapi = (registration = REGISTRATION) =>
    createXapiAdapter(
      { endpoint: `${lrs.url}/lrs/`, auth: lrs.xapiAuth, actor: ACTOR, activity_id: ACTIVITY, registration },
      nodeFetch,
      Date.now,
      log,
    );

  it('reports a whole xAPI session with valid statements, and a relaunch resumes its state', async () => {
    const first = xapi();
    expect(first.initialize()).toBe(true);
    first.setLocation('slide-2');
    first.setSuspendData('{"v":1}');
    first.setScore(8, 0, 10);
    first.setCompletion('completed');
    first.setSuccess('passed');
    first.setSuccess('failed');
    first.terminate();
    await first.whenIdle();
    expect(lrs.problems).toEqual([]);
    expect(verbs(lrs.statements)).toEqual(['initialized', 'scored', 'completed', 'passed', 'terminated']);
    expect(lrs.statements[1].result).toEqual({ score: { scaled: 0.8, raw: 8, min: 0, max: 10 } });
    expect(lrs.statements[4].result).toMatchObject({
      completion: true,
      duration: expect.stringMatching(/^PT0H0M\d+\.\d\dS$/),
    });
    expect(
      lrs.received.filter((r) => r.path === '/lrs/statements').every((r) => r.headers.authorization === lrs.xapiAuth),
    ).toBe(true);
    expect(first.queuedCount()).toBe(0);

    const again = xapi();
    expect(again.initialize()).toBe(true);
    await again.whenIdle();
    expect(again.getLocation()).toBe('slide-2');
    expect(again.getSuspendData()).toBe('{"v":1}');
    expect(reports).toEqual([]);
  });

  it('drops a statement the LRS rejects with 403 and sends the next', async () => {
    const a = xapi();
    lrs.scriptedStatements = [403];
    a.initialize();
    a.setScore(1, 0, 2);
    await a.whenIdle();
    expect(verbs(lrs.statements)).toEqual(['scored']);
    expect(reports.map((r) => r.message)).toEqual([
      'LRS rejected the request; dropped so later statements are still sent',
    ]);
  });

  it.each([429, 503, 'drop'] as const)(
    'a %s answer keeps the statement first; the next queued one or a commit resumes',
    async (scripted) => {
      const a = xapi();
      a.initialize();
      await a.whenIdle();
      lrs.reset();
      lrs.scriptedStatements = [scripted];
      a.setCompletion('completed');
      await a.whenIdle();
      expect(lrs.statements).toEqual([]);
      expect(a.queuedCount()).toBe(1);
      a.setSuccess('passed');
      await a.whenIdle();
      expect(verbs(lrs.statements)).toEqual(['completed', 'passed']);

      lrs.scriptedStatements = [scripted];
      a.setScore(3, 0, 4);
      await a.whenIdle();
      expect(a.queuedCount()).toBe(1);
      a.commit();
      await a.whenIdle();
      expect(verbs(lrs.statements)).toEqual(['completed', 'passed', 'scored']);
      expect(reports.map((r) => r.message)).toEqual(
        Array(2).fill(
          scripted === 'drop'
            ? 'Network request rejected; queued for retry'
            : 'LRS returned non-2xx status; queued for retry',
        ),
      );
    },
  );

  it.each([
    ['a 404 state read: no state, no report', [404] as const, []],
    ['state text that is not JSON', ['not-json'] as const, ['State API response was not valid JSON']],
    ['a failing state read', [500] as const, ['State API GET returned non-2xx status']],
  ])('%s', async (_name, scripted, messages) => {
    lrs.scriptedStateReads = [...scripted];
    const a = xapi();
    a.initialize();
    await a.whenIdle();
    expect(reports.map((r) => r.message)).toEqual(messages);
    expect(a.getLocation()).toBe('');
    expect(verbs(lrs.statements)).toEqual(['initialized']);
  });

  it('saves a location of 1,000 characters and an emoji, never one of 1,001 or a lone surrogate', async () => {
    const a = xapi();
    a.initialize();
    const puts = () => lrs.received.filter((r) => r.method === 'PUT').map((r) => JSON.parse(r.body).location);
    for (const value of ['x'.repeat(1000), 'x'.repeat(1001), 'slide \ud83d\ude00', 'bad \ud83d']) a.setLocation(value);
    await a.whenIdle();
    expect(puts()).toEqual(['x'.repeat(1000), 'slide \ud83d\ude00']);
    expect(reports.map((r) => r.message)).toEqual(
      Array(2).fill('Location exceeds 1000 characters or contains lone surrogates'),
    );
  });

  const cmi5Adapter = (query: string, extra: { fetch?: typeof nodeFetch; navigate?: (u: string) => void } = {}) =>
    createCmi5Adapter(
      parseCmi5Launch('?' + query, `${lrs.url}/pkg/index.html`)!,
      extra.fetch ?? nodeFetch,
      Date.now,
      log,
      extra.navigate,
    );

  it('follows the cmi5 launch: one token, the launch data, the context template, categories and the mastery score', async () => {
    const returned: string[] = [];
    const query = lrs.cmi5Launch({
      activityId: ACTIVITY,
      actor: ACTOR,
      registration: REGISTRATION,
      masteryScore: 0.7,
      returnURL: '/lms/done',
    });
    const a = cmi5Adapter(query, { navigate: (u) => returned.push(u) });
    expect(a.initialize()).toBe(true);
    a.setLocation('s1');
    await a.whenIdle();
    a.setScore(5, 0, 10);
    a.setSuccess('passed');
    a.setCompletion('completed');
    a.terminate();
    await a.whenIdle();
    await a.whenIdle();
    expect(lrs.problems).toEqual([]);
    expect(lrs.cmi5Problems(REGISTRATION)).toEqual([]);
    expect(verbs(lrs.statements)).toEqual(['initialized', 'scored', 'failed', 'completed', 'terminated']);
    expect(lrs.statements[2].result).toMatchObject({ success: false, score: { scaled: 0.5 } });
    expect(returned).toEqual([`${lrs.url}/lms/done`]);
    const token = lrs.cmi5.get(REGISTRATION)!.token;
    expect(JSON.stringify(reports)).not.toContain(token);
  });

  it('sends only initialized and terminated in Browse mode', async () => {
    const registration = 'b3b5c7d9-1e2f-4a6b-8c0d-123456789abc';
    const a = cmi5Adapter(lrs.cmi5Launch({ activityId: ACTIVITY, actor: ACTOR, registration, launchMode: 'Browse' }));
    a.initialize();
    a.setScore(5, 0, 10);
    a.setCompletion('completed');
    a.terminate();
    await a.whenIdle();
    expect(lrs.cmi5Problems(registration)).toEqual([]);
    expect(verbs(lrs.statements)).toEqual(['initialized', 'terminated']);
  });

  it.each([
    [
      'an error code',
      { 'error-code': 'X', 'error-text': 'Launch expired' },
      { code: 'CMI5_TOKEN_X', message: 'Launch expired' },
    ],
    [
      'no auth-token',
      { foo: 1 },
      { code: 'CMI5_TOKEN_MISSING', message: 'cmi5 fetch response did not include a non-empty auth-token.' },
    ],
    ['a redirect', 'redirect', { code: 'CMI5_TOKEN_REJECTED', message: 'cmi5 token fetch network request rejected' }],
    ['a non-2xx status', 500, { code: 'CMI5_TOKEN_REJECTED', message: 'cmi5 token fetch returned non-2xx status' }],
  ])('a token reply with %s ends the session without sending anything', async (_name, reply, error) => {
    const registration = 'c3b5c7d9-1e2f-4a6b-8c0d-123456789abc';
    const query = lrs.cmi5Launch({ activityId: ACTIVITY, actor: ACTOR, registration });
    // The LMS's fetch address answers as scripted; everything else goes to the test server.
    const scripted = (url: string, init: Record<string, unknown>) => {
      if (!url.includes('/lms/fetch')) return nodeFetch(url, init);
      if (reply === 'redirect') return nodeFetch(url.replace('/lms/fetch', '/lms/redirect'), init);
      if (typeof reply === 'number') return Promise.resolve(new Response('{}', { status: reply }));
      return Promise.resolve(new Response(JSON.stringify(reply), { status: 200 }));
    };
    const a = cmi5Adapter(query, { fetch: scripted });
    expect(a.initialize()).toBe(true);
    await a.whenIdle();
    expect(a.getInitializationError()).toEqual(error);
    expect(a.initialize()).toBe(false);
    a.setCompletion('completed');
    a.terminate();
    await a.whenIdle();
    expect(lrs.statements).toEqual([]);
    expect(reports.at(-1)).toMatchObject({ operation: 'fetchToken' });
  });

  it('refuses a cross-origin token answer and a launch that is invalid', async () => {
    const registration = 'd3b5c7d9-1e2f-4a6b-8c0d-123456789abc';
    const query = lrs.cmi5Launch({ activityId: ACTIVITY, actor: ACTOR, registration });
    const crossOrigin = (url: string, init: Record<string, unknown>) => {
      if (!url.includes('/lms/fetch')) return nodeFetch(url, init);
      const response = new Response(JSON.stringify({ 'auth-token': 'abcd' }));
      Object.defineProperty(response, 'url', { value: 'http://elsewhere.example/fetch' });
      return Promise.resolve(response);
    };
    const a = cmi5Adapter(query, { fetch: crossOrigin });
    a.initialize();
    await a.whenIdle();
    expect(a.getInitializationError()).toEqual({
      code: 'CMI5_TOKEN_REJECTED',
      message: 'Refused redirect or cross-origin response during cmi5 token fetch',
    });
    expect(lrs.statements).toEqual([]);

    const invalid = createCmi5Adapter(
      { endpoint: `${lrs.url}/lrs`, fetch: 'http://other.example/f', actor: ACTOR, activityId: ACTIVITY, registration },
      nodeFetch,
      Date.now,
      log,
    );
    expect(invalid.initialize()).toBe(false);
    expect(invalid.getInitializationError().code).toBe('CMI5_LAUNCH_INVALID');
  });

  it('ends initialisation when the launch data cannot be read, as a failed token does', async () => {
    const registration = 'e3b5c7d9-1e2f-4a6b-8c0d-123456789abc';
    const query = lrs.cmi5Launch({ activityId: ACTIVITY, actor: ACTOR, registration });
    lrs.states.clear();
    const a = cmi5Adapter(query);
    a.initialize();
    await a.whenIdle();
    expect(a.getInitializationError().code).toBe('CMI5_LAUNCH_DATA_UNAVAILABLE');
    expect(lrs.statements).toEqual([]);
    expect(a.getLocation()).toBe('');
  });
});
