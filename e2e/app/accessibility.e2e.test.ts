// Accessibility in the desktop window: axe-core over the editor's states in each appearance, the
// focus marks kept as screenshots, and a keyboard-only walk from a new course to the preview.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import {
  KEY,
  axeFindings,
  edgeContrast,
  liveRegionsSaying,
  press,
  readFocus,
  type,
  type AxeException,
} from '../support/a11y';
import { finish } from '../support/app-process';
import { buildDialogKeys, type DialogKeys } from '../support/dialog-keys';
import { ROOT, piniaStore, startSession, until, type Session } from '../support/webdriver';

const ARTIFACTS = join(ROOT, 'e2e', 'artifacts');
const APPEARANCES = ['light', 'dark', 'contrast'] as const;

// Findings accepted on purpose, each for its own reason; anything else fails the test.
const EXCEPTIONS: AxeException[] = [
  {
    rule: 'target-size',
    target: /dm-stage-handle/,
    reason:
      'Resize handles sit on the corners and edges of the selection frame, so on an object under 48 px they are closer than 24 px; the same resize is offered by the Size and Position fields and by arrow keys on any one handle.',
  },
];

const wait = (ms: number) => new Promise((r) => setTimeout(r, ms));
const slideCount = (s: Session) => s.execute<number>(`return ${piniaStore('document')}.doc?.slides?.length ?? 0`);
const currentSlide = (s: Session) => s.execute<string>(`return ${piniaStore('selection')}.currentSlideId ?? ''`);

async function shot(s: Session, name: string) {
  writeFileSync(join(ARTIFACTS, `a11y-${name}.png`), await s.screenshot());
}

