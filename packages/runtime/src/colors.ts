// Colour values, points, font families and link addresses shared by every renderer.

export const LITERAL = /^#(?:[0-9a-fA-F]{6}|[0-9a-fA-F]{8})$/;

export interface ThemeColorRef {
  themeColor?: string;
  lumMod?: number;
  lumOff?: number;
  alpha?: number;
}

export function resolveColorValue(
  value: unknown,
  theme?: { colors?: Record<string, unknown> } | null,
): string | undefined {
  if (value === undefined || value === null) return undefined;
  if (typeof value === 'string') return LITERAL.test(value) ? value : undefined;
  if (typeof value !== 'object') return undefined;
  const ref = value as ThemeColorRef;
  if (typeof ref.themeColor !== 'string') return undefined;
  const base = theme?.colors?.[ref.themeColor];
  if (typeof base !== 'string') return undefined;
  return applyThemeColorModifiers(base, ref);
}

function rgbToHsl(r: number, g: number, b: number): [number, number, number] {
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const l = (max + min) / 2;
  if (max === min) return [0, 0, l];
  const d = max - min;
  const s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
  let h: number;
  if (max === r) h = (g - b) / d + (g < b ? 6 : 0);
  else if (max === g) h = (b - r) / d + 2;
  else h = (r - g) / d + 4;
  return [h / 6, s, l];
}

function hslToRgb(h: number, s: number, l: number): [number, number, number] {
  if (s === 0) return [l, l, l];
  const hue = (p: number, q: number, t: number) => {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1 / 6) return p + (q - p) * 6 * t;
    if (t < 1 / 2) return q;
    if (t < 2 / 3) return p + (q - p) * (2 / 3 - t) * 6;
    return p;
  };
  const q = l < 0.5 ? l * (1 + s) : l + s - l * s;
  const p = 2 * l - q;
  return [hue(p, q, h + 1 / 3), hue(p, q, h), hue(p, q, h - 1 / 3)];
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const hex2 = (v: number) => clamp(Math.round(v), 0, 255).toString(16).toUpperCase().padStart(2, '0');

export function applyThemeColorModifiers(base: string, ref: ThemeColorRef): string | undefined {
  if (!LITERAL.test(base)) return undefined;
  const hasLum = typeof ref.lumMod === 'number' || typeof ref.lumOff === 'number';
  const hasAlpha = typeof ref.alpha === 'number';
  if (!hasLum && !hasAlpha) return base;
  let r = parseInt(base.slice(1, 3), 16);
  let g = parseInt(base.slice(3, 5), 16);
  let b = parseInt(base.slice(5, 7), 16);
  if (hasLum) {
    let [h, s, l] = rgbToHsl(r / 255, g / 255, b / 255);
    if (typeof ref.lumMod === 'number') l = clamp(l * ref.lumMod, 0, 1);
    if (typeof ref.lumOff === 'number') l = clamp(l + ref.lumOff, 0, 1);
    const [rr, gg, bb] = hslToRgb(h, s, l);
    r = rr * 255;
    g = gg * 255;
    b = bb * 255;
  }
  let out = `#${hex2(r)}${hex2(g)}${hex2(b)}`;
  if (hasAlpha) {
    if (ref.alpha! < 1) out += hex2(ref.alpha! * 255);
  } else if (base.length === 9) {
    out += base.slice(7, 9).toUpperCase();
  }
  return out;
}

export function pointToPixel(pt: number, fontScalePercent?: number): number {
  const px = (pt * 96) / 72;
  return typeof fontScalePercent === 'number' ? (px * fontScalePercent) / 100 : px;
}

export const CSS_GENERIC_FAMILIES = [
  'serif',
  'sans-serif',
  'monospace',
  'cursive',
  'fantasy',
  'system-ui',
  'ui-serif',
  'ui-sans-serif',
  'ui-monospace',
  'ui-rounded',
  'emoji',
  'math',
  'fangsong',
];

export const KNOWN_SERIF = new Set(
  (
    'literata,merriweather,georgia,times,times new roman,garamond,eb garamond,adobe garamond pro,cormorant,' +
    'cormorant garamond,playfair display,playfair,lora,libre baskerville,baskerville,baskerville old face,' +
    'crimson text,crimson pro,cambria,constantia,book antiqua,palatino,palatino linotype,bodoni,bodoni mt,' +
    'bodoni moda,didot,rockwell,century,century schoolbook,bookman,bookman old style,minion pro,caslon,' +
    'big caslon,goudy old style,perpetua,sitka,sitka text,cochin,hoefler text,charter,bitstream charter,' +
    'domine,arvo,bitter,zilla slab,vollkorn,alegreya,spectral,cardo,old standard tt,gelasio,tinos,' +
    'liberation serif,dejavu serif,droid serif,ibm plex serif,pt serif,noto serif,source serif pro,' +
    'source serif 4,roboto serif,roboto slab,josefin slab,slabo 27px,slabo 13px,abril fatface,' +
    'dm serif display,dm serif text,prata,cinzel,trajan pro,high tower text,californian fb,lucida bright,' +
    'mongolian baiti,nyala,sylfaen,calisto mt'
  ).split(','),
);

