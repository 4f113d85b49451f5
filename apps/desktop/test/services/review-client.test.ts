import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import {
  createReviewClient,
  memoryKeyStore,
  systemKeyStore,
  type ReviewInvoke,
} from '../../src/services/review/review-client';
import {
  desktopReviewClient,
  encodeUploadBody,
  nativeReviewFetch,
} from '../../src/services/review/native-review-fetch';
import { normalizeComment } from '../../src/services/review/review-comment';
import { KvwError, REVIEW_SERVICE_ERRORS } from '../../src/services/review/review-errors';

const ORIGIN = 'https://kvw.pelmar.test';
const ZIP = new Uint8Array([0x50, 0x4b, 3, 4, 1, 2, 3]);

type Reply = { status: number; body: string } | { reject: unknown };
interface Call {
  command: string;
  args: Record<string, unknown> | Uint8Array | undefined;
  at: number;
}

/** A stand-in host: the page's side of kvw_* against scripted replies. */
function fakeHost(script: (call: Call) => Reply | undefined) {
  const calls: Call[] = [];
  let keyStored = true;
  const invoke: ReviewInvoke = async (command, args) => {
    const call = { command, args, at: Date.now() };
    calls.push(call);
    if (command === 'kvw_service_info') return { configured: true, origin: ORIGIN, loopbackTest: false };
    if (command === 'kvw_key_present') return keyStored;
    if (command === 'kvw_key_save') {
      keyStored = true;
      return null;
    }
    if (command === 'kvw_key_clear') {
      keyStored = false;
      return null;
    }
    const reply = script(call) ?? { status: 500, body: '{}' };
    if ('reject' in reply) throw reply.reject;
    return reply;
  };
  return { invoke, calls, setKey: (v: boolean) => void (keyStored = v) };
}

const json = (status: number, value: unknown) => ({ status, body: JSON.stringify(value) });
const uploaded = json(201, { course_id: 'c-42', action: 'new_cycle', public_id: 'p-1', course_url: `${ORIGIN}/c/42` });
const pathOf = (c: Call) => (c.args as Record<string, unknown> | undefined)?.path;

async function settle<T>(promise: Promise<T>): Promise<{ value?: T; error?: KvwError }> {
  return promise.then(
    (value) => ({ value }),
    (error: KvwError) => ({ error }),
  );
}

