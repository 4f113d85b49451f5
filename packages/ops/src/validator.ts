// The validation the log uses when none is passed to it.
import { InvalidOperationError } from './errors';
import type { DocumentValidator } from './problems';

let configured: DocumentValidator | undefined;

export function setDefaultValidator(validator: DocumentValidator | undefined): void {
  configured = validator;
}

export function defaultValidator(): DocumentValidator {
  if (!configured) throw new InvalidOperationError('No document validator is configured for the operation log');
  return configured;
}