describe('axe over the editor in each appearance', () => {
  let s: Session;

  beforeAll(async () => {
    mkdirSync(ARTIFACTS, { recursive: true });
    s = await startSession();
    await s.waitFor('[data-editor-root][data-status="ready"]');
  }, 60000);
  afterAll(async () => {
    if (s) await finish(s);
  });

  it.each(APPEARANCES)(
    'the %s appearance: every state is clean and every focus mark stands out',
    async (appearance) => {
      await s.execute(`localStorage.setItem('dunmarrow.appearance', arguments[0]); location.reload(); return true`, [
        appearance,
      ]);
      await wait(500);
      await s.waitFor(`[data-editor-root][data-status="ready"]`);
      expect(await s.execute<string>('return document.documentElement.dataset.dmAppearance ?? ""')).toBe(appearance);
      const findings: Record<string, string[]> = {};
      const scan = async (state: string) => {
        findings[state] = await axeFindings(s, EXCEPTIONS);
      };

      await scan('start screen');
      await press(s, KEY.F6);
      const tab = await readFocus(s);
      expect(tab.pane).toBe('ribbon');
      expect(tab.mark.kind, 'ribbon tab focus mark').not.toBe('none');
      expect(tab.mark.ratio, 'ribbon tab focus mark').toBeGreaterThanOrEqual(3);
      await shot(s, `focus-${appearance}-ribbon-tab`);

      await s.execute('document.querySelector(".dm-empty-state [data-command=new-course]").click(); return true');
      await s.waitFor('.dm-new-course-dialog[open]');
      await scan('new course dialog');
      await press(s, KEY.Escape);

      await s.execute('document.querySelector(".dm-empty-state [data-command=sample]").click(); return true');
      await s.waitFor('[data-stage-canvas] [data-edit-stage] [data-edit-object]');
      await wait(800);
      const slides = await slideCount(s);
      expect(slides).toBeGreaterThan(1);
      // A disabled ribbon label differs from an enabled one by more than its lightness.
      const labels = await s.execute<string[]>(`
        const off = document.querySelector('.dm-command-bar__item[aria-disabled="true"]');
        const on = document.querySelector('.dm-command-bar__item:not([aria-disabled="true"])');
        const look = (el) => { const c = getComputedStyle(el); return [c.fontStyle, c.borderStyle, c.textDecorationLine].join(' '); };
        return [look(on), look(off)];`);
      expect(labels[1], 'disabled ribbon label').not.toBe(labels[0]);
      // Fields are found by their edges.
      for (const field of ['.dm-slides-panel__search', '.dm-stage-bar select', '#dm-inspector-panel input']) {
        const ratio = await edgeContrast(s, field);
        expect(ratio, `${field} edge`).toBeGreaterThanOrEqual(3);
      }
      for (let n = 1; n <= slides; n++) {
        await scan(`sample slide ${n}`);
        await press(s, KEY.Alt, KEY.PageDown);
        await wait(400);
      }

      // F6 round the panes: each pane's first stop shows a focus mark that stands out.
      const marks: Record<string, { kind: string; ratio: number }> = {};
      for (let i = 0; i < 5; i++) {
        await press(s, KEY.F6);
        const f = await readFocus(s);
        marks[f.pane] = { kind: f.mark.kind, ratio: f.mark.ratio };
        await shot(s, `focus-${appearance}-pane-${f.pane}`);
      }
      expect(Object.keys(marks).sort()).toEqual(['inspector', 'ribbon', 'slides', 'stage', 'timeline']);
      for (const [pane, mark] of Object.entries(marks)) {
        expect(mark.kind, `${pane} focus mark`).not.toBe('none');
        expect(mark.ratio, `${pane} focus mark`).toBeGreaterThanOrEqual(3);
      }

      // The stage's own focus mark: Tab from the canvas selects an object and focuses its frame.
      await s.execute('document.querySelector("[data-stage-viewport]").focus(); return true');
      await press(s, KEY.Tab);
      const frame = await readFocus(s);
      expect(frame.pane).toBe('stage');
      expect(frame.mark.kind, 'stage object focus mark').not.toBe('none');
      expect(frame.mark.ratio, 'stage object focus mark').toBeGreaterThanOrEqual(3);
      await shot(s, `focus-${appearance}-stage-object`);

      await press(s, KEY.Shift, KEY.F10);
      await s.waitFor('.dm-context-menu');
      const item = await readFocus(s);
      expect(item.dialog).toBe(true);
      expect(item.mark.kind, 'context menu item focus mark').not.toBe('none');
      expect(item.mark.ratio, 'context menu item focus mark').toBeGreaterThanOrEqual(3);
      await shot(s, `focus-${appearance}-context-menu`);
      await scan('context menu');
      await press(s, KEY.Escape);

      await press(s, KEY.Alt, 'q');
      await s.waitFor('[data-command-search] input, .dm-command-search input');
      await scan('command search');
      await press(s, KEY.Escape);

      await s.execute('document.querySelector("[data-stage-viewport]").focus(); return true');
      await type(s, '?');
      await s.waitFor('.dm-shortcuts-dialog[open]');
      await scan('shortcuts dialog');
      await press(s, KEY.Escape);

      // The player does not follow the editor's appearance: its slides are walked once, by keys.
      const firstSlide = await s.execute<string>(`return ${piniaStore('document')}.doc.slides[0].id`);
      await s.execute(`${piniaStore('selection')}.currentSlideId = arguments[0]; return true`, [firstSlide]);
      await s.execute('document.querySelector("[data-command=toggle-preview]").click(); return true');
      await s.waitFor('[data-preview-player] .dm-stage');
      await wait(1000);
      const shown = () =>
        s.execute<string>('return document.querySelector("[data-preview-player] .dm-stage")?.dataset.ccfSlide ?? ""');
      const played = new Set<string>();
      for (let n = 1; n <= (appearance === 'light' ? slides : 1); n++) {
        const id = await shown();
        played.add(id);
        await scan(`preview slide ${n}`);
        await press(s, KEY.Right);
        await until(shown, (v) => v !== id, 3000);
      }
      expect(played.size).toBe(appearance === 'light' ? slides : 1);
      await s.execute('document.querySelector("[data-preview-exit]").click(); return true');
      await s.waitFor('[data-stage-viewport]');

      expect(findings).toEqual(Object.fromEntries(Object.keys(findings).map((k) => [k, []])));
    },
    240000,
  );
});

