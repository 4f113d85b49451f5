// Recovery checkpoints are escaped, sized and replay-checked in a module worker: on a large course
// that is seconds of parsing, replaying, validating and serialising the page would spend frozen.
import {
  checkedCheckpoint,
  checkpointBaseBytes,
  type CheckedCheckpoint,
  type CheckpointBase,
  type RecoveryCheckpoint,
} from '@dunmarrow/ops';

export type CheckAnswer = ({ id: number } & CheckedCheckpoint) | { id: number; error: string };

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<{ id: number; checkpoint: RecoveryCheckpoint }>) => void) | null;
  postMessage(answer: CheckAnswer, transfer?: Transferable[]): void;
};

// The base stays the same from one checkpoint to the next until a save: it is escaped once.
let kept: { base: CheckpointBase; bytes: Uint8Array } | undefined;
const sameBase = (a: CheckpointBase, b: CheckpointBase) =>
  a.course === b.course && a.history === b.history && a.receipt === b.receipt;

scope.onmessage = ({ data: { id, checkpoint } }) => {
  if (!kept || !sameBase(kept.base, checkpoint.base)) {
    kept = { base: checkpoint.base, bytes: checkpointBaseBytes(checkpoint.base) };
  }
  checkedCheckpoint(checkpoint, { baseBytes: kept.bytes }).then(
    ({ bytes, added }) => scope.postMessage({ id, bytes, added }, [bytes.buffer]),
    (error: unknown) => scope.postMessage({ id, error: error instanceof Error ? error.message : String(error) }),
  );
};