describe('review client over the host commands', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(1_000_000);
  });
  afterEach(() => vi.useRealTimers());

  it('publishes through kvw_upload, polls 5 s apart and then 10 s apart, and ends ready', async () => {
    let polls = 0;
    const host = fakeHost((c) => {
      if (c.command === 'kvw_upload') return uploaded;
      polls += 1;
      return polls < 14
        ? json(200, { status: 'processing' })
        : json(200, { status: 'active', review_cycle: { cycle_num: 3 }, title: 'Safety' });
    });
    const client = await desktopReviewClient(host.invoke);
    const progress: number[] = [];
    const run = settle(
      client.publishPackage({
        title: '  ',
        externalId: 'course-1',
        fileName: 'Safety.zip',
        packageBytes: ZIP,
        onProgress: (p) => progress.push(p.percent),
      }),
    );
    await vi.runAllTimersAsync();
    const { value, error } = await run;
    expect(error).toBeUndefined();
    expect(value).toEqual({
      courseId: 'c-42',
      publicId: 'p-1',
      action: 'new_cycle',
      courseUrl: `${ORIGIN}/c/42`,
      title: 'Safety',
      cycleNumber: 3,
    });
    const upload = host.calls.find((c) => c.command === 'kvw_upload')!;
    const body = upload.args as Uint8Array;
    const n = new DataView(body.buffer, body.byteOffset).getUint32(0, false);
    expect(JSON.parse(new TextDecoder().decode(body.slice(4, 4 + n)))).toEqual({
      title: 'Untitled course',
      externalId: 'course-1',
      fileName: 'Safety.zip',
    });
    expect([...body.slice(4 + n)]).toEqual([...ZIP]);
    const pollTimes = host.calls.filter((c) => c.command === 'kvw_request').map((c) => c.at);
    expect(pollTimes[0]! - upload.at).toBe(5000);
    expect(pollTimes[11]! - pollTimes[10]!).toBe(5000);
    expect(pollTimes[12]! - pollTimes[11]!).toBe(10000);
    expect(
      host.calls.filter((c) => c.command === 'kvw_request').every((c) => pathOf(c) === '/api/v1/courses/c-42/status'),
    ).toBe(true);
    expect(progress.slice(0, 4)).toEqual([20, 40, 70, 70]);
    expect(progress.at(-1)).toBe(100);
    expect(Math.max(...progress.slice(0, -1))).toBe(94);
  });

  it('sends a prepared package file through kvw_upload_staged without reading it in the page', async () => {
    const host = fakeHost((c) =>
      c.command === 'kvw_upload_staged' ? uploaded : json(200, { status: 'active', title: 'Safety' }),
    );
    const file = { path: '/tmp/p/dunmarrow-publish-1.zip', size: ZIP.length, bytes: vi.fn(async () => ZIP) };
    const run = settle(
      (await desktopReviewClient(host.invoke)).publishPackage({
        title: ' Safety ',
        externalId: ' course-1 ',
        fileName: '',
        packageFile: file,
      }),
    );
    await vi.runAllTimersAsync();
    expect((await run).value?.courseId).toBe('c-42');
    expect(file.bytes).not.toHaveBeenCalled();
    const sent = host.calls.filter((c) => c.command.startsWith('kvw_upload'));
    expect(sent.map((c) => [c.command, c.args])).toEqual([
      ['kvw_upload_staged', { path: file.path, title: 'Safety', externalId: 'course-1', fileName: 'course.zip' }],
    ]);

    // Without a transport that reads the file itself, the file is read and sent as bytes.
    const plain = createReviewClient({
      baseUrl: ORIGIN,
      credentialStore: systemKeyStore(host.invoke),
      fetchImpl: nativeReviewFetch(host.invoke, ORIGIN),
      transportHoldsKey: true,
      originFromNativeShell: true,
    });
    const before = host.calls.length;
    const again = settle(plain.publishPackage({ title: 'S', externalId: 'c', fileName: 'S.zip', packageFile: file }));
    await vi.runAllTimersAsync();
    await again;
    expect(file.bytes).toHaveBeenCalledTimes(1);
    expect(host.calls.slice(before).map((c) => c.command)).toContain('kvw_upload');

    // A file over the limit is refused by its size before any call.
    const calls = host.calls.length;
    const big = { ...file, size: 524_288_001 };
    const client = await desktopReviewClient(host.invoke);
    expect(
      (await settle(client.publishPackage({ title: 't', externalId: 'c', fileName: '', packageFile: big }))).error
        ?.code,
    ).toBe('REJECTED');
    expect(host.calls.slice(calls).map((c) => c.command)).toEqual(['kvw_service_info', 'kvw_key_present']);
  });

  it('cancels a prepared package file upload that is under way', async () => {
    const host = fakeHost(() => undefined);
    const waiting = host.invoke;
    const never: ReviewInvoke = (command, args) =>
      command === 'kvw_upload_staged' ? new Promise(() => {}) : waiting(command, args);
    const controller = new AbortController();
    const file = { path: '/tmp/p/dunmarrow-publish-2.zip', size: 7, bytes: async () => ZIP };
    const run = settle(
      (await desktopReviewClient(never)).publishPackage({
        title: 'T',
        externalId: 'c',
        fileName: 'c.zip',
        packageFile: file,
        signal: controller.signal,
      }),
    );
    await vi.advanceTimersByTimeAsync(100);
    controller.abort();
    expect((await run).error).toMatchObject({ code: 'CANCELLED', message: 'Upload to Kestrova was cancelled.' });
  });

  it('gives up waiting after ten minutes, retries a 503 and ends on a 401', async () => {
    const still = fakeHost((c) => (c.command === 'kvw_upload' ? uploaded : json(200, { status: 'processing' })));
    const a = settle(
      (await desktopReviewClient(still.invoke)).publishPackage({
        title: 't',
        externalId: 'c',
        fileName: '',
        packageBytes: ZIP,
      }),
    );
    await vi.runAllTimersAsync();
    const late = await a;
    expect(late.error?.code).toBe('STILL_PROCESSING');
    expect(late.error?.courseId).toBe('c-42');
    let n = 0;
    const flaky = fakeHost((c) =>
      c.command === 'kvw_upload' ? uploaded : ++n === 1 ? json(503, {}) : json(401, { code: 'unauthorized' }),
    );
    const b = settle(
      (await desktopReviewClient(flaky.invoke)).publishPackage({
        title: 't',
        externalId: 'c',
        fileName: '',
        packageBytes: ZIP,
      }),
    );
    await vi.runAllTimersAsync();
    const ended = await b;
    expect(n).toBe(2);
    expect(ended.error).toMatchObject({
      code: 'UNAUTHORIZED',
      status: 401,
      courseId: 'c-42',
      message: 'Kestrova rejected the API key. Check your key and try again.',
    });
  });

  it('maps every service error row, the 403 scopes and the plain statuses', async () => {
    const cases: Array<[number, unknown, string, string]> = [
      [
        403,
        {},
        'FORBIDDEN',
        'Your Kestrova API key is not allowed to do this. Create a key with the courses.write permission in Kestrova and save it here.',
      ],
      [
        403,
        { required_scopes: ['comments.write'] },
        'FORBIDDEN',
        'Your Kestrova API key is not allowed to do this. Create a key with the comments.write permission in Kestrova and save it here.',
      ],
      [
        403,
        { required_scopes: ['a.b', 'BAD', 'c', 'd', 'e', 'f'] },
        'FORBIDDEN',
        'Your Kestrova API key is not allowed to do this. Create a key with the a.b or c or d or e permission in Kestrova and save it here.',
      ],
      [
        403,
        { required_scopes: ['x', 'courses.write'] },
        'FORBIDDEN',
        'Your Kestrova API key is not allowed to do this. Create a key with the courses.write permission in Kestrova and save it here.',
      ],
      [413, {}, 'REJECTED', REVIEW_SERVICE_ERRORS.file_too_large!.message],
      [429, {}, 'BUSY', REVIEW_SERVICE_ERRORS.too_many_requests!.message],
      [404, {}, 'NOT_FOUND', REVIEW_SERVICE_ERRORS.not_found!.message],
      [502, {}, 'SERVICE_ERROR', 'Kestrova could not complete the request (HTTP 502). Try again later.'],
      ...Object.entries(REVIEW_SERVICE_ERRORS).map(
        ([code, row]) => [400, { code }, row.code, row.message] as [number, unknown, string, string],
      ),
    ];
    for (const [status, body, code, message] of cases) {
      const host = fakeHost(() => json(status, body));
      const result = await settle((await desktopReviewClient(host.invoke)).fetchComments('c-1'));
      expect(result.error, JSON.stringify(body)).toMatchObject({ name: 'KvwError', code, message, status });
    }
    // On a comment, a body code "not_found" speaks of the comment; a bare 404 of the course.
    const withCode = fakeHost(() => json(404, { code: 'not_found' }));
    expect(
      (await settle((await desktopReviewClient(withCode.invoke)).markCommentDone('c-1', 'm1'))).error?.message,
    ).toBe('Kestrova has no such comment on this course any more. Fetch the comments again.');
    const bare = fakeHost(() => json(404, {}));
    expect((await settle((await desktopReviewClient(bare.invoke)).markCommentDone('c-1', 'm1'))).error?.message).toBe(
      REVIEW_SERVICE_ERRORS.not_found!.message,
    );
  });

  it('keeps the meaning of host refusals', async () => {
    const cases: Array<[unknown, string, string]> = [
      [
        { code: 'OFFLINE', message: 'Could not connect to the service.' },
        'NETWORK_ERROR',
        'Could not connect to Kestrova. Check your internet connection and try again.',
      ],
      [
        { code: 'TIMEOUT', message: 'The service did not respond in time.' },
        'TIMEOUT',
        'Kestrova did not respond in time. Check your connection and try again.',
      ],
      [
        { code: 'MISSING_KEY', message: 'Enter your Kestrova API key first.' },
        'MISSING_KEY',
        'Enter your Kestrova API key first.',
      ],
      [
        { code: 'UNCONFIGURED', message: 'Kestrova is not available in this build.' },
        'DISALLOWED_HOST',
        'Kestrova is not available in this build.',
      ],
      [
        { code: 'INVALID_INPUT', message: 'The course title must be 1 to 200 characters on one line.' },
        'REJECTED',
        'The course title must be 1 to 200 characters on one line.',
      ],
      [
        { code: 'INVALID_RESPONSE', message: 'The service sent a reply that is too large.' },
        'INVALID_RESPONSE',
        'The service sent a reply that is too large.',
      ],
      [
        'Invalid argument `path` for command kvw_request: it is missing.',
        'NETWORK_ERROR',
        'Could not connect to Kestrova. Check your internet connection and try again.',
      ],
      [
        { code: 'SOMETHING_NEW', message: 'x' },
        'NETWORK_ERROR',
        'Could not connect to Kestrova. Check your internet connection and try again.',
      ],
    ];
    for (const [reject, code, message] of cases) {
      const host = fakeHost(() => ({ reject }));
      const result = await settle((await desktopReviewClient(host.invoke)).fetchComments('c-1'));
      expect(result.error).toMatchObject({ code, message });
    }
    // A title with a line break, refused by the host, keeps the host's sentence.
    const host = fakeHost(() => ({
      reject: { code: 'INVALID_INPUT', message: 'The course title must be 1 to 200 characters on one line.' },
    }));
    const r = await settle(
      (await desktopReviewClient(host.invoke)).publishPackage({
        title: 'a\nb',
        externalId: 'c',
        fileName: 'x.zip',
        packageBytes: ZIP,
      }),
    );
    expect(r.error?.message).toBe('The course title must be 1 to 200 characters on one line.');
  });

  it('checks before any host call: ids, the key, the base, the size', async () => {
    const host = fakeHost(() => json(200, { comments: [] }));
    const client = await desktopReviewClient(host.invoke);
    const before = host.calls.length;
    expect(
      (await settle(client.publishPackage({ title: 't', externalId: 'has space', fileName: '', packageBytes: ZIP })))
        .error?.message,
    ).toBe('The Kestrova course ID is invalid.');
    expect((await settle(client.fetchComments('a/b'))).error?.message).toBe('The Kestrova course ID is invalid.');
    expect((await settle(client.replyToComment('c', 'm', '   '))).error?.message).toBe('Write a reply first.');
    expect((await settle(client.replyToComment('c', 'm', 'x'.repeat(10001)))).error?.message).toBe(
      'A reply can be at most 10,000 characters.',
    );
    expect((await settle(client.saveKey('ab\ncd'))).error?.message).toBe('Enter a valid Kestrova API key.');
    expect(host.calls.slice(before).map((c) => c.command)).toEqual(['kvw_key_present']);
    host.setKey(false);
    expect((await settle(client.fetchComments('c'))).error).toMatchObject({
      code: 'MISSING_KEY',
      message: 'Enter your Kestrova API key first.',
    });
    const offline = createReviewClient({ baseUrl: '', credentialStore: memoryKeyStore() });
    expect((await settle(offline.fetchComments('c'))).error?.message).toBe('Kestrova is not available in this build.');
    const elsewhere = createReviewClient({
      baseUrl: 'https://kvw.example.com:8443',
      credentialStore: memoryKeyStore(),
      originFromNativeShell: true,
    });
    expect((await settle(elsewhere.fetchComments('c'))).error?.message).toBe(
      'Refused to contact host "kvw.example.com": only Hathelwick\'s Kestrova service is permitted.',
    );
    host.setKey(true);
    const big = { byteLength: 524_288_001 } as Uint8Array;
    expect(
      (await settle(client.publishPackage({ title: 't', externalId: 'c', fileName: '', packageBytes: big }))).error
        ?.code,
    ).toBe('REJECTED');
  });

  it('fetches, marks done and replies through the four allowed requests', async () => {
    const host = fakeHost((c) => {
      const a = c.args as Record<string, unknown>;
      if (a.method === 'GET')
        return json(200, { comments: [{ id: 'm1', slide: 2, status: 'In Progress' }, { id: 'a/b' }, 'x'] });
      if (a.method === 'PATCH') return json(200, { comment: { id: 'm1', status: 'Complete' } });
      return json(201, { discussion: { id: 'd1', body: ' Thanks ', user: { name: 'Ana' } } });
    });
    const client = await desktopReviewClient(host.invoke);
    const comments = await client.fetchComments(' c-1 ');
    expect(comments.map((c) => [c.id, c.slide, c.status])).toEqual([['m1', '2', 'Pending']]);
    expect((await client.markCommentDone('c-1', 'm1')).status).toBe('Complete');
    expect(await client.replyToComment('c-1', 'm1', ' Thanks ')).toEqual({
      id: 'd1',
      body: ' Thanks ',
      authorName: 'Ana',
      createdAt: '',
    });
    const requests = host.calls.filter((c) => c.command === 'kvw_request').map((c) => c.args);
    expect(requests).toEqual([
      { method: 'GET', path: '/api/v1/courses/c-1/comments' },
      { method: 'PATCH', path: '/api/v1/courses/c-1/comments/m1', body: '{"status":"Complete"}' },
      { method: 'POST', path: '/api/v1/courses/c-1/comments/m1/discussions', body: '{"body":"Thanks"}' },
    ]);
    const many = fakeHost(() => json(200, { comments: Array.from({ length: 2100 }, (_, i) => ({ id: `m${i}` })) }));
    expect(await (await desktopReviewClient(many.invoke)).fetchComments('c')).toHaveLength(2000);
    const bad = fakeHost(() => json(200, { comments: {} }));
    expect((await settle((await desktopReviewClient(bad.invoke)).fetchComments('c'))).error?.message).toBe(
      'Kestrova returned an invalid comments response.',
    );
    const array = fakeHost(() => json(200, []));
    expect((await settle((await desktopReviewClient(array.invoke)).fetchComments('c'))).error?.message).toBe(
      'Kestrova sent a reply that could not be read.',
    );
  });

  it('refuses foreign addresses, other bodies and unreadable answers in the native fetch', async () => {
    const host = fakeHost(() => ({ status: 200, body: '{}' }));
    const f = nativeReviewFetch(host.invoke, ORIGIN);
    await expect(f('https://evil.example.com/api/v1/courses/c/status', {})).rejects.toThrow(
      'Refused: not the Kestrova origin.',
    );
    await expect(f(`${ORIGIN}/api/v1/courses/c/status?x=1`, {})).rejects.toThrow('Refused: not the Kestrova origin.');
    const form = new FormData();
    form.append('title', 't');
    await expect(f(`${ORIGIN}/api/v1/courses/c/comments`, { method: 'POST', body: form })).rejects.toThrow(
      'Refused: only the publish call sends a package.',
    );
    await expect(f(`${ORIGIN}/api/v1/courses/ingest`, { method: 'POST', body: form })).rejects.toThrow(
      'Missing external_id.',
    );
    await expect(f(`${ORIGIN}/api/v1/courses/c/status`, { method: 'POST', body: new Uint8Array(1) })).rejects.toThrow(
      'Only text bodies are sent.',
    );
    const odd = fakeHost(() => ({ status: 700, body: '' }));
    await expect(nativeReviewFetch(odd.invoke, ORIGIN)(`${ORIGIN}/x`, {})).rejects.toThrow('Unreadable reply.');
    const empty = fakeHost(() => ({ status: 204, body: 'ignored' }));
    expect(await (await nativeReviewFetch(empty.invoke, ORIGIN)(`${ORIGIN}/x`, { method: 'get' })).text()).toBe('');
    expect((empty.calls[0]!.args as Record<string, unknown>).method).toBe('GET');
    expect([
      ...encodeUploadBody({ title: 'é', externalId: 'i', fileName: 'f' }, new Uint8Array([9])).slice(0, 4),
    ]).toEqual([0, 0, 0, 46]);
  });

  it('an unconfigured host leaves the client without a transport', async () => {
    const invoke: ReviewInvoke = async (command) =>
      command === 'kvw_service_info' ? { configured: false, origin: '', loopbackTest: false } : true;
    const client = await desktopReviewClient(invoke);
    expect(client.keyStorage).toBe('system');
    expect((await settle(client.fetchComments('c'))).error?.message).toBe('Kestrova is not available in this build.');
  });
});

