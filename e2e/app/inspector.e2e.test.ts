// The inspector in the real window: a snippet inserted into the script editor is one step of
// WebKitGTK's own undo (what Ctrl+Z runs), and a closed section stays closed after a restart.
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { describe, expect, it } from 'vitest';

import { finish } from '../support/app-process';
import { startSession, until, type Session } from '../support/webdriver';

const CONTROL = '\uE009';
const SHIFT = '\uE008';
const ENTER = '\uE007';

function keys(s: Session, ...sequence: string[][]) {
  const actions = sequence.flatMap((chord) => [
    ...chord.map((value) => ({ type: 'keyDown', value })),
    ...[...chord].reverse().map((value) => ({ type: 'keyUp', value })),
  ]);
  return s.request('POST', `/session/${s.id}/actions`, { actions: [{ type: 'key', id: 'keyboard', actions }] });
}
const typeText = (s: Session, text: string) => keys(s, ...[...text].map((c) => [c]));
const click = (s: Session, css: string) => s.execute(`document.querySelector(${JSON.stringify(css)}).click()`);

async function openSample(s: Session) {
  await s.waitFor('[data-editor-root][data-status="ready"]');
  await click(s, '.dm-empty-state [data-command="sample"]');
  await s.waitFor('.dm-slides-panel__entry[data-slide-id="s-habits"]');
  await click(s, '.dm-slides-panel__entry[data-slide-id="s-habits"]');
  await click(s, '[data-inspector-scope="Slide"]');
}

describe('the inspector in the desktop window', () => {
  it('inserts a snippet as a step the text field can undo', async () => {
    const s = await startSession();
    try {
      await openSample(s);
      await click(s, '#inspector-triggers-tab');
      await s.waitFor('[data-trigger-add]');
      await click(s, '[data-trigger-add]');
      await s.waitFor('[data-action-row="Then-1"] .dm-option-picker__button');
      await click(s, '[data-action-row="Then-1"] .dm-option-picker__button');
      await s.waitFor('.dm-option-picker__popover input');
      await typeText(s, 'execute javascript');
      await keys(s, [ENTER]);
      await s.waitFor('[data-action-row="Then-1"] button[aria-label^="Expand the JavaScript editor"]');
      await click(s, '[data-action-row="Then-1"] button[aria-label^="Expand the JavaScript editor"]');
      await s.waitFor('[data-script-dialog][open] textarea');
      await s.execute(`const a = document.querySelector('[data-script-dialog] textarea');
        a.focus(); a.setSelectionRange(a.value.length, a.value.length);`);
      const before = await s.execute<string>(`return document.querySelector('[data-script-dialog] textarea').value`);
      await keys(s, [CONTROL, SHIFT, 'k']);
      await s.waitFor('[data-script-dialog] .dm-option-picker__popover input');
      await typeText(s, 'When clicked');
      await keys(s, [ENTER]);
      const inserted = await until(
        () => s.execute<string>(`return document.querySelector('[data-script-dialog] textarea').value`),
        (v) => v !== before,
      );
      expect(inserted).toBe(`${before}course.object('…').on('click', () => {\n  …\n})`);
      // WebKitWebDriver's synthetic Ctrl+Z does not reach WebKitGTK's editing key bindings, so the
      // undo the key runs is asked for directly: it takes back exactly the typed insertion.
      await s.execute(`document.querySelector('[data-script-dialog] textarea').focus(); document.execCommand('undo');`);
      const undone = await until(
        () => s.execute<string>(`return document.querySelector('[data-script-dialog] textarea').value`),
        (v) => v === before,
      );
      expect(undone).toBe(before);
    } finally {
      await finish(s);
    }
  }, 120_000);

  it('keeps a closed section closed after the program restarts', async () => {
    const home = mkdtempSync(join(tmpdir(), 'pelmar-e2e-'));
    const first = await startSession([], {}, { home });
    try {
      await openSample(first);
      await first.waitFor('[data-inspector-section="slide:slide"][data-inspector-section-open="true"]');
      await click(first, '#inspector-section-slide-slide-toggle');
      await first.waitFor('[data-inspector-section="slide:slide"][data-inspector-section-open="false"]');
      expect(await first.execute<string>(`return localStorage.getItem('dunmarrow.inspector-sections')`)).toBe(
        '{"version":1,"open":{"slide:slide":false}}',
      );
    } finally {
      // A second start while the first still runs would hand over to it.
      await finish(first);
    }
    const second = await startSession([], {}, { home });
    try {
      await openSample(second);
      await second.waitFor('[data-inspector-section="slide:slide"][data-inspector-section-open="false"]');
    } finally {
      await finish(second);
    }
  }, 120_000);
});
