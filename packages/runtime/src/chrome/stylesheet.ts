import { CLASS_PREFIX } from '../render/options';
import { DARK_CHROME_COLORS, derivePalette, LIGHT_CHROME_COLORS, paletteDeclarations } from '../palette';

export const STYLE_ELEMENT_ID = `${CLASS_PREFIX}player-a11y-stylesheet`;
export const SYSTEM_FONT =
  'system-ui, -apple-system, "Segoe UI", Roboto, "Helvetica Neue", Arial, "Noto Sans", sans-serif';
export const MONO_FONT = 'ui-monospace, "Cascadia Mono", "Segoe UI Mono", Menlo, Consolas, monospace';
export const CAPTION_FONT_SIZE_CSS = { small: '0.875rem', medium: '1.125rem', large: '1.5rem' } as const;
export const TARGET_SIZE = 'calc(24.1px / var(--dm-stage-scale, 1))';

const c = (key: string) => `var(--dm-chrome-${key.replace(/[A-Z]/g, (ch) => `-${ch.toLowerCase()}`)})`;
const scaled = (px: number) => `calc(${px}px / var(--dm-stage-scale, 1))`;

/** A selector list split at its top-level commas. */
export function selectorList(list: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < list.length; i += 1) {
    const ch = list[i];
    if (ch === '(' || ch === '[') depth += 1;
    else if (ch === ')' || ch === ']') depth -= 1;
    else if (ch === ',' && depth === 0) {
      parts.push(list.slice(start, i).trim());
      start = i + 1;
    }
  }
  parts.push(list.slice(start).trim());
  return parts;
}

// A rule whose last compound is a multi-selector :is() or :where() is tested against every element the
// style engine visits; one selector per alternative lets it look the rule up by that alternative instead.
// `:where(a):is(a, b)` matches what `:is(a, b)` matches at `a`, with the same specificity.

/** `${prefix}:is(${list})${suffix}`, written so each alternative can be looked up on its own. */
export function anyOf(prefix: string, list: string, suffix = ''): string {
  return selectorList(list)
    .map((one) => `${prefix}:where(${one}):is(${list})${suffix}`)
    .join(', ');
}

/** A complex selector's compounds and the combinators between them: `a > b c` gives `a`, `>`, `b`, ` `, `c`. */
export function compounds(selector: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let current = '';
  let combinator: string | null = null;
  for (const ch of selector.trim()) {
    if (depth === 0 && /[\s>+~]/u.test(ch)) {
      if (current) {
        parts.push(current);
        current = '';
        combinator = ' ';
      }
      if (ch !== ' ' && ch !== '\t' && ch !== '\n') combinator = ch;
      continue;
    }
    if (ch === '(' || ch === '[') depth += 1;
    else if (ch === ')' || ch === ']') depth -= 1;
    if (combinator !== null) {
      parts.push(combinator);
      combinator = null;
    }
    current += ch;
  }
  if (current) parts.push(current);
  return parts;
}

// Each compound in a :where() of its own, not the whole selector in one: the style engine then
// indexes the rule by its last compound and rejects it early on the ancestors it names, which a
// selector held whole inside :where() gives it neither.

/** `:where(${list})${suffix}`, one selector per alternative, each compound in its own :where() (all of no specificity). */
export function whereEach(list: string, suffix = ''): string {
  return selectorList(list)
    .map(
      (one) =>
        compounds(one)
          .map((part, i) => (i % 2 ? (part === ' ' ? ' ' : ` ${part} `) : `:where(${part})`))
          .join('') + suffix,
    )
    .join(', ');
}

const FOCUSABLE =
  'button, input, select, textarea, summary, a[href], [tabindex]:not([tabindex^="-"]), [role="button"], [role="tab"], [role="radio"], [role="checkbox"], [role="option"]';
const TARGETS = 'button, select, textarea, input, [role="button"], [role="radio"], [role="checkbox"], [role="slider"]';

