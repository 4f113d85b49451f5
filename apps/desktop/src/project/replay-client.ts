// The page's side of the checkpoint replay worker. Where no worker can run (tests, a worker that
// failed to start), the check runs in the page as before.
import { replayCheckpointTexts, type RecoveryCheckpoint } from '@dunmarrow/ops';

import workerUrl from './replay-worker?worker&url';

export type ReplayAnswer = { id: number; added: string[] } | { id: number; error: string };

interface Waiting {
  checkpoint: RecoveryCheckpoint;
  resolve: (added: string[]) => void;
  reject: (error: Error) => void;
}

const inPage = async (checkpoint: RecoveryCheckpoint) => (await replayCheckpointTexts(checkpoint)).added;

/** Answers the added asset paths of a checkpoint whose replay holds; rejects with the check's sentence. */
export function createReplayChecker(
  create: () => Worker = () => new Worker(workerUrl, { type: 'module' }),
): (checkpoint: RecoveryCheckpoint) => Promise<string[]> {
  if (typeof Worker === 'undefined') return inPage;
  let worker: Worker | undefined;
  let broken = false;
  let nextId = 1;
  const waiting = new Map<number, Waiting>();

  const giveUp = () => {
    broken = true;
    worker?.terminate();
    worker = undefined;
    const left = [...waiting.values()];
    waiting.clear();
    for (const w of left) inPage(w.checkpoint).then(w.resolve, w.reject);
  };
  const started = () => {
    if (worker) return worker;
    const w = create();
    w.onmessage = ({ data }: MessageEvent<ReplayAnswer>) => {
      const entry = waiting.get(data.id);
      if (!entry) return;
      waiting.delete(data.id);
      if ('error' in data) entry.reject(new Error(data.error));
      else entry.resolve(data.added);
    };
    w.onerror = (event) => {
      event.preventDefault();
      giveUp();
    };
    return (worker = w);
  };

  return (checkpoint) => {
    if (broken) return inPage(checkpoint);
    return new Promise<string[]>((resolve, reject) => {
      const id = nextId++;
      waiting.set(id, { checkpoint, resolve, reject });
      try {
        started().postMessage({ id, checkpoint });
      } catch {
        giveUp();
      }
    });
  };
}
