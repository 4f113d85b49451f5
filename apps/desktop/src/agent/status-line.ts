// The one line that says what the assistant connections are doing.
import { shownName } from './authors';
import type { LastSeen } from './consent';

export const SEEN_WINDOW_MS = 30_000;
const STATE_WORDS = { allow: 'allowed', 'read-only': 'read only', deny: 'denied', pending: 'awaiting permission' };

export interface StatusFacts {
  error: string | undefined;
  enabled: boolean;
  unavailable: boolean;
  lastSeen: LastSeen | null;
  now: number;
}

export function assistantStatusLine(f: StatusFacts): string {
  if (f.error) return 'Assistants: unavailable';
  if (!f.enabled) return 'Assistants: off';
  if (f.unavailable) return 'Assistants: unavailable';
  const seen = f.lastSeen;
  const age = seen ? f.now - seen.seenAt : -1;
  if (!seen || age < 0 || age > SEEN_WINDOW_MS) return 'Assistants: on, waiting';
  return `Assistants: ${shownName(seen.author)} connected (${STATE_WORDS[seen.access]})`;
}