function accessibilityRules(): string {
  const important = (decls: string) =>
    decls
      .split(';')
      .filter(Boolean)
      .map((d) => `${d} !important`)
      .join(';');
  const sizes = Object.entries(CAPTION_FONT_SIZE_CSS)
    .map(([size, value]) => `.dm-captions[data-ccf-caption-size="${size}"]{${important(`font-size:${value}`)}}`)
    .join('\n');
  return [
    `${anyOf('.dm-player ', FOCUSABLE, ':is(:focus, :focus-visible)')}{${important(
      'outline:2px solid #0f172a;outline-offset:2px;box-shadow:0 0 0 2px #ffffff, 0 0 0 4px #0f172a',
    )}}`,
    `.dm-captions{${important(
      'color:#ffffff;background:#0f172a;border-top:1px solid #334155;padding:0.375em 0.75em;line-height:1.4;overflow-wrap:anywhere;font-size:1.125rem',
    )}}`,
    sizes,
    `.dm-stage{--dm-target-size:${TARGET_SIZE}}`,
    `${anyOf('.dm-stage ', TARGETS)}{${important('min-width:var(--dm-target-size);min-height:var(--dm-target-size)')}}`,
    `${anyOf('.dm-stage ', 'input[type="radio"], input[type="checkbox"]')}{${important(
      'width:var(--dm-target-size);height:var(--dm-target-size)',
    )}}`,
    `.dm-input-box{${important('display:flex;flex-direction:row;align-items:center')}}`,
    `${anyOf('.dm-input-box ', 'input[type="checkbox"], input[type="radio"]')}{${important('flex-shrink:0;margin-top:0;margin-bottom:0')}}`,
    `.dm-input-box[data-ccf-control-only]{${important('justify-content:center')}}`,
    `${anyOf('.dm-input-box[data-ccf-control-only] ', 'input[type="checkbox"], input[type="radio"]')}{${important('margin-left:0;margin-right:0')}}`,
    `[data-ccf-object][data-ccf-control-held]{${important('opacity:0.45;cursor:not-allowed')}}`,
    `${anyOf('[data-ccf-generated-question] ', TARGETS)}{${important('min-width:24px;min-height:24px')}}`,
    `${anyOf('[data-ccf-generated-question] ', 'input[type="radio"], input[type="checkbox"]')}{${important(
      'width:24px;height:24px',
    )}}`,
  ].join('\n');
}

