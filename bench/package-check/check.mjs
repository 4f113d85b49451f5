// Checks one package and hashes it as the publish dialog does, in its own process so the
// peak memory is its own.
import { runnerImport } from 'vite';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

const [zipPath, standard] = process.argv.slice(2);
const { checkLmsPackage } = (await runnerImport(join(import.meta.dirname, 'lms-check-ready.ts'))).module;
const zip = new Uint8Array(readFileSync(zipPath));
const before = process.resourceUsage().maxRSS;
const started = performance.now();
const result = checkLmsPackage(zip, { standard });
await crypto.subtle.digest('SHA-256', zip);
const seconds = (performance.now() - started) / 1000;
if (!result.ok)
  console.error(`bench/package-check: the ${standard} package did not pass: ${result.problems.join('; ')}`);
console.log(`seconds ${seconds}`);
console.log(`peak_mb ${(process.resourceUsage().maxRSS - before) / 1024 + zip.length / 1024 / 1024}`);
console.log(`zip_mb ${zip.length / 1024 / 1024}`);
