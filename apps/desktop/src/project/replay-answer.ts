// What the checkpoint worker answers. The base (the saved course and history as text, tens of
// megabytes on a large course) stays the same from one checkpoint to the next until a save, so
// the page sends it once and the worker keeps it, with its escaped form.
import {
  checkedCheckpoint,
  checkpointBaseBytes,
  type CheckedCheckpoint,
  type CheckpointBase,
  type RecoveryCheckpoint,
} from '@dunmarrow/ops';

/** A checkpoint to check; without `base` it is the one the previous message brought. */
export type CheckRequest =
  | { id: number; checkpoint: RecoveryCheckpoint }
  | { id: number; checkpoint: Omit<RecoveryCheckpoint, 'base'>; keptBase: true };

export type CheckAnswer = ({ id: number } & CheckedCheckpoint) | { id: number; error: string };

export const NO_KEPT_BASE = 'The recovery checker lost the saved course it was given.';

export function createCheckAnswerer(): (request: CheckRequest) => Promise<CheckAnswer> {
  let kept: { base: CheckpointBase; bytes: Uint8Array } | undefined;
  return async (request) => {
    const { id } = request;
    try {
      let checkpoint: RecoveryCheckpoint;
      if ('keptBase' in request) {
        if (!kept) throw new Error(NO_KEPT_BASE);
        checkpoint = { ...request.checkpoint, base: kept.base };
      } else {
        checkpoint = request.checkpoint;
        kept = { base: checkpoint.base, bytes: checkpointBaseBytes(checkpoint.base) };
      }
      const { bytes, added } = await checkedCheckpoint(checkpoint, { baseBytes: kept.bytes });
      return { id, bytes, added };
    } catch (error) {
      return { id, error: error instanceof Error ? error.message : String(error) };
    }
  };
}
