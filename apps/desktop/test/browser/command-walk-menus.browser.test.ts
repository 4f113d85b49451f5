// @vitest-environment node
// The File panel, the slide menu and the canvas and object menus, walked as command-walk.ts describes.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';

import { chooseItem, fresh, hasChromium, quiet, useEditor, walk, worker } from './command-walk';

useEditor();

describe.skipIf(!hasChromium)('every command answers', () => {
  it('every item of the File menu, the slide menu and the canvas and object menus runs or shows its reason', async () => {
    // The File panel is a dialog of buttons; the others are menus.
    type MenuJob = { menu: string; open: (page: Page) => Promise<void>; id?: string; scope?: string };
    const menus: MenuJob[] = [
      { menu: 'File', scope: '[data-file-panel]', open: (page) => page.locator('[data-command="file"]').click() },
      {
        menu: 'Slide options',
        open: (page) => page.locator('.dm-slides-panel__entry').nth(1).click({ button: 'right' }),
      },
      {
        menu: 'Slide canvas options',
        open: async (page) => {
          const box = (await page.locator('[data-stage-canvas]').boundingBox())!;
          await page.mouse.click(box.x + box.width - 4, box.y + box.height - 4, { button: 'right' });
        },
      },
      {
        menu: 'object',
        open: (page) => page.locator('[data-stage-canvas] [data-edit-object="w-intro"]').click({ button: 'right' }),
      },
    ];
    // Find each menu's items once, then judge every item on a fresh page.
    const probe = await worker();
    const jobs: MenuJob[] = [];
    for (const m of menus) {
      const scope = m.scope ?? '.dm-context-menu';
      await m.open(probe.page);
      await probe.page.locator(scope).first().waitFor();
      const ids = await probe.page
        .locator(`${scope} [data-item-id]`)
        .evaluateAll((els) => els.map((e) => e.getAttribute('data-item-id')!));
      expect(ids.length, m.menu).toBeGreaterThan(0);
      for (const id of ids) jobs.push({ ...m, id });
      await fresh(probe.page);
    }
    await probe.context.close();
    const problems = await walk(jobs, async (page, job) => {
      const scope = job.scope ?? '.dm-context-menu';
      await job.open(page);
      await page.locator(scope).first().waitFor();
      await quiet(page);
      const parent = page.locator(`${scope} [data-item-id="${job.id}"]`).first();
      if ((await parent.getAttribute('aria-haspopup')) === 'menu') return { ran: false };
      return chooseItem(page, job.id!, `${job.menu} ›`, scope);
    });
    expect(problems).toEqual([]);
  }, 600_000);
});
