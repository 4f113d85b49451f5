import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { HANDLER_REFUSALS, type HandlerRefusalCode } from '../../src/agent/refusals';
import type { ReviewAnswer } from '../../src/agent/types';
import { CONTEXT, request, setup } from './fixture';

const refusalOf = (code: HandlerRefusalCode) => ({
  ok: false,
  error: HANDLER_REFUSALS[code][0],
  hint: `Try: ${HANDLER_REFUSALS[code][1]}`,
});

beforeEach(() => {
  setActivePinia(createPinia());
});
afterEach(() => {
  vi.useRealTimers();
});

describe('request checks', () => {
  it.each([
    ['an empty host id', { id: '' }],
    ['a host id of 129 characters', { id: 'x'.repeat(129) }],
    ['an empty client id', { requestId: '' }],
    ['a client id of 129 characters', { requestId: 'x'.repeat(129) }],
    ['an author without the prefix', { author: 'Claude' }],
    ['an author of 161 characters', { author: 'assistant:' + 'x'.repeat(151) }],
    ['an empty project', { context: { ...CONTEXT, project: '' } }],
    ['no project', { context: { ...CONTEXT, project: null } }],
  ])('refuses %s as invalid (R2)', async (_name, over) => {
    const { handler } = setup();
    expect(await handler.handle(request(over as never))).toEqual(refusalOf('R2'));
  });

  it('accepts the longest ids and author', async () => {
    const { handler } = setup();
    const answer = await handler.handle(
      request({ id: 'i'.repeat(128), requestId: 'r'.repeat(128), author: 'assistant:' + 'a'.repeat(150) }),
    );
    expect(answer).toMatchObject({ ok: true });
  });

  it('refuses while paused or closed (R1), and data that cannot be copied (R4)', async () => {
    const { handler } = setup();
    expect(await handler.handle(request({ args: { f: () => 1 } }))).toEqual(refusalOf('R4'));
    void handler.pause(true);
    expect(await handler.handle(request())).toEqual(refusalOf('R1'));
    await handler.pause(false);
    expect(await handler.handle(request({ tool: 'get_outline', args: {} }))).toMatchObject({ ok: true });
    await handler.close();
    expect(await handler.handle(request({ id: 'h9' }))).toEqual(refusalOf('R1'));
  });

  it.each(['__proto__', 'constructor', 'toString', 'hasOwnProperty', 'no_such_tool'])(
    'refuses the tool %s as unknown (R9)',
    async (tool) => {
      const { handler } = setup();
      expect(await handler.handle(request({ tool }))).toEqual(refusalOf('R9'));
    },
  );

  it('refuses app requests the window does not answer (R8) and another course (R7)', async () => {
    const { handler, state } = setup();
    expect(await handler.handle(request({ tool: 'render_snapshot' }))).toEqual(refusalOf('R8'));
    expect(await handler.handle(request({ id: 'h2', context: { ...CONTEXT, generation: 2 } }))).toEqual(
      refusalOf('R7'),
    );
    expect(await handler.handle(request({ id: 'h3', context: { ...CONTEXT, project: '/other' } }))).toEqual(
      refusalOf('R7'),
    );
    state.context = null;
    expect(await handler.handle(request({ id: 'h4' }))).toEqual(refusalOf('R7'));
  });
});

