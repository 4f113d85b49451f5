// The floors of the front end, checked on every `make lint`. Product code (each package's src/) may
// import only from its own floor or below:
//   apps/desktop                      -> anything below
//   importers                         -> ops, cpt-engine, zoz
//   preview-frame, publisher          -> runtime, zoz
//   ops, runtime, cpt-engine          -> zoz
//   zoz                               -> nothing of ours
// Tests may reach wherever they need; product code never reaches into tests.
const SRC = '^(packages/[^/]+|apps/desktop|preview-frame)/src/';

/** A floor that may import only from the listed folders (its own included). */
const floor = (name, from, allowed) => ({
  name,
  severity: 'error',
  comment: `${from} may import only from ${allowed.join(', ')}`,
  from: { path: `^${from}/src/` },
  to: {
    path: '^(packages/|apps/|preview-frame/)',
    pathNot: `^(${allowed.map((a) => a.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')).join('|')})/`,
  },
});

module.exports = {
  forbidden: [
    floor('zoz-stands-alone', 'packages/zoz', ['packages/zoz']),
    floor('ops-over-zoz', 'packages/ops', ['packages/ops', 'packages/zoz']),
    floor('runtime-over-zoz', 'packages/runtime', ['packages/runtime', 'packages/zoz']),
    floor('cpt-engine-over-zoz', 'packages/cpt-engine', ['packages/cpt-engine', 'packages/zoz']),
    // The publisher sits on the floor above ops and runtime: course archives reuse the project rules in ops.
    floor('publisher-over-ops-and-runtime', 'packages/publisher', [
      'packages/publisher',
      'packages/ops',
      'packages/runtime',
      'packages/zoz',
    ]),
    floor('preview-frame-over-runtime', 'preview-frame', ['preview-frame', 'packages/runtime', 'packages/zoz']),
    floor('importers-over-ops', 'packages/importers', [
      'packages/importers',
      'packages/ops',
      'packages/cpt-engine',
      'packages/zoz',
    ]),
    {
      name: 'host-through-native-client',
      severity: 'error',
      comment: 'the page reaches the host only through the native client and its generated command types',
      from: { path: '^apps/desktop/src/', pathNot: '^apps/desktop/src/native/' },
      to: {
        path: '^apps/desktop/src/native/',
        pathNot: '^apps/desktop/src/native/(index|host-commands\\.generated)\\.ts$',
      },
    },
    {
      name: 'no-test-code-in-product',
      severity: 'error',
      comment: 'product code never imports tests, test helpers, benchmarks or test-only tools',
      from: { path: SRC },
      to: {
        path: [
          '(^|/)test/',
          '\\.test\\.ts$',
          '^e2e/',
          '^bench/',
          'node_modules/(vitest|@vitest|@vue/test-utils|happy-dom|fast-check|playwright-core|webdriverio|scorm-again|@modelcontextprotocol)/',
        ],
      },
    },
    {
      name: 'no-cycles',
      severity: 'error',
      comment: 'modules form no import cycle, types included',
      from: {},
      to: { circular: true },
    },
    {
      name: 'no-unresolvable',
      severity: 'error',
      comment: 'every relative import resolves to a file',
      from: {},
      to: { couldNotResolve: true, pathNot: ['\\?(inline|raw|url|worker)', '^virtual:'] },
    },
  ],
  options: {
    doNotFollow: { path: 'node_modules' },
    exclude: { path: ['(^|/)node_modules/', '^build', '(^|/)dist/', '(^|/)\\.cli/', '^e2e/artifacts/'] },
    tsPreCompilationDeps: true,
    tsConfig: { fileName: 'tsconfig.base.json' },
    enhancedResolveOptions: {
      exportsFields: ['exports'],
      conditionNames: ['import', 'require', 'node', 'default', 'types'],
      mainFields: ['module', 'main', 'types', 'typings'],
      extensions: ['.ts', '.vue', '.js', '.mjs', '.json', '.d.ts'],
    },
    cache: { folder: 'node_modules/.cache/dependency-cruiser', strategy: 'content' },
  },
};
