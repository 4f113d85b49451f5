// The whole-course check of a course just opened runs in a module worker over its own copy of the
// bytes: on a large course that is most of a second the page would spend frozen after its first frame.
// The header's finding count walks the whole course too, so it is counted here on the same parse.
import { checkCourseBytes, type ValidationSummary } from '@dunmarrow/ops';
import { loadSchemaValidators } from '@dunmarrow/zoz';

import { courseFindings } from '../editor/header/findings';

export type CourseCheckAnswer =
  { id: number; validation: ValidationSummary; findings: number } | { id: number; error: string };

/** The answer to one request: the check of the bytes and the finding count of the course they hold. */
export async function answerCheck(id: number, bytes: Uint8Array): Promise<CourseCheckAnswer> {
  try {
    await loadSchemaValidators();
    let findings = 0;
    const validation = checkCourseBytes(bytes, undefined, (doc) => (findings = courseFindings(doc)));
    return { id, validation, findings };
  } catch (error) {
    return { id, error: error instanceof Error ? error.message : String(error) };
  }
}

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<{ id: number; bytes: Uint8Array }>) => void) | null;
  postMessage(answer: CourseCheckAnswer): void;
};

scope.onmessage = ({ data: { id, bytes } }) => {
  void answerCheck(id, bytes).then((answer) => scope.postMessage(answer));
};