function chromeRules(): string {
  const light = paletteDeclarations(derivePalette(LIGHT_CHROME_COLORS));
  const dark = paletteDeclarations(derivePalette(DARK_CHROME_COLORS));
  const parts =
    '.dm-header, .dm-sidebar, .dm-player-bar, .dm-review-panel, .dm-review-controls, .dm-review-summary, .dm-leave-prompt';
  const barButtons = ['.dm-player-bar ', '.dm-review-controls ', '.dm-leave-prompt-actions ']
    .map((bar) => anyOf(bar, 'button, select'))
    .join(', ');
  return [
    `.dm-player{${light};--dm-chrome-card:#ffffff;--dm-chrome-shadow:rgba(15, 23, 42, 0.16);--dm-chrome-font:${SYSTEM_FONT};background:${c('backdrop')};color:${c('text')}}`,
    `@media (prefers-color-scheme: dark){.dm-player:not([data-ccf-chrome-palette="authored"]){${dark};--dm-chrome-shadow:rgba(0, 0, 0, 0.5)}}`,
    `${anyOf('.dm-player ', parts)}{color:${c('text')};background:${c('surface')};font-family:var(--dm-chrome-font);font-size:15px;line-height:1.35;box-sizing:border-box}`,
    `${anyOf(`.dm-player :is(${parts}) `, 'button, input, select, textarea')}{font:inherit}`,
    // Controls and panels the player hides keep hidden whatever display their own rule gives them.
    `.dm-player [hidden]{display:none !important}`,
    `.dm-slide-announcement{font-family:var(--dm-chrome-font)}`,
    `.dm-visually-hidden{position:absolute !important;width:1px !important;height:1px !important;overflow:hidden !important;clip:rect(0 0 0 0) !important;white-space:nowrap !important;margin:-1px !important;padding:0 !important;border:0 !important}`,
    // Header.
    `.dm-header{display:flex;align-items:center;gap:16px;padding:12px 24px;min-height:64px;border-bottom:1px solid ${c('border')}}`,
    `.dm-header-titles{display:flex;flex-direction:column;min-width:0;flex:1 1 auto}`,
    `.dm-header-eyebrow{text-transform:uppercase;font-size:12px;font-weight:600;letter-spacing:0.08em;color:${c('muted')}}`,
    `.dm-header-eyebrow:empty{display:none}`,
    `.dm-header-title{font-size:17px;font-weight:700;margin:0}`,
    `.dm-header .dm-control-menuButton{width:44px;height:44px;min-width:44px;border-radius:12px;padding:0;display:inline-flex;align-items:center;justify-content:center;border:1px solid ${c('border')};background:${c('surface')};color:${c('text')}}`,
    `.dm-logo-strip{display:flex;align-items:center;gap:12px}`,
    `.dm-logo-strip img{max-height:40px;width:auto}`,
    // Body and sidebar.
    `.dm-body{display:flex;flex:1 1 auto;min-height:0;position:relative}`,
    `.dm-sidebar{padding:20px 14px;overflow-y:auto;width:300px;max-width:40%;flex:0 0 auto}`,
    `.dm-sidebar[hidden]{display:none}`,
    `.dm-sidebar-left{border-right:1px solid ${c('border')}}`,
    `.dm-sidebar-right{border-left:1px solid ${c('border')}}`,
    `.dm-sidebar-top{width:auto;max-width:none;max-height:40%;border-bottom:1px solid ${c('border')}}`,
    `.dm-body:has(> .dm-sidebar-top){flex-direction:column}`,
    `.dm-sidebar-overlay{position:absolute;left:0;top:0;bottom:0;z-index:5;max-width:60%;border-right:1px solid ${c('border')};box-shadow:0 12px 32px var(--dm-chrome-shadow)}`,
    `.dm-tablist{display:flex;gap:4px;padding:4px;border-radius:12px;background:${c('backdrop')};margin-bottom:12px}`,
    `.dm-tab{flex:1 1 0;min-height:36px;border-radius:9px;font-size:13px;font-weight:600;color:${c('muted')};background:transparent;border:0;cursor:pointer}`,
    `.dm-tab[aria-selected="true"]{background:${c('surface')};color:${c('text')};box-shadow:0 1px 3px var(--dm-chrome-shadow)}`,
    `.dm-panel-heading{font-size:13px;font-weight:700;text-transform:uppercase;letter-spacing:0.06em;color:${c('muted')};margin:0 0 8px}`,
    `.dm-panel-empty{color:${c('muted')}}`,
    `.dm-menu-list{list-style:none;margin:0;padding:0}`,
    `.dm-menu-list .dm-menu-list{margin-top:2px}`,
    `.dm-menu-row{position:relative;display:flex;align-items:center;gap:12px;padding:10px 12px;min-height:44px;border-radius:14px;box-sizing:border-box}`,
    `.dm-menu-list .dm-menu-list .dm-menu-row{padding-left:calc(12px + var(--dm-menu-depth, 0) * 1em)}`,
    `.dm-menu-marker{flex:0 0 auto;width:32px;height:32px;border-radius:50%;border:2px solid ${c('border')};display:inline-flex;align-items:center;justify-content:center;font-size:13px;font-weight:600;box-sizing:border-box}`,
    `.dm-menu-row[data-ccf-menu-kind="section"] .dm-menu-marker{border-radius:10px}`,
    `.dm-menu-marker-play{display:none}`,
    `.dm-menu-text{display:flex;flex-direction:column;min-width:0;flex:1 1 auto}`,
    `.dm-menu-eyebrow{font-size:12px;color:${c('muted')}}`,
    `.dm-menu-link{all:unset;cursor:pointer;color:${c('text')};overflow-wrap:anywhere}`,
    `.dm-menu-link::after{content:"";position:absolute;inset:0;border-radius:14px}`,
    `.dm-menu-link:is(:focus, :focus-visible){outline:none !important;box-shadow:none !important}`,
    `.dm-menu-row:has(.dm-menu-link:focus-visible){outline:2px solid #0f172a;outline-offset:2px;box-shadow:0 0 0 2px #ffffff, 0 0 0 4px #0f172a}`,
    `.dm-menu-toggle{position:relative;z-index:1;min-width:32px;min-height:32px;border-radius:8px;border:1px solid ${c('border')};background:${c('surface')};color:${c('text')};font-size:12px}`,
    `.dm-menu-row[data-ccf-current]{background:${c('tint')}}`,
    `.dm-menu-row[data-ccf-current] .dm-menu-marker{background:${c('accent')};border-color:${c('accent')};color:${c('onAccent')}}`,
    `.dm-menu-row[data-ccf-current] .dm-menu-marker-number{display:none}`,
    `.dm-menu-row[data-ccf-current] .dm-menu-marker-play{display:inline}`,
    `.dm-menu-row[data-ccf-current] .dm-menu-eyebrow{color:${c('accentText')}}`,
    `.dm-menu-row[data-ccf-current] .dm-menu-link{font-weight:700}`,
    `.dm-menu-row[data-ccf-visited] .dm-menu-marker{border-color:${c('accentUi')}}`,
    `.dm-menu-link[aria-disabled="true"]{cursor:not-allowed;color:${c('muted')}}`,
    `.dm-menu-row:has(.dm-menu-link[aria-disabled="true"]) .dm-menu-marker{border-style:dashed}`,
    `.dm-player[data-ccf-menu-style="compact"] .dm-menu-row{min-height:36px;padding:6px}`,
    `.dm-player[data-ccf-menu-style="compact"] .dm-menu-marker{width:24px;height:24px}`,
    `.dm-player[data-ccf-menu-style="compact"] .dm-menu-eyebrow{display:none}`,
    `.dm-player[data-ccf-menu-style="compact"] .dm-menu-link{font-size:14px}`,
    `.dm-glossary dt{font-weight:700;margin-top:12px}`,
    `.dm-glossary dd{margin:0;font-size:14px;white-space:pre-line}`,
    `.dm-resources{list-style:none;margin:0;padding:0;display:flex;flex-direction:column;gap:8px}`,
    `.dm-resource{border:1px solid ${c('border')};padding:10px 12px;border-radius:12px}`,
    `.dm-resource-description{margin:4px 0 0;font-size:14px;color:${c('muted')}}`,
    `.dm-resource-download{all:unset;cursor:pointer;text-decoration:underline;color:${c('accentText')};font-weight:600}`,
    `.dm-player :is(.dm-sidebar, .dm-header) a{color:${c('accentText')};font-weight:600;text-decoration:underline}`,
    // Slide area.
    `.dm-slide-content{background:${c('backdrop')}}`,
    `.dm-stage-viewport{padding:28px;box-sizing:border-box}`,
    // The canvas keeps the course's own look: its text does not take the chrome's (possibly dark) colours.
    `.dm-stage{color:#000000}`,
    `.dm-stage{background:var(--dm-chrome-card);border-radius:${scaled(16)};box-shadow:0 ${scaled(1)} ${scaled(3)} var(--dm-chrome-shadow), 0 ${scaled(12)} ${scaled(32)} var(--dm-chrome-shadow)}`,
    // The card colour sits under the slide's own background, which the renderer paints on the stage itself.
    `.dm-stage::before{content:"";position:absolute;inset:0;background:var(--dm-chrome-card);z-index:-1;border-radius:inherit;pointer-events:none}`,
    `.dm-stage:focus{outline:none}`,
    `.dm-player[data-ccf-input="keyboard"] .dm-stage:focus{outline:${scaled(3)} solid ${c('accentUi')};outline-offset:${scaled(3)}}`,
    // Player bar.
    `.dm-player-bar{display:flex;flex-wrap:wrap;align-items:center;gap:12px 20px;padding:14px 24px;border-top:1px solid ${c('border')}}`,
    `.dm-player-bar[data-ccf-playbar-position="top"]{border-top:0;border-bottom:1px solid ${c('border')}}`,
    `.dm-bar-group{display:flex;align-items:center;gap:8px}`,
    `.dm-bar-media{flex:1 1 auto;flex-wrap:wrap}`,
    `.dm-bar-end{margin-left:auto}`,
    `${barButtons}{min-width:44px;min-height:44px;padding:0 16px;border-radius:12px;border:1px solid ${c('border')};background:${c('surface')};color:${c('text')};font-size:15px;font-weight:600;white-space:nowrap;display:inline-flex;align-items:center;justify-content:center;gap:6px;cursor:pointer}`,
    `.dm-control-next{background:${c('primary')};color:${c('onPrimary')};border-color:${c('primary')};font-weight:700}`,
    `.dm-control-submit, .dm-review-controls .dm-control-submit{background:${c('accent')};color:${c('onAccent')};border-color:${c('accent')};font-weight:700}`,
    `.dm-player-bar .dm-control-playPause{width:48px;height:48px;min-width:48px;padding:0;border-radius:50%;background:${c('accent')};color:${c('onAccent')};border-color:${c('accent')};box-shadow:0 4px 12px color-mix(in srgb, ${c('accent')} 35%, transparent)}`,
    `.dm-control-playPause .dm-icon-pause, .dm-control-playPause[aria-pressed="true"] .dm-icon-play{display:none}`,
    `.dm-control-playPause[aria-pressed="true"] .dm-icon-pause{display:inline}`,
    `${anyOf('.dm-player-bar ', '.dm-control-replay, .dm-control-captions, .dm-control-fullscreen, .dm-mute')}{width:44px;height:44px;padding:0;background:transparent;border-color:transparent}`,
    `.dm-mute .dm-icon-muted, .dm-mute[aria-pressed="true"] .dm-icon-volume{display:none}`,
    `.dm-mute[aria-pressed="true"] .dm-icon-muted{display:inline}`,
    `.dm-player-bar :is(button[aria-pressed="true"]):not(.dm-control-playPause, .dm-mute){background:${c('tint')};color:${c('accentText')}}`,
    `${anyOf('.dm-player-bar ', 'button, select', ':is(:disabled, [aria-disabled="true"])')}{opacity:1;color:${c('muted')};cursor:not-allowed}`,
    `${anyOf('.dm-player-bar ', '.dm-control-next, .dm-control-submit', ':is(:disabled, [aria-disabled="true"])')}{background:${c('surface')};border-style:dashed;border-color:${c('border')}}`,
    `.dm-player-bar select{min-height:36px;font-size:13px;font-weight:700;padding:0 8px}`,
    `.dm-seek{display:flex;align-items:center;gap:8px;flex:1 1 160px;min-width:120px}`,
    `.dm-volume{display:flex;align-items:center;gap:4px}`,
    `.dm-player-bar input[type="range"]{appearance:none;-webkit-appearance:none;height:6px;border-radius:3px;background:linear-gradient(to right, ${c('accentUi')} var(--dm-seek-progress, 0%), ${c('track')} var(--dm-seek-progress, 0%));flex:1 1 auto;min-height:24px;background-size:100% 6px;background-repeat:no-repeat;background-position:center}`,
    `.dm-player-bar input[type="range"]::-webkit-slider-thumb{-webkit-appearance:none;width:16px;height:16px;border-radius:50%;background:${c('accentUi')};border:2px solid ${c('surface')}}`,
    `.dm-player-bar input[type="range"]::-moz-range-thumb{width:14px;height:14px;border-radius:50%;background:${c('accentUi')};border:2px solid ${c('surface')}}`,
    `.dm-volume input[type="range"]{width:88px;flex:0 0 88px}`,
    `.dm-time{font-family:${MONO_FONT};font-size:13px;font-variant-numeric:tabular-nums}`,
    `.dm-slide-count{font-size:13px;font-weight:600;color:${c('muted')}}`,
    `.dm-icon{width:20px;height:20px;flex:0 0 auto}`,
    `${anyOf('.dm-player[data-ccf-button-style="pill"] ', '.dm-player-bar button, .dm-player-bar select, .dm-control-menuButton, .dm-tab, .dm-tablist')}{border-radius:999px}`,
    `${anyOf('.dm-player[data-ccf-button-style="outline"] ', '.dm-player-bar button:not(.dm-control-playPause), .dm-control-menuButton')}{border:2px solid ${c('text')};background:transparent}`,
    `${anyOf('.dm-player[data-ccf-button-style="filled"] ', '.dm-control-previous, .dm-control-menuButton')}{background:${c('tint')}}`,
    // Narrow players.
    `.dm-player[data-ccf-narrow] .dm-header{padding:8px 12px;min-height:56px}`,
    `.dm-player[data-ccf-narrow] .dm-header-title{font-size:15px}`,
    `.dm-player[data-ccf-narrow] .dm-stage-viewport{padding:12px}`,
    `.dm-player[data-ccf-narrow] .dm-player-bar{padding:8px 12px}`,
    `.dm-player[data-ccf-narrow] .dm-bar-media:not([data-ccf-bar-compact]){order:3;flex-basis:100%}`,
    `.dm-player[data-ccf-compact] .dm-player-bar{padding:8px;gap:6px}`,
    `.dm-player[data-ccf-compact] .dm-control-previous{width:44px;padding:0}`,
    `.dm-player[data-ccf-compact] .dm-control-previous .dm-control-label{position:absolute;width:1px;height:1px;overflow:hidden;clip:rect(0 0 0 0);white-space:nowrap}`,
    `.dm-player[data-ccf-tight] .dm-player-bar[data-ccf-has-submit] .dm-slide-count{display:none}`,
    `.dm-player[data-ccf-narrow][data-ccf-has-menu-button] .dm-sidebar{position:absolute;top:0;bottom:0;z-index:5;width:min(320px, 88%);max-width:none;max-height:none;box-shadow:0 12px 32px var(--dm-chrome-shadow)}`,
    `.dm-player[data-ccf-narrow][data-ccf-has-menu-button] .dm-sidebar:not(.dm-sidebar-right){left:0}`,
    `.dm-player[data-ccf-narrow][data-ccf-has-menu-button] .dm-sidebar-right{right:0}`,
    `.dm-player[data-ccf-narrow]:not([data-ccf-has-menu-button]) .dm-body{flex-direction:column}`,
    `.dm-player[data-ccf-narrow]:not([data-ccf-has-menu-button]) .dm-sidebar{width:auto;max-width:none;max-height:40%}`,
    // Motion: only pointer hover animates.
    `@media (prefers-reduced-motion: no-preference){${anyOf('.dm-player ', '.dm-player-bar button, .dm-tab, .dm-menu-row, .dm-control-menuButton', ':hover')}{transition:background-color 120ms, color 120ms, border-color 120ms}}`,
    `@media (forced-colors: active){${anyOf('.dm-player ', '.dm-player-bar button, .dm-player-bar select, .dm-header button, .dm-menu-toggle, .dm-tab')}{border:1px solid ButtonText}.dm-tab[aria-selected="true"], .dm-menu-row[data-ccf-current]{outline:2px solid Highlight}.dm-menu-marker{border-color:CanvasText;color:CanvasText}.dm-menu-row[data-ccf-current] .dm-menu-marker{background:Highlight;color:HighlightText}.dm-stage{box-shadow:none;outline:1px solid CanvasText}.dm-icon{forced-color-adjust:auto}.dm-player-bar input[type="range"]{appearance:auto;-webkit-appearance:auto;background:none}}`,
  ].join('\n');
}

