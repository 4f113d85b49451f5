// What the edit history shows for each entry: the author, the change label with ids turned into
// readable names, and the time.

export function authorName(author: string): string {
  if (author === 'user') return 'You';
  if (author === 'cli') return 'CLI';
  return `Assistant: ${author.replace(/^assistant:/, '')}`;
}

const escape = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/**
 * The label without a leading "{author}: " and with each id the document still holds replaced by
 * its name; longer ids go first so that an id inside another is never cut.
 */
export function changeLabel(
  label: string,
  author: string,
  entityIds: readonly string[],
  nameOf: (id: string) => string | undefined,
): string {
  let text = label.startsWith(`${author}: `) ? label.slice(author.length + 2) : label;
  const ids = [...new Set(entityIds)].sort((a, b) => b.length - a.length);
  for (const id of ids) {
    const name = nameOf(id);
    if (name === undefined || name === '') continue;
    const bare = `(?<![A-Za-z0-9_.:-])${escape(id)}(?![A-Za-z0-9_.:-])`;
    text = text
      .replace(new RegExp(`${escape(name)} \\(${escape(id)}\\)`, 'g'), () => name)
      .replace(new RegExp(`\\(${escape(id)}\\)`, 'g'), () => `(${name})`)
      .replace(new RegExp(bare, 'g'), () => name);
  }
  return text;
}

const ISO = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.\d+)?(Z|[+-]\d{2}:\d{2})$/;

function realTime(text: string): Date | undefined {
  const m = ISO.exec(text);
  if (!m) return undefined;
  const [, y, mo, d, h, mi, s] = m.map(Number) as number[];
  const days = new Date(Date.UTC(y!, mo!, 0)).getUTCDate();
  if (mo! < 1 || mo! > 12 || d! < 1 || d! > days || h! > 23 || mi! > 59 || s! > 59) return undefined;
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? undefined : date;
}

const sameDay = (a: Date, b: Date) =>
  a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();

export function historyTime(text: string, now: Date, locale?: string): string {
  const date = realTime(text);
  if (!date) return 'Time unavailable';
  const hm = date.toLocaleTimeString(locale, { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' });
  if (sameDay(date, now)) return `Today ${hm}`;
  const yesterday = new Date(now);
  yesterday.setDate(now.getDate() - 1);
  if (sameDay(date, yesterday)) return `Yesterday ${hm}`;
  return date.toLocaleString(locale, { dateStyle: 'medium', timeStyle: 'short', hourCycle: 'h23' });
}

export function currentPointText(cursor: number, entries: number): string {
  return cursor === 0
    ? 'Current point: start of recorded history.'
    : `Current point: after change ${cursor} of ${entries}.`;
}

/** The move a row offers: none at the current point, undo when the cursor is after it, else redo. */
export function rowMove(
  index: number,
  cursor: number,
): { kind: 'undo' | 'redo'; cursor: number; label: string } | undefined {
  const after = index + 1;
  if (after === cursor) return undefined;
  const kind = cursor > after ? 'undo' : 'redo';
  return { kind, cursor: after, label: `${kind === 'undo' ? 'Undo' : 'Redo'} to after change ${after}` };
}
