// The page's side of the checkpoint worker. Where no worker can run (tests, a worker that failed
// to start), the checkpoint is checked in the page as before.
import { checkedCheckpoint, type CheckedCheckpoint, type RecoveryCheckpoint } from '@dunmarrow/ops';

import type { CheckAnswer, CheckRequest } from './replay-answer';
import workerUrl from './replay-worker?worker&url';

export type { CheckAnswer, CheckRequest };

interface Waiting {
  checkpoint: RecoveryCheckpoint;
  resolve: (checked: CheckedCheckpoint) => void;
  reject: (error: Error) => void;
}

const inPage = (checkpoint: RecoveryCheckpoint) => checkedCheckpoint(checkpoint);

/** Answers a checkpoint's bytes once it is under the limit and its replay holds; else rejects with the sentence. */
export function createCheckpointChecker(
  create: () => Worker = () => new Worker(workerUrl, { type: 'module' }),
): (checkpoint: RecoveryCheckpoint) => Promise<CheckedCheckpoint> {
  if (typeof Worker === 'undefined') return inPage;
  let worker: Worker | undefined;
  let broken = false;
  let nextId = 1;
  const waiting = new Map<number, Waiting>();
  // The base the worker holds: a checkpoint with the same one is sent without it.
  let sentBase: RecoveryCheckpoint['base'] | undefined;
  const sameBase = (a: RecoveryCheckpoint['base'], b: RecoveryCheckpoint['base']) =>
    a === b || (a.course === b.course && a.history === b.history && a.receipt === b.receipt);

  const giveUp = () => {
    broken = true;
    sentBase = undefined;
    worker?.terminate();
    worker = undefined;
    const left = [...waiting.values()];
    waiting.clear();
    for (const w of left) inPage(w.checkpoint).then(w.resolve, w.reject);
  };
  const started = () => {
    if (worker) return worker;
    const w = create();
    w.onmessage = ({ data }: MessageEvent<CheckAnswer>) => {
      const entry = waiting.get(data.id);
      if (!entry) return;
      waiting.delete(data.id);
      if ('error' in data) entry.reject(new Error(data.error));
      else entry.resolve({ bytes: data.bytes, added: data.added });
    };
    w.onerror = (event) => {
      event.preventDefault();
      giveUp();
    };
    return (worker = w);
  };

  return (checkpoint) => {
    if (broken) return inPage(checkpoint);
    return new Promise<CheckedCheckpoint>((resolve, reject) => {
      const id = nextId++;
      waiting.set(id, { checkpoint, resolve, reject });
      try {
        const w = started();
        let request: CheckRequest;
        if (sentBase && sameBase(sentBase, checkpoint.base)) {
          const { base: _held, ...rest } = checkpoint;
          request = { id, checkpoint: rest, keptBase: true };
        } else request = { id, checkpoint };
        w.postMessage(request);
        sentBase = checkpoint.base;
      } catch {
        giveUp();
      }
    });
  };
}
