// The path-data grammar accepted for freeform shapes.

export const MAX_PATH_CHARS = 131072;
const ARGS: Record<string, number> = { M: 2, L: 2, H: 1, V: 1, C: 6, S: 4, Q: 4, T: 2, A: 7, Z: 0 };
const TOKEN = /\s*([MLHVCSQTAZmlhvcsqtaz])|\s*,?\s*([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)|\s*(,)|\s*(\S)/y;

export function isValidPathData(text: string): boolean {
  if (text.length > MAX_PATH_CHARS || !/^\s*[Mm]/.test(text)) return false;
  if (/,\s*,|,\s*[A-Za-z]|[A-Za-z]\s*,|,\s*$/.test(text.replace(/e[-+]?\d/gi, '0'))) return false;
  let command: string | undefined;
  let args: number[] = [];
  const close = (): boolean => {
    if (command === undefined) return true;
    const need = ARGS[command.toUpperCase()]!;
    if (need === 0) return args.length === 0;
    if (args.length === 0 || args.length % need !== 0) return false;
    if (command.toUpperCase() === 'A') {
      for (let i = 0; i < args.length; i += 7) {
        if (args[i]! < 0 || args[i + 1]! < 0) return false;
        if (![0, 1].includes(args[i + 3]!) || ![0, 1].includes(args[i + 4]!)) return false;
      }
    }
    return true;
  };
  TOKEN.lastIndex = 0;
  while (TOKEN.lastIndex < text.length) {
    const start = TOKEN.lastIndex;
    const m = TOKEN.exec(text);
    if (!m) return /^\s*$/.test(text.slice(start));
    if (m[4] !== undefined) return false;
    if (m[3] !== undefined) continue;
    if (m[1] !== undefined) {
      if (!close()) return false;
      command = m[1];
      args = [];
    } else {
      const n = Number(m[2]);
      if (!Number.isFinite(n)) return false;
      args.push(n);
    }
  }
  return close();
}
