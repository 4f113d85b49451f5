import type { CourseDocument } from '../doc';
import { cssFontFamily, cssStringLiteral, resolveColorValue } from '../colors';
import { chromePaletteFor, paletteProperty, PALETTE_KEYS } from '../palette';
import { cssImageUrl } from '../render/shapes';

export const COLOR_SLOTS = [
  'dark1',
  'light1',
  'dark2',
  'light2',
  'accent1',
  'accent2',
  'accent3',
  'accent4',
  'accent5',
  'accent6',
  'hyperlink',
  'followedHyperlink',
  'correct',
  'incorrect',
] as const;

export const FONT_NOT_IN_ASSETS = 'font not in document assets';

/** Letters, digits and "-" stay; anything else becomes "_", its code point in hex, and "_". */
export function identifier(text: string): string {
  let out = '';
  for (const ch of text) out += /^[A-Za-z0-9-]$/.test(ch) ? ch : `_${ch.codePointAt(0)!.toString(16)}_`;
  return out;
}

/** The custom property of a colour slot, or of "custom.<name>". */
export function themeColorProperty(slot: string): string {
  if (slot.startsWith('custom.')) return `--dm-color-custom-${identifier(slot.slice('custom.'.length))}`;
  return `--dm-color-${identifier(slot)}`;
}

type Emit = (event: { type: string; [k: string]: unknown }) => void;

export interface ThemeOptions {
  doc: CourseDocument;
  assets?: ((asset: any) => string | null | Promise<string | null>) | null;
  emit?: Emit;
}

export interface AppliedTheme {
  fontAliases: Map<string, string>;
  dispose(): void;
}

let scopes = 0;

const fontStack = (family: string, aliases: Map<string, string>) => {
  const alias = aliases.get(family);
  return alias ? `${cssStringLiteral(alias)}, ${cssFontFamily(family)}` : cssFontFamily(family);
};

