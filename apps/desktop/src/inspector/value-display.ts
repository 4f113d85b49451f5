// Placeholder text of an inspector field: what an unset value means for this course's player.
import { selectProfile } from '@dunmarrow/runtime/drawing';

export const NOT_SET = '(not set)';

/** The profile value behind an unset field, read from the engine profile of the course's source. */
export function profileDefault(doc: { source?: { format?: string } } | null | undefined, key: string): unknown {
  const entries = selectProfile(doc).entries;
  return Object.prototype.hasOwnProperty.call(entries, key) ? entries[key]!.value : undefined;
}

/** "(not set)" without a default, else "{value} (default)". */
export function valueDisplay(value: unknown): string {
  if (value === undefined || value === null) return NOT_SET;
  const text = typeof value === 'string' ? value : JSON.stringify(value);
  return `${text} (default)`;
}

export const placeholderFor = (doc: { source?: { format?: string } } | null | undefined, key: string) =>
  valueDisplay(profileDefault(doc, key));
