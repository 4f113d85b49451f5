// Builds the SCORM 1.2 and the xAPI package of the generated project.
import { runnerImport } from 'vite';
import { readFileSync, writeFileSync, existsSync } from 'node:fs';
import { join, resolve } from 'node:path';

const [project, out] = process.argv.slice(2);
const src = resolve(import.meta.dirname, '../../packages/publisher/src');
const load = async (p) => (await runnerImport(join(src, p))).module;
const { buildLmsPackage } = await load('package/builder.ts');
const { collectPackageAssets } = await load('package/assets.ts');
const { collectCourseFontFiles } = await load('fonts/bundle.ts');
const { nodeFontSource } = await load('node/font-files.ts');
const { buildAdapterScript, buildClassicRuntime } = await load('node/build-scripts.ts');
const enc = new TextEncoder();
const runtimeScript = enc.encode(await buildClassicRuntime());
const doc = JSON.parse(readFileSync(join(project, 'course.zoz.json'), 'utf8'));
const store = { exists: (p) => existsSync(join(project, p)), readFile: (p) => readFileSync(join(project, p)) };
for (const standard of ['scorm12', 'xapi']) {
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
