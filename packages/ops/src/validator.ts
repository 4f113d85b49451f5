// The course-document validation the log measures batches against unless given another.
import { checkSemantics, validateDocument } from '@dunmarrow/zoz';
import type { DocumentValidator } from './problems';

const courseValidator: DocumentValidator = {
  validateDocument: (doc) => validateDocument(doc),
  checkSemantics: (doc) => checkSemantics(doc),
};

export function defaultValidator(): DocumentValidator {
  return courseValidator;
}
