// Judges CSS the way a browser reads it: a tokenizer after the CSS syntax rules decodes escapes, so
// "u\72l(" is seen as url( and "@\69mport" as @import, and a string never hides a comment.

export type CssTokenType =
  | 'ws'
  | 'comment'
  | 'string'
  | 'bad-string'
  | 'url'
  | 'bad-url'
  | 'function'
  | 'at-keyword'
  | 'ident'
  | 'hash'
  | 'number'
  | 'delim'
  | '('
  | ')'
  | '['
  | ']'
  | '{'
  | '}'
  | ';'
  | ':'
  | ','
  | 'cdo'
  | 'cdc';

export interface CssToken {
  type: CssTokenType;
  /** The decoded name or text (ident, function, at-keyword, hash, string, url). */
  value: string;
  start: number;
  end: number;
  /** A comment without its closing "*\/". */
  unclosed?: boolean;
}

const isHex = (c: string | undefined) => c !== undefined && /[0-9a-fA-F]/.test(c);
const isNewline = (c: string | undefined) => c === '\n' || c === '\r' || c === '\f';
const isSpace = (c: string | undefined) => c === ' ' || c === '\t' || isNewline(c);
const isNameStart = (c: string | undefined) => c !== undefined && (/[A-Za-z_]/.test(c) || c.charCodeAt(0) >= 0x80);
const isName = (c: string | undefined) => c !== undefined && (isNameStart(c) || /[0-9-]/.test(c));
const isDigit = (c: string | undefined) => c !== undefined && c >= '0' && c <= '9';
const validEscape = (a: string | undefined, b: string | undefined) => a === '\\' && !isNewline(b);
/** Non-printable code points make an unquoted url bad. */
const nonPrintable = (c: string) => {
  const n = c.charCodeAt(0);
  return (n >= 0 && n <= 8) || n === 0x0b || (n >= 0x0e && n <= 0x1f) || n === 0x7f;
};

