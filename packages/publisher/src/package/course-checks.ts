// The course checks the builder needs from the document model.
import { validateDocument } from '@dunmarrow/zoz';
import type { PublishDocument } from '../types';

/** Schema and semantic rules, through the course model's own standalone validators (no eval in the page). */
export function courseIsValid(doc: PublishDocument): boolean {
  return validateDocument(doc).valid;
}

/**
 * Course scripts that name objects the course lacks. The course model does not check script
 * references yet, so packages carry no such warnings until it does.
 */
export function unknownScriptObjects(_doc: PublishDocument): Array<{ path: string; message: string }> {
  return [];
}