export const KNOWN_MONOSPACE = new Set(
  (
    'courier,courier new,consolas,lucida console,lucida sans typewriter,monaco,menlo,andale mono,' +
    'source code pro,fira code,fira mono,roboto mono,jetbrains mono,cascadia code,cascadia mono,' +
    'ibm plex mono,ubuntu mono,inconsolata,space mono,dejavu sans mono,liberation mono,sf mono,' +
    'segoe ui mono,pt mono,overpass mono,anonymous pro,ocr a extended,cousine,noto sans mono'
  ).split(','),
);

export const KNOWN_CURSIVE = new Set(
  (
    'caveat,dancing script,pacifico,great vibes,satisfy,kalam,indie flower,shadows into light,patrick hand,' +
    'homemade apple,sacramento,allura,parisienne,brush script mt,brush script std,lucida handwriting,' +
    'segoe script,segoe print,bradley hand,snell roundhand,apple chancery'
  ).split(','),
);

const hasWord = (text: string, word: string) => new RegExp(`(^|[^a-z0-9])${word}($|[^a-z0-9])`).test(text);

export function genericFontFamily(family: string): 'monospace' | 'serif' | 'cursive' | 'sans-serif' {
  const name = family.trim().toLowerCase().replace(/\s+/g, ' ');
  if (
    KNOWN_MONOSPACE.has(name) ||
    hasWord(name, 'mono') ||
    hasWord(name, 'code') ||
    name.includes('courier') ||
    name.includes('typewriter')
  )
    return 'monospace';
  if (KNOWN_SERIF.has(name)) return 'serif';
  if (KNOWN_CURSIVE.has(name)) return 'cursive';
  if (hasWord(name, 'sans')) return 'sans-serif';
  if (hasWord(name, 'serif') || hasWord(name, 'slab')) return 'serif';
  return 'sans-serif';
}

export function cssStringLiteral(text: string): string {
  let out = '"';
  for (const ch of text) {
    const code = ch.codePointAt(0)!;
    if (ch === '\\') out += '\\\\';
    else if (ch === '"') out += '\\"';
    else if (code < 32 || code === 127) out += `\\${code.toString(16)} `;
    else out += ch;
  }
  return `${out}"`;
}

export function cssFontFamily(family: string): string {
  if (CSS_GENERIC_FAMILIES.includes(family.trim().toLowerCase())) return family.trim().toLowerCase();
  return `${cssStringLiteral(family)}, ${genericFontFamily(family)}`;
}

export function fontFamilyCss(
  family: string,
  options?: { fontAliases?: Map<string, string> | Record<string, string> },
): string {
  const aliases = options?.fontAliases;
  const alias = aliases instanceof Map ? aliases.get(family) : aliases?.[family];
  if (alias && alias !== family) return `${cssStringLiteral(alias)}, ${cssFontFamily(family)}`;
  return cssFontFamily(family);
}

export const ALLOWED_SCHEMES = ['http', 'https', 'mailto'];

export function safeHref(url: unknown): string | null {
  if (typeof url !== 'string') return null;
  const cleaned = url.replace(/\p{Cc}/gu, '').trim();
  if (cleaned === '') return null;
  if (/^[/\\]{2}/.test(cleaned)) return null;
  const head = cleaned.split(/[/\\?#]/, 1)[0]!;
  const colon = head.indexOf(':');
  if (colon < 0) return cleaned;
  const scheme = head.slice(0, colon);
  if (!/^[A-Za-z][A-Za-z0-9+.-]*$/.test(scheme)) return null;
  return ALLOWED_SCHEMES.includes(scheme.toLowerCase()) ? cleaned : null;
}

export function isSafeLinkUrl(url: unknown): boolean {
  return safeHref(url) !== null;
}

/** Takes over every way of following an anchor so the host decides how an address opens. */
export function wireExternalLink(
  anchor: HTMLElement,
  onActivate: (event: Event) => void,
  listenerOptions?: AddEventListenerOptions,
): () => void {
  const click = (e: Event) => {
    e.preventDefault();
    onActivate(e);
  };
  const aux = (e: MouseEvent) => {
    if (e.button === 2) return;
    e.preventDefault();
    onActivate(e);
  };
  const menu = (e: Event) => {
    e.preventDefault();
    onActivate(e);
  };
  const key = (e: KeyboardEvent) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    onActivate(e);
  };
  anchor.addEventListener('click', click, listenerOptions);
  anchor.addEventListener('auxclick', aux as EventListener, listenerOptions);
  anchor.addEventListener('contextmenu', menu, listenerOptions);
  anchor.addEventListener('keydown', key as EventListener, listenerOptions);
  return () => {
    anchor.removeEventListener('click', click, listenerOptions);
    anchor.removeEventListener('auxclick', aux as EventListener, listenerOptions);
    anchor.removeEventListener('contextmenu', menu, listenerOptions);
    anchor.removeEventListener('keydown', key as EventListener, listenerOptions);
  };
}
