// Recovery checkpoints are escaped, sized and replay-checked in a module worker: on a large course
// that is seconds of parsing, replaying, validating and serialising the page would spend frozen.
import { createCheckAnswerer, type CheckAnswer, type CheckRequest } from './replay-answer';

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<CheckRequest>) => void) | null;
  postMessage(answer: CheckAnswer, transfer?: Transferable[]): void;
};

const answer = createCheckAnswerer();

scope.onmessage = ({ data }) => {
  void answer(data).then((a) => scope.postMessage(a, 'bytes' in a ? [a.bytes.buffer] : []));
};
