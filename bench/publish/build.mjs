// Reads the project's assets, builds the package and writes it, timing the whole.
import { runnerImport } from 'vite';
import { readFileSync, writeFileSync, existsSync } from 'node:fs';
import { join, resolve } from 'node:path';

const [project, output] = process.argv.slice(2);
const src = resolve(import.meta.dirname, '../../packages/publisher/src');
const load = async (p) => (await runnerImport(join(src, p))).module;
const { buildLmsPackage } = await load('package/builder.ts');
const { collectPackageAssets } = await load('package/assets.ts');
const { collectCourseFontFiles } = await load('fonts/bundle.ts');
const { nodeFontSource } = await load('node/font-files.ts');
const { buildAdapterScript, buildClassicRuntime } = await load('node/build-scripts.ts');
const enc = new TextEncoder();
const runtimeScript = enc.encode(await buildClassicRuntime());
const adapterBundle = enc.encode(await buildAdapterScript('scorm12'));

const started = performance.now();
const doc = JSON.parse(readFileSync(join(project, 'course.zoz.json'), 'utf8'));
const store = { exists: (p) => existsSync(join(project, p)), readFile: (p) => readFileSync(join(project, p)) };
const assets = await collectPackageAssets(doc, store);
const fontFiles = collectCourseFontFiles(doc, nodeFontSource);
const result = buildLmsPackage({ document: doc, assets, fontFiles, runtimeScript, adapterBundle, standard: 'scorm12' });
writeFileSync(output, result.zip);
const seconds = (performance.now() - started) / 1000;
let largest = 0;
for (const bytes of assets.values()) largest = Math.max(largest, bytes.length);
console.log(`seconds ${seconds}`);
console.log(`peak_mb ${process.resourceUsage().maxRSS / 1024}`);
console.log(`largest_mb ${largest / 1024 / 1024}`);