export function tokenizeCss(css: string): CssToken[] {
  const tokens: CssToken[] = [];
  let at = 0;
  const c = (k = 0) => css[at + k];

  // Consumes an escape whose backslash is at `at`; returns the decoded character.
  const escape = (): string => {
    at++;
    if (at >= css.length) return '\uFFFD';
    if (isHex(c())) {
      let hex = '';
      while (hex.length < 6 && isHex(c())) hex += css[at++];
      if (c() === '\r' && c(1) === '\n') at += 2;
      else if (isSpace(c())) at++;
      const code = parseInt(hex, 16);
      return code === 0 || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff
        ? '\uFFFD'
        : String.fromCodePoint(code);
    }
    return css[at++]!;
  };
  const startsIdent = (k: number) => {
    const a = css[at + k];
    if (a === '-')
      return isNameStart(css[at + k + 1]) || css[at + k + 1] === '-' || validEscape(css[at + k + 1], css[at + k + 2]);
    if (isNameStart(a)) return true;
    return validEscape(a, css[at + k + 1]);
  };
  const startsNumber = () => {
    const a = c();
    if (a === '+' || a === '-') return isDigit(c(1)) || (c(1) === '.' && isDigit(c(2)));
    if (a === '.') return isDigit(c(1));
    return isDigit(a);
  };
  const name = (): string => {
    let out = '';
    for (;;) {
      if (isName(c())) out += css[at++];
      else if (validEscape(c(), c(1))) out += escape();
      else return out;
    }
  };
  const string = (quote: string): { type: CssTokenType; value: string } => {
    at++;
    let out = '';
    for (;;) {
      if (at >= css.length) return { type: 'string', value: out };
      const ch = css[at]!;
      if (ch === quote) {
        at++;
        return { type: 'string', value: out };
      }
      if (isNewline(ch)) return { type: 'bad-string', value: out };
      if (ch === '\\') {
        if (at + 1 >= css.length) at++;
        else if (isNewline(css[at + 1])) at += css[at + 1] === '\r' && css[at + 2] === '\n' ? 3 : 2;
        else out += escape();
        continue;
      }
      out += ch;
      at++;
    }
  };
  const badUrlRest = () => {
    while (at < css.length && css[at] !== ')') {
      if (validEscape(css[at], css[at + 1])) escape();
      else at++;
    }
    if (at < css.length) at++;
  };
  const url = (): { type: CssTokenType; value: string } => {
    let out = '';
    while (isSpace(c())) at++;
    for (;;) {
      if (at >= css.length) return { type: 'url', value: out };
      const ch = css[at]!;
      if (ch === ')') {
        at++;
        return { type: 'url', value: out };
      }
      if (isSpace(ch)) {
        while (isSpace(c())) at++;
        if (at >= css.length) return { type: 'url', value: out };
        if (c() === ')') {
          at++;
          return { type: 'url', value: out };
        }
        badUrlRest();
        return { type: 'bad-url', value: out };
      }
      if (ch === '"' || ch === "'" || ch === '(' || nonPrintable(ch)) {
        badUrlRest();
        return { type: 'bad-url', value: out };
      }
      if (ch === '\\') {
        if (validEscape(ch, css[at + 1])) out += escape();
        else {
          badUrlRest();
          return { type: 'bad-url', value: out };
        }
        continue;
      }
      out += ch;
      at++;
    }
  };
  const identLike = (): { type: CssTokenType; value: string } => {
    const value = name();
    if (c() !== '(') return { type: 'ident', value };
    at++;
    if (value.toLowerCase() === 'url') {
      // url( followed by a quote is an ordinary function holding a string.
      let k = at;
      while (isSpace(css[k]) && isSpace(css[k + 1])) k++;
      const next = isSpace(css[k]) ? css[k + 1] : css[k];
      if (next !== '"' && next !== "'") return url();
    }
    return { type: 'function', value };
  };

  while (at < css.length) {
    const start = at;
    const ch = css[at]!;
    let type: CssTokenType;
    let value = '';
    let unclosed = false;
    if (ch === '/' && c(1) === '*') {
      const end = css.indexOf('*/', at + 2);
      type = 'comment';
      if (end < 0) {
        unclosed = true;
        at = css.length;
      } else at = end + 2;
    } else if (isSpace(ch)) {
      while (isSpace(c())) at++;
      type = 'ws';
    } else if (ch === '"' || ch === "'") {
      ({ type, value } = string(ch));
    } else if (ch === '#' && (isName(c(1)) || validEscape(c(1), c(2)))) {
      at++;
      type = 'hash';
      value = name();
    } else if (startsNumber()) {
      at++;
      while (isDigit(c()) || (c() === '.' && isDigit(c(1)))) at++;
      if ((c() === 'e' || c() === 'E') && (isDigit(c(1)) || ((c(1) === '+' || c(1) === '-') && isDigit(c(2))))) {
        at += 2;
        while (isDigit(c())) at++;
      }
      if (startsIdent(0)) value = name();
      else if (c() === '%') at++;
      type = 'number';
    } else if (ch === '<' && css.startsWith('<!--', at)) {
      at += 4;
      type = 'cdo';
    } else if (ch === '-' && css.startsWith('-->', at)) {
      at += 3;
      type = 'cdc';
    } else if (startsIdent(0)) {
      ({ type, value } = identLike());
    } else if (ch === '@' && startsIdent(1)) {
      at++;
      type = 'at-keyword';
      value = name();
    } else if ('()[]{};:,'.includes(ch)) {
      at++;
      type = ch as CssTokenType;
    } else {
      at++;
      type = 'delim';
      value = ch;
    }
    const token: CssToken = { type, value, start, end: at };
    if (unclosed) token.unclosed = true;
    tokens.push(token);
  }
  return tokens;
}

/**
 * Names as judged: lower case, with the replacement characters that "\0" and broken escapes leave
 * dropped, so that "u\0rl(" counts as url( whatever an old engine made of it.
 */
export const foldName = (name: string) => name.replace(/[\uFFFD\u0000]/g, '').toLowerCase();

