// @vitest-environment node
// Every shortcut of the table, walked as command-walk.ts describes.
import { describe, expect, it } from 'vitest';

import { COMMANDS, getCommand } from '../../src/commands/registry';
import { answer, hasChromium, silent, useEditor, walk } from './command-walk';

useEditor();

describe.skipIf(!hasChromium)('every command answers', () => {
  it('every shortcut of the table runs or shows its reason', async () => {
    const chords = COMMANDS.filter((c) => c.shortcut).map((c) => {
      // The first Windows chord, in the form the keyboard takes.
      const first = c.shortcut!.ariaKeyShortcuts.split(' ')[0]!;
      return [c.id, first.replace(/\+\]$/, '+BracketRight').replace(/\+\[$/, '+BracketLeft')] as const;
    });
    expect(chords).toHaveLength(46);
    const problems = await walk(chords, async (page, [id, chord]) => {
      await page.locator('[data-stage-viewport]').focus();
      const seen = await answer(page, () => page.keyboard.press(chord));
      return {
        ran: true,
        ...(silent(seen)
          ? { problem: `${chord} (${getCommand(id)!.label}): pressed, nothing happened and nothing was said` }
          : {}),
      };
    });
    expect(problems).toEqual([]);
  }, 600_000);
});