describe('a keyboard-only walk from a new course to the preview', () => {
  let s: Session;
  let keys: DialogKeys | undefined;

  beforeAll(async () => {
    mkdirSync(ARTIFACTS, { recursive: true });
    keys = buildDialogKeys();
    s = await startSession([], { GTK_USE_PORTAL: '0' });
    await s.waitFor('[data-editor-root][data-status="ready"]');
  }, 60000);
  afterAll(async () => {
    if (s) await finish(s);
    keys?.dispose();
  });

  /** Focus after a step: never the page body, and in the pane the step leaves it in. */
  async function focusIn(step: string, pane: string | ((p: string) => boolean)) {
    const f = await until(
      () => readFocus(s),
      (r) => r.tag !== 'body' && (typeof pane === 'string' ? r.pane === pane : pane(r.pane)),
      5000,
    );
    expect(f.tag, `${step}: focus fell to the page`).not.toBe('body');
    expect(f.pane, `${step}: focus is in ${f.pane || 'no pane'} (${f.tag} "${f.name}")`).toSatisfy(
      typeof pane === 'string' ? (p: string) => p === pane : pane,
    );
    return f;
  }

  it('creates, adds a slide, types, nudges, moves between objects and slides, undoes, saves, previews and advances', async () => {
    // Tab from the start reaches "New course…" past one stop per row of controls (quick access,
    // the tabs, the Preview corner, the ribbon), never one per unavailable command.
    const stops: Array<{ row: string; command: string; disabled: boolean }> = [];
    let reached = '';
    for (let i = 0; i < 30 && reached !== 'new-course'; i++) {
      await press(s, KEY.Tab);
      const f = await readFocus(s);
      expect(f.tag, `Tab ${i + 1} from the start`).not.toBe('body');
      reached = await s.execute<string>('return document.activeElement?.dataset?.command ?? ""');
      stops.push(
        await s.execute(`const a = document.activeElement;
          return { row: a.closest('[role="toolbar"], [role="tablist"], [role="tabpanel"]')?.getAttribute('aria-label') ?? '',
            command: a.dataset.command ?? (a.textContent.trim() || a.className), disabled: a.getAttribute('aria-disabled') === 'true' };`),
      );
    }
    expect(reached).toBe('new-course');
    const listed = stops.map((x) => `${x.row} › ${x.command}`).join('\n');
    expect(stops, listed).toContainEqual({ row: 'Quick access', command: 'undo', disabled: true });
    expect(stops, listed).toContainEqual({ row: 'Preview and publish', command: 'toggle-preview', disabled: true });
    const rows = stops.filter((x) => x.row).map((x) => x.row);
    expect(new Set(rows).size, listed).toBe(rows.length);
    expect(
      stops.filter((x) => !x.row && x.disabled),
      listed,
    ).toEqual([]);

    // Inside a row the arrows reach the unavailable commands, each with its reason as its description.
    const focused = () => s.execute<string>('return document.activeElement?.dataset?.command ?? ""');
    for (let i = 0; i < 30 && (await focused()) !== 'undo'; i++) await press(s, KEY.Shift, KEY.Tab);
    const row: Array<{ command: string; disabled: string; reason: string }> = [];
    for (let i = 0; i < 4; i++) {
      row.push(
        await s.execute(`const a = document.activeElement;
          return { command: a.dataset.command ?? (a.hasAttribute('data-undo-options') ? 'undo-options' : ''),
            disabled: a.getAttribute('aria-disabled') ?? '', reason: a.title };`),
      );
      await press(s, KEY.Right);
    }
    expect(row.map((r) => r.command)).toEqual(['undo', 'undo-options', 'redo', 'save']);
    for (const r of row.filter((x) => x.command !== 'undo-options')) {
      expect(r.disabled, r.command).toBe('true');
      expect(r.reason, r.command).toMatch(/\w+.*\.$/);
    }
    // Round the row and back to where it began.
    expect(await focused()).toBe('undo');
    for (let i = 0; i < 30 && (await focused()) !== 'new-course'; i++) await press(s, KEY.Tab);
    expect(await focused()).toBe('new-course');

    await press(s, KEY.Enter);
    await s.waitFor('.dm-new-course-dialog[open]');
    expect((await readFocus(s)).dialog).toBe(true);
    await type(s, 'Fire drill');
    await press(s, KEY.Enter);
    await until(
      () => s.execute<string>('return document.querySelector(".dm-header__title")?.textContent ?? ""'),
      (t) => t === 'Fire drill',
    );
    await focusIn('Create course', 'stage');

    const before = await slideCount(s);
    // Shortcuts wait while the new project is still being written; a loaded machine can take a moment.
    await s.waitFor('[data-command="add-slide-text"]:not([disabled])', 60000);
    // Ctrl+M asks for the new slide's title first.
    await press(s, KEY.Control, 'm');
    await s.waitFor('dialog[open] input');
    expect((await readFocus(s)).dialog).toBe(true);
    await type(s, 'Escape routes');
    await press(s, KEY.Enter);
    expect(
      await until(
        () => slideCount(s),
        (n) => n === before + 1,
      ),
    ).toBe(before + 1);
    await focusIn('Add slide', (p) => p === 'stage' || p === 'slides');

    // Insert a text box through command search, place it with Enter and type into it.
    await press(s, KEY.Alt, 'q');
    await s.waitFor('.dm-command-search input, [data-command-search] input');
    await type(s, 'text box');
    const at = await until(
      () =>
        s.execute<number>(
          'return [...document.querySelectorAll("[data-command-id]")].findIndex((o) => o.dataset.commandId === "insert-text")',
        ),
      (i) => i >= 0,
    );
    for (let i = 0; i < at; i++) await press(s, KEY.Down);
    await press(s, KEY.Enter);
    await s.waitFor('[data-placement-layer]');
    const objectsBefore = await s.execute<number>(
      `const sel = ${piniaStore('selection')}; return ${piniaStore('document')}.doc.slides.find((x) => x.id === sel.currentSlideId).objects.length`,
    );
    await press(s, KEY.Enter);
    await until(
      () =>
        s.execute<number>(
          `const sel = ${piniaStore('selection')}; return ${piniaStore('document')}.doc.slides.find((x) => x.id === sel.currentSlideId).objects.length`,
        ),
      (n) => n === objectsBefore + 1,
    );
    await focusIn('Placing the text box', 'stage');
    // A placed text box may open for typing at once; F2 opens it otherwise.
    if (!(await s.execute<boolean>('return !!document.querySelector("[data-direct-text][role=textbox]")'))) {
      await press(s, KEY.F2);
    }
    await s.waitFor('[data-direct-text][role="textbox"]');
    await type(s, 'Walk to the exit');
    await press(s, KEY.Escape);
    const placed = await until(
      () =>
        s.execute<{ id: string; x: number; text: string } | null>(`
          const sel = ${piniaStore('selection')}; const d = ${piniaStore('document')}.doc;
          const slide = d.slides.find((x) => x.id === sel.currentSlideId);
          const o = slide?.objects.find((x) => x.id === sel.selectedObjectId);
          return o ? { id: o.id, x: o.bounds.x, text: JSON.stringify(o.text ?? '') } : null;`),
      (o) => !!o && o.text.includes('Walk to the exit'),
    );
    expect(placed?.text).toContain('Walk to the exit');
    await focusIn('Typing on the slide', 'stage');

    await press(s, KEY.Right);
    const nudged = await s.execute<number>(
      `
      const sel = ${piniaStore('selection')}; const d = ${piniaStore('document')}.doc;
      return d.slides.find((x) => x.id === sel.currentSlideId).objects.find((x) => x.id === arguments[0]).bounds.x;`,
      [placed!.id],
    );
    expect(nudged).toBe(placed!.x + 1);
    await until(
      () => liveRegionsSaying(s, 'Move '),
      (n) => n > 0,
    );
    expect(await liveRegionsSaying(s, 'Move '), 'the nudge is read out once').toBe(1);
    await focusIn('Nudge', 'stage');

    // Shift+Tab goes to the object before; the frame names it and its kind.
    await press(s, KEY.Shift, KEY.Tab);
    const other = await focusIn('Shift+Tab on the stage', 'stage');
    const selected = await s.execute<string>(`return ${piniaStore('selection')}.selectedObjectId ?? ''`);
    expect(selected).not.toBe(placed!.id);
    expect(other.name).toMatch(/, (Text box|Shape|Image|Button|Object)$/);
    await press(s, KEY.Tab);
    expect(await s.execute<string>(`return ${piniaStore('selection')}.selectedObjectId ?? ''`)).toBe(placed!.id);
    expect((await readFocus(s)).name).toMatch(/, Text box$/);

    // With text selected on the stage, F6 goes to the Text tab's font name; F6 goes on round to the stage.
    await press(s, KEY.F6);
    await until(
      () => s.execute<boolean>('return !!document.activeElement?.matches("[data-font-picker]")'),
      (v) => v,
      5000,
    );
    expect(await s.execute<boolean>('return !!document.activeElement?.matches("[data-font-picker]")')).toBe(true);
    for (let i = 0; i < 5 && (await readFocus(s)).pane !== 'stage'; i++) await press(s, KEY.F6);
    await focusIn('F6 back to the stage', 'stage');

    const second = await currentSlide(s);
    await press(s, KEY.Alt, KEY.PageUp);
    await until(
      () => currentSlide(s),
      (id) => id !== second,
    );
    await focusIn('Alt+PageUp', (p) => p === 'stage' || p === 'slides');
    await press(s, KEY.Alt, KEY.PageDown);
    expect(
      await until(
        () => currentSlide(s),
        (id) => id === second,
      ),
    ).toBe(second);
    await focusIn('Alt+PageDown', (p) => p === 'stage' || p === 'slides');

    // Undo says so once.
    await press(s, KEY.Control, 'z');
    await until(
      () => liveRegionsSaying(s, 'Undid'),
      (n) => n > 0,
    );
    expect(await liveRegionsSaying(s, 'Undid')).toBe(1);
    await focusIn('Undo', (p) => p === 'stage' || p === 'slides');

    // F6 and Shift+F6 go round the panes.
    const visited: string[] = [];
    for (let i = 0; i < 5; i++) {
      await press(s, KEY.F6);
      visited.push((await readFocus(s)).pane);
    }
    expect(new Set(visited)).toEqual(new Set(['ribbon', 'slides', 'stage', 'inspector', 'timeline']));
    await press(s, KEY.Shift, KEY.F6);
    expect((await readFocus(s)).pane).toBe(visited[3]);

    // Save asks where; the GTK dialog takes its keys from the X server.
    await press(s, KEY.Control, 's');
    keys!.press('Save course', 'Return');
    await until(
      () => s.execute<string>('return document.querySelector(".dm-status-toast__text")?.textContent ?? ""'),
      (t) => t.startsWith('Saved as'),
    );
    await focusIn('Save', (p) => p !== '');

    // Preview from the first slide: F6 to the ribbon, Tab to Preview, Enter.
    await press(s, KEY.Alt, KEY.PageUp);
    await until(
      () => currentSlide(s),
      (id) => id !== second,
    );
    await focusIn('Alt+PageUp after saving', (p) => p !== '');
    while ((await readFocus(s)).pane !== 'ribbon') await press(s, KEY.F6);
    let onPreview = false;
    for (let i = 0; i < 6 && !onPreview; i++) {
      await press(s, KEY.Tab);
      onPreview = await s.execute<boolean>('return document.activeElement?.dataset?.command === "toggle-preview"');
    }
    expect(onPreview).toBe(true);
    await press(s, KEY.Enter);
    await s.waitFor('[data-preview-player] .dm-stage');
    const inPlayer = () =>
      s.execute<{ slide: string; focused: boolean; tabIndex: number; outline: string }>(`
        const stage = document.querySelector('[data-preview-player] .dm-stage');
        return { slide: stage?.getAttribute('data-ccf-slide') ?? '', focused: document.activeElement === stage,
          tabIndex: stage?.tabIndex ?? -9, outline: stage ? getComputedStyle(stage).outlineStyle : '' };`);
    const first = await until(inPlayer, (p) => p.focused);
    expect(first.focused).toBe(true);
    expect(first.tabIndex).toBe(0);
    await press(s, KEY.Right);
    const next = await until(inPlayer, (p) => p.slide !== first.slide);
    expect(next.slide).not.toBe(first.slide);
    expect(next.focused).toBe(true);
    expect(next.outline, 'the slide region shows its focus after a key').not.toBe('none');
    expect((await readFocus(s)).mark.ratio).toBeGreaterThanOrEqual(3);
    await shot(s, 'walk-preview-advanced');

    // Out of the player by Shift+Tab to "Exit preview"; focus comes back to Preview.
    let onExit = false;
    for (let i = 0; i < 30 && !onExit; i++) {
      await press(s, KEY.Shift, KEY.Tab);
      onExit = await s.execute<boolean>('return document.activeElement?.hasAttribute("data-preview-exit") ?? false');
    }
    expect(onExit).toBe(true);
    await press(s, KEY.Enter);
    await s.waitFor('[data-stage-viewport]');
    const back = await focusIn('Exit preview', 'ribbon');
    expect(await s.execute<string>('return document.activeElement?.dataset?.command ?? ""')).toBe('toggle-preview');
    expect(back.mark.kind).not.toBe('none');
  }, 240000);

  // Each opened by keys from the slide canvas and closed with Escape: the focus goes in, then back.
  const OPENED_BY_KEYS: Array<[string, string[], string, string?]> = [
    ['the shortcuts dialog', ['?'], '.dm-shortcuts-dialog[open]'],
    ['command search', [KEY.Alt, 'q'], '.dm-command-search[open]'],
    ['find and replace', [KEY.Control, 'f'], '.dm-find-replace[open]'],
    ['replace', [KEY.Control, 'h'], '.dm-find-replace[open]'],
    ['the publish dialog', [KEY.Control, KEY.Shift, 'p'], '.dm-publish-dialog[open]', '[data-publish-details]'],
    ['the context menu', [KEY.Shift, KEY.F10], '.dm-context-menu'],
  ];
  it.each(OPENED_BY_KEYS)('%s takes the focus and gives it back to the canvas', async (_name, chord, open, settled) => {
    await s.execute('document.querySelector("[data-stage-viewport]").focus(); return true');
    if (chord.length === 1) await type(s, chord[0]!);
    else await press(s, ...chord);
    await s.waitFor(open, 5000);
    expect(
      (
        await until(
          () => readFocus(s),
          (f) => f.dialog,
          3000,
        )
      ).dialog,
    ).toBe(true);
    // A dialog busy with its own work (the publish check building the package) closes once done.
    if (settled) await s.waitFor(settled, 20000);
    await press(s, KEY.Escape);
    const back = await until(
      () =>
        s.execute<string>(
          'const a = document.activeElement; return a?.matches("[data-stage-viewport], [data-stage-selection]") ? "canvas" : a?.tagName ?? ""',
        ),
      (v) => v === 'canvas',
      3000,
    );
    expect(back).toBe('canvas');
    expect(await s.execute<boolean>('return !!document.querySelector(arguments[0])', [open])).toBe(false);
  });

  it('the shortcuts table scrolls by keys down to its last row', async () => {
    await s.execute('document.querySelector("[data-stage-viewport]").focus(); return true');
    await type(s, '?');
    await s.waitFor('.dm-shortcuts-dialog[open]');
    await press(s, KEY.Tab);
    expect(
      await s.execute<boolean>('return document.activeElement?.hasAttribute("data-shortcuts-scroll") ?? false'),
    ).toBe(true);
    const lastRowShown = () =>
      s.execute<boolean>(`
        const box = document.querySelector('[data-shortcuts-scroll]').getBoundingClientRect();
        const rows = document.querySelectorAll('[data-shortcuts-scroll] tbody tr');
        const last = rows[rows.length - 1].getBoundingClientRect();
        return last.bottom <= box.bottom + 1 && last.top >= box.top - 1;`);
    expect(await lastRowShown()).toBe(false);
    // The view scrolls smoothly, so the last row is waited for after the key.
    await press(s, KEY.End);
    await until(lastRowShown, (v) => v, 5000);
    expect(await lastRowShown()).toBe(true);
    await press(s, KEY.Escape);
  });

  it('at 1,024 × 700 nothing scrolls sideways and the title, More commands and the inspector stay in the window', async () => {
    await s.request('POST', `/session/${s.id}/window/rect`, { width: 1024, height: 700 });
    const fit = await until(
      () =>
        s.execute<{ width: number; scrollX: number; scrollY: number; outside: string[] }>(`
          const root = document.documentElement;
          const outside = [['title', '.dm-header__title'], ['more commands', '[data-command="more"]'],
            ['inspector', '#dm-inspector-panel'], ['stage', '[data-stage-viewport]']]
            .filter(([, css]) => { const b = document.querySelector(css)?.getBoundingClientRect();
              return !b || b.width === 0 || b.left < 0 || b.top < 0 || b.right > root.clientWidth + 0.5 || b.bottom > root.clientHeight + 0.5; })
            .map(([name]) => name);
          return { width: root.clientWidth, scrollX: root.scrollWidth - root.clientWidth, scrollY: root.scrollHeight - root.clientHeight, outside };`),
      (r) => r.width <= 1024 && r.outside.length === 0 && r.scrollX === 0 && r.scrollY === 0,
      // The ribbon refits its groups after the window's new size reaches the page: slow under load.
      15000,
    );
    // What reaches below the window, for the failure's message.
    const below = await s.execute<string[]>(`
      const h = document.documentElement.clientHeight;
      return [...document.querySelectorAll('body *')]
        .filter((el) => el.getBoundingClientRect().bottom > h + 0.5 && getComputedStyle(el).position !== 'fixed')
        .slice(0, 8).map((el) => el.tagName + '.' + [...el.classList].join('.') + ' ' + Math.round(el.getBoundingClientRect().bottom));`);
    expect(fit, below.join('; ')).toEqual({ width: fit.width, scrollX: 0, scrollY: 0, outside: [] });
    await shot(s, 'reflow-1024x700');
  }, 60000);
});

