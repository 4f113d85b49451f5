// What the publish dialog shows before a build; the build itself loads with the first one.
import type { PublishWarning } from '@dunmarrow/publisher';

export const EXAMPLE_ACTIVITY_ID = 'https://example.com/courses/my-course';

export function completionUnknownWarning(doc: any): PublishWarning | null {
  if (doc?.tracking?.completion?.criterion !== undefined) return null;
  return {
    code: 'completion-unknown',
    path: '/tracking/completion',
    message:
      'This course has no completion rule of its own, so the published package uses the default for the tool it came from: Captivate, all slides viewed or the quiz finished; Storyline, all slides viewed; anything else, the last slide reached.',
  };
}
