// How an assistant is named wherever the author sees it.
export { authorDisplayName, isAssistantAuthor } from '../stores/document';

export const ASSISTANT_PREFIX = 'assistant:';
export const MAX_AUTHOR_LENGTH = 160;
const SHOWN_NAME_LIMIT = 32;

/** Valid authors of assistant requests: the prefix and at most 160 characters. */
export function isRequestAuthor(author: unknown): author is string {
  return typeof author === 'string' && author.startsWith(ASSISTANT_PREFIX) && author.length <= MAX_AUTHOR_LENGTH;
}

// C0, DEL and C1 controls, and the line and paragraph separators.
const CONTROL = /[\u0000-\u001f\u007f-\u009f\u2028\u2029]/g;

/** The client's name as shown: control characters become spaces, trimmed, at most 32 code points. */
export function shownName(author: string | undefined): string {
  const raw = (author ?? '').startsWith(ASSISTANT_PREFIX) ? author!.slice(ASSISTANT_PREFIX.length) : (author ?? '');
  const cleaned = raw.replace(CONTROL, ' ').trim();
  const cut = [...cleaned].slice(0, SHOWN_NAME_LIMIT).join('').trim();
  return cut || 'assistant';
}
