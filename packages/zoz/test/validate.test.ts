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

  // The guard's definition, walked plainly: a list is entered once only, at the first place the walk
  // meets it, so which node counts as too deep depends on the order of the walk.
  const tooDeep = (depth: number, inside: number) => depth > 250 || inside > 1000;
  function referenceExceeds(doc: object): boolean {
    const seen = new Set<unknown>();
    const walk = (node: object, depth: number, inside: number): boolean => {
      if (tooDeep(depth, inside)) return true;
      if (Array.isArray(node)) {
        if (seen.has(node)) return false;
        seen.add(node);
      }
      const keys = Object.keys(node);
      // Last member first, as a walk that takes its nodes off a stack meets them.
      for (let i = keys.length - 1; i >= 0; i--) {
        const v = (node as Record<string, unknown>)[keys[i]!];
        if (v !== null && typeof v === 'object' && walk(v, Array.isArray(node) ? depth : depth + 1, inside + 1))
          return true;
      }
      return false;
    };
    return walk(doc, 0, 1);
  }
  function referenceFirst(doc: object): string | undefined {
    const seen = new Set<unknown>();
    const walk = (node: object, depth: number, inside: number, path: (string | number)[]): string | undefined => {
      if (tooDeep(depth, inside)) return toJsonPointer(path);
      if (Array.isArray(node)) {
        if (seen.has(node)) return undefined;
        seen.add(node);
      }
      for (const key of Object.keys(node)) {
        const v = (node as Record<string, unknown>)[key];
        if (v === null || typeof v !== 'object') continue;
        const at = Array.isArray(node) ? Number(key) : key;
        const found = walk(v, Array.isArray(node) ? depth : depth + 1, inside + 1, [...path, at]);
        if (found !== undefined) return found;
      }
      return undefined;
    };
    return walk(doc, 0, 1, []);
  }
  const reference = (doc: object) => {
    const path = referenceExceeds(doc) ? referenceFirst(doc) : undefined;
    return path === undefined ? undefined : { path, message: NESTING };
  };

  // A chain of objects and lists near both limits, with one list shared between a shallow and a deep place.
  const chains = fc
    .record({
      steps: fc.array(fc.boolean(), { minLength: 230, maxLength: 1100, size: 'max' }),
      objects: fc.integer({ min: 240, max: 262 }),
      sharedAt: fc.nat(),
      sharedDepth: fc.integer({ min: 0, max: 20 }),
      sharedFirst: fc.boolean(),
    })
    .map(({ steps, objects, sharedAt, sharedDepth, sharedFirst }) => {
      let objectsLeft = objects;
      const root: Record<string, unknown> = {};
      let node: Record<string, unknown> | unknown[] = root;
      const along: (Record<string, unknown> | unknown[])[] = [];
      for (const asList of steps) {
        const isList = asList || objectsLeft <= 0;
        if (!isList) objectsLeft--;
        const child: Record<string, unknown> | unknown[] = isList ? [] : {};
        if (Array.isArray(node)) node.push(child);
        else node.k = child;
        along.push(child);
        node = child;
      }
      const shared = [nestedObjects(sharedDepth)];
      const deepPlace = along[sharedAt % along.length]!;
      if (Array.isArray(deepPlace)) deepPlace.push(shared);
      else deepPlace.shared = shared;
      return sharedFirst ? { shared, root } : { root, shared };
    });

  it('names the same node as the plain walk, or none, near the limits and with shared lists', () => {
    fc.assert(
      fc.property(chains, (doc) => {
        expect(checkNestingDepth(doc)).toEqual(reference(doc));
      }),
      { numRuns: 200 },
    );
  }, 60_000);

  it('matches the plain walk on hostile values', () => {
    const selfList: unknown[] = [];
    selfList.push(selfList, nestedObjects(3));
    const shallowFirst = [nestedObjects(5)];
    const late: Record<string, unknown> = nestedObjects(248);
    let tail = late;
    while (tail.k) tail = tail.k as Record<string, unknown>;
    tail.list = shallowFirst;
    const selfObject: Record<string, unknown> = {};
    selfObject.me = selfObject;
    const inherited = Object.create({ deep: nestedObjects(300) }) as Record<string, unknown>;
    inherited.own = nestedObjects(2);
    const withPrototypeKeys = JSON.parse('{"__proto__": {"constructor": {"prototype": []}}, "k": [[[{}]]]}');
    const cases: [string, object][] = [
      ['a list that holds itself', { a: selfList }],
      ['an object that holds itself', selfObject],
      ['a list met shallow, then where it would be too deep', { a: shallowFirst, b: late }],
      ['a list met too deep first', { b: late, a: shallowFirst }],
      ['inherited members', inherited],
      ['prototype keys', withPrototypeKeys],
      ['a wide list of shared members', { s: new Array(5000).fill([nestedObjects(4)]) }],
    ];
    for (const [name, doc] of cases) expect(checkNestingDepth(doc), name).toEqual(reference(doc));
  });

  it('ends on lists shared at every level, however many paths they make', () => {
    let dag: unknown[] = [nestedObjects(2)];
    for (let i = 0; i < 60; i++) dag = [dag, dag];
    expect(checkNestingDepth({ dag })).toBeUndefined();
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
