// Dragging on the slide in the real window: the sample course, a button dragged with real pointer
// actions into one "Move" batch, a press that moves under 3 pixels making none, and Undo.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { ROOT, startSession, until, type Session } from '../support/webdriver';

const ARTIFACTS = join(ROOT, 'e2e', 'artifacts');
const FIND_BUTTON = `[...document.querySelectorAll('[data-stage-canvas] [data-edit-stage] > [data-edit-object]')].find((e) => e.textContent.includes('Start the course'))`;

function pointer(s: Session, steps: Array<Record<string, unknown>>) {
  return s.request('POST', `/session/${s.id}/actions`, {
    actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: steps }],
  });
}

describe('dragging on the slide in the desktop window', () => {
  let s: Session;

  beforeAll(async () => {
    s = await startSession();
    mkdirSync(ARTIFACTS, { recursive: true });
  });
  afterAll(async () => {
    await s?.close();
  });

  it('drags a button into one "Move" batch and Undo takes it back', async () => {
    await s.waitFor('[data-editor-root][data-status="ready"]');
    await s.execute('document.querySelector(".dm-empty-state [data-command=\\"sample\\"]").click()');
    await s.waitFor('[data-stage-canvas] [data-edit-stage] [data-edit-object]');
    const start = await s.execute<{ x: number; y: number; left: string }>(
      `const f = ${FIND_BUTTON}; const r = f.getBoundingClientRect(); return { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2), left: f.style.left };`,
    );
    const undoDisabled = () =>
      s.execute<string | null>(
        'return document.querySelector(".dm-header__quick [data-command=\\"undo\\"]").getAttribute("aria-disabled")',
      );

    // Under 3 pixels: selected, no batch.
    await pointer(s, [
      { type: 'pointerMove', x: start.x, y: start.y, duration: 0 },
      { type: 'pointerDown', button: 0 },
      { type: 'pointerMove', x: start.x + 2, y: start.y, duration: 50 },
      { type: 'pointerUp', button: 0 },
    ]);
    expect(await s.execute<number>('return document.querySelectorAll("[data-stage-selection]").length')).toBe(1);
    expect(await undoDisabled()).toBe('true');

    await new Promise((r) => setTimeout(r, 700));
    const moves = Array.from({ length: 12 }, (_, i) => ({
      type: 'pointerMove',
      x: start.x + 10 * (i + 1),
      y: start.y + 4 * (i + 1),
      duration: 16,
    }));
    await pointer(s, [
      { type: 'pointerMove', x: start.x, y: start.y, duration: 0 },
      { type: 'pointerDown', button: 0 },
      ...moves,
      { type: 'pointerUp', button: 0 },
    ]);
    const label = await until(
      () => s.execute<string>('return document.querySelector(".dm-stage-announcement")?.textContent ?? ""'),
      (v) => v !== '',
    );
    expect(label).toBe('Move Start the course');
    const moved = await s.execute<string>(`return ${FIND_BUTTON}.style.left`);
    expect(moved).not.toBe(start.left);
    writeFileSync(join(ARTIFACTS, 'stage-drag-window.png'), await s.screenshot());

    await s.execute('document.querySelector(".dm-header__quick [data-command=\\"undo\\"]").click()');
    const back = await until(
      () => s.execute<string>(`return ${FIND_BUTTON}.style.left`),
      (v) => v === start.left,
    );
    expect(back).toBe(start.left);
    expect(await undoDisabled()).toBe('true');
  });
});
