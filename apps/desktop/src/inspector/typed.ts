// What the author typed into a field. A number field holding text it cannot read reports an empty
// value; that must not read as "cleared", so it reads as nothing typed at all.
export function typedText(e: Event): string | undefined {
  const el = e.target as HTMLInputElement | null;
  if (!el) return undefined;
  return el.validity?.badInput ? undefined : el.value;
}
