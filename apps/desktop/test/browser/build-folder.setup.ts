// One empty folder per run, where the first browser test file builds the editor for all of them.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import type { TestProject } from 'vitest/node';

import './build-once';

export default function setup(project: TestProject) {
  const dir = mkdtempSync(join(tmpdir(), 'desktop-build-'));
  project.provide('desktopBuildDir', dir);
  return () => rmSync(dir, { recursive: true, force: true });
}
