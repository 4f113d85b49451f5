// @vitest-environment node
// The command walk: every command the registry lists, every item of the editor's menus and every
// shortcut of the table either does something the author can see or says why it did not: a
// disabled entry carries its reason, and an enabled one changes the page (a dialog, a panel, the
// course, the focus, or a sentence in the status line). Walked in Debian's Chromium on the sample
// course, in three test files so a small machine runs them side by side.
import type { BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll } from 'vitest';

import { COMMANDS, groupEditMenu, menuItems } from '../../src/commands/registry';
import { emptyContext } from '../../src/shell/command-context';
import { hasChromium, openSampleOnStage, startEditor, type EditorHarness } from './harness';

export { hasChromium };

let h: EditorHarness;

/** Starts the editor for the calling test file and closes it after. */
export function useEditor(): void {
  beforeAll(async () => {
    if (!hasChromium) return;
    h = await startEditor();
  }, 120_000);
  afterAll(async () => {
    await h?.close();
  });
}

export interface Worker {
  context: BrowserContext;
  page: Page;
}

export async function worker(): Promise<Worker> {
  const context = await h.browser.newContext({ viewport: { width: 1600, height: 900 } });
  const page = await context.newPage();
  // Leaving a changed course asks before unloading; the walk always leaves.
  page.on('dialog', (d) => void d.accept());
  await page.goto(h.url);
  await fresh(page);
  return { context, page };
}

/** A clean editor with the sample course open on its first slide. */
export async function fresh(page: Page) {
  await page.evaluate(() => localStorage.clear());
  await page.goto(h.url);
  await page.waitForSelector('[data-editor-root][data-status="ready"]');
  await openSampleOnStage(page);
  await quiet(page);
}

/** Waits until the page has not changed for 300 ms (thumbnails and toasts settle). */
export async function quiet(page: Page) {
  await page.evaluate(
    () =>
      new Promise<void>((resolve) => {
        let timer = setTimeout(done, 300);
        const stopAt = Date.now() + 4000;
        const obs = new MutationObserver(() => {
          clearTimeout(timer);
          timer = setTimeout(done, Date.now() > stopAt ? 0 : 300);
        });
        obs.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
        function done() {
          obs.disconnect();
          resolve();
        }
      }),
  );
  // A status sentence from the previous step would hide a repeat of the same sentence.
  await page.evaluate(() =>
    document.querySelector<HTMLElement>('[data-status-toast] .dm-status-toast__close')?.click(),
  );
}

/**
 * Runs `act` and tells what the author could see afterwards: changes of the page outside the menu
 * being closed, a status sentence, or focus moved somewhere other than where the menu returns it.
 */
export async function answer(
  page: Page,
  act: () => Promise<void>,
): Promise<{ changes: number; status: string; focusMoved: boolean }> {
  await page.evaluate(() => {
    const w = window as unknown as { __walk: { changes: number; focus: Element | null; obs: MutationObserver } };
    const inMenu = (n: Node | null) =>
      (n instanceof Element ? n : n?.parentElement)?.closest('.dm-context-menu-layer') != null;
    const menuNode = (n: Node) => n instanceof Element && n.matches('.dm-context-menu-layer');
    const record = { changes: 0, focus: document.activeElement, obs: undefined as unknown as MutationObserver };
    record.obs = new MutationObserver((list) => {
      for (const r of list) {
        if (inMenu(r.target) || [...r.addedNodes, ...r.removedNodes].some(menuNode)) continue;
        // Pressing the pointer marks the editor busy for the moment of the press.
        if (r.type === 'attributes' && r.attributeName === 'data-busy') continue;
        record.changes += 1;
      }
    });
    record.obs.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    w.__walk = record;
  });
  await act();
  await page.waitForTimeout(450);
  return page.evaluate(() => {
    const w = window as unknown as { __walk: { changes: number; focus: Element | null; obs: MutationObserver } };
    w.__walk.obs.disconnect();
    const toast = document.querySelector('[data-status-toast]');
    const status =
      toast?.getAttribute('data-status-toast-visible') === 'true'
        ? (toast.querySelector('.dm-status-toast__text')?.textContent ?? '')
        : '';
    return { changes: w.__walk.changes, status: status.trim(), focusMoved: document.activeElement !== w.__walk.focus };
  });
}

export const silent = (a: { changes: number; status: string; focusMoved: boolean }) =>
  a.changes === 0 && a.status === '' && !a.focusMoved;

export interface Verdict {
  problem?: string;
  /** The step ran something, so the page is made fresh before the next one. */
  ran: boolean;
}

/** Runs the jobs over a few pages at once; a page that ran something is made fresh again. */
export async function walk<T>(jobs: T[], run: (page: Page, job: T) => Promise<Verdict>, pages = 3): Promise<string[]> {
  const problems: string[] = [];
  const queue = [...jobs];
  const workers = await Promise.all(Array.from({ length: pages }, () => worker()));
  await Promise.all(
    workers.map(async (w) => {
      for (let job = queue.shift(); job !== undefined; job = queue.shift()) {
        const verdict = await run(w.page, job);
        if (verdict.problem) problems.push(verdict.problem);
        if (verdict.ran) await fresh(w.page);
        else {
          const open = '.dm-context-menu-layer, [data-file-panel][open]';
          for (let i = 0; i < 3 && (await w.page.locator(open).count()) > 0; i++) await w.page.keyboard.press('Escape');
          await quiet(w.page);
        }
      }
    }),
  );
  await Promise.all(workers.map((w) => w.context.close()));
  return problems;
}

/** Chooses an item of the open menu (or of its submenu) and judges it. */
export async function chooseItem(page: Page, id: string, where: string, scope = '.dm-context-menu'): Promise<Verdict> {
  const item = page.locator(`${scope} [data-item-id="${id}"]`).last();
  if ((await item.getAttribute('aria-disabled')) === 'true') {
    const reason = (await item.getAttribute('title'))?.trim() ?? '';
    return { ran: false, ...(reason ? {} : { problem: `${where} ${id}: disabled without a reason` }) };
  }
  const seen = await answer(page, () => item.click());
  return {
    ran: true,
    ...(silent(seen) ? { problem: `${where} ${id}: chosen, nothing happened and nothing was said` } : {}),
  };
}

// The "More commands" menu groups every registry command as the edit menu does.
export const groupOf = new Map(
  groupEditMenu(
    menuItems(
      COMMANDS.map((c) => c.id),
      emptyContext({}),
    ),
  ).flatMap((g) => g.items.map((i) => [i.id, g.name] as const)),
);

/** Walks the registry commands of one half (even or odd places) through More commands. */
export async function registryWalk(half: 0 | 1): Promise<string[]> {
  return walk(
    COMMANDS.map((c) => c.id).filter((_, i) => i % 2 === half),
    async (page, id) => {
      await page.locator('[data-command="more"]').click();
      await page.locator(`.dm-context-menu [data-item-id="group-${groupOf.get(id)}"]`).click();
      await page.locator(`.dm-context-menu--sub [data-item-id="${id}"]`).waitFor();
      return chooseItem(page, id, 'More commands ›');
    },
  );
}
