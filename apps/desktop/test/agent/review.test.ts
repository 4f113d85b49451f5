import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createAssistantReview, REVIEW_KEY } from '../../src/agent/review';
import { request, setup } from './fixture';

const TAIL = 'Try: read the current course and send a new request when ready.';

function memoryStorage() {
  const data = new Map<string, string>();
  return { getItem: (k: string) => data.get(k) ?? null, setItem: (k: string, v: string) => void data.set(k, v), data };
}

function reviewed() {
  const storage = memoryStorage();
  storage.setItem(REVIEW_KEY, 'true');
  let review!: ReturnType<typeof createAssistantReview>;
  const env = setup({ review: (r, signal) => review.review(r, signal) });
  review = createAssistantReview({
    document: env.documents,
    context: () => env.state.context,
    store: () => env.store,
    storage,
  });
  return { ...env, review, storage };
}

const waitForPending = async (review: ReturnType<typeof createAssistantReview>, n: number) => {
  for (let i = 0; i < 50 && review.pending.length < n; i++)
    await Promise.resolve(await new Promise((r) => setTimeout(r, 0)));
};

beforeEach(() => setActivePinia(createPinia()));
afterEach(() => vi.useRealTimers());

describe('review', () => {
  it('holds a write as a described proposal; accept applies it, reject answers with the reason cut to 500', async () => {
    const { handler, review, documents } = reviewed();
    const text = 'T'.repeat(700);
    const held = handler.handle(request({ args: { title: text } }));
    await waitForPending(review, 1);
    expect(review.pending).toHaveLength(1);
    const entry = review.pending[0]!;
    expect(entry).toMatchObject({ id: 'h1', name: 'Claude', detail: 'T'.repeat(600) + '… (text shortened)' });
    expect(entry.description).not.toBe('');
    expect(documents.doc?.title).toBe('Course');
    review.accept('h1');
    expect(await held).toMatchObject({ ok: true });
    expect(documents.doc?.title).toBe(text);

    const rejected = handler.handle(request({ id: 'h2', requestId: 'r2', args: { title: 'No' } }));
    await waitForPending(review, 1);
    review.reject('h2', `  ${'why '.repeat(175)}  `);
    const answer = (await rejected) as { error: string; hint: string };
    expect(answer.hint).toBe(TAIL);
    expect(answer.error).toBe(
      `The person rejected this change; nothing was applied. Reason: ${'why '.repeat(175).trim().slice(0, 500)}`,
    );
    expect(documents.doc?.title).toBe(text);
  });

  it('refuses the 17th proposal and expires one left alone after 300 s', async () => {
    vi.useFakeTimers();
    const { handler, review } = reviewed();
    const held = Array.from({ length: 16 }, (_, i) =>
      handler.handle(request({ id: `h${i}`, requestId: `r${i}`, args: { title: `T${i}` } })),
    );
    await vi.advanceTimersByTimeAsync(0);
    expect(review.pending).toHaveLength(16);
    expect(await handler.handle(request({ id: 'h17', requestId: 'r17' }))).toEqual({
      ok: false,
      error: 'The assistant review list is full; nothing was applied.',
      hint: TAIL,
    });
    await vi.advanceTimersByTimeAsync(300_000);
    for (const answer of await Promise.all(held))
      expect(answer).toEqual({ ok: false, error: 'Not approved in time; nothing changed.', hint: TAIL });
    expect(review.pending).toHaveLength(0);
  });

  it('accept all applies in order, and an edit of the person between the second and third refuses the third', async () => {
    let saves = 0;
    const storage = memoryStorage();
    storage.setItem(REVIEW_KEY, 'true');
    let review!: ReturnType<typeof createAssistantReview>;
    const { handler, documents, state, store } = setup({
      review: (r, signal) => review.review(r, signal),
      // The person edits while the second change is being saved.
      persist: async () => {
        saves += 1;
        if (saves === 2)
          documents.edit('Person edit', [
            { kind: 'set', target: { type: 'document' }, prop: ['title'], after: 'Mine' },
          ]);
      },
    });
    review = createAssistantReview({ document: documents, context: () => state.context, store: () => store, storage });
    const answers = [1, 2, 3].map((n) =>
      handler.handle(
        request({
          id: `h${n}`,
          requestId: `r${n}`,
          tool: 'move_object',
          args: { objectId: n === 2 ? 'o-8' : 'o-7', x: n * 10 },
        }),
      ),
    );
    await waitForPending(review, 3);
    review.acceptAll();
    const [a, b, c] = await Promise.all(answers);
    expect(a).toMatchObject({ ok: true });
    expect(b).toMatchObject({ ok: true });
    expect(c).toMatchObject({ error: 'The course or review setting changed; nothing was applied.' });
    expect(documents.doc?.title).toBe('Mine');
  });

  it('refuses a write that waited in the queue without review once review is turned on', async () => {
    vi.useFakeTimers();
    const storage = memoryStorage();
    let review!: ReturnType<typeof createAssistantReview>;
    const env = setup({ review: (r, signal) => review.review(r, signal) });
    review = createAssistantReview({
      document: env.documents,
      context: () => env.state.context,
      store: () => env.store,
      storage,
    });
    env.state.busy = true;
    const waiting = env.handler.handle(request());
    await vi.advanceTimersByTimeAsync(50);
    review.setEnabled(true);
    expect(storage.data.get(REVIEW_KEY)).toBe('true');
    env.state.busy = false;
    await vi.advanceTimersByTimeAsync(50);
    expect(await waiting).toMatchObject({ error: 'The course or review setting changed; nothing was applied.' });
    expect(env.documents.doc?.title).toBe('Course');
  });

  it('turning review off or a course change rejects what waits', async () => {
    const { handler, review, state } = reviewed();
    const one = handler.handle(request());
    await waitForPending(review, 1);
    review.setEnabled(false);
    expect(await one).toMatchObject({ error: 'Review mode was turned off; this pending request was not applied.' });
    review.setEnabled(true);
    const two = handler.handle(request({ id: 'h2', requestId: 'r2' }));
    await waitForPending(review, 1);
    state.context = { ...state.context!, generation: 4 };
    review.accept('h2');
    expect(await two).toMatchObject({ error: 'The course changed while waiting for approval; nothing was applied.' });
    const three = handler.handle(request({ id: 'h3', requestId: 'r3', context: { ...state.context! } }));
    await waitForPending(review, 1);
    review.rejectAll();
    expect(await three).toMatchObject({ error: 'The course or connection changed; nothing was applied.' });
  });

  it('answers a cancel while waiting, and a dry run that fails with its own refusal', async () => {
    const { handler, review } = reviewed();
    const held = handler.handle(request());
    await waitForPending(review, 1);
    handler.cancel('h1');
    expect(await held).toEqual({
      ok: false,
      error: 'The request was cancelled before approval; nothing was applied.',
      hint: TAIL,
    });
    const bad = await handler.handle(
      request({ id: 'h2', requestId: 'r2', tool: 'move_object', args: { objectId: 'nope', x: 1 } }),
    );
    expect(bad).toMatchObject({ ok: false });
    expect(review.pending).toHaveLength(0);
  });

  it('shows every course script a proposal adds, in full', async () => {
    const { handler, review } = reviewed();
    const code = 'document.title = "x";\n'.repeat(40);
    const held = handler.handle(
      request({
        tool: 'add_trigger',
        args: { slideId: 's1', event: { type: 'timelineEnd' }, actions: [{ type: 'executeJavaScript', code }] },
      }),
    );
    await waitForPending(review, 1);
    const entry = review.pending[0]!;
    expect(entry.scripts).toEqual([code]);
    expect(entry.slides.map((s) => s.id)).toEqual(['s1']);
    review.reject('h1');
    expect(await held).toMatchObject({ error: 'The person rejected this change; nothing was applied.' });
  });
});
