// How an object without a script name is listed: its name, its first text line, else its type.
import { readableText, type JsonObject } from '@dunmarrow/ops';

import { scriptTypeName } from './script-names';

export function labelOfUnnamed(o: JsonObject): string {
  const name = typeof o.name === 'string' ? o.name.trim() : '';
  if (name !== '') return name;
  const line = readableText(o.text).split('\n')[0]!.trim();
  if (line !== '') return line.length > 28 ? `${line.slice(0, 28)}…` : line;
  return scriptTypeName(String(o.type));
}