// The desktop's text scaling (GTK's font resolution, which a desktop's "large text" setting
// raises) zooms the whole page in WebKit: at a factor of 2 the window shows half as many CSS pixels.
describe('with the desktop text scaled to 200 %', () => {
  let s: Session;

  beforeAll(async () => {
    mkdirSync(ARTIFACTS, { recursive: true });
    s = await startSession([], { GDK_DPI_SCALE: '2' });
    await s.waitFor('[data-editor-root][data-status="ready"]');
  }, 60000);
  afterAll(async () => {
    if (s) await finish(s);
  });

  it('the page reflows: no sideways scroll, nothing clipped, and the title, More commands, every ribbon group and the inspector are in reach', async () => {
    const rect = await s.request<{ width: number }>('GET', `/session/${s.id}/window/rect`);
    const zoom = rect.width / (await s.execute<number>('return window.innerWidth'));
    expect(zoom).toBeCloseTo(2, 1);

    await s.execute('document.querySelector(".dm-empty-state [data-command=sample]").click(); return true');
    await s.waitFor('[data-stage-canvas] [data-edit-stage] [data-edit-object]');
    await wait(800);
    const PARTS = [
      ['title', '.dm-header__title'],
      ['assistant status', '[data-assistant-status]'],
      ['file', '[data-command="file"]'],
      ['preview', '[data-command="toggle-preview"]'],
      ['more commands', '[data-command="more"]'],
      ['ribbon groups', '.dm-command-bar__groups'],
      ['slides', '#dm-slides-panel'],
      ['stage', '[data-stage-viewport]'],
      ['inspector', '#dm-inspector-panel'],
    ];
    // Each part is scrolled to (the page may scroll up and down) and must then lie in the window;
    // no control may be cut off by a box that hides its overflow on that axis.
    const reading = await s.execute<{ scrollX: number; width: number; outside: string[]; clipped: string[] }>(
      `const root = document.documentElement;
       const outside = [];
       for (const [name, css] of arguments[0]) {
         const el = document.querySelector(css);
         if (!el) { outside.push(name + ' (missing)'); continue; }
         el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
         const b = el.getBoundingClientRect();
         if (b.width === 0 || b.height === 0 || b.left < 0 || b.top < 0 || b.right > root.clientWidth + 0.5 || b.bottom > root.clientHeight + 0.5) outside.push(name);
       }
       window.scrollTo(0, 0);
       const clipped = [];
       for (const el of document.querySelectorAll('button, select, input, .dm-command-bar__group')) {
         const b = el.getBoundingClientRect();
         if (b.width === 0) continue;
         for (let p = el.parentElement; p && p !== root; p = p.parentElement) {
           // The tab strip scrolls its tabs into view as the arrows reach them.
           if (p.matches('[role="tablist"]')) break;
           const st = getComputedStyle(p);
           const c = p.getBoundingClientRect();
           const cut = (o) => o === 'hidden' || o === 'clip';
           const across = cut(st.overflowX) && (b.left < c.left - 0.5 || b.right > c.right + 0.5);
           const down = cut(st.overflowY) && (b.top < c.top - 0.5 || b.bottom > c.bottom + 0.5);
           if (across || down) {
             clipped.push((el.getAttribute('aria-label') || el.textContent).trim().slice(0, 40));
             break;
           }
         }
       }
       return { scrollX: root.scrollWidth - root.clientWidth, width: root.clientWidth, outside, clipped };`,
      [PARTS],
    );
    expect(reading.width).toBeLessThan(rect.width);
    expect(reading).toEqual({ scrollX: 0, width: reading.width, outside: [], clipped: [] });
    await shot(s, 'reflow-text-200');
    expect(await axeFindings(s, EXCEPTIONS)).toEqual([]);
  }, 90000);

  it('on a slide of many objects the timeline draws rows near its view only, and none of them is clipped', async () => {
    const rowCount = () =>
      s.execute<number>('return Number(document.querySelector("[data-row-id]")?.getAttribute("aria-setsize") ?? 0)');
    // Everything on the slide selected and duplicated, three times over.
    for (let i = 0; i < 3; i += 1) {
      const n = await rowCount();
      await s.execute('document.querySelector("[data-stage-viewport]").focus(); return true');
      await press(s, KEY.Control, 'a');
      await press(s, KEY.Control, 'd');
      await until(rowCount, (c) => c > n, 10000);
    }
    expect(await rowCount()).toBeGreaterThan(40);
    // Scrolled half way, so that spacers lie above and below the drawn rows.
    const reading = await s.executeAsync<{ drawn: number; clipped: string[] }>(
      `const done = arguments[arguments.length - 1];
       const scroller = document.querySelector('.dm-timeline__scroll');
       scroller.scrollIntoView({ block: 'nearest' });
       scroller.scrollTop = scroller.scrollHeight / 2;
       requestAnimationFrame(() => requestAnimationFrame(() => {
       const clipped = [];
       for (const el of document.querySelectorAll('.dm-timeline__rows button, .dm-timeline__rows [role="slider"]')) {
         const b = el.getBoundingClientRect();
         if (b.width === 0) continue;
         for (let p = el.parentElement; p && p !== scroller; p = p.parentElement) {
           const st = getComputedStyle(p);
           const c = p.getBoundingClientRect();
           const cut = (o) => o === 'hidden' || o === 'clip';
           if ((cut(st.overflowX) && (b.left < c.left - 0.5 || b.right > c.right + 0.5)) ||
               (cut(st.overflowY) && (b.top < c.top - 0.5 || b.bottom > c.bottom + 0.5))) {
             clipped.push((el.getAttribute('aria-label') || el.textContent).trim().slice(0, 40));
             break;
           }
         }
       }
       done({ drawn: document.querySelectorAll('.dm-timeline__rows > [data-row-id]').length, clipped });
       }));`,
    );
    expect(reading.clipped).toEqual([]);
    expect(reading.drawn).toBeGreaterThan(0);
    expect(reading.drawn).toBeLessThan(await rowCount());
    await shot(s, 'reflow-text-200-dense-timeline');
  }, 90000);
});
