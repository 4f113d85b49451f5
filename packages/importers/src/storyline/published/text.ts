// Text of objects and states: vartext blocks, HTML fragments and their run styles.
import { decodeEntities, riseHtmlText } from '../../rise/html.js';
import { hexColor, PLAYER_BUILT_INS } from '../common.js';
import { Ctx, DATA_JS } from './context.js';
import { type Json, arr, cleanText, idOf, isObj, numOf } from './values.js';

// Text runs from a textLib entry's vartext blocks.
function vartextParagraphs(ctx: Ctx, vartext: unknown, path: string): Json[] {
  const out: Json[] = [];
  // The text's defaults (alignment, and the colour, size and face of its spans) apply where a block or span says nothing.
  const defaults = isObj(vartext) && isObj(vartext.defaultBlockStyle) ? vartext.defaultBlockStyle : {};
  const defaultSpan = isObj(defaults.baseSpanStyle) ? defaults.baseSpanStyle : {};
  for (const block of arr(isObj(vartext) ? vartext.blocks : undefined)) {
    if (!isObj(block)) continue;
    const bstyle = { ...defaults, ...(isObj(block.style) ? block.style : {}) };
    const base = {
      ...defaultSpan,
      ...(isObj(block.style) && isObj(block.style.baseSpanStyle)
        ? block.style.baseSpanStyle
        : isObj(block.baseSpanStyle)
          ? block.baseSpanStyle
          : {}),
    };
    const runs: Json[] = [];
    for (const span of arr(block.spans)) {
      if (!isObj(span)) continue;
      const style = runStyle({ ...base, ...(isObj(span.style) ? span.style : {}) });
      const text = cleanText(String(span.text ?? '').replace(/\^%\^/g, '%'));
      runs.push(...textRuns(ctx, text, style, path));
    }
    if (!runs.length && Object.keys(base).length) runs.push({ text: '', ...withStyle(runStyle(base)) });
    const paragraph: Json = { runs };
    const align = (
      { left: 'left', center: 'center', right: 'right', justify: 'justify', justified: 'justify' } as Record<
        string,
        string
      >
    )[String(bstyle.justification ?? '').toLowerCase()];
    if (align) paragraph.align = align;
    const dir = String(block.direction ?? bstyle.direction ?? '').toLowerCase();
    if (dir === 'rtl' || dir === 'righttoleft' || block.direction === true) paragraph.direction = 'rtl';
    else if (dir === 'ltr' || dir === 'lefttoright') paragraph.direction = 'ltr';
    for (const [from, to] of [
      ['leadingMargin', 'indentPx'],
      ['spacingBefore', 'spaceBeforePt'],
      ['spacingAfter', 'spaceAfterPt'],
    ] as const) {
      const n = numOf(bstyle[from]);
      if (n !== undefined && n > 0) paragraph[to] = n;
    }
    if (!runs.length && Object.keys(paragraph).length === 1) continue;
    out.push(paragraph);
  }
  return out;
}

