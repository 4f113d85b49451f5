// For importer tests: every native id a fixture wrote must be accounted for in the converted
// document — carried by a sourceRef, kept as source data under vendorExtensions, named by a
// finding, or skipped on purpose.

export interface CompletenessOptions {
  /** Native ids the importer skips on purpose (message scenes, state visuals, player bookkeeping). */
  skipped?: Iterable<string>;
}

function walk(
  value: unknown,
  visit: (key: string | undefined, value: unknown, underVendor: boolean) => void,
  underVendor = false,
  depth = 0,
): void {
  if (depth > 256 || value === null || typeof value !== 'object') return;
  if (Array.isArray(value)) {
    for (const v of value) {
      visit(undefined, v, underVendor);
      walk(v, visit, underVendor, depth + 1);
    }
    return;
  }
  for (const [key, v] of Object.entries(value as Record<string, unknown>)) {
    visit(key, v, underVendor);
    walk(v, visit, underVendor || key === 'vendorExtensions', depth + 1);
  }
}

/** The native ids that the document does not account for; an empty list means complete. */
export function unaccountedNativeIds(
  document: unknown,
  nativeIds: Iterable<string>,
  options: CompletenessOptions = {},
): string[] {
  const carried = new Set<string>();
  const vendorTexts: string[] = [];
  walk(document, (key, value, underVendor) => {
    if (
      key === 'sourceRef' &&
      value &&
      typeof value === 'object' &&
      typeof (value as { id?: unknown }).id === 'string'
    ) {
      carried.add((value as { id: string }).id);
    }
    if (underVendor && (typeof value === 'string' || typeof value === 'number')) vendorTexts.push(String(value));
  });
  const messages = ((document as { omissions?: Array<{ message?: string }> }).omissions ?? []).map(
    (o) => o.message ?? '',
  );
  const skipped = new Set(options.skipped ?? []);
  const missing: string[] = [];
  for (const id of nativeIds) {
    if (carried.has(id) || skipped.has(id) || vendorTexts.includes(id) || messages.some((m) => m.includes(id)))
      continue;
    missing.push(id);
  }
  return missing;
}
