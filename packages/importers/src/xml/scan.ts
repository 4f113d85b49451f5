// A linear pre-parse scan of XML text: DOCTYPE and entity declarations, and element depth.

export interface XmlScan {
  entityDeclared: boolean;
  doctype: { start: number; end: number; internalSubset: boolean } | null;
  maxDepth: number;
  /** True once the scan stopped because the depth passed `depthLimit`. */
  tooDeep: boolean;
}

function skipTo(text: string, from: number, marker: string): number {
  const at = text.indexOf(marker, from);
  return at < 0 ? text.length : at + marker.length;
}

/** Ends at the ">" that closes a declaration, past quoted text and one bracketed subset. */
function declarationEnd(text: string, from: number): { end: number; subset: boolean } {
  let i = from;
  let quote = '';
  let subset = false;
  let inSubset = false;
  for (; i < text.length; i++) {
    const c = text[i];
    if (quote) {
      if (c === quote) quote = '';
      continue;
    }
    if (c === '"' || c === "'") quote = c;
    else if (c === '[') {
      subset = true;
      inSubset = true;
    } else if (c === ']') inSubset = false;
    else if (c === '>' && !inSubset) return { end: i + 1, subset };
  }
  return { end: text.length, subset };
}

export function scanXml(text: string, depthLimit = Number.POSITIVE_INFINITY): XmlScan {
  const result: XmlScan = { entityDeclared: /<!ENTITY/i.test(text), doctype: null, maxDepth: 0, tooDeep: false };
  let depth = 0;
  let i = 0;
  const n = text.length;
  while (i < n) {
    const lt = text.indexOf('<', i);
    if (lt < 0) break;
    if (text.startsWith('<!--', lt)) {
      i = skipTo(text, lt + 4, '-->');
    } else if (text.startsWith('<![CDATA[', lt)) {
      i = skipTo(text, lt + 9, ']]>');
    } else if (text.startsWith('<?', lt)) {
      i = skipTo(text, lt + 2, '?>');
    } else if (text.startsWith('<!', lt)) {
      const { end, subset } = declarationEnd(text, lt + 2);
      if (result.doctype === null && /^<!DOCTYPE/i.test(text.slice(lt, lt + 9))) {
        result.doctype = { start: lt, end, internalSubset: subset };
      }
      i = end;
    } else if (text[lt + 1] === '/') {
      depth = Math.max(0, depth - 1);
      i = skipTo(text, lt + 2, '>');
    } else {
      // A start tag: find its end past quoted attribute values.
      let j = lt + 1;
      let quote = '';
      for (; j < n; j++) {
        const c = text[j];
        if (quote) {
          if (c === quote) quote = '';
        } else if (c === '"' || c === "'") quote = c;
        else if (c === '>') break;
      }
      const selfClosing = text[j - 1] === '/';
      if (!selfClosing) {
        depth++;
        if (depth > result.maxDepth) result.maxDepth = depth;
        if (depth > depthLimit) {
          result.tooDeep = true;
          return result;
        }
      } else if (depth + 1 > result.maxDepth) {
        result.maxDepth = depth + 1;
        if (depth + 1 > depthLimit) {
          result.tooDeep = true;
          return result;
        }
      }
      i = j + 1;
    }
  }
  return result;
}
