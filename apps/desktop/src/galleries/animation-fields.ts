// The gallery's seconds fields: a finite number of 0 or more; blank leaves the value unset.
export type SecondsField = { ok: true; value: number | undefined } | { ok: false };

export function parseGallerySeconds(text: string): SecondsField {
  const t = text.trim();
  if (t === '') return { ok: true, value: undefined };
  const n = Number(t);
  return Number.isFinite(n) && n >= 0 ? { ok: true, value: n } : { ok: false };
}
