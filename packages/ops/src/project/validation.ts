// The course check every caller shares: the document store checks each change with it, so it
// lives apart from the saving code the start screen never runs.
import type { DocumentValidator, ValidationIssue } from '../problems';
import { defaultValidator } from '../validator';

export interface ValidationSummary {
  valid: boolean;
  schemaErrors: ValidationIssue[];
  semanticErrors: ValidationIssue[];
}

export function validateWith(
  validator: DocumentValidator | undefined,
  doc: unknown,
  options: { depthChecked?: boolean } = {},
): ValidationSummary {
  const result = (validator ?? defaultValidator()).validateDocument(doc, options);
  return {
    valid: result.schemaErrors.length === 0 && result.semanticErrors.length === 0,
    schemaErrors: result.schemaErrors,
    semanticErrors: result.semanticErrors,
  };
}
