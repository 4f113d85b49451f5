import { MessageChannel } from 'node:worker_threads';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { courseText, create_course } from '@dunmarrow/ops';

import { courseFindings } from '../src/editor/header/findings';
import { createCourseChecker } from '../src/project/check-client';
import { answerCheck } from '../src/project/check-worker';

// The worker's end is a real message port, so a transfer detaches the page's buffer as it would.
function portWorker() {
  const { port1, port2 } = new MessageChannel();
  port2.on('message', ({ id, bytes }: { id: number; bytes: Uint8Array }) => {
    void answerCheck(id, bytes).then((answer) => port2.postMessage(answer));
  });
  const w = {
    onmessage: null as ((e: { data: unknown }) => void) | null,
    onerror: null,
    postMessage: (message: unknown, transfer?: ArrayBuffer[]) => port1.postMessage(message, transfer ?? []),
    terminate: () => {
      port1.close();
      port2.close();
    },
  };
  port1.on('message', (data: unknown) => w.onmessage?.({ data }));
  return w;
}

describe('the course checker', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('checks the bytes in its worker and leaves them whole for the next save', async () => {
    vi.stubGlobal('Worker', class {});
    const worker = portWorker();
    const check = createCourseChecker(() => worker as unknown as Worker)!;
    const bytes = new TextEncoder().encode(courseText(create_course({ layoutModel: 'fixed', title: 'Fire safety' })));
    const length = bytes.byteLength;
    const post = vi.spyOn(worker, 'postMessage');
    const { validation } = await check(bytes);
    worker.terminate();
    expect(validation.valid).toBe(true);
    // The recovery session sends only what changed against these very bytes.
    expect(bytes.byteLength).toBe(length);
    expect(new TextDecoder().decode(bytes)).toContain('Fire safety');
    // The worker's copy is moved to it, not cloned again on the way.
    const [message, transfer] = post.mock.calls[0]! as [{ bytes: Uint8Array }, ArrayBuffer[]?];
    expect(transfer).toHaveLength(1);
    expect(transfer![0]).not.toBe(bytes.buffer);
    expect(message.bytes.buffer).toBe(transfer![0]);
  });

  it("counts the header's findings on its own parse, as the page counts the course it opened", async () => {
    vi.stubGlobal('Worker', class {});
    const worker = portWorker();
    const check = createCourseChecker(() => worker as unknown as Worker)!;
    const course = JSON.parse(courseText(create_course({ layoutModel: 'fixed', title: 'Fire safety' })));
    const slide = course.slides[0];
    slide.objects = [
      ...(slide.objects ?? []),
      { id: 'b-silent', type: 'button' },
      { id: 'txt', type: 'text', text: { paragraphs: [{ runs: [{ text: '', variableId: 'v-missing' }] }] } },
    ];
    course.omissions = [{ id: 'o1' }];
    const text = '\ufeff' + JSON.stringify(course);
    const opened = JSON.parse(text.slice(1));
    const { findings } = await check(new TextEncoder().encode(text));
    // Bytes it cannot read give no count: the page counts what it opened instead.
    await expect(check(new TextEncoder().encode('{"slides": ['))).rejects.toThrow();
    worker.terminate();
    expect(courseFindings(opened)).toBe(3);
    expect(findings).toBe(courseFindings(opened));
  });
});
