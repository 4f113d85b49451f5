import { describe, expect, it } from 'vitest';
import { validateDocument, zozSchema } from '../src';
import { validateCourse } from '../src/generated/validators.js';
import { fixtureNames, loadFixture } from './helpers';

const defs = (zozSchema as any).$defs;

describe('fixture courses', () => {
  it.each(fixtureNames())('%s validates', (name) => {
    const result = validateDocument(loadFixture(name));
    expect([...result.schemaErrors, ...result.semanticErrors]).toEqual([]);
    expect(result.valid).toBe(true);
  });

  it('together use every object, action, question, widget and block kind', () => {
    const seen = { object: new Set(), action: new Set(), question: new Set(), widget: new Set(), block: new Set() };
    const walk = (v: any, key: string) => {
      if (Array.isArray(v)) return v.forEach((x) => walk(x, key));
      if (!v || typeof v !== 'object') return;
      if (key === 'objects' || key === 'children') seen.object.add(v.type);
      if (key === 'actions' || key === 'then' || key === 'else') seen.action.add(v.type);
      if (key === 'questions') seen.question.add(v.type);
      if (key === 'widget') seen.widget.add(v.family);
      if (key === 'blocks') seen.block.add(v.type);
      for (const [k, x] of Object.entries(v)) walk(x, k);
    };
    for (const name of fixtureNames()) walk(loadFixture(name), '');
    const tags = (union: string, tag: string) =>
      defs[union].oneOf.map((r: any) => defs[r.$ref.split('/').pop()].properties[tag].const);
    expect([...seen.object].sort()).toEqual([...defs.SlideObject.properties.type.enum].sort());
    expect([...seen.block].sort()).toEqual([...defs.ContentBlock.properties.type.enum].sort());
    expect([...seen.action].sort()).toEqual(tags('Action', 'type').sort());
    expect([...seen.question].sort()).toEqual(tags('Question', 'type').sort());
    expect([...seen.widget].sort()).toEqual(tags('Widget', 'family').sort());
  });
});

// Deleting any member of any record: when the schema reports it missing, it must say so at that record.
describe('fixture mutations', () => {
  function* records(v: any, path: string): Generator<[any, string]> {
    if (Array.isArray(v)) {
      for (let i = 0; i < v.length; i++) yield* records(v[i], `${path}/${i}`);
    } else if (v && typeof v === 'object') {
      yield [v, path];
      for (const [k, x] of Object.entries(v))
        if (k !== 'vendorExtensions') yield* records(x, `${path}/${k.replace(/~/g, '~0').replace(/\//g, '~1')}`);
    }
  }

  it.each(fixtureNames())(
    '%s: each deleted required member is refused at its record',
    (name) => {
      const doc = loadFixture(name) as any;
      const refusedAt = new Set<string>();
      for (const [record, path] of [...records(doc, '')]) {
        for (const key of Object.keys(record)) {
          const value = record[key];
          delete record[key];
          // The schema stage alone: these courses have fewer than 64 slides, so it is one call.
          const errors = validateCourse(doc)
            ? []
            : (validateCourse.errors ?? [])
                .filter((e) => e.params.missingProperty === key)
                .map((e) => ({ path: e.instancePath }));
          if (errors.length) {
            // Union alternatives may report the same member again at an enclosing record; the record itself must be named.
            expect(
              errors.map((e) => e.path),
              `deleting ${path}/${key}`,
            ).toContain(path);
            expect(
              errors.every((e) => path.startsWith(e.path)),
              `deleting ${path}/${key}`,
            ).toBe(true);
            refusedAt.add(`${path}/${key}`);
          }
          record[key] = value;
        }
      }
      // Spot checks that required members of the main records are among those refused.
      const expected =
        name === 'objects-and-triggers.json'
          ? [
              '/schemaVersion',
              '/slides/0/id',
              '/slides/0/objects/0/type',
              '/slides/0/objects/0/text/plain',
              '/slides/0/triggers/0/event',
              '/slides/0/triggers/0/actions/0/slideId',
              '/variables/0/kind',
              '/assets/0/uri',
              '/questions/0/correctChoiceId',
              '/quizzes/0/passingScore',
              '/slides/0/layers/0/kind',
              '/actionGroups/0/actions',
              '/slides/0/objects/5/media/assetId',
              '/slides/0/objects/16/widget/tabs/0/content',
              '/omissions/0/reason',
            ]
          : name === 'blocks-questions-widgets.json'
            ? [
                '/questions/4/answer/min',
                '/questions/9/segments',
                '/questions/11/scale',
                '/slides/0/blocks/2/assetId',
                '/slides/0/blocks/15/blocks',
                '/slides/1/blocks/0/widget/cards/0/back',
                '/slides/1/blocks/7/widget/nativeKind',
                '/questionPools/0/questionIds',
                '/quizzes/0/title',
              ]
            : ['/canvas/layout', '/source/format'];
      for (const p of expected) expect(refusedAt.has(p), p).toBe(true);
    },
    60_000,
  );
});
