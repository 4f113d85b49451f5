import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  checkpointText,
  courseText,
  create_course,
  RECOVERY_MESSAGES,
  sha256Hex,
  type RecoveryCheckpoint,
} from '@dunmarrow/ops';

import { createCheckAnswerer, NO_KEPT_BASE, type CheckRequest } from '../src/project/replay-answer';
import { createCheckpointChecker, type CheckAnswer } from '../src/project/replay-client';

const course = courseText(create_course({ layoutModel: 'fixed', title: 'Fire safety' }));

async function checkpoint(baseCourse: string): Promise<RecoveryCheckpoint> {
  const base = { course: baseCourse, history: '', receipt: '' };
  return { version: 1, time: '2026-03-01T10:00:00.000Z', base, active: '', targetHash: await sha256Hex(course) };
}

/** A worker stand-in: `answer` decides what it posts back for each message, or that it fails. */
function fakeWorker(answer: (id: number) => CheckAnswer | 'fail') {
  const made: Array<{ posted: number; terminated: boolean }> = [];
  const create = () => {
    const record = { posted: 0, terminated: false };
    made.push(record);
    const w = {
      onmessage: null as ((e: { data: CheckAnswer }) => void) | null,
      onerror: null as ((e: { preventDefault(): void }) => void) | null,
      postMessage({ id }: { id: number }) {
        record.posted += 1;
        const a = answer(id);
        queueMicrotask(() => (a === 'fail' ? w.onerror?.({ preventDefault() {} }) : w.onmessage?.({ data: a })));
      },
      terminate() {
        record.terminated = true;
      },
    };
    return w as unknown as Worker;
  };
  return { create, made };
}

describe('the checkpoint checker', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('answers what the worker found, and its refusal as the sentence', async () => {
    vi.stubGlobal('Worker', class {});
    const bytes = new Uint8Array([1, 2]);
    const worker = fakeWorker((id) => (id === 1 ? { id, bytes, added: ['assets/a.png'] } : { id, error: 'refused' }));
    const check = createCheckpointChecker(worker.create);
    expect(await check(await checkpoint(course))).toEqual({ bytes, added: ['assets/a.png'] });
    await expect(check(await checkpoint(course))).rejects.toThrow('refused');
    expect(worker.made).toEqual([{ posted: 2, terminated: false }]);
  });

  it('checks in the page once the worker failed, so checkpoints go on being written and checked', async () => {
    vi.stubGlobal('Worker', class {});
    const worker = fakeWorker(() => 'fail');
    const check = createCheckpointChecker(worker.create);
    const good = await checkpoint(course);
    const checked = await check(good);
    expect(new TextDecoder().decode(checked.bytes)).toBe(checkpointText(good));
    expect(checked.added).toEqual([]);
    await expect(check(await checkpoint('not a course'))).rejects.toThrow(RECOVERY_MESSAGES.corrupt);
    expect(worker.made).toEqual([{ posted: 1, terminated: true }]);
  });

  it('sends the saved course to the worker once, and again only when it changed', async () => {
    vi.stubGlobal('Worker', class {});
    const seen: CheckRequest[] = [];
    const answer = createCheckAnswerer();
    const create = () => {
      const w = {
        onmessage: null as ((e: { data: CheckAnswer }) => void) | null,
        onerror: null,
        postMessage(request: CheckRequest) {
          seen.push(request);
          // Through a structured copy, as a worker gets it.
          void answer(structuredClone(request)).then((a) => w.onmessage?.({ data: a }));
        },
        terminate() {},
      };
      return w as unknown as Worker;
    };
    const check = createCheckpointChecker(create);
    const other = courseText({ ...JSON.parse(course), title: 'Other' });
    // Each checkpoint brings its own copy of the base, as the session makes one per checkpoint.
    const steps = [course, course, other, other, course];
    const sentWithBase = [true, false, true, false, true];
    for (const [i, base] of steps.entries()) {
      const c = { ...(await checkpoint(base)), targetHash: await sha256Hex(base) };
      const checked = await check({ ...c, base: { ...c.base } });
      expect(new TextDecoder().decode(checked.bytes), `checkpoint ${i + 1}`).toBe(checkpointText(c));
      expect('keptBase' in seen[i]!, `checkpoint ${i + 1}`).toBe(!sentWithBase[i]);
    }
    expect(await answer({ id: 9, checkpoint: await checkpoint(course) }).then(() => 'ok')).toBe('ok');
    expect(
      await createCheckAnswerer()({
        id: 1,
        checkpoint: { ...(await checkpoint(course)), base: undefined } as never,
        keptBase: true,
      }),
    ).toEqual({ id: 1, error: NO_KEPT_BASE });
  });
});
