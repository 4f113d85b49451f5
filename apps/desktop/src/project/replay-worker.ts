// The replay check of recovery checkpoints in a module worker: on a large course it parses,
// replays, validates and serialises for seconds, which the page would spend frozen.
import { replayCheckpointTexts, type RecoveryCheckpoint } from '@dunmarrow/ops';

import type { ReplayAnswer } from './replay-client';

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<{ id: number; checkpoint: RecoveryCheckpoint }>) => void) | null;
  postMessage(answer: ReplayAnswer): void;
};

scope.onmessage = ({ data: { id, checkpoint } }) => {
  replayCheckpointTexts(checkpoint).then(
    ({ added }) => scope.postMessage({ id, added }),
    (error: unknown) => scope.postMessage({ id, error: error instanceof Error ? error.message : String(error) }),
  );
};