function widgetRules(): string {
  const w = (sel: string) => whereEach(`[data-ccf-widget] ${sel}`);
  return [
    `${w('.dm-widget-control')}{display:inline-flex;align-items:center;gap:6px;min-height:32px;padding:6px 14px;border-radius:8px;border:1px solid ${c('border')};background:${c('surface')};color:${c('text')};font-family:var(--dm-chrome-font);font-size:16px;font-weight:600;cursor:pointer}`,
    `${w('.dm-widget-control:not([aria-expanded="true"]):not(.dm-widget-pin):hover')}{background:${c('tint')};border-color:${c('accentUi')}}`,
    `${w('.dm-widget-control[aria-expanded="true"]')}{background:${c('accent')};color:${c('onAccent')}}`,
    `${w('.dm-widget-control:disabled')}{opacity:0.45}`,
    `${w('.dm-widget-control:focus-visible')}{outline:2px solid ${c('accentUi')};outline-offset:2px}`,
    `${w('.dm-widget-list')}{display:flex;flex-wrap:wrap;gap:8px}`,
    `${w('.dm-widget-nav')}{display:flex;justify-content:center;align-items:center;gap:12px}`,
    `${w('.dm-widget-position')}{padding:2px 10px;border-radius:999px;background:${c('backdrop')};color:${c('muted')};font-variant-numeric:tabular-nums}`,
    `${w('.dm-widget-pin')}{min-width:32px;min-height:32px;border-radius:999px;background:${c('accent')};color:${c('onAccent')};border:2px solid ${c('surface')};box-shadow:0 2px 6px rgba(15, 23, 42, 0.28)}`,
    `${w('.dm-widget-pin[aria-expanded="true"]')}{background:${c('surface')};border-color:${c('accentUi')};color:${c('accentText')}}`,
    `${w('.dm-widget-tablist')}{display:flex;flex-wrap:wrap;border-bottom:1px solid ${c('border')}}`,
    `${w('.dm-widget-tab')}{min-height:40px;min-width:48px;padding:8px 20px 6px;border:0;border-bottom:3px solid transparent;border-radius:8px 8px 0 0;font-family:var(--dm-chrome-font);font-size:18px;font-weight:600;color:${c('muted')};background:transparent}`,
    `${w('.dm-widget-tab[aria-selected="true"]')}{color:${c('accentText')};border-bottom-color:${c('accentUi')}}`,
    `${w('.dm-widget-header')}{width:100%;justify-content:space-between}`,
    `${w('.dm-widget-header')}::after, ${w('.dm-widget-accordion-item > summary')}::after{content:"";flex:none;width:7px;height:7px;margin:0 4px;border-right:2px solid currentColor;border-bottom:2px solid currentColor;transform:translateY(-2px) rotate(45deg)}`,
    `${w('.dm-widget-header[aria-expanded="true"]')}::after, ${w('.dm-widget-accordion-item[open] > summary')}::after{transform:translateY(2px) rotate(-135deg)}`,
    `${w('.dm-widget-accordion-item')}{border:1px solid ${c('border')};border-radius:8px}`,
    `${w('.dm-widget-accordion-item > summary')}{display:flex;align-items:center;justify-content:space-between;min-height:48px;padding:0 16px;box-sizing:border-box;cursor:pointer;list-style:none;font-family:var(--dm-font-major, inherit);font-size:1.05em}`,
    `${w('.dm-widget-accordion-item > summary')}::-webkit-details-marker{display:none}`,
    `${w('.dm-widget-accordion-item > summary')}::after{color:${c('accentUi')}}`,
    `${w('.dm-widget-accordion-item[open] > summary')}{background:${c('tint')};border-bottom:1px solid ${c('border')}}`,
    `${w('.dm-widget-accordion-item > .dm-widget-panel')}{padding:14px 16px}`,
    `${w('[data-ccf-list-family="timeline"]')}{flex-direction:column;width:max-content;max-width:100%}`,
    `${w('[data-ccf-list-family="timeline"] .dm-widget-item')}{min-height:40px;width:100%}`,
    `${w('.dm-widget-time')}{display:inline-block;width:3.2em;color:${c('muted')};font-variant-numeric:tabular-nums}`,
    `${whereEach('[data-ccf-widget-flow="true"] .dm-widget-list')}{flex-direction:column}`,
    `${whereEach('[data-ccf-widget-flow="true"] .dm-flip-card')}{min-height:180px;border:1px solid ${c('border')};border-radius:12px;padding:16px;box-sizing:border-box;text-align:center;display:flex;flex-direction:column;justify-content:center}`,
    `${whereEach('[data-ccf-widget-flow="true"] .dm-flip-card:hover')}{border-color:${c('accentUi')}}`,
    `${whereEach('[data-ccf-widget-flow="true"] .dm-flip-card[data-ccf-flipped-once]')}{background:${c('tint')}}`,
    `${w('.dm-flip-face')}{border-radius:12px;cursor:pointer}`,
    `${w('.dm-flip-card:focus-visible')}{outline:3px solid ${c('accentUi')};outline-offset:3px}`,
    `@keyframes dm-flip-in{from{transform:rotateY(90deg);opacity:0.2}to{transform:none;opacity:1}}`,
    `@media (prefers-reduced-motion: no-preference){${w('.dm-flip-card[data-ccf-flipped-once] .dm-flip-face')}{animation:dm-flip-in 280ms ease-out;transform-origin:var(--dm-flip-origin, 50% 50%)}}`,
    `${whereEach('.dm-block-button, [data-ccf-question-submit]')}{background:${c('accent')};color:${c('onAccent')};min-width:44px;min-height:44px;padding:10px 22px;border-radius:8px;border:0;font-family:var(--dm-chrome-font);font-size:17px;font-weight:600;max-width:100%;cursor:pointer}`,
    `${whereEach('.dm-block-button, [data-ccf-question-submit]', ':hover')}{box-shadow:inset 0 0 0 100vmax rgba(0, 0, 0, 0.12)}`,
    `${whereEach('.dm-block-button, [data-ccf-question-submit]', ':active')}{box-shadow:inset 0 0 0 100vmax rgba(0, 0, 0, 0.22)}`,
    `${whereEach('.dm-block-button, [data-ccf-question-submit]', ':disabled')}{opacity:0.45}`,
    `:where([data-ccf-block-click]):hover{outline:2px solid ${c('accentUi')}}`,
    `:where([data-ccf-block-click]):focus-visible{outline:3px solid ${c('accentUi')}}`,
    `.dm-layer-card-host{position:absolute;inset:0}`,
    `.dm-layer-backdrop{position:absolute;inset:0;background:rgba(15, 23, 42, 0.55)}`,
    `.dm-layer-card-frame{position:sticky;top:0;display:flex;align-items:center;justify-content:center;padding:24px 16px;box-sizing:border-box}`,
    `.dm-layer-card{position:relative;width:min(640px, 100%);max-height:100%;overflow:auto;padding:40px 24px 24px;border:1px solid ${c('border')};border-radius:12px;background:${c('surface')};color:${c('text')};box-shadow:0 18px 48px rgba(15, 23, 42, 0.35);font-family:var(--dm-chrome-font);box-sizing:border-box}`,
    `.dm-layer-card-close{position:absolute;top:8px;right:8px;width:32px;height:32px;border-radius:8px;border:1px solid ${c('border')};background:${c('surface')};color:${c('text')};font-size:18px;line-height:1;cursor:pointer}`,
    `@media (forced-colors: active){${anyOf(':where([data-ccf-widget]) ', '.dm-widget-control, .dm-widget-tab')}, .dm-block-button{border:1px solid ButtonText}${anyOf(':where([data-ccf-widget]) ', '.dm-widget-tab[aria-selected="true"], .dm-widget-control[aria-expanded="true"]')}{outline:2px solid Highlight}.dm-layer-card, .dm-layer-card-close{border:1px solid CanvasText}}`,
  ].join('\n');
}

