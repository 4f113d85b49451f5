// The course-document validation the log measures batches against unless given another.
import { checkSemantics, slidesMeetSchema, textChangesKeepValid, validateDocument } from '@dunmarrow/zoz';
import type { DocumentValidator } from './problems';

const courseValidator: DocumentValidator = {
  validateDocument: (doc, options) => validateDocument(doc, options),
  checkSemantics: (doc) => checkSemantics(doc),
  slidesMeetSchema: (doc, indices) => slidesMeetSchema(doc, indices),
  changesKeepValid: (doc, paths) => textChangesKeepValid(doc, paths),
};

export function defaultValidator(): DocumentValidator {
  return courseValidator;
}
