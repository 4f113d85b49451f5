// A tiny XML writer for manifests: fixed layout (two-space indent, one element
// per line, text inline, empty elements self-closed) so output is byte-stable.

export const XML_CHARACTER_ERROR = 'Manifest value contains a character that XML 1.0 cannot represent.';

export class ManifestError extends Error {
  constructor(
    message: string,
    readonly code?: string,
    readonly path?: string,
  ) {
    super(message);
    this.name = 'ManifestError';
  }
}

function allowedCodePoint(cp: number): boolean {
  return (
    cp === 0x9 ||
    cp === 0xa ||
    cp === 0xd ||
    (cp >= 0x20 && cp <= 0xd7ff) ||
    (cp >= 0xe000 && cp <= 0xfffd) ||
    (cp >= 0x10000 && cp <= 0x10ffff)
  );
}

/** Escapes a value for text or an attribute; refuses code points XML 1.0 cannot carry. */
export function xmlText(value: string): string {
  let out = '';
  for (let i = 0; i < value.length; i++) {
    const cp = value.charCodeAt(i);
    if (cp >= 0xd800 && cp <= 0xdbff) {
      const low = value.charCodeAt(i + 1);
      if (low >= 0xdc00 && low <= 0xdfff) {
        out += value.slice(i, i + 2);
        i++;
        continue;
      }
      throw new ManifestError(XML_CHARACTER_ERROR);
    }
    if (!allowedCodePoint(cp)) throw new ManifestError(XML_CHARACTER_ERROR);
    switch (cp) {
      case 0x26:
        out += '&amp;';
        break;
      case 0x3c:
        out += '&lt;';
        break;
      case 0x3e:
        out += '&gt;';
        break;
      case 0x22:
        out += '&quot;';
        break;
      case 0x9:
        out += '&#9;';
        break;
      case 0xa:
        out += '&#10;';
        break;
      case 0xd:
        out += '&#13;';
        break;
      default:
        out += value[i];
    }
  }
  return out;
}

export interface XmlElement {
  name: string;
  attrs?: Array<[string, string]>;
  /** Attributes written one per line after the first line (namespace declarations). */
  lineAttrs?: Array<[string, string]>;
  text?: string;
  children?: XmlElement[];
}

export function el(name: string, attrs: Array<[string, string]> = [], content?: string | XmlElement[]): XmlElement {
  const node: XmlElement = { name, attrs };
  if (typeof content === 'string') node.text = content;
  else if (content) node.children = content;
  return node;
}

function attrText(attrs: Array<[string, string]>): string {
  return attrs.map(([k, v]) => ` ${k}="${xmlText(v)}"`).join('');
}

function write(node: XmlElement, depth: number, lines: string[]): void {
  const indent = '  '.repeat(depth);
  let open = `${indent}<${node.name}${attrText(node.attrs ?? [])}`;
  if (node.lineAttrs && node.lineAttrs.length > 0) {
    lines.push(open);
    const inner = '  '.repeat(depth + 1);
    node.lineAttrs.forEach(([k, v], i) => {
      const last = i === node.lineAttrs!.length - 1;
      const end = last ? (node.children?.length || node.text !== undefined ? '>' : '/>') : '';
      lines.push(`${inner}${k}="${xmlText(v)}"${end}`);
    });
    open = '';
  }
  const hasChildren = (node.children?.length ?? 0) > 0;
  if (node.text !== undefined && node.text !== '') {
    const text = xmlText(node.text);
    if (open) lines.push(`${open}>${text}</${node.name}>`);
    else lines[lines.length - 1] += `${text}</${node.name}>`;
    return;
  }
  if (!hasChildren) {
    if (open) lines.push(`${open}/>`);
    return;
  }
  if (open) lines.push(`${open}>`);
  for (const child of node.children!) write(child, depth + 1, lines);
  lines.push(`${indent}</${node.name}>`);
}

export function xmlDocument(runCourseJavaScript: boolean, root: XmlElement): string {
  const lines = [
    '<?xml version="1.0" encoding="UTF-8"?>',
    `<!--pelmar:runCourseJavaScript=${runCourseJavaScript ? 'true' : 'false'}-->`,
  ];
  write(root, 0, lines);
  return lines.join('\n') + '\n';
}

/** An XML identifier: anything outside A-Z a-z 0-9 _ . - becomes "_", and it starts with a letter or "_". */
export function xmlId(value: string): string {
  const id = value.replace(/[^A-Za-z0-9_.-]/g, '_');
  return /^[A-Za-z_]/.test(id) ? id : `_${id}`;
}

/** A percentage as the exact decimal of its hundredth (80 gives 0.8, 12.5 gives 0.125). */
export function percentAsFraction(percent: number): string {
  let digits = String(percent);
  if (/e/i.test(digits)) digits = percent.toFixed(20).replace(/0+$/, '').replace(/\.$/, '');
  const negative = digits.startsWith('-');
  if (negative) digits = digits.slice(1);
  const [whole = '0', frac = ''] = digits.split('.');
  const padded = whole.padStart(3, '0');
  const intPart = padded.slice(0, -2).replace(/^0+(?=\d)/, '');
  const fracPart = (padded.slice(-2) + frac).replace(/0+$/, '');
  const text = fracPart ? `${intPart}.${fracPart}` : intPart;
  return negative && text !== '0' ? `-${text}` : text;
}
