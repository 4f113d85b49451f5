#!/usr/bin/env node
// Runs the built command line; `npm run publish -w @dunmarrow/publisher` builds it first.
import { existsSync } from 'node:fs';

const bundle = new URL('../.cli/publish.js', import.meta.url);
if (!existsSync(bundle)) {
  console.error(
    'The publish command is not built yet. Run: npm run publish -w @dunmarrow/publisher -- <course.zoz.json>',
  );
  process.exitCode = 1;
} else {
  await import(bundle.href);
}