describe('normalizeComment', () => {
  it('reads only the fields it knows, cut to their limits', () => {
    const c = normalizeComment({
      id: ' m-1 ',
      slide: 3,
      object_id: 'obj-9',
      title: '<script>alert(1)</script>',
      body: '  keep spaces ',
      status: 'Declined',
      approved: 'yes',
      user: { name: '', email: 'AIReviewer+bot@kvw.test' },
      author: 'Someone',
      tags: [' a ', '', 5, 'b'.repeat(70), ...Array.from({ length: 30 }, (_, i) => `t${i}`)],
      created_at: '2026-01-01',
      discussions: [{ id: 'd1' }, { id: 'bad id' }],
    })!;
    expect(c).toMatchObject({
      id: 'm-1',
      slide: '3',
      objectId: 'obj-9',
      title: '<script>alert(1)</script>',
      body: '  keep spaces ',
      status: 'Declined',
    });
    expect(c.approved).toBeNull();
    expect(c.authorName).toBe('Someone');
    expect(c.fromAiReviewer).toBe(true);
    expect(c.tags).toHaveLength(20);
    expect(c.tags.slice(0, 2)).toEqual(['a', 'b'.repeat(60)]);
    expect(c.discussions).toEqual([{ id: 'd1', body: '', authorName: 'Reviewer', createdAt: '' }]);
    const plain = normalizeComment({ id: 'x', status: 'Weird', objectId: 'o' })!;
    expect(plain).toMatchObject({ slide: 'Unassigned', status: 'New', authorName: 'Reviewer', objectId: 'o' });
    for (const bad of [null, [], 'x', { id: 'a/b' }, { id: '' }, { id: 'x'.repeat(201) }])
      expect(normalizeComment(bad)).toBeUndefined();
  });
});
