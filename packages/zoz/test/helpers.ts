import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import type { CommonCourse } from '../src';

export const FIXTURE_DIR = join(__dirname, '..', 'fixtures');

export function fixtureNames(): string[] {
  return readdirSync(FIXTURE_DIR)
    .filter((f) => f.endsWith('.json'))
    .sort();
}

export function loadFixture(name: string): CommonCourse {
  return JSON.parse(readFileSync(join(FIXTURE_DIR, name), 'utf8')) as CommonCourse;
}

/** A small valid course to mutate in table tests. */
export function baseCourse(): Record<string, any> {
  return {
    schemaVersion: '0.1.0',
    id: 'course',
    title: 'Course',
    source: { format: 'synthetic', artifact: 'synthetic' },
    canvas: { layout: 'fixed', width: 960, height: 540 },
    slides: [{ id: 's1', kind: 'content', layout: 'fixed' }],
  };
}

import { validateDocument } from '../src';

/** Validates a mutated copy of the base course and returns the schema errors as [path, message] pairs. */
export function schemaErrorsAfter(mutate: (doc: Record<string, any>) => void): [string, string][] {
  const doc = baseCourse();
  mutate(doc);
  return validateDocument(doc).schemaErrors.map((e) => [e.path, e.message]);
}

/** Validates a mutated copy of the base course and returns the semantic errors as [path, message] pairs. */
export function semanticErrorsAfter(mutate: (doc: Record<string, any>) => void): [string, string][] {
  const doc = baseCourse();
  mutate(doc);
  const result = validateDocument(doc);
  if (result.schemaErrors.length) throw new Error('schema errors: ' + JSON.stringify(result.schemaErrors));
  return result.semanticErrors.map((e) => [e.path, e.message]);
}

export const slide0 = (doc: Record<string, any>) => doc.slides[0] as Record<string, any>;
