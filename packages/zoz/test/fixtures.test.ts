import { describe, expect, it } from 'vitest';
import { validateDocument } from '../src';
import { fixtureNames, loadFixture } from './helpers';

describe('fixture courses', () => {
  it.each(fixtureNames())('%s validates', (name) => {
    const result = validateDocument(loadFixture(name));
    expect([...result.schemaErrors, ...result.semanticErrors]).toEqual([]);
    expect(result.valid).toBe(true);
  });
});
