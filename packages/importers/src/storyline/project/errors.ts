// The one error a project import ends with, and its codes.

export type StoryErrorCode =
  'invalid-package' | 'canvas-unknown' | 'title-unknown' | 'slide-order-unknown' | 'slide-identity-unknown';

export class StoryImportError extends Error {
  override readonly name = 'StoryImportError';
  constructor(
    readonly code: StoryErrorCode,
    message: string,
  ) {
    super(message);
  }
}
