// Colour text typed by the author and the colour memory kept in browser storage: the recent
// colours and the custom palette.

export const COLOUR_ERROR = 'Enter a colour like #1A2B3C.';
export const RECENT_KEY = 'dunmarrow.recent-colours';
export const PALETTE_KEY = 'dunmarrow.custom-palette';
export const RECENT_LIMIT = 8;
export const PALETTE_LIMIT = 16;

const STORED = /^#(?:[0-9a-f]{6}|[0-9a-f]{8})$/i;

export type ColourParse = { ok: true; colour: string } | { ok: false; error: string };

export function parseColour(text: string): ColourParse {
  let body = text.trim();
  if (body.startsWith('#')) body = body.slice(1);
  if (/^[0-9a-f]{3}$/i.test(body)) body = [...body].map((c) => c + c).join('');
  if (!/^(?:[0-9a-f]{6}|[0-9a-f]{8})$/i.test(body)) return { ok: false, error: COLOUR_ERROR };
  return { ok: true, colour: `#${body.toUpperCase()}` };
}

type Store = Pick<Storage, 'getItem' | 'setItem'>;

function defaultStorage(): Store | undefined {
  try {
    return globalThis.localStorage ?? undefined;
  } catch {
    return undefined;
  }
}

/** The stored list with bad entries dropped; anything unreadable is an empty list. */
export function readColours(key: string, storage: Store | undefined = defaultStorage()): string[] {
  let raw: string | null | undefined;
  try {
    raw = storage?.getItem(key);
  } catch {
    return [];
  }
  if (typeof raw !== 'string') return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  const seen = new Set<string>();
  for (const entry of parsed) {
    if (typeof entry !== 'string' || !STORED.test(entry)) continue;
    seen.add(entry.toUpperCase());
  }
  return [...seen];
}

function write(key: string, colours: readonly string[], storage: Store | undefined) {
  try {
    storage?.setItem(key, JSON.stringify(colours));
  } catch {
    // Storage that is full or refused only loses the memory, never the colour itself.
  }
}

export class ColourMemory {
  recent: string[];
  palette: string[];

  constructor(private readonly storage: Store | undefined = defaultStorage()) {
    this.recent = [];
    this.palette = [];
    this.reload();
  }

  reload() {
    this.recent = readColours(RECENT_KEY, this.storage).slice(0, RECENT_LIMIT);
    this.palette = readColours(PALETTE_KEY, this.storage).slice(-PALETTE_LIMIT);
  }

  record(colour: string) {
    const c = colour.toUpperCase();
    if (!STORED.test(c)) return;
    this.recent = [c, ...this.recent.filter((r) => r !== c)].slice(0, RECENT_LIMIT);
    write(RECENT_KEY, this.recent, this.storage);
  }

  save(colour: string) {
    const c = colour.toUpperCase();
    if (!STORED.test(c) || this.palette.includes(c)) return;
    this.palette = [...this.palette, c].slice(-PALETTE_LIMIT);
    write(PALETTE_KEY, this.palette, this.storage);
  }

  remove(colour: string) {
    const c = colour.toUpperCase();
    this.palette = this.palette.filter((p) => p !== c);
    write(PALETTE_KEY, this.palette, this.storage);
  }
}

export const THEME_TINTS = [
  { label: 'Lighter 80%', lumMod: 0.2, lumOff: 0.8 },
  { label: 'Lighter 60%', lumMod: 0.4, lumOff: 0.6 },
  { label: 'Lighter 40%', lumMod: 0.6, lumOff: 0.4 },
  { label: 'Darker 25%', lumMod: 0.75 },
  { label: 'Darker 50%', lumMod: 0.5 },
] as const;

const SLOT_NAMES: Record<string, string> = {
  dark1: 'Text',
  light1: 'Background',
  dark2: 'Text 2',
  light2: 'Background 2',
  accent1: 'Accent 1',
  accent2: 'Accent 2',
  accent3: 'Accent 3',
  accent4: 'Accent 4',
  accent5: 'Accent 5',
  accent6: 'Accent 6',
  hyperlink: 'Link',
  followedHyperlink: 'Visited link',
  correct: 'Correct answer',
  incorrect: 'Incorrect answer',
};

/** A slot's shown name; custom slots read their key as words. */
export function slotName(key: string): string {
  const known = SLOT_NAMES[key];
  if (known) return known;
  const words = key
    .replace(/[_-]+/g, ' ')
    .replace(/([a-z0-9])([A-Z])/g, '$1 $2')
    .trim()
    .toLowerCase();
  return words.charAt(0).toUpperCase() + words.slice(1);
}
