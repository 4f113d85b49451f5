// Builds the SCORM 1.2 and the xAPI package of the generated project: node build.mjs PROJECT OUT.
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { loadSchemaValidators } from '../../packages/zoz/src/index';
import { collectPackageAssets } from '../../packages/publisher/src/package/assets';
import { buildLmsPackage } from '../../packages/publisher/src/package/builder';
import { collectCourseFontFiles } from '../../packages/publisher/src/fonts/bundle';
import { nodeFontSource } from '../../packages/publisher/src/node/font-files';
import { buildAdapterScript, buildClassicRuntime } from '../../packages/publisher/src/node/build-scripts';

const [project, out] = process.argv.slice(2) as [string, string];
// The builder checks the course with the schema validators, which load on first use.
await loadSchemaValidators();
const enc = new TextEncoder();
const runtimeScript = enc.encode(await buildClassicRuntime());
const doc = JSON.parse(readFileSync(join(project, 'course.zoz.json'), 'utf8'));
const store = {
  exists: (p: string) => existsSync(join(project, p)),
  readFile: (p: string) => new Uint8Array(readFileSync(join(project, p))),
};
for (const standard of ['scorm12', 'xapi'] as const) {
  const copy = structuredClone(doc);
  if (standard === 'xapi')
    copy.tracking = { ...copy.tracking, packaging: 'xapi', xapi: { activityId: 'https://example.com/bench/course' } };
  const assets = await collectPackageAssets(copy, store);
  const result = buildLmsPackage({
    document: copy,
    assets,
    fontFiles: collectCourseFontFiles(copy, nodeFontSource),
    runtimeScript,
    adapterBundle: enc.encode(await buildAdapterScript(standard)),
    standard,
  });
  writeFileSync(join(out, `${standard}.zip`), result.zip);
}
