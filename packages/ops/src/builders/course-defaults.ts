// The standard look the course tools give new text, shapes and buttons when the request names none.
import { reject } from '../errors';
import { deepCopy, isObject, type JsonObject, type JsonValue } from '../json';

export const TEXT_KIND_STYLES: Record<string, string> = {
  title: 'style-heading-1',
  heading: 'style-heading-2',
  subtitle: 'style-subtitle',
  body: 'style-body',
  caption: 'style-caption',
};

const has = (v: unknown) => v !== undefined && v !== null;
const defaultsFor = (doc: JsonObject, kind: string) =>
  isObject(doc.defaultFormatting) && isObject(doc.defaultFormatting[kind])
    ? (doc.defaultFormatting[kind] as JsonObject)
    : undefined;

/** The explicit stroke of a new line: the course's or theme's shape stroke when it shows, else the accent at 2 px. */
export function lineStroke(doc: JsonObject): JsonObject {
  const themeShape =
    isObject(doc.theme) && isObject(doc.theme.objectStyles) && isObject(doc.theme.objectStyles.shape)
      ? doc.theme.objectStyles.shape
      : undefined;
  for (const source of [defaultsFor(doc, 'shape'), themeShape]) {
    const stroke = source?.stroke;
    if (isObject(stroke) && typeof stroke.widthPx === 'number' && stroke.widthPx > 0) return deepCopy(stroke);
  }
  const colors = isObject(doc.theme) && isObject(doc.theme.colors) ? doc.theme.colors : {};
  const accent: JsonValue =
    typeof colors.accent1 === 'string' && /^#[0-9A-Fa-f]{6}([0-9A-Fa-f]{2})?$/.test(colors.accent1)
      ? { themeColor: 'accent1' }
      : '#17665A';
  return { color: accent, widthPx: 2, dash: 'solid' };
}

function textStyleFor(doc: JsonObject, out: JsonObject, blockSlide: boolean): void {
  const kind = out.textKind;
  delete out.textKind;
  if (has(out.textStyle)) return;
  if (has(kind)) {
    const style = typeof kind === 'string' ? TEXT_KIND_STYLES[kind] : undefined;
    if (!style)
      throw reject(
        '/textKind',
        `Unknown text kind "${String(kind)}".`,
        `use one of ${Object.keys(TEXT_KIND_STYLES).join(', ')}, or name a textStyle.`,
      );
    out.textStyle = style;
    return;
  }
  if (!blockSlide && !defaultsFor(doc, 'text')) out.textStyle = 'style-body';
}

/**
 * A course-tool request with its default styles filled in, ready for the creation builders.
 * On block slides only the styles the request names itself pass.
 */
export function withCourseToolDefaults(
  doc: JsonObject,
  type: 'text' | 'shape' | 'button',
  request: JsonObject,
  blockSlide = false,
): JsonObject {
  const out = deepCopy(request);
  const hasText = typeof out.text === 'string' && out.text.trim() !== '';
  if (type === 'text') {
    textStyleFor(doc, out, blockSlide);
    return out;
  }
  if (blockSlide) {
    delete out.textKind;
    return out;
  }
  const centred = () => {
    if (!has(out.textBox)) out.textBox = { verticalAlign: 'middle' };
    if (!has(out.paragraphAlign)) out.paragraphAlign = 'center';
  };
  if (type === 'button') {
    delete out.textKind;
    if (!has(out.quickStyle) && !defaultsFor(doc, 'button')) out.quickStyle = 'obj-style-button';
    centred();
    return out;
  }
  const kind = has(out.kind) ? out.kind : 'rectangle';
  if (kind === 'line' || kind === 'elbowConnector') {
    const style: JsonObject = isObject(out.style) ? out.style : {};
    if (!has(style.stroke)) out.style = { ...style, stroke: lineStroke(doc) };
  } else if (!has(out.quickStyle) && !defaultsFor(doc, 'shape')) {
    out.quickStyle =
      hasText && (kind === 'rectangle' || kind === 'roundedRectangle')
        ? 'obj-style-elevated-card'
        : 'obj-style-theme-shape';
  }
  if (hasText) {
    centred();
    textStyleFor(doc, out, false);
  } else delete out.textKind;
  return out;
}
