// Accessibility readings in the desktop window: axe-core over the page, keys pressed through
// WebDriver, and what the focused element shows and says.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

import type { Session } from './webdriver';

const AXE_SOURCE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

/** WebDriver's key values for the keys the tests press. */
export const KEY = {
  Tab: '\uE004',
  Enter: '\uE007',
  Shift: '\uE008',
  Control: '\uE009',
  Alt: '\uE00A',
  Escape: '\uE00C',
  PageUp: '\uE00E',
  PageDown: '\uE00F',
  End: '\uE010',
  Left: '\uE012',
  Up: '\uE013',
  Right: '\uE014',
  Down: '\uE015',
  F2: '\uE032',
  F6: '\uE036',
  F10: '\uE03A',
} as const;

/** Presses the keys together (the first ones held as modifiers), then lets them all go. */
export async function press(s: Session, ...keys: string[]): Promise<void> {
  const down = keys.map((value) => ({ type: 'keyDown', value }));
  const up = [...keys].reverse().map((value) => ({ type: 'keyUp', value }));
  await s.request('POST', `/session/${s.id}/actions`, {
    actions: [{ type: 'key', id: 'keys', actions: [...down, ...up] }],
  });
  await s.request('DELETE', `/session/${s.id}/actions`);
}

/** Types a text one key at a time. */
export async function type(s: Session, text: string): Promise<void> {
  const actions = [...text].flatMap((value) => [
    { type: 'keyDown', value },
    { type: 'keyUp', value },
  ]);
  await s.request('POST', `/session/${s.id}/actions`, { actions: [{ type: 'key', id: 'keys', actions }] });
  await s.request('DELETE', `/session/${s.id}/actions`);
}

/** A finding the tests accept, with the reason a reader of the test can check. */
export interface AxeException {
  rule: string;
  /** The node the exception is for, matched against axe's CSS target. */
  target: RegExp;
  reason: string;
}

const RULE_TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa', 'best-practice'];

/** Serious and critical axe findings on the page, one line per node, less the named exceptions. */
export async function axeFindings(s: Session, exceptions: readonly AxeException[] = []): Promise<string[]> {
  const loaded = await s.execute<boolean>('return typeof window.axe === "object"');
  if (!loaded) await s.execute(`${AXE_SOURCE}\nreturn true;`);
  const found = await s.executeAsync<Array<{ id: string; impact: string; targets: string[] }> | string>(
    `const [tags, done] = arguments;
     axe.run(document, { runOnly: { type: 'tag', values: tags }, resultTypes: ['violations'] }).then(
       (r) => done(r.violations.map((v) => ({ id: v.id, impact: v.impact, targets: v.nodes.map((n) => JSON.stringify(n.target)) }))),
       (e) => done(String(e)));`,
    [RULE_TAGS],
  );
  if (typeof found === 'string') throw new Error(`axe did not run: ${found}`);
  return found
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .flatMap((v) => v.targets.map((t) => ({ rule: v.id, target: t })))
    .filter((f) => !exceptions.some((e) => e.rule === f.rule && e.target.test(f.target)))
    .map((f) => `${f.rule} ${f.target}`);
}

export interface FocusReading {
  /** "body" when the focus fell to the page. */
  tag: string;
  /** The editor pane holding the focus, or "" outside every pane. */
  pane: string;
  name: string;
  dialog: boolean;
  /** The focus mark: outline or box-shadow ring, and its contrast with what lies around it. */
  mark: { kind: 'outline' | 'shadow' | 'none'; ratio: number };
}

/** Reads the focused element of the top page. */
export const readFocus = (s: Session) =>
  s.execute<FocusReading>(`
    const el = document.activeElement;
    const panes = [['ribbon', '[data-region="header"]'], ['slides', '#dm-slides-panel'], ['stage', '[data-region="stage"]'],
      ['inspector', '#dm-inspector-panel'], ['timeline', '.dm-timeline-region'], ['preview', '.dm-preview-slot']];
    const pane = panes.find(([, css]) => el && el.closest(css));
    const rgb = (c) => { const m = (c.match(/[\\d.]+/g) || []).map(Number); return m.length >= 3 && (m[3] === undefined || m[3] > 0) ? m.slice(0, 3) : null; };
    const lum = (c) => { const [r, g, b] = c.map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; }); return 0.2126 * r + 0.7152 * g + 0.0722 * b; };
    const ratio = (a, b) => { const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p); return (x + 0.05) / (y + 0.05); };
    // The mark is judged against the first painted background around the element.
    const around = () => { for (let n = el.parentElement; n; n = n.parentElement) { const c = rgb(getComputedStyle(n).backgroundColor); if (c) return c; } return [255, 255, 255]; };
    const st = el ? getComputedStyle(el) : null;
    let mark = { kind: 'none', ratio: 0 };
    if (st && st.outlineStyle !== 'none' && parseFloat(st.outlineWidth) >= 1 && rgb(st.outlineColor)) {
      mark = { kind: 'outline', ratio: ratio(rgb(st.outlineColor), around()) };
    } else if (st && st.boxShadow && st.boxShadow !== 'none' && rgb(st.boxShadow)) {
      mark = { kind: 'shadow', ratio: ratio(rgb(st.boxShadow), around()) };
    }
    return {
      tag: el ? el.tagName.toLowerCase() : 'body',
      pane: pane ? pane[0] : '',
      name: el ? (el.getAttribute('aria-label') || el.textContent || '').trim().slice(0, 80) : '',
      dialog: !!(el && el.closest('dialog, [role="dialog"], [role="menu"]')),
      mark,
    };`);

/** The live regions whose text holds the words: a message read out twice shows up as two. */
export const liveRegionsSaying = (s: Session, words: string) =>
  s.execute<number>(
    `return [...document.querySelectorAll('[aria-live]:not([aria-live="off"]), [role="status"], [role="alert"], [role="log"]')]
       .filter((el) => !el.parentElement.closest('[aria-live]:not([aria-live="off"]), [role="status"], [role="alert"], [role="log"]'))
       .filter((el) => (el.textContent || '').includes(arguments[0])).length`,
    [words],
  );

/** The contrast of a control's border with the first painted background around it; 0 without a border. */
export const edgeContrast = (s: Session, css: string) =>
  s.execute<number>(
    `const el = document.querySelector(arguments[0]);
     if (!el) return -1;
     const rgb = (c) => { const m = (c.match(/[\\d.]+/g) || []).map(Number); return m.length >= 3 && (m[3] === undefined || m[3] > 0) ? m.slice(0, 3) : null; };
     const lum = (c) => { const [r, g, b] = c.map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; }); return 0.2126 * r + 0.7152 * g + 0.0722 * b; };
     const st = getComputedStyle(el);
     const edge = st.borderTopStyle !== 'none' && parseFloat(st.borderTopWidth) > 0 ? rgb(st.borderTopColor) : null;
     if (!edge) return 0;
     let bg = [255, 255, 255];
     for (let n = el.parentElement; n; n = n.parentElement) { const c = rgb(getComputedStyle(n).backgroundColor); if (c) { bg = c; break; } }
     const [x, y] = [lum(edge), lum(bg)].sort((p, q) => q - p);
     return (x + 0.05) / (y + 0.05);`,
    [css],
  );
