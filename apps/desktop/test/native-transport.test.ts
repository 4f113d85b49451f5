import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { BROWSER_REFUSAL, Channel, invoke, invokeRaw, isDesktop, listen, resetTransportForTests } from '../src/native';

type Sink = (kind: string, id: string | number, payload: unknown) => void;

function installHost(): { deliver: Sink } {
  let sink: Sink = () => {};
  (globalThis as Record<string, unknown>).__PELMAR__ = {
    token: 'tok',
    label: 'main',
    attach(fn: Sink) {
      sink = fn;
    },
  };
  return { deliver: (k, i, p) => sink(k, i, p) };
}

function response(status: number, body: string | ArrayBuffer, type: string, progress = 0): Response {
  return new Response(body, { status, headers: { 'Content-Type': type, 'X-Pelmar-Progress': String(progress) } });
}

describe('native transport', () => {
  beforeEach(() => resetTransportForTests());
  afterEach(() => {
    delete (globalThis as Record<string, unknown>).__PELMAR__;
    vi.unstubAllGlobals();
  });

  it('refuses every call in a browser tab', async () => {
    expect(isDesktop()).toBe(false);
    await expect(invoke('list_system_fonts')).rejects.toBe(BROWSER_REFUSAL);
    await expect(invokeRaw('preview_browser_write', new Uint8Array([1]))).rejects.toBe(BROWSER_REFUSAL);
    await expect(listen('dunmarrow-open-course', () => {})).rejects.toBe(BROWSER_REFUSAL);
  });

  it('posts JSON arguments with the page token and decodes each reply kind', async () => {
    installHost();
    const calls: Array<{ url: string; init: RequestInit }> = [];
    const replies = [
      response(200, '{"projectDir":"/c"}', 'application/json'),
      response(200, new Uint8Array([1, 2, 3]).buffer, 'application/octet-stream'),
      response(400, '"Choose the course with the Open dialog."', 'application/json'),
      response(400, '{"code":"OFFLINE","message":"No connection."}', 'application/json'),
      response(404, '"Command nope_nope_nope not found"', 'application/json'),
    ];
    vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
      calls.push({ url, init });
      return replies.shift()!;
    });
    await expect(invoke('authorize_course_path', { path: '/c/x.pelmar' })).resolves.toEqual({ projectDir: '/c' });
    expect(calls[0]!.url).toBe('ipc://localhost/authorize_course_path');
    expect(calls[0]!.init.headers).toMatchObject({ 'Content-Type': 'application/json', 'X-Pelmar-Token': 'tok' });
    expect(JSON.parse(String(calls[0]!.init.body))).toEqual({ path: '/c/x.pelmar' });
    const bytes = await invoke('read_preview_asset', {
      request: { project: '/c', generation: 1, locked: true, relative: 'a.png', maxBytes: 3 },
    });
    expect([...new Uint8Array(bytes)]).toEqual([1, 2, 3]);
    await expect(invoke('authorize_course_path', { path: 'x' })).rejects.toBe(
      'Choose the course with the Open dialog.',
    );
    await expect(invoke('cancel_archive_extraction', { requestId: 'r' })).rejects.toEqual({
      code: 'OFFLINE',
      message: 'No connection.',
    });
    // A name outside the description does not type-check; the transport still passes on the answer.
    const untyped = invoke as unknown as (command: string) => Promise<unknown>;
    await expect(untyped('nope_nope_nope')).rejects.toBe('Command nope_nope_nope not found');
  });

  it('sends raw bodies with their headers', async () => {
    installHost();
    let seen: RequestInit | undefined;
    vi.stubGlobal('fetch', async (_url: string, init: RequestInit) => {
      seen = init;
      return response(200, 'null', 'application/json');
    });
    await expect(
      invokeRaw('preview_browser_write', new Uint8Array([9, 8]), { 'x-preview-session': 's1' }),
    ).resolves.toBeNull();
    expect(seen!.headers).toMatchObject({
      'x-preview-session': 's1',
      'Content-Type': 'application/octet-stream',
      'X-Pelmar-Token': 'tok',
    });
    expect([...new Uint8Array(seen!.body as ArrayBuffer)]).toEqual([9, 8]);
  });

  it('resolves only after every progress message of the call has arrived', async () => {
    const host = installHost();
    const seen: unknown[] = [];
    const channel = new Channel<{ stage: string }>((m) => seen.push(m.stage));
    vi.stubGlobal('fetch', async (_url: string, init: RequestInit) => {
      expect(JSON.parse(String(init.body))).toEqual({
        src: '/a.zip',
        dest: '/t/d',
        onProgress: { __pelmarChannel: channel.id },
      });
      return response(200, '{"entries":[]}', 'application/json', 2);
    });
    let resolved = false;
    const done = invoke('extract_archive', { src: '/a.zip', dest: '/t/d', onProgress: channel }).then((v) => {
      resolved = true;
      return v;
    });
    await new Promise((r) => setTimeout(r, 10));
    expect(resolved).toBe(false);
    host.deliver('channel', channel.id, { stage: 'reading' });
    await new Promise((r) => setTimeout(r, 10));
    expect(resolved).toBe(false);
    host.deliver('channel', channel.id, { stage: 'done' });
    await expect(done).resolves.toEqual({ entries: [] });
    expect(seen).toEqual(['reading', 'done']);
  });

  it('delivers host events to listeners until they unsubscribe', async () => {
    const host = installHost();
    const asked: string[] = [];
    vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
      asked.push(`${url} ${String(init.body)}`);
      return response(200, 'null', 'application/json');
    });
    const got: unknown[] = [];
    const stop = await listen('dunmarrow-file-drop', (p) => got.push(p));
    host.deliver('event', 'dunmarrow-file-drop', { paths: ['/a.pelmar'] });
    host.deliver('event', 'other', 1);
    stop();
    host.deliver('event', 'dunmarrow-file-drop', { paths: ['/b.pelmar'] });
    expect(got).toEqual([{ paths: ['/a.pelmar'] }]);
    await new Promise((r) => setTimeout(r, 0));
    expect(asked).toEqual([
      'ipc://localhost/event.listen {"event":"dunmarrow-file-drop"}',
      'ipc://localhost/event.unlisten {"event":"dunmarrow-file-drop"}',
    ]);
  });
});
