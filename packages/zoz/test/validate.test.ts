import { describe, expect, it } from 'vitest';
import fc from 'fast-check';
import { checkNestingDepth, parseAndValidateDocument, parseDocument, toJsonPointer, validateDocument } from '../src';
import { baseCourse, loadFixture } from './helpers';

const NESTING = 'Document exceeds maximum nesting depth of 250';

function nestedObjects(levels: number): Record<string, unknown> {
  // levels objects below the root, each one member deeper than the last.
  const root: Record<string, unknown> = {};
  let node = root;
  for (let i = 0; i < levels; i++) {
    const child: Record<string, unknown> = {};
    node.k = child;
    node = child;
  }
  return root;
}

describe('depth guard', () => {
  it('accepts depth 250 and refuses 251 at the first node found too deep', () => {
    expect(checkNestingDepth(nestedObjects(250))).toBeUndefined();
    const issue = checkNestingDepth(nestedObjects(251));
    expect(issue).toEqual({ path: toJsonPointer(Array(251).fill('k')), message: NESTING });
  });

  it('does not count arrays between objects', () => {
    const root: Record<string, unknown> = {};
    let node = root;
    for (let i = 0; i < 250; i++) {
      const child: Record<string, unknown> = {};
      node.k = [[child]];
      node = child;
    }
    expect(checkNestingDepth(root)).toBeUndefined();
    node.k = {};
    expect(checkNestingDepth(root)?.path).toMatch(/\/k\/0\/0\/k$/);
  });

  it('stops the validation with exactly one schema error', () => {
    const doc = { ...baseCourse(), vendorExtensions: { custom: nestedObjects(260) } };
    const result = validateDocument(doc);
    expect(result).toEqual({
      valid: false,
      schemaErrors: [{ path: expect.stringMatching(/^\/vendorExtensions\/custom/), message: NESTING }],
      semanticErrors: [],
    });
  });

  it('refuses lists nested in lists past four times the depth, where a recursive reader would overflow', () => {
    const lists = (levels: number) => {
      const root: unknown[] = [];
      let node = root;
      for (let i = 1; i < levels; i++) {
        const child: unknown[] = [];
        node.push(child);
        node = child;
      }
      return root;
    };
    expect(checkNestingDepth(lists(1000))).toBeUndefined();
    expect(checkNestingDepth(lists(1001))).toEqual({ path: toJsonPointer(Array(1000).fill(0)), message: NESTING });
    expect(checkNestingDepth({ k: lists(100_000) })?.message).toBe(NESTING);
  });

  it('passes scalars and handles a long flat array', () => {
    expect(checkNestingDepth(3)).toBeUndefined();
    expect(checkNestingDepth(new Array(200_000).fill({ a: 1 }))).toBeUndefined();
  });
});

describe('schema stage', () => {
  const manySlides = (n: number) => {
    const doc = baseCourse();
    doc.slides = Array.from({ length: n }, (_, i) => ({ id: `s${i}`, kind: 'content', layout: 'fixed' }));
    return doc;
  };

  it.each([64, 65])('reports a missing id with its parameters at the slide pointer with %i slides', (n) => {
    const doc = manySlides(n);
    delete doc.slides[40].id;
    doc.slides[0].bogus = true;
    const { schemaErrors } = validateDocument(doc);
    expect(schemaErrors).toEqual([
      { path: '/slides/0', message: 'must NOT have additional properties {"additionalProperty":"bogus"}' },
      { path: '/slides/40', message: 'must have required property \'id\' {"missingProperty":"id"}' },
    ]);
  });

  it('checks the slide with index 64 of a 65-slide course and the rest of the course once', () => {
    const doc = manySlides(65);
    doc.slides[64].kind = 'quiz';
    doc.title = '';
    const { schemaErrors } = validateDocument(doc);
    expect(schemaErrors.map((e) => e.path)).toEqual(['/title', '/slides/64/kind']);
  });

  it('gives parameters to the first 100 errors only', () => {
    const doc = baseCourse();
    for (let i = 0; i < 101; i++) doc[`extra${i}`] = i;
    const { schemaErrors } = validateDocument(doc);
    expect(schemaErrors).toHaveLength(101);
    expect(schemaErrors[99]!.message).toBe('must NOT have additional properties {"additionalProperty":"extra99"}');
    expect(schemaErrors[100]).toEqual({ path: '', message: 'must NOT have additional properties' });
  });

  it('escapes keys in error paths', () => {
    const doc = baseCourse();
    doc.player = { labels: { 'a/b~c': 3 } };
    expect(validateDocument(doc).schemaErrors).toEqual([
      { path: '/player/labels/a~1b~0c', message: 'must be string {"type":"string"}' },
    ]);
  });

  it('runs no semantic checks while the schema fails', () => {
    const doc = loadFixture('objects-and-triggers.json') as any;
    doc.startSlideId = 'nowhere';
    doc.title = '';
    const result = validateDocument(doc);
    expect(result.schemaErrors.length).toBe(1);
    expect(result.semanticErrors).toEqual([]);
  });
});

