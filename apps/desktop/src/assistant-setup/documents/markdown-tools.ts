// Two small readers of the Markdown the workspace documents are built from.

const FENCE = /^\s*(```|~~~)/;
const HEADING = /^(#{1,6})(\s.*)$/;

/** Deepens every heading outside code fences by `levels`, at most to level six. */
export function shiftHeadings(text: string, levels: number): string {
  let inFence = false;
  return text
    .split('\n')
    .map((line) => {
      if (FENCE.test(line)) {
        inFence = !inFence;
        return line;
      }
      if (inFence) return line;
      const m = HEADING.exec(line);
      if (!m) return line;
      return '#'.repeat(Math.min(6, m[1]!.length + levels)) + m[2];
    })
    .join('\n');
}

export interface Skill {
  description: string;
  body: string;
}

/** A workflow file: its front matter's description and the Markdown body after it. */
export function parseSkill(text: string): Skill {
  const lines = text.split('\n');
  const isRule = (line: string | undefined) => line !== undefined && line.replace(/\r$/, '') === '---';
  if (isRule(lines[0])) {
    const close = lines.findIndex((line, i) => i > 0 && isRule(line));
    if (close > 0) {
      const described = lines.slice(1, close).find((l) => l.startsWith('description:'));
      return {
        description: described ? described.slice('description:'.length).trim() : '',
        body: lines
          .slice(close + 1)
          .join('\n')
          .trim(),
      };
    }
  }
  return { description: '', body: text.trim() };
}