const SAME_DOCUMENT = /^#[A-Za-z0-9_.:-]+$/;
const SAFE_DATA_IMAGE = /^data:image\/(png|jpeg|jpg|gif|webp);base64,[a-z0-9+/=]*$/i;

export type CssUrlRule = 'image' | 'same-document';

/** Whether a decoded CSS url value stays inside the picture. */
export function isSafeCssUrl(value: string, rule: CssUrlRule): boolean {
  const v = value.replace(/[\s\u0000-\u001f\u007f-\u009f]/g, '');
  return v === '' || SAME_DOCUMENT.test(v) || (rule === 'image' && SAFE_DATA_IMAGE.test(v));
}

// Functions whose string argument is itself a URL.
const URL_FUNCTIONS = new Set(['url', 'src']);
// Functions whose strings name pictures to fetch.
const IMAGE_FUNCTIONS = new Set([
  'image-set',
  '-webkit-image-set',
  'image',
  '-webkit-image',
  'cross-fade',
  '-webkit-cross-fade',
]);

export const REASON_IMPORT = 'CSS @import rule';
export const REASON_EXPRESSION = 'executable CSS expression/binding';
export const REASON_URL = 'external or unsafe CSS url() reference';
export const REASON_COMMENT = 'unclosed CSS comment';

interface Edit {
  start: number;
  end: number;
  text: string;
  reason: string;
}

/** Index of the token that closes the block or function opened at `open`. */
function matching(tokens: CssToken[], open: number): number {
  let depth = 0;
  for (let i = open; i < tokens.length; i++) {
    const t = tokens[i]!.type;
    if (t === 'function' || t === '(' || t === '[' || t === '{') depth++;
    else if (t === ')' || t === ']' || t === '}') {
      depth--;
      if (depth === 0) return i;
    }
  }
  return tokens.length - 1;
}

/** The span of the declaration around token i: back to the last ";", "{" or "}", forward through ";". */
function declarationAround(tokens: CssToken[], i: number): { start: number; end: number } {
  let first = i;
  let depth = 0;
  while (first > 0) {
    const t = tokens[first - 1]!.type;
    if (t === ')' || t === ']') depth++;
    else if (t === 'function' || t === '(' || t === '[') {
      if (depth === 0) {
        first--;
        continue;
      }
      depth--;
    } else if (depth === 0 && (t === ';' || t === '{' || t === '}')) break;
    first--;
  }
  let last = i;
  depth = 0;
  while (last < tokens.length) {
    const t = tokens[last]!.type;
    if (t === 'function' || t === '(' || t === '[' || t === '{') depth++;
    else if (t === ')' || t === ']' || t === '}') {
      if (depth === 0) {
        last--;
        break;
      }
      depth--;
    } else if (t === ';' && depth === 0) break;
    last++;
  }
  last = Math.min(last, tokens.length - 1);
  return { start: tokens[first]!.start, end: tokens[last]!.end };
}

const significant = (tokens: CssToken[], from: number, to: number) =>
  tokens.slice(from, to).filter((t) => t.type !== 'ws');

