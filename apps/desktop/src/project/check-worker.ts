// The whole-course check of a course just opened runs in a module worker over its own copy of the
// bytes: on a large course that is most of a second the page would spend frozen after its first frame.
import { checkCourseBytes, type ValidationSummary } from '@dunmarrow/ops';
import { loadSchemaValidators } from '@dunmarrow/zoz';

export type CourseCheckAnswer = { id: number; validation: ValidationSummary } | { id: number; error: string };

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<{ id: number; bytes: Uint8Array }>) => void) | null;
  postMessage(answer: CourseCheckAnswer): void;
};

scope.onmessage = ({ data: { id, bytes } }) => {
  loadSchemaValidators()
    .then(() => scope.postMessage({ id, validation: checkCourseBytes(bytes) }))
    .catch((error: unknown) =>
      scope.postMessage({ id, error: error instanceof Error ? error.message : String(error) }),
    );
};
