// The declarations every drawn text box, paragraph, shape and table shares live in one sheet, not
// in each element's style attribute: an element without an inline style of its own shares its
// computed style with its likes, and a slide of hundreds of objects styles them at a fraction of
// the cost. Inline styles still carry what differs per object, and win over these rules.
export const DRAWING_STYLE_ELEMENT_ID = 'dm-drawing-stylesheet';

export const DRAWING_RULES = [
  '.dm-text-box{width:100%;height:100%;box-sizing:border-box;display:flex;flex-direction:column;justify-content:flex-start;white-space:pre-wrap;overflow-wrap:anywhere;overflow:hidden}',
  '.dm-shape-text{position:absolute;top:0;right:0;bottom:0;left:0}',
  '.dm-paragraph{margin:0}',
  '.dm-shape{position:relative;width:100%;height:100%;box-sizing:border-box}',
  '.dm-shape-layer{position:absolute;left:0;top:0;width:100%;height:100%;overflow:visible;pointer-events:none}',
  '.dm-table-wrap{overflow:auto;max-height:100%;width:100%;height:100%}',
  '.dm-table{border-collapse:collapse;width:100%}',
  '.dm-table-cell{border:1px solid currentColor;padding:6px}',
  '.dm-table-cell>.dm-text-box{height:auto}',
].join('\n');

const sheets = new WeakMap<Document, HTMLStyleElement>();

/**
 * Puts the drawing rules into `doc` once. A style element, not an adopted sheet, so that pictures
 * made by serialising the page's style sheets keep them; it is put back when something removed it.
 */
export function ensureDrawingStyles(doc: Document): void {
  const held = sheets.get(doc);
  if (held?.isConnected) return;
  let el = doc.getElementById(DRAWING_STYLE_ELEMENT_ID) as HTMLStyleElement | null;
  if (!el) {
    el = held ?? doc.createElement('style');
    el.id = DRAWING_STYLE_ELEMENT_ID;
    el.textContent = DRAWING_RULES;
    const parent = doc.head ?? doc.documentElement;
    if (!parent) return;
    parent.prepend(el);
  }
  sheets.set(doc, el);
}