function questionRules(): string {
  // A pseudo-element cannot sit inside :where(), so it follows it.
  const q = (sel: string, pseudo = '') => whereEach(sel, pseudo);
  return [
    `${q('[data-ccf-question-prompt]')}{margin:0 0 16px;font-family:var(--dm-font-major, inherit);font-weight:700;line-height:1.35}`,
    `${q('[data-ccf-block] .dm-question')}{border:1px solid ${c('border')};border-radius:12px;padding:16px}`,
    `${q('[data-ccf-block] [data-ccf-question-prompt]')}{line-height:1.2em}`,
    `${q('[data-ccf-question-controls]')}{display:flex;flex-direction:column;gap:10px;margin-bottom:20px}`,
    `${q('[data-ccf-choice-row], [data-ccf-tf] label')}{display:flex;align-items:center;gap:12px;padding:10px 14px;border:1px solid ${c('border')};border-radius:8px;background:${c('surface')}}`,
    `${q('[data-ccf-choice-row]:hover, [data-ccf-choice-row]:has(input:checked), [data-ccf-tf] label:has(input:checked)')}{border-color:${c('accentUi')};background:${c('tint')}}`,
    `${q('[data-ccf-choice-row]:has(input:checked), [data-ccf-tf] label:has(input:checked)')}{box-shadow:inset 0 0 0 1px ${c('accentUi')}}`,
    `${q('.dm-question input')}{accent-color:${c('accentUi')}}`,
    `${q('.dm-question ol:has(> [data-ccf-sequence-item]), [data-ccf-matching-sources]')}{list-style:none;padding:0;display:flex;flex-direction:column;gap:8px;counter-reset:dm-item}`,
    `${q('[data-ccf-sequence-item], [data-ccf-matching-sources] > li')}{border:1px solid ${c('border')};border-radius:8px;padding:8px 12px;counter-increment:dm-item;display:flex;flex-wrap:wrap;align-items:center;gap:8px}`,
    `${q('[data-ccf-sequence-item], [data-ccf-matching-sources] > li', '::before')}{content:counter(dm-item) ".";font-weight:700}`,
    // The row holds one line box (its move buttons sit inside it); naming it keeps the rule off every other element.
    `${q('[data-ccf-sequence-item] > div')}{flex:1 1 60%}`,
    `${q('[data-ccf-move]')}{font-size:0.85em;border:1px solid ${c('border')}}`,
    `${q('[data-ccf-move]:disabled')}{opacity:0.45}`,
    `${q('[data-ccf-drop-target]')}{border:1px dashed ${c('border')};border-radius:8px;min-height:3em}`,
    `${q('[data-ccf-draggable]')}{border:1px solid ${c('border')};border-radius:8px}`,
    `${q('[data-ccf-drag-row] button, [data-ccf-drop-row] button')}{border-radius:999px;border:1px solid ${c('accentUi')};color:${c('accentText')};background:transparent}`,
    `${q('[data-ccf-draggable][aria-pressed="true"] button, [data-ccf-drag-row][data-ccf-picked] button')}{background:${c('accent')};color:${c('onAccent')}}`,
    `${q('[data-ccf-matching-choices]')}{display:flex;flex-wrap:wrap;gap:6px;list-style:none;padding:0}`,
    `${q('[data-ccf-matching-choices] > li')}{padding:2px 10px;border-radius:999px;background:${c('tint')}}`,
    `${q('[data-ccf-matching-target] select')}{width:100%;min-width:10em;min-height:36px;font:inherit}`,
    `${q('[data-ccf-question-fill]')}{display:flex;flex-direction:column;gap:0.8em;color:${c('text')}}`,
    `${q('[data-ccf-generated-question]')}{background:${c('surface')};color:${c('text')};font-family:var(--dm-player-font, ${SYSTEM_FONT});font-size:16px;line-height:1.4}`,
    `${q('[data-ccf-generated-question] [style*="font-size"]')}{font-size:inherit !important}`,
    `${q('[data-ccf-generated-question] [data-ccf-question-prompt]')}{font-size:1.25em}`,
  ].join('\n');
}

