// Real packages of every kind built from the fixture with the real scripts,
// and hostile variants of them written by Python's zipfile.
import { execFileSync } from 'node:child_process';
import { resolve } from 'node:path';
import { unzipSync } from 'fflate';
import { collectCourseFontFiles } from '../../src/fonts/bundle';
import { buildAdapterScript, buildClassicRuntime } from '../../src/node/build-scripts';
import { nodeFontSource } from '../../src/node/font-files';
import { buildLmsPackage } from '../../src/package/builder';
import { buildModuleRuntime } from '../../src/web/node-runtime';
import { buildWebPackage } from '../../src/web';
import type { PublishStandard } from '../../src/types';
import fixture from '../fixtures/quiz-course.json';

export const SVG = new TextEncoder().encode(
  '<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10" fill="green"/></svg>',
);
export const ACTIVITY_ID = 'https://courses.example.org/fire-safety';
export const course = (): any => structuredClone(fixture);

/** The package copy of the course as the publish dialog makes it. */
export function packageCopy(doc: any, standard: PublishStandard): any {
  if (standard !== 'xapi' && standard !== 'cmi5') return doc;
  const copy = structuredClone(doc);
  copy.tracking = { ...copy.tracking, packaging: standard, xapi: { ...copy.tracking?.xapi, activityId: ACTIVITY_ID } };
  if (standard === 'cmi5') copy.tracking.xapi.manifestFile = 'cmi5.xml';
  return copy;
}

let scripts: Promise<{ runtime: Uint8Array; module: Uint8Array; adapters: Record<string, Uint8Array> }> | null = null;

export function packageScripts() {
  scripts ??= (async () => {
    const enc = new TextEncoder();
    const adapters: Record<string, Uint8Array> = {};
    for (const s of ['scorm12', 'scorm2004', 'xapi', 'cmi5'] as const)
      adapters[s] = enc.encode(await buildAdapterScript(s));
    return {
      runtime: enc.encode(await buildClassicRuntime()),
      module: enc.encode(await buildModuleRuntime()),
      adapters,
    };
  })();
  return scripts;
}

export async function buildPackage(
  standard: PublishStandard,
  doc: any = course(),
  assets = new Map([['assets/exit%20sign.svg', SVG]]),
): Promise<Uint8Array> {
  const s = await packageScripts();
  const copy = packageCopy(doc, standard);
  const fontFiles = collectCourseFontFiles(copy, nodeFontSource);
  if (standard === 'web') return buildWebPackage({ document: copy, assets, fontFiles, runtimeBundle: s.module }).zip;
  return buildLmsPackage({
    document: copy,
    assets,
    fontFiles,
    runtimeScript: s.runtime,
    adapterBundle: s.adapters[standard]!,
    standard,
  }).zip;
}

export type Entry = [string, Uint8Array | string];

export function entriesOf(zip: Uint8Array): Entry[] {
  return Object.entries(unzipSync(zip));
}

/** A zip of exactly these entries, in this order. */
export function craftZip(entries: Entry[]): Uint8Array {
  const json = JSON.stringify(
    entries.map(([name, data]) => [
      name,
      Buffer.from(typeof data === 'string' ? new TextEncoder().encode(data) : data).toString('base64'),
    ]),
  );
  return new Uint8Array(
    execFileSync('python3', [resolve(import.meta.dirname, 'craft-zip.py')], { input: json, maxBuffer: 1 << 30 }),
  );
}

/** The entries with one file's text changed. */
export function edit(entries: Entry[], name: string, change: (text: string) => string): Entry[] {
  return entries.map(([n, d]) =>
    n === name ? [n, change(typeof d === 'string' ? d : new TextDecoder().decode(d))] : [n, d],
  );
}
