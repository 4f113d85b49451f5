/** One problem found in a course document; `path` is an RFC 6901 pointer. */
export interface ValidationIssue {
  path: string;
  message: string;
}

export interface ValidationResult {
  valid: boolean;
  schemaErrors: ValidationIssue[];
  semanticErrors: ValidationIssue[];
  /** Only from parseAndValidateDocument, when the text is not JSON. */
  parseError?: string;
  /** Only from parseAndValidateDocument, when parsing succeeded. */
  doc?: unknown;
}