describe('parsing', () => {
  it('skips a byte-order mark and replaces bad bytes', () => {
    const text = JSON.stringify({ title: 'caf\u00e9' });
    const bytes = new Uint8Array([0xef, 0xbb, 0xbf, ...new TextEncoder().encode(text)]);
    expect(parseDocument(bytes)).toEqual({ ok: true, doc: { title: 'café' } });
    expect(parseDocument(new Uint8Array([0x22, 0xff, 0x22]))).toEqual({ ok: true, doc: '\ufffd' });
    expect(parseDocument('\ufeff[1]')).toEqual({ ok: true, doc: [1] });
  });

  it('reports the parser message and nothing else for text that is not JSON', () => {
    const result = parseAndValidateDocument('{"a":');
    expect(result.valid).toBe(false);
    expect(result.schemaErrors).toEqual([]);
    expect(result.semanticErrors).toEqual([]);
    expect(typeof result.parseError).toBe('string');
    expect(result.parseError!.length).toBeGreaterThan(0);
    expect(result.doc).toBeUndefined();
  });

  it('returns the parsed document with the validation', () => {
    const result = parseAndValidateDocument(JSON.stringify(baseCourse()));
    expect(result.valid).toBe(true);
    expect(result.doc).toEqual(baseCourse());
    expect(result.parseError).toBeUndefined();
  });
});

describe('any JSON value gets a result', () => {
  const json = fc.jsonValue({ maxDepth: 6 });
  const keys = fc.constantFrom(
    '__proto__',
    'constructor',
    'prototype',
    'id',
    'type',
    'slides',
    'objects',
    'blocks',
    'layers',
    'triggers',
    'actions',
    'widget',
    'questions',
    'omissions',
    'path',
    'themeColor',
    'variableId',
    'states',
  );

  // Replaces a random node of a valid course with a random value, under a key that the checks look at.
  const mutated = fc
    .tuple(
      fc.constantFrom('minimal-course.json', 'objects-and-triggers.json', 'blocks-questions-widgets.json'),
      fc.array(fc.tuple(fc.nat(), keys, json), { minLength: 1, maxLength: 4 }),
    )
    .map(([name, edits]) => {
      const doc = loadFixture(name) as any;
      for (const [pick, key, value] of edits) {
        const nodes: any[] = [];
        const walk = (v: any) => {
          if (v && typeof v === 'object') {
            nodes.push(v);
            for (const x of Object.values(v)) walk(x);
          }
        };
        walk(doc);
        const node = nodes[pick % nodes.length];
        if (Array.isArray(node)) node[pick % (node.length + 1)] = value;
        else Object.defineProperty(node, key, { value, enumerable: true, writable: true, configurable: true });
      }
      return doc;
    });

  const check = (doc: unknown) => {
    const result = validateDocument(doc);
    expect(typeof result.valid).toBe('boolean');
    expect(Array.isArray(result.schemaErrors) && Array.isArray(result.semanticErrors)).toBe(true);
    expect(result.valid).toBe(result.schemaErrors.length === 0 && result.semanticErrors.length === 0);
    for (const e of [...result.schemaErrors, ...result.semanticErrors]) {
      expect(typeof e.path).toBe('string');
      expect(typeof e.message).toBe('string');
    }
  };

  it('for random values', () => {
    fc.assert(fc.property(json, check), { numRuns: 300 });
  }, 60_000);

  it('for mutated courses', () => {
    fc.assert(fc.property(mutated, check), { numRuns: 300 });
  }, 60_000);

  it('for prototype keys and odd containers', () => {
    const doc = JSON.parse('{"__proto__": {"slides": []}, "constructor": 1}');
    check(doc);
    check(JSON.parse(JSON.stringify(baseCourse()).replace('"id":"s1"', '"id":"s1","__proto__":{"id":"x"}')));
    check(new Map([[1, 2]]));
    check(Object.create(null));
    check({ ...baseCourse(), slides: new Array(70).fill(null) });
    check({ ...baseCourse(), slides: new Array(70).fill({ id: 'same', kind: 'content', layout: 'fixed' }) });
    // Not JSON, but the editor hands over live objects: cycles still end with a result.
    const selfList: unknown[] = [];
    selfList.push(selfList);
    check({ ...baseCourse(), keywords: selfList });
    const selfObject: Record<string, unknown> = {};
    selfObject.me = selfObject;
    expect(validateDocument(selfObject).schemaErrors[0]!.message).toBe(NESTING);
  });
});
