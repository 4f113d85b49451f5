// Text conventions of course documents: how bytes are read and how documents are written.

const decoder = new TextDecoder('utf-8', { fatal: false, ignoreBOM: false });

/** Decodes bytes as UTF-8: a leading byte-order mark is skipped, undecodable bytes become U+FFFD. */
export function decodeDocumentText(input: string | Uint8Array | ArrayBuffer): string {
  if (typeof input === 'string') return input.charCodeAt(0) === 0xfeff ? input.slice(1) : input;
  const bytes = input instanceof Uint8Array ? input : new Uint8Array(input);
  return decoder.decode(bytes);
}

/** The written form of a document: two-space indent, members in held order, one trailing line feed. */
export function serializeDocument(doc: unknown): string {
  return JSON.stringify(doc, null, 2) + '\n';
}

/**
 * The one collator for sorting and comparing author text. A fixed locale and fixed
 * options keep the order the same in Node and in the page.
 */
export const textCollator = new Intl.Collator('en-US', { usage: 'sort', sensitivity: 'variant', numeric: true });

export function compareText(a: string, b: string): number {
  return textCollator.compare(a, b);
}
