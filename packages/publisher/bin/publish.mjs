#!/usr/bin/env node
// Runs the TypeScript command-line entry through Vite's module runner.
import { runnerImport } from 'vite';

const { module } = await runnerImport(new URL('../src/node/cli.ts', import.meta.url).pathname);
process.exitCode = await module.main(process.argv.slice(2));