/** Storyline's font lists name an embedded face first ("Arial Charset0_…"), then the family. */
function firstPlainFamily(css: string): string {
  return css.replace(/font-family\s*:\s*([^;"]*(?:"[^"]*"[^;"]*)*)/gi, (whole, list: string) => {
    const family = list
      .split(',')
      .map((f) => f.replace(/["']/g, '').trim())
      .find((f) => f && !/charset/i.test(f));
    return family ? `font-family: ${family}` : whole;
  });
}

// Older packages write a text entry's vartext as an HTML fragment of paragraphs and styled spans.
function htmlParagraphs(ctx: Ctx, html: string, path: string): Json[] {
  const source = html.replace(
    /style\s*=\s*"([^"]*)"/gi,
    (_w, css: string) => `style="${firstPlainFamily(css.replace(/&quot;/g, '"')).replace(/"/g, "'")}"`,
  );
  const parsed = riseHtmlText(source).text;
  if (!parsed) return [];
  const paragraphs: Json[] = parsed.paragraphs ?? [{ runs: [{ text: parsed.plain }] }];
  return paragraphs.map((p) => {
    const runs = (p.runs as Json[]).flatMap((r) =>
      typeof r.text === 'string' ? textRuns(ctx, cleanText(r.text.replace(/\^%\^/g, '%')), r.style, path) : [r],
    );
    return { ...p, runs };
  });
}

const withStyle = (style: Json | undefined) => (style && Object.keys(style).length ? { style } : {});

function runStyle(s: Json): Json | undefined {
  const style: Json = {};
  if (typeof s.fontFamily === 'string') {
    const family = s.fontFamily
      .split(',')
      .map((f: string) => f.replace(/["']/g, '').trim())
      .find((f: string) => f && !/charset/i.test(f));
    if (family) style.fontFamily = family;
  }
  const size = numOf(s.fontSize);
  if (size !== undefined && size > 0) style.fontSizePt = size;
  for (const [from, to] of [
    ['fontIsBold', 'bold'],
    ['fontIsItalic', 'italic'],
    ['fontIsUnderline', 'underline'],
    ['fontIsStrikeout', 'strikethrough'],
  ] as const) {
    if (typeof s[from] === 'boolean') style[to] = s[from];
  }
  const color = hexColor(s.foregroundColor);
  if (color) style.color = color;
  const tt = (
    { upper: 'uppercase', lower: 'lowercase', capitalize: 'capitalize', none: 'none' } as Record<string, string>
  )[String(s.displayCase ?? '')];
  if (tt) style.textTransform = tt;
  return Object.keys(style).length ? style : undefined;
}

function textRuns(ctx: Ctx, text: string, style: Json | undefined, path: string): Json[] {
  const runs: Json[] = [];
  const re = /%(_player\.)?([A-Za-z_#][A-Za-z0-9_.#$]*)%/g;
  let last = 0;
  let buffer = '';
  for (let m = re.exec(text); m; m = re.exec(text)) {
    buffer += text.slice(last, m.index);
    last = m.index + m[0].length;
    // "_player." before an id that starts with a digit is left to the name by the pattern.
    const player = !!m[1] || m[2]!.startsWith('_player.');
    const name = m[2]!.replace(/^_player\./, '');
    let variable = (player ? ctx.quizProperty(`_player.${name}`) : undefined) ?? ctx.variableByName(name);
    if (!variable && player && Object.hasOwn(PLAYER_BUILT_INS, name)) {
      const { id, ref } = ctx.claim(name, 'variable', DATA_JS, name);
      variable = {
        id,
        name,
        type: PLAYER_BUILT_INS[name],
        kind: 'system',
        sourceRef: ref,
        vendorExtensions: { storyline: { builtInTextReference: true } },
      };
      ctx.implicitVariables.push(variable);
    }
    if (variable) {
      if (buffer) runs.push({ text: buffer, ...withStyle(style) });
      buffer = '';
      runs.push({ variableId: variable.id, ...withStyle(style) });
    } else {
      buffer += m[0];
      ctx.add(
        'invalidSource',
        path,
        `Text references the Storyline variable "${name}" (${m[0]}), which data.js does not declare and which is not a Storyline built-in; the reference was kept as literal text.`,
        'variables',
      );
    }
  }
  buffer += text.slice(last);
  if (buffer || !runs.length) runs.push({ text: buffer, ...withStyle(style) });
  return runs;
}

/** Where the object's own text sits in its box, as its text entry says. */
export function textAlignOf(obj: Json, nativeId: string): string | undefined {
  const entry = arr(obj.textLib)
    .filter(isObj)
    .find((e) => e.linkId === `txt__default_${nativeId}`);
  return ({ top: 'top', center: 'middle', middle: 'middle', bottom: 'bottom' } as Record<string, string>)[
    String(entry?.valign ?? '').toLowerCase()
  ];
}

export function textOfObject(ctx: Ctx, obj: Json, nativeId: string, path: string): Json | undefined {
  const lib = arr(obj.textLib).filter(isObj);
  const own = lib.filter((e) => e.linkId === `txt__default_${nativeId}`);
  const entries = own.length
    ? own
    : lib.filter(
        (e) => !String(e.linkId ?? '').startsWith('txt_') || !lib.some((x) => x.linkId === `txt__default_${nativeId}`),
      );
  const paragraphs = entries.flatMap((e) => entryParagraphs(ctx, e, path));
  if (!paragraphs.length) return undefined;
  return { plain: plainOf(paragraphs), paragraphs };
}

const entryParagraphs = (ctx: Ctx, e: Json, path: string): Json[] =>
  typeof e.vartext === 'string' ? htmlParagraphs(ctx, e.vartext, path) : vartextParagraphs(ctx, e.vartext, path);
const plainOf = (paragraphs: Json[]): string =>
  paragraphs.map((p) => p.runs.map((r: Json) => (r.variableId ? `{{${r.variableId}}}` : r.text)).join('')).join('\n');

/** Texts of the object's state entries ("txt_<state>_<object>") that differ from its own text. */
export function stateTexts(
  ctx: Ctx,
  obj: Json,
  nativeId: string,
  own: string | undefined,
  path: string,
): Array<{ state: string; text: string }> {
  const out: Array<{ state: string; text: string }> = [];
  for (const e of arr(obj.textLib).filter(isObj)) {
    const link = String(e.linkId ?? '');
    const suffix = `_${nativeId}`;
    if (!link.startsWith('txt_') || link.startsWith('txt__default_') || !link.endsWith(suffix)) continue;
    const state = link.slice(4, -suffix.length);
    const paragraphs = entryParagraphs(ctx, e, path);
    const text = paragraphs.length ? plainOf(paragraphs) : '';
    if (state && text && text !== own) out.push({ state, text });
  }
  return out;
}

/** Literal words of a text with its "%variable%" references taken out (they become variable runs). */
export const wordsOf = (text: string): string[] =>
  cleanText(text.replace(/\^%\^/g, '%')).split(/%(?:_player\.)?[A-Za-z_#][A-Za-z0-9_.#$]*%/);

/** The words of objects nested in one that is not a group (an expanding label's content, for one). */
export function nestedTexts(ctx: Ctx, list: unknown, path: string, out: string[] = []): string[] {
  for (const n of arr(list).filter(isObj)) {
    const own =
      textOfObject(ctx, n, idOf(n.id) ?? '', path)?.plain ??
      (drawnAsPaths(n) || String(n.accType ?? '').toLowerCase() === 'text' ? altTextOf(n) : '');
    if (own.trim()) out.push(own);
    nestedTexts(ctx, n.objects, path, out);
  }
  return out;
}

/** The text runs an object's payload holds, read from the source independently of the conversion. */
export function sourceTextRuns(o: Json): string[] {
  const out: string[] = [];
  for (const e of arr(o.textLib).filter(isObj)) {
    if (typeof e.vartext === 'string') {
      for (const para of e.vartext.split(/<\/p>|<br\s*\/?>/i))
        out.push(...wordsOf(decodeEntities(para.replace(/<[^>]*>/g, ''))));
    } else if (isObj(e.vartext)) {
      for (const block of arr(e.vartext.blocks).filter(isObj))
        out.push(
          ...wordsOf(
            arr(block.spans)
              .filter(isObj)
              .map((sp) => String(sp.text ?? ''))
              .join(''),
          ),
        );
    }
  }
  const alt = altTextOf(o);
  if (alt) out.push(alt);
  return out;
}

/** The object's alternative text: its own, else the one its vector drawing carries. */
export function altTextOf(o: Json): string {
  const own = typeof o.altText === 'string' ? o.altText.trim() : '';
  if (own) return own;
  const vector = isObj(o.data) && isObj(o.data.vectorData) ? o.data.vectorData.altText : undefined;
  return typeof vector === 'string' ? vector.trim() : '';
}

/** Text entries that hold no runs but a vector drawing of the words. */
export function drawnAsPaths(o: Json): boolean {
  return arr(o.textLib).some(
    (e) =>
      isObj(e) &&
      (String(e.type ?? '').toLowerCase() === 'vectortext' || isObj(e.vectortext)) &&
      !(typeof e.vartext === 'string' || isObj(e.vartext)),
  );
}
