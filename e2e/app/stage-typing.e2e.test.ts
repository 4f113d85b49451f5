// Typing on the slide in the real window: the sample course, a text box opened with F2, "%Br"
// picking a variable, Ctrl+Enter applying one batch, and Undo taking it back.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { ROOT, startSession, until, type Session } from '../support/webdriver';

const ARTIFACTS = join(ROOT, 'e2e', 'artifacts');
const CONTROL = '\uE009';
const ENTER = '\uE007';
const F2 = '\uE032';
const END = '\uE010';

function keys(s: Session, ...sequence: string[][]) {
  const actions = sequence.flatMap((chord) => [
    ...chord.map((value) => ({ type: 'keyDown', value })),
    ...[...chord].reverse().map((value) => ({ type: 'keyUp', value })),
  ]);
  return s.request('POST', `/session/${s.id}/actions`, { actions: [{ type: 'key', id: 'keyboard', actions }] });
}
// The stage redraws an edited object, so the title's frame is found again by its words.
const FIND_TITLE = `[...document.querySelectorAll('[data-stage-canvas] [data-edit-stage] > [data-edit-object]')].find((e) => e.textContent.includes('healthier'))`;
const typeText = (s: Session, text: string) => keys(s, ...[...text].map((c) => [c]));

describe('typing on the slide in the desktop window', () => {
  let s: Session;

  beforeAll(async () => {
    s = await startSession();
    mkdirSync(ARTIFACTS, { recursive: true });
  });
  afterAll(async () => {
    await s?.close();
  });

  it('types "%Br", picks BreaksPlanned and applies one batch with its token', async () => {
    await s.waitFor('[data-editor-root][data-status="ready"]');
    await s.execute('document.querySelector(".dm-empty-state [data-command=\\"sample\\"]").click()');
    await s.waitFor('[data-stage-canvas] [data-edit-stage] [data-edit-object]');
    const title = await s.execute<string>(
      `const f = [...document.querySelectorAll('[data-stage-canvas] [data-edit-stage] > [data-edit-object]')].find((e) => e.textContent.includes('healthier'));
       const r = f.getBoundingClientRect();
       f.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 0, clientX: r.x + 5, clientY: r.y + 5, pointerId: 1 }));
       f.dispatchEvent(new PointerEvent('pointerup', { bubbles: true, button: 0, clientX: r.x + 5, clientY: r.y + 5, pointerId: 1 }));
       return f.innerText;`,
    );
    await keys(s, [F2]);
    await s.waitFor('[data-direct-text][role="textbox"]');
    await keys(s, [CONTROL, END]);
    await typeText(s, ' %Br');
    await s.waitFor('[data-variable-option]');
    const names = await s.execute<string[]>(
      'return [...document.querySelectorAll("[data-variable-option] .dm-variable-picker__name")].map((e) => e.textContent)',
    );
    expect(names).toContain('BreaksPlanned');
    await keys(s, [ENTER]);
    const chips = await until(
      () =>
        s.execute<string[]>(
          'return [...document.querySelectorAll("[data-direct-text] .dm-variable-chip")].map((e) => e.textContent)',
        ),
      (v) => v.length === 1,
    );
    expect(chips).toEqual(['%BreaksPlanned%']);
    writeFileSync(join(ARTIFACTS, 'stage-typing-window.png'), await s.screenshot());
    await keys(s, [CONTROL, ENTER]);
    const variable = await until(
      () =>
        s.execute<string | null>(
          `return ${FIND_TITLE}?.querySelector('[data-ccf-var]')?.getAttribute('data-ccf-var') ?? null`,
        ),
      (v) => v !== null,
    );
    expect(variable).toBe('v-breaks-planned');
    await s.execute('document.querySelector(".dm-header__quick [data-command=\\"undo\\"]").click()');
    const back = await until(
      () => s.execute<string>(`return ${FIND_TITLE}?.innerText ?? ''`),
      (v) => v === title,
    );
    expect(back).toBe(title);
  });
});