/** Puts the course theme on the player root: colour and font properties, scoped rules and shipped fonts. */
export function applyTheme(root: HTMLElement, options: ThemeOptions): AppliedTheme {
  const { doc, emit } = options;
  const theme = doc.theme ?? null;
  const player = doc.player ?? {};
  const playerColors = player.colors ?? {};
  const hasPlayerColors = ['background', 'text', 'accent'].some((k) => playerColors[k] !== undefined);
  const playerFont = typeof player.fontFamily === 'string' && player.fontFamily.trim() ? player.fontFamily : null;
  const fontAliases = new Map<string, string>();
  if (!theme && !hasPlayerColors && !playerFont) return { fontAliases, dispose: () => undefined };

  const undo: Array<() => void> = [];
  const setAttr = (name: string, value: string) => {
    const previous = root.getAttribute(name);
    root.setAttribute(name, value);
    undo.push(() => (previous === null ? root.removeAttribute(name) : root.setAttribute(name, previous)));
  };
  const setProp = (name: string, value: string) => {
    const previous = root.style.getPropertyValue(name);
    const priority = root.style.getPropertyPriority(name);
    root.style.setProperty(name, value);
    undo.push(() => (previous ? root.style.setProperty(name, previous, priority) : root.style.removeProperty(name)));
  };

  scopes += 1;
  const scope = `dm-theme-${scopes}`;
  const sel = `[data-ccf-theme-scope="${scope}"]`;
  setAttr('data-ccf-theme-scope', scope);

  const families: any[] = Array.isArray(theme?.fontFamilies) ? theme.fontFamilies : [];
  families.forEach((f, i) => {
    if (typeof f?.family === 'string' && f.assetId !== undefined && !fontAliases.has(f.family))
      fontAliases.set(f.family, `${scope}-font-${i}`);
  });

  const colors = theme?.colors ?? {};
  const color = (v: unknown) => resolveColorValue(v, theme);
  for (const slot of COLOR_SLOTS) {
    const c = color(colors[slot]);
    if (c) setProp(themeColorProperty(slot), c);
  }
  for (const [name, value] of Object.entries(colors.custom ?? {})) {
    const c = color(value);
    if (c) setProp(themeColorProperty(`custom.${name}`), c);
  }
  const fonts = theme?.fonts ?? {};
  const major = typeof fonts.major === 'string' && fonts.major.trim() ? fonts.major : null;
  const minor = typeof fonts.minor === 'string' && fonts.minor.trim() ? fonts.minor : null;
  if (major) setProp('--dm-font-major', fontStack(major, fontAliases));
  if (minor) setProp('--dm-font-minor', fontStack(minor, fontAliases));
  for (const [key, prop] of [
    ['background', '--dm-player-bg'],
    ['text', '--dm-player-fg'],
    ['accent', '--dm-player-accent'],
  ] as const) {
    const c = color(playerColors[key]);
    if (c) setProp(prop, c);
  }
  if (playerFont) setProp('--dm-player-font', fontStack(playerFont, fontAliases));

  const rules: string[] = [];
  const palette = chromePaletteFor(doc);
  if (palette) {
    for (const k of PALETTE_KEYS) setProp(paletteProperty(k), palette[k]);
    setAttr('data-ccf-chrome-palette', 'authored');
    rules.push(`${sel} .dm-feedback{color:${palette.text};background-color:${palette.surface}}`);
  }
  if (minor) rules.push(`${sel} .dm-stage{font-family:var(--dm-font-minor)}`);
  if (color(colors.hyperlink)) rules.push(`${sel} .dm-stage a:link{color:var(--dm-color-hyperlink)}`);
  if (color(colors.followedHyperlink))
    rules.push(`${sel} .dm-stage a:visited{color:var(--dm-color-followedHyperlink)}`);
  if (color(colors.correct) && color(colors.incorrect)) {
    rules.push(`${sel} [data-ccf-result="correct"]{color:var(--dm-color-correct)}`);
    rules.push(`${sel} [data-ccf-result="incorrect"]{color:var(--dm-color-incorrect)}`);
  }
  if (playerFont) setProp('--dm-chrome-font', 'var(--dm-player-font)');
  else if (minor) setProp('--dm-chrome-font', 'var(--dm-font-minor)');

  let style: HTMLStyleElement | null = null;
  const faces = new Map<number, string>();
  let disposed = false;
  const write = () => {
    const text = [...rules, ...[...faces.entries()].sort((a, b) => a[0] - b[0]).map(([, r]) => r)].join('\n');
    if (!text) return;
    // "<" never belongs to a rule outside a string; escaping it keeps a copied "</style>" inert in saved pages.
    if (!style) {
      style = root.ownerDocument.createElement('style');
      style.className = 'dm-theme-styles';
      root.append(style);
    }
    style.textContent = text.replace(/</g, '\\3c ');
  };
  write();

  const assets = doc.assets ?? [];
  families.forEach((f, i) => {
    const alias = fontAliases.get(f?.family);
    if (alias !== `${scope}-font-${i}`) return;
    const asset = assets.find((a: any) => a?.id === f.assetId);
    if (!asset) {
      emit?.({ type: 'assetUnavailable', assetId: f.assetId, reason: 'missing', message: FONT_NOT_IN_ASSETS });
      return;
    }
    Promise.resolve()
      .then(() => (options.assets ? options.assets(asset) : null))
      .then(
        (url) => {
          if (disposed) return;
          if (url == null) {
            emit?.({
              type: 'assetUnavailable',
              assetId: f.assetId,
              reason: 'unresolved',
              message: 'asset address unavailable',
            });
            return;
          }
          const variants: any[] = Array.isArray(f.variants) && f.variants.length ? f.variants : [{}];
          faces.set(
            i,
            variants
              .map((v) => {
                let rule = `@font-face{font-family:${cssStringLiteral(alias)};src:${cssImageUrl(url)}`;
                if (typeof v?.bold === 'boolean') rule += `;font-weight:${v.bold ? 'bold' : 'normal'}`;
                if (typeof v?.italic === 'boolean') rule += `;font-style:${v.italic ? 'italic' : 'normal'}`;
                return `${rule}}`;
              })
              .join('\n'),
          );
          write();
        },
        (error: unknown) => {
          if (disposed) return;
          emit?.({
            type: 'assetUnavailable',
            assetId: f.assetId,
            reason: 'failed',
            message: error instanceof Error ? error.message : String(error),
          });
        },
      );
  });

  return {
    fontAliases,
    dispose() {
      if (disposed) return;
      disposed = true;
      (style as HTMLStyleElement | null)?.remove();
      for (const u of undo.reverse()) u();
    },
  };
}
