// Small readers of payload values: objects, lists, strings, numbers, ids and plain text.

export type Json = Record<string, any>;

export const isObj = (v: unknown): v is Json => !!v && typeof v === 'object' && !Array.isArray(v);
export const arr = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
export const str = (v: unknown): string | undefined =>
  typeof v === 'string' ? v : typeof v === 'number' ? String(v) : undefined;
export const numOf = (v: unknown): number | undefined => {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  return Number.isFinite(n) ? n : undefined;
};
/** A native id: a non-empty text or a number; an empty string is no id at all. */
export const idOf = (v: unknown): string | undefined => {
  const s = str(v)?.trim();
  return s ? s : undefined;
};
export const stripMarkup = (s: string) => s.replace(/<[^>]*>/g, '').trim();

export function cleanText(s: string): string {
  return s
    .replace(/[\u200b\ue000-\uf8ff]/g, '')
    .replace(/&nbsp;/g, '\u00a0')
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&quot;/g, '"')
    .replace(/&#39;/g, "'")
    .replace(/&amp;/g, '&');
}

export const targetOf = (a: Json): string | undefined =>
  str(isObj(a.objRef) ? a.objRef.value : a.objRef) ?? str(a.target) ?? str(a.slide);
export const lastSeg = (s: string) => s.split('.').pop()!;