describe('ids, cancels and repeats', () => {
  it('refuses a second host id while pending (R3), then the same client id under any host id (R5)', async () => {
    vi.useFakeTimers();
    const { handler, state } = setup();
    state.busy = true;
    const first = handler.handle(request());
    expect(await handler.handle(request())).toEqual(refusalOf('R3'));
    state.busy = false;
    await vi.advanceTimersByTimeAsync(25);
    expect(await first).toMatchObject({ ok: true, summary: expect.any(String) });
    expect(await handler.handle(request({ id: 'h2' }))).toEqual(refusalOf('R5'));
    // Another author or project makes another key.
    expect(await handler.handle(request({ id: 'h3', author: 'assistant:Other', args: { title: 'B' } }))).toMatchObject({
      ok: true,
    });
  });

  it('forgets a key after 256 further executed requests', async () => {
    const { handler } = setup();
    await handler.handle(request({ tool: 'get_outline', args: {} }));
    for (let i = 0; i < 255; i++)
      await handler.handle(request({ id: `x${i}`, requestId: `q${i}`, tool: 'get_outline', args: {} }));
    expect(await handler.handle(request({ id: 'again', tool: 'get_outline', args: {} }))).toEqual(refusalOf('R5'));
    await handler.handle(request({ id: 'x-last', requestId: 'q-last', tool: 'get_outline', args: {} }));
    expect(await handler.handle(request({ id: 'again2', tool: 'get_outline', args: {} }))).toMatchObject({ ok: true });
    expect(handler.sizes.done).toBe(256);
  });

  it('answers a request whose cancel came first with R6', async () => {
    const { handler, documents } = setup();
    handler.cancel('h1');
    expect(await handler.handle(request())).toEqual(refusalOf('R6'));
    expect(documents.doc?.title).toBe('Course');
    for (let i = 0; i < 300; i++) handler.cancel(`c${i}`);
    expect(handler.sizes.cancelled).toBe(256);
  });

  it('answers R6 or R1 when the channel is switched off with a request queued', async () => {
    vi.useFakeTimers();
    const { handler, state } = setup();
    state.busy = true;
    const queued = handler.handle(request());
    const paused = handler.pause(true);
    expect(await handler.handle(request({ id: 'h2', requestId: 'r2' }))).toEqual(refusalOf('R1'));
    await vi.advanceTimersByTimeAsync(25);
    await paused;
    expect(await queued).toEqual(refusalOf('R6'));
  });
});

