import { join } from 'node:path';

import { describe, expect, it } from 'vitest';

import { shippedPackages } from '../../src/dialogs/help/build-docs-plugin';
import { buildInfoLines } from '../../src/dialogs/help/build-info';
import { helpSections, inlineText, parseMarkdown } from '../../src/dialogs/help/markdown';
import guide from '../../src/dialogs/help/user-guide.md?raw';

const repo = join(import.meta.dirname, '../../../..');

describe('the build information', () => {
  it('writes the seven lines and "Not recorded" for every field that fails its format', () => {
    expect(
      buildInfoLines({
        version: '0.1.0',
        channel: 'development',
        buildDate: '2026-12-16',
        buildNumber: '202612160930',
        commit: 'a'.repeat(40),
        platform: 'linux-x64',
      }),
    ).toEqual([
      'Product: Pelmar',
      'Version: 0.1.0',
      'Channel: Development',
      'Build date (UTC): 2026-12-16',
      'Build: 202612160930',
      `Source commit: ${'a'.repeat(40)}`,
      'Target platform: linux-x64',
    ]);
    expect(
      buildInfoLines({
        version: '01.2.3',
        channel: 'nightly',
        buildDate: '2026-02-30',
        buildNumber: '202612162460',
        commit: 'A'.repeat(40),
        platform: 'linux-ia32',
      }).slice(1),
    ).toEqual([
      'Version: Not recorded',
      'Channel: Not recorded',
      'Build date (UTC): Not recorded',
      'Build: Not recorded',
      'Source commit: Not recorded',
      'Target platform: Not recorded',
    ]);
    expect(buildInfoLines({ channel: 'early-access', version: '1234567.0.0' }).slice(1, 3)).toEqual([
      'Version: Not recorded',
      'Channel: Early access',
    ]);
  });
});

describe('the third-party notices', () => {
  it('follow the lock file to what the page ships, without the development tools', () => {
    const shipped = shippedPackages(repo, ['', 'apps/desktop']);
    const names = shipped.map((p) => p.name);
    for (const shipped of ['vue', 'pinia', 'fflate', 'ajv', 'fast-deep-equal', '@fontsource/inter', 'dompurify'])
      expect(names).toContain(shipped);
    for (const dev of ['vitest', 'vite', 'typescript', 'playwright-core', '@dunmarrow/ops'])
      expect(names).not.toContain(dev);
    const copies = shipped.map((p) => `${p.name}@${p.version}`);
    expect(new Set(copies).size).toBe(copies.length);
  });
});

describe('the user guide', () => {
  it('has its title and the thirteen sections in order', () => {
    const sections = helpSections(parseMarkdown(guide));
    expect(sections.map((s) => (s.title ? inlineText(s.title) : undefined))).toEqual([
      'Pelmar user guide',
      'Getting started',
      'Importing a Course File',
      'Editing text and objects',
      'Inserting content and zoom',
      'Formatting, timing and interactions',
      'Import findings and course interface',
      'Saving, Undo and Close',
      'Recent projects',
      'New courses, templates and authoring panels',
      'Preview and publish',
      'Kestrova and evidence',
      'Menus, panels and keyboard help',
      'Your own assistants',
    ]);
  });

  it('cuts sections at levels 1 and 2 and moves deeper headings down between 4 and 6', () => {
    const sections = helpSections(parseMarkdown('intro\n\n# One\n### Three\n###### Six\n## Two\n```ts\nx\n```'));
    expect(sections[0]!.title).toBeUndefined();
    expect(sections[1]!.blocks.map((b) => (b.kind === 'heading' ? b.level : b.kind))).toEqual([4, 6]);
    expect(sections[2]!.blocks).toEqual([{ kind: 'code', text: 'x', language: 'ts' }]);
  });
});
