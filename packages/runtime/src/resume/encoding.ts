// The stored record must survive any learning system byte-for-byte, so it is
// kept to printable ASCII: everything from U+007F up becomes a \uXXXX escape.

export const SUSPEND_DATA_LIMIT = 4096;
export const MAX_SUSPEND_DATA_LIMIT = 64000;

export function encodeResumeJson(value: unknown): string {
  const json = JSON.stringify(value);
  let out = '';
  let start = 0;
  for (let i = 0; i < json.length; i++) {
    const unit = json.charCodeAt(i);
    if (unit >= 0x7f) {
      out += json.slice(start, i) + '\\u' + unit.toString(16).padStart(4, '0');
      start = i + 1;
    }
  }
  return start === 0 ? json : out + json.slice(start);
}

export function isPrintableAscii(text: string): boolean {
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (unit < 0x20 || unit > 0x7e) return false;
  }
  return true;
}

export function isValidLimit(limit: unknown): limit is number {
  return Number.isSafeInteger(limit) && (limit as number) >= 0 && (limit as number) <= MAX_SUSPEND_DATA_LIMIT;
}