describe('writes', () => {
  it('applies, asserts the lease, saves and reports in order', async () => {
    const { handler, state, documents } = setup();
    const answer = await handler.handle(request());
    expect(answer).toMatchObject({ ok: true, batch: { author: 'assistant:Claude' } });
    expect(documents.doc?.title).toBe('Renamed');
    expect(state.calls).toEqual([
      'applying true',
      'lease 3',
      'lease 3',
      'persist set_course_title',
      'report true',
      'applying false',
    ]);
  });

  it('neither saves nor marks applying for reads, and saves no write that changed nothing', async () => {
    const { handler, state } = setup();
    expect(await handler.handle(request({ tool: 'get_outline', args: {} }))).toMatchObject({ ok: true });
    expect(state.calls).toEqual([]);
    const refused = await handler.handle(request({ id: 'h2', requestId: 'r2', args: { title: 'Course' } }));
    expect(state.calls).not.toContain('persist set_course_title');
    expect(state.calls.at(-1)).toBe('applying false');
    expect(refused).toBeDefined();
  });

  it('waits in 25 ms steps while the person is busy and refuses after 10 s from queueing (R10)', async () => {
    vi.useFakeTimers();
    const { handler, state, documents } = setup();
    state.busy = true;
    const answer = handler.handle(request());
    await vi.advanceTimersByTimeAsync(9_975);
    expect(documents.doc?.title).toBe('Course');
    await vi.advanceTimersByTimeAsync(50);
    expect(await answer).toEqual(refusalOf('R10'));
    expect(state.calls).toEqual([]);
  });

  it('counts the deadline from queueing: a write behind a slow one times out (R11)', async () => {
    vi.useFakeTimers();
    let release: () => void = () => {};
    const { handler } = setup({
      persist: () => new Promise<void>((resolve) => (release = resolve)),
    });
    const slow = handler.handle(request());
    const behind = handler.handle(request({ id: 'h2', requestId: 'r2', args: { title: 'Later' } }));
    await vi.advanceTimersByTimeAsync(10_500);
    release();
    expect(await slow).toMatchObject({ ok: true });
    expect(await behind).toEqual(refusalOf('R11'));
  });

  it('refuses without a writable lease (R12) and when the editor turns busy while applying (R13)', async () => {
    const { handler, state } = setup();
    state.context = { ...CONTEXT, locked: false };
    expect(await handler.handle(request())).toEqual(refusalOf('R12'));
    state.context = { ...CONTEXT };
    const busyLater = setup({
      assertLease: async () => {
        busyLater.state.busy = true;
      },
    });
    expect(await busyLater.handler.handle(request())).toEqual(refusalOf('R13'));
    expect(busyLater.state.calls).toEqual(['applying true', 'applying false']);
  });

  it('refuses a write whose review permit no longer holds (R14) and, when review is wired, an unlocked course (R15)', async () => {
    const invalidate = vi.fn();
    const review = vi.fn(async (): Promise<ReviewAnswer> => ({
      approved: true,
      permit: { guard: () => false, complete: vi.fn(), invalidate },
    }));
    const { handler, state, documents } = setup({ review });
    expect(await handler.handle(request())).toEqual(refusalOf('R14'));
    expect(documents.doc?.title).toBe('Course');
    state.context = { ...CONTEXT, locked: false };
    expect(await handler.handle(request({ id: 'h2', requestId: 'r2' }))).toEqual(refusalOf('R15'));
    expect(review).toHaveBeenCalledTimes(1);
    // Reads skip review altogether.
    expect(await handler.handle(request({ id: 'h3', requestId: 'r3', tool: 'get_outline', args: {} }))).toMatchObject({
      ok: true,
    });
  });

  it('reports a save that failed after the change applied, once, with the unconfirmed refusal', async () => {
    const invalidate = vi.fn();
    const complete = vi.fn();
    const { handler, state, documents } = setup({
      persist: async () => {
        throw new Error('disk removed');
      },
      review: async () => ({ approved: true, permit: { guard: () => true, complete, invalidate } }),
    });
    const message = 'The change was applied in the editor, but saving was not confirmed: disk removed';
    expect(await handler.handle(request())).toEqual({
      ok: false,
      error: message,
      hint: 'Try: save before closing; do not repeat this request.',
    });
    expect(documents.doc?.title).toBe('Renamed');
    expect(state.calls).toEqual([
      'applying true',
      'lease 3',
      'lease 3',
      `status ${message}`,
      'report false',
      'applying false',
    ]);
    expect(invalidate).toHaveBeenCalled();
    expect(complete).not.toHaveBeenCalled();
  });

  it('refuses a write that would change the object being edited, and queues one to another object', async () => {
    vi.useFakeTimers();
    const { handler, state, documents } = setup();
    state.edited = 'o-7';
    state.busy = true;
    const conflict = await handler.handle(request({ tool: 'move_object', args: { objectId: 'o-7', x: 50 } }));
    expect(conflict).toEqual({
      ok: false,
      error: 'Object is being edited by the person; try again shortly.',
      hint: 'Try: wait a few seconds for the person to finish editing object "o-7", read it again, and send a new request id. Changes to other objects are queued until they finish.',
    });
    const other = handler.handle(
      request({ id: 'h2', requestId: 'r2', tool: 'move_object', args: { objectId: 'o-8', x: 50 } }),
    );
    await vi.advanceTimersByTimeAsync(100);
    // The person moves on to the other object while the write waits: checked again, refused.
    state.edited = 'o-8';
    await vi.advanceTimersByTimeAsync(50);
    expect(await other).toMatchObject({ error: 'Object is being edited by the person; try again shortly.' });
    state.busy = false;
    state.edited = 'o-7';
    expect(
      await handler.handle(
        request({ id: 'h3', requestId: 'r3', tool: 'move_object', args: { objectId: 'o-8', x: 60 } }),
      ),
    ).toMatchObject({ ok: true });
    expect(JSON.stringify(documents.doc)).toContain('"x":60');
  });

  it('turns a throwing tool step into a refusal and still resets applying', async () => {
    const { handler, state } = setup({
      assertLease: async () => {
        throw new Error('Project lease lost.');
      },
    });
    expect(await handler.handle(request())).toEqual({
      ok: false,
      error: 'Project lease lost.',
      hint: 'Try: inspect the current course before retrying.',
    });
    expect(state.calls).toEqual(['applying true', 'applying false']);
  });
});

describe('repeats across processes', () => {
  it('keys executed requests on the process too: two clients of one name count ids alike', async () => {
    const { handler } = setup();
    const peer = (pid: number) => ({ pid, startTime: 7, program: 'pelmar-mcp', parentProgram: 'codex' });
    const read = { tool: 'get_outline', args: {} };
    expect(await handler.handle(request({ ...read, peer: peer(1) }))).toMatchObject({ ok: true });
    expect(await handler.handle(request({ ...read, id: 'h2', peer: peer(2) }))).toMatchObject({ ok: true });
    expect(await handler.handle(request({ ...read, id: 'h3', peer: peer(1) }))).toEqual(refusalOf('R5'));
  });
});
