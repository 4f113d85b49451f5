import { describe, expect, it } from 'vitest';
import { validateDocument } from '@dunmarrow/zoz';
import { FIXTURES } from '../demo/fixtures';

describe('demo fixtures', () => {
  it.each(Object.keys(FIXTURES))('%s is a valid course document', (name) => {
    const result = validateDocument(FIXTURES[name]);
    expect(result.schemaErrors).toEqual([]);
    expect(result.semanticErrors).toEqual([]);
    expect(result.valid).toBe(true);
  });
});