let built: string | null = null;

/** The player's own stylesheet: accessibility, chrome, widget and question rules, in that order. */
export function playerStylesheet(): string {
  built ??= [accessibilityRules(), chromeRules(), widgetRules(), questionRules()].join('\n\n');
  return built;
}

interface Installed {
  count: number;
  sheet: CSSStyleSheet | null;
  element: HTMLStyleElement | null;
}
const installed = new WeakMap<Document, Installed>();

/** Installs the sheet on the first retain in a document and removes it on the last release. */
export function retainPlayerAccessibilityStyles(doc: Document): () => void {
  let entry = installed.get(doc);
  if (!entry) {
    entry = { count: 0, sheet: null, element: null };
    installed.set(doc, entry);
  }
  if (entry.count === 0) {
    const Sheet = doc.defaultView?.CSSStyleSheet;
    let adopted = false;
    if (Sheet && Array.isArray(doc.adoptedStyleSheets)) {
      try {
        // The parsed sheet is kept for the document, so a page that mounts players one after another parses it once.
        if (!entry.sheet) {
          const sheet = new Sheet();
          sheet.replaceSync(playerStylesheet());
          entry.sheet = sheet;
        }
        doc.adoptedStyleSheets = [...doc.adoptedStyleSheets, entry.sheet];
        adopted = true;
      } catch {
        // No constructed sheets here: the style element serves.
      }
    }
    if (!adopted && !doc.getElementById(STYLE_ELEMENT_ID)) {
      const el = doc.createElement('style');
      el.id = STYLE_ELEMENT_ID;
      el.textContent = playerStylesheet();
      (doc.head ?? doc.documentElement ?? doc.body)?.append(el);
      entry.element = el;
    }
  }
  entry.count += 1;
  let released = false;
  const held = entry;
  return () => {
    if (released) return;
    released = true;
    held.count -= 1;
    if (held.count > 0) return;
    if (held.sheet) doc.adoptedStyleSheets = doc.adoptedStyleSheets.filter((s) => s !== held.sheet);
    held.element?.remove();
    doc.getElementById(STYLE_ELEMENT_ID)?.remove();
    held.element = null;
  };
}
