import { describe, expect, it, vi } from 'vitest';
import { baseCourse } from './helpers';

// Each case takes a fresh copy of the module, so the validators the setup loaded are not there yet.
async function freshValidate() {
  vi.resetModules();
  return import('../src/validate');
}

describe('the schema validators load on first use', () => {
  it('refuses to check a course before they are loaded, rather than calling it invalid', async () => {
    const { validateDocument, SCHEMA_NOT_LOADED } = await freshValidate();
    expect(() => validateDocument(baseCourse())).toThrow(SCHEMA_NOT_LOADED);
  });

  it('checks the same course once they are loaded, and loads them only once', async () => {
    const { loadSchemaValidators, validateDocument } = await freshValidate();
    const first = loadSchemaValidators();
    expect(loadSchemaValidators()).toBe(first);
    await first;
    expect(validateDocument(baseCourse()).valid).toBe(true);
    const untitled = { ...baseCourse(), title: '' };
    expect(validateDocument(untitled).schemaErrors.map((e) => e.path)).toContain('/title');
  });
});
