// @vitest-environment node
// Registry commands at odd places in More commands, walked as command-walk.ts describes.
import { describe, expect, it } from 'vitest';

import { hasChromium, registryWalk, useEditor } from './command-walk';

useEditor();

describe.skipIf(!hasChromium)('every command answers', () => {
  it('every registry command at odd places in More commands runs or shows its reason', async () => {
    expect(await registryWalk(1)).toEqual([]);
  }, 600_000);
});
