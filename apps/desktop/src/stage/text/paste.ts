// Clipboard text for the in-place editor: always plain text, whatever the clipboard offers.

/** One text holds at most this many characters (the builders' field limit). */
export const MAX_TEXT_LENGTH = 100_000;
export const PASTE_TOO_LONG = `This text is too long to paste here. A text box holds at most ${MAX_TEXT_LENGTH.toLocaleString('en-US')} characters.`;
export const PASTE_NO_TEXT = 'The clipboard has no text to paste. Pictures are added with Insert > Image.';

const DROPPED = new Set([
  'SCRIPT',
  'STYLE',
  'NOSCRIPT',
  'TEMPLATE',
  'HEAD',
  'TITLE',
  'META',
  'LINK',
  'IFRAME',
  'OBJECT',
  'EMBED',
  'SVG',
  'MATH',
  'CANVAS',
  'IMG',
  'PICTURE',
  'VIDEO',
  'AUDIO',
]);
const BLOCKS = new Set([
  'ADDRESS',
  'ARTICLE',
  'ASIDE',
  'BLOCKQUOTE',
  'DD',
  'DIV',
  'DL',
  'DT',
  'FIELDSET',
  'FIGCAPTION',
  'FIGURE',
  'FOOTER',
  'FORM',
  'H1',
  'H2',
  'H3',
  'H4',
  'H5',
  'H6',
  'HEADER',
  'HR',
  'LI',
  'MAIN',
  'NAV',
  'OL',
  'P',
  'PRE',
  'SECTION',
  'TABLE',
  'TR',
  'UL',
]);

export function normaliseBreaks(text: string): string {
  return text.replace(/\r\n?/g, '\n').replace(/[\u2028\u2029\u000b\u000c\u0085]/g, '\n');
}

/** Text of an HTML fragment: scripts and styles dropped, breaks and block ends become line breaks. */
export function textFromHtml(html: string, parser: DOMParser = new DOMParser()): string {
  // An inert document: nothing in it loads or runs.
  const parsed = parser.parseFromString(html, 'text/html');
  let out = '';
  const walk = (node: Node) => {
    if (node.nodeType === 3) {
      out += (node.nodeValue ?? '').replace(/[ \t\r\n\f]+/g, ' ');
      return;
    }
    if (node.nodeType !== 1) return;
    const el = node as Element;
    const tag = el.tagName.toUpperCase();
    if (DROPPED.has(tag)) return;
    if (tag === 'BR') {
      out += '\n';
      return;
    }
    if (tag === 'TD' || tag === 'TH') {
      if (el.previousElementSibling) out += '\t';
    }
    for (const child of Array.from(el.childNodes)) walk(child);
    if (BLOCKS.has(tag)) out += '\n';
  };
  walk(parsed.body ?? parsed.documentElement);
  return out
    .replace(/ *\n */g, '\n')
    .replace(/\n{3,}/g, '\n\n')
    .replace(/^\n+|\n+$/g, '');
}

/** What a paste inserts, or a sentence when nothing should be inserted. */
export function pastedText(
  data: { html?: string; text?: string; hasFiles?: boolean },
  parser?: DOMParser,
): { text: string } | { problem: string } {
  const plain = data.text ?? '';
  let text = plain !== '' ? normaliseBreaks(plain) : data.html ? textFromHtml(data.html, parser) : '';
  text = text.replace(/[\u0000-\u0008\u000e-\u001f\u007f]/g, '');
  if (text === '') return { problem: PASTE_NO_TEXT };
  if (text.length > MAX_TEXT_LENGTH) return { problem: PASTE_TOO_LONG };
  return { text };
}
