// What outside interactions may write, by variable kind, and the sentence that explains a refusal.
export const TYPE_NAMES: Record<string, string> = { text: 'Text', number: 'Number', boolean: 'True / False' };
export const KIND_NAMES: Record<string, string> = {
  user: 'User',
  system: 'System',
  quizProperty: 'Quiz',
  random: 'Random',
  elapsedTime: 'Elapsed time',
  questionResult: 'Question result',
};

export const WRITE_RULES = {
  runtime:
    'Runtime-initialized variables are read-only — outside interactions cannot overwrite random, elapsed-time or question-result values.',
  quiz: 'Quiz variables are read-only — outside interactions cannot overwrite quiz scores or attempt counts.',
  menu: 'Menu and system variables are read-only — outside interactions cannot overwrite player navigation state.',
  system: 'System variables are read-only — outside interactions cannot overwrite built-in player state.',
} as const;

export const MAX_DESCRIPTION = 280;
export const MAX_HANDLE = 80;

/** Null when outside interactions may write the variable, else why not. */
export function writeRefusal(kind: string, name: string): string | null {
  switch (kind) {
    case 'user':
      return null;
    case 'random':
    case 'elapsedTime':
    case 'questionResult':
      return WRITE_RULES.runtime;
    case 'quizProperty':
      return WRITE_RULES.quiz;
    case 'system':
      return /menu/i.test(name) ? WRITE_RULES.menu : WRITE_RULES.system;
    default:
      return WRITE_RULES.system;
  }
}

/** What a typed description or handle sends: nothing when equal to the stored text, null when cleared. */
export function typedChange(typed: string, stored: unknown): { send: false } | { send: true; value: string | null } {
  const text = typed.trim();
  const current = typeof stored === 'string' ? stored : '';
  if (text === current) return { send: false };
  return { send: true, value: text === '' ? null : text };
}