/** Everything in the tokens that could reach outside the picture or run code, as edits. */
function findEdits(tokens: CssToken[], rule: CssUrlRule): Edit[] {
  const edits: Edit[] = [];
  for (let i = 0; i < tokens.length; i++) {
    const token = tokens[i]!;
    const name = foldName(token.value);
    if (token.type === 'url' || token.type === 'bad-url') {
      if (token.type === 'bad-url' || !isSafeCssUrl(token.value, rule))
        edits.push({ start: token.start, end: token.end, text: 'none', reason: REASON_URL });
    } else if (token.type === 'at-keyword' && name === 'import') {
      let j = i + 1;
      while (j < tokens.length && tokens[j]!.type !== ';' && tokens[j]!.type !== '{' && tokens[j]!.type !== '}') j++;
      if (j < tokens.length && tokens[j]!.type === '{') j = matching(tokens, j);
      else if (j < tokens.length && tokens[j]!.type === '}') j--;
      const end = j < tokens.length ? tokens[j]!.end : tokens[tokens.length - 1]!.end;
      edits.push({ start: token.start, end: Math.max(end, token.end), text: '', reason: REASON_IMPORT });
    } else if (
      (token.type === 'function' && name === 'expression') ||
      (token.type === 'ident' && name === '-moz-binding') ||
      (token.type === 'ident' &&
        name.endsWith('behavior') &&
        significant(tokens, i + 1, tokens.length)[0]?.type === ':')
    ) {
      edits.push({ ...declarationAround(tokens, i), text: '', reason: REASON_EXPRESSION });
    } else if (token.type === 'function' && URL_FUNCTIONS.has(name)) {
      const close = matching(tokens, i);
      const args = significant(tokens, i + 1, close);
      const [first, ...rest] = args;
      const safe =
        first !== undefined &&
        first.type === 'string' &&
        isSafeCssUrl(first.value, rule) &&
        rest.every((t) => t.type === 'ident');
      if (!safe) edits.push({ start: token.start, end: tokens[close]!.end, text: 'none', reason: REASON_URL });
    } else if (token.type === 'function' && IMAGE_FUNCTIONS.has(name)) {
      const close = matching(tokens, i);
      const inner = tokens.slice(i + 1, close);
      if (inner.some((t) => (t.type === 'string' || t.type === 'bad-string') && !isSafeCssUrl(t.value, rule))) {
        edits.push({ start: token.start, end: tokens[close]!.end, text: 'none', reason: REASON_URL });
      }
    }
  }
  return edits;
}

function applyEdits(css: string, edits: Edit[], reasons: Set<string>): string {
  edits.sort((a, b) => a.start - b.start || b.end - a.end);
  let out = '';
  let at = 0;
  for (const edit of edits) {
    if (edit.start < at) continue; // inside an edit already made
    out += css.slice(at, edit.start) + edit.text;
    at = edit.end;
    reasons.add(edit.reason);
  }
  return out + css.slice(at);
}

const withoutComments = (css: string, tokens: CssToken[]) =>
  tokens
    .filter((t) => t.type !== 'comment')
    .map((t) => css.slice(t.start, t.end))
    .join('');

/**
 * Cleans CSS text and adds the reasons for what it removed. Text with nothing to remove comes back
 * as it was. Otherwise comments go too: a comment inside a keyword ("u/**\/rl(") must not keep a
 * reference alive for a reader that joins the halves. Each removal can join its neighbours into a
 * new form, so the text is read again until nothing is left to remove.
 */
export function cleanCss(css: string, reasons: Set<string>, rule: CssUrlRule = 'image'): string {
  let tokens = tokenizeCss(css);
  if (tokens.some((t) => t.unclosed)) {
    reasons.add(REASON_COMMENT);
    return '';
  }
  const plain = withoutComments(css, tokens);
  if (findEdits(tokens, rule).length === 0 && findEdits(tokenizeCss(plain), rule).length === 0) return css;
  let text = plain;
  for (;;) {
    tokens = tokenizeCss(text);
    if (tokens.some((t) => t.unclosed)) {
      reasons.add(REASON_COMMENT);
      return '';
    }
    if (tokens.some((t) => t.type === 'comment')) {
      text = withoutComments(text, tokens);
      continue;
    }
    const edits = findEdits(tokens, rule);
    if (edits.length === 0) return text;
    text = applyEdits(text, edits, reasons);
  }
}

/** Whether a CSS value (a presentation attribute such as fill) reaches outside the picture or runs code. */
export function cssValueIsUnsafe(value: string, rule: CssUrlRule): boolean {
  const reasons = new Set<string>();
  const cleaned = cleanCss(value, reasons, rule);
  if (cleaned !== value) return true;
  const folded = tokenizeCss(value)
    .filter((t) => t.type !== 'comment' && t.type !== 'ws')
    .map((t) =>
      t.type === 'string' || t.type === 'url' || t.type === 'ident' || t.type === 'function'
        ? foldName(t.value)
        : value.slice(t.start, t.end).toLowerCase(),
    )
    .join('');
  return folded.includes('javascript:') || folded.includes('vbscript:');
}
