// The installed font list from the host, taken once per page and cleaned so that no name the
// system reports can break the list or the previews.
import { invoke, isDesktop } from '../../native';

export const MAX_FONT_NAME = 120;
export const MAX_FONTS = 4000;
export const INSTALLED_SHOWN = 300;

export const GENERIC_FAMILIES = new Set([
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
  'math',
  'emoji',
  'fangsong',
]);

/** Text entries trimmed, non-empty, at most 120 characters, each once, at most 4,000. */
export function cleanFontList(reply: unknown): string[] {
  if (!Array.isArray(reply)) return [];
  const out: string[] = [];
  const seen = new Set<string>();
  for (const entry of reply) {
    if (out.length >= MAX_FONTS) break;
    if (typeof entry !== 'string') continue;
    const name = entry.trim();
    if (name === '' || name.length > MAX_FONT_NAME) continue;
    const key = name.toLowerCase();
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(name);
  }
  return out.sort((a, b) => a.localeCompare(b, undefined, { sensitivity: 'base' }));
}

/** The family for a preview's style object: always quoted, so a name is never read as CSS. */
export function previewFamily(name: string): string {
  return `"${name.replace(/[\\"]/g, (c) => `\\${c}`).replace(/[\n\r\f]/g, ' ')}"`;
}

let installed: Promise<string[]> | undefined;

/** The installed fonts, asked once per page; browser mode or a failure gives none. */
export function installedFonts(ask: () => Promise<unknown> = () => invoke('list_system_fonts')): Promise<string[]> {
  if (!installed) {
    installed = isDesktop() ? ask().then(cleanFontList, () => []) : Promise.resolve([]);
  }
  return installed;
}
