// Random interleavings of everything that can happen around assistant requests.
import fc from 'fast-check';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createAssistantReview } from '../../src/agent/review';
import { CONTEXT, request, setup } from './fixture';

type Step =
  | { kind: 'request'; n: number; write: boolean }
  | { kind: 'cancel'; n: number }
  | { kind: 'pause'; on: boolean }
  | { kind: 'busy'; on: boolean }
  | { kind: 'review'; on: boolean }
  | { kind: 'decide'; accept: boolean }
  | { kind: 'switch' }
  | { kind: 'close' }
  | { kind: 'wait'; ms: number };

const step: fc.Arbitrary<Step> = fc.oneof(
  fc.record({ kind: fc.constant('request' as const), n: fc.integer({ min: 0, max: 300 }), write: fc.boolean() }),
  fc.record({ kind: fc.constant('cancel' as const), n: fc.integer({ min: 0, max: 300 }) }),
  fc.record({ kind: fc.constant('pause' as const), on: fc.boolean() }),
  fc.record({ kind: fc.constant('busy' as const), on: fc.boolean() }),
  fc.record({ kind: fc.constant('review' as const), on: fc.boolean() }),
  fc.record({ kind: fc.constant('decide' as const), accept: fc.boolean() }),
  fc.record({ kind: fc.constant('switch' as const) }),
  fc.record({ kind: fc.constant('close' as const) }),
  fc.record({ kind: fc.constant('wait' as const), ms: fc.integer({ min: 0, max: 12_000 }) }),
);

beforeEach(() => {
  setActivePinia(createPinia());
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

describe('the request handler under random interleavings', () => {
  it('answers every request once, runs no tool while paused or closed, and always resets applying', async () => {
    await fc.assert(
      fc.asyncProperty(fc.array(step, { minLength: 1, maxLength: 60 }), async (steps) => {
        setActivePinia(createPinia());
        let applying = 0;
        let lowest = 0;
        let ranWhileStopped = 0;
        let review!: ReturnType<typeof createAssistantReview>;
        const env = setup({
          review: (r, signal) => review.review(r, signal),
          applying: (flag) => {
            applying += flag ? 1 : -1;
            lowest = Math.min(lowest, applying);
          },
        });
        review = createAssistantReview({
          document: env.documents,
          context: () => env.state.context,
          store: () => env.store,
        });
        const run = env.documents.runAgentTool.bind(env.documents);
        env.documents.runAgentTool = ((...args: Parameters<typeof run>) => {
          if (env.handler.paused || env.handler.closed) ranWhileStopped += 1;
          return run(...args);
        }) as typeof run;
        const answers: Array<Promise<unknown>> = [];
        let settledTwice = false;
        let seq = 0;
        for (const s of steps) {
          switch (s.kind) {
            case 'request': {
              seq += 1;
              let settled = 0;
              const p = env.handler.handle(
                request({
                  id: `h${s.n}`,
                  requestId: `r${seq}`,
                  tool: s.write ? 'set_course_title' : 'get_outline',
                  args: s.write ? { title: `T${seq}` } : {},
                  context: { ...(env.state.context ?? CONTEXT) },
                }),
              );
              void p.then(() => {
                settled += 1;
                if (settled > 1) settledTwice = true;
              });
              answers.push(p);
              break;
            }
            case 'cancel':
              env.handler.cancel(`h${s.n}`);
              break;
            case 'pause':
              void env.handler.pause(s.on);
              break;
            case 'busy':
              env.state.busy = s.on;
              break;
            case 'review':
              review.setEnabled(s.on);
              break;
            case 'decide': {
              const first = review.pending[0];
              if (first) {
                if (s.accept) review.accept(first.id);
                else review.reject(first.id, 'no');
              }
              break;
            }
            case 'switch':
              env.state.context = {
                ...(env.state.context ?? CONTEXT),
                generation: (env.state.context?.generation ?? 3) + 1,
              };
              review.rejectAll();
              break;
            case 'close':
              void env.handler.close();
              break;
            case 'wait':
              await vi.advanceTimersByTimeAsync(s.ms);
              break;
          }
          const sizes = env.handler.sizes;
          expect(sizes.cancelled).toBeLessThanOrEqual(256);
          expect(sizes.done).toBeLessThanOrEqual(256);
        }
        env.state.busy = false;
        review.rejectAll();
        await vi.advanceTimersByTimeAsync(400_000);
        const results = await Promise.all(answers);
        for (const r of results) expect(r).toHaveProperty('ok');
        await env.handler.drain();
        expect(settledTwice).toBe(false);
        expect(ranWhileStopped).toBe(0);
        expect(lowest).toBe(0);
        expect(applying).toBe(0);
        expect(env.handler.sizes.pending).toBe(0);
      }),
      { numRuns: 150 },
    );
  }, 120_000);
});
