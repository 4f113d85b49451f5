// Small helpers that write course texts with their plain form, paragraphs and runs.
import type { JsonObject } from '../../json';

export type RunStyle = JsonObject;

export interface ParagraphSpec {
  text: string;
  bullet?: boolean;
  style?: RunStyle;
}

/** One paragraph per line of the plain text, each with one run in the given style. */
export function styledText(paragraphs: ReadonlyArray<string | ParagraphSpec>, style: RunStyle = {}): JsonObject {
  const specs = paragraphs.map((p) => (typeof p === 'string' ? { text: p } : p));
  return {
    plain: specs.map((p) => p.text).join('\n'),
    paragraphs: specs.map((p) => {
      const run: JsonObject = { text: p.text };
      const runStyle = { ...style, ...(p.style ?? {}) };
      if (Object.keys(runStyle).length > 0) run.style = runStyle;
      const paragraph: JsonObject = { runs: [run] };
      if (p.bullet) paragraph.list = { type: 'bullet', level: 0, bulletChar: '•' };
      return paragraph;
    }),
  };
}
