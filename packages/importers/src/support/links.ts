// Link, colour and unit normalisation shared by the importers.

export type LinkCheck =
  | { ok: true; url: string; encoded: boolean }
  | { ok: false; reason: 'empty' | 'localFile' | 'script' | 'malformed'; message: string };

const KEPT = /[A-Za-z0-9\-._~:/?#@!$&'()*+,;=]/;
const HEX = /[0-9A-Fa-f]/;

export function checkLink(text: string): LinkCheck {
  const link = text.trim();
  if (!link) return { ok: false, reason: 'empty', message: 'The link has no address.' };
  if (/^[A-Za-z]:([\\/]|$)/.test(link) || link.startsWith('\\\\') || /^file:/i.test(link)) {
    return {
      ok: false,
      reason: 'localFile',
      message: `The link points to a file on the author's computer (${link}), which learners cannot open.`,
    };
  }
  const scheme = /^([A-Za-z][A-Za-z0-9+.-]*):/.exec(link)?.[1]?.toLowerCase();
  if (scheme === 'javascript' || scheme === 'vbscript' || scheme === 'data') {
    return { ok: false, reason: 'script', message: `The link runs a "${scheme}:" address instead of opening a page.` };
  }
  let out = '';
  let seenHash = false;
  for (let i = 0; i < link.length; i++) {
    const c = link[i]!;
    const code = link.charCodeAt(i);
    if (c === '%') {
      out += HEX.test(link[i + 1] ?? '') && HEX.test(link[i + 2] ?? '') ? '%' : '%25';
    } else if (c === '#') {
      out += seenHash ? '%23' : '#';
      seenHash = true;
    } else if (KEPT.test(c)) {
      out += c;
    } else {
      let unit = c;
      if (code >= 0xd800 && code <= 0xdbff) {
        const next = link.charCodeAt(i + 1);
        if (!(next >= 0xdc00 && next <= 0xdfff)) return malformed();
        unit = link.slice(i, i + 2);
        i++;
      } else if (code >= 0xdc00 && code <= 0xdfff) return malformed();
      out += encodeURIComponent(unit);
    }
  }
  return { ok: true, url: out, encoded: out !== link };
}

function malformed(): LinkCheck {
  return { ok: false, reason: 'malformed', message: 'The link address contains characters that cannot be encoded.' };
}

export function normalizeColor(text: string): string | undefined {
  const match = /^#?([0-9A-Fa-f]{6})([0-9A-Fa-f]{2})?$/.exec(text.trim());
  return match ? `#${match[1]!.toUpperCase()}` : undefined;
}

export function pxToPt(px: number): number {
  return Math.round(((px * 72) / 96) * 100) / 100;
}
