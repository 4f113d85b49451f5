// Evaluating one detector marker against a package.
import type { PackageReader } from '../package/reader.js';
import { LAUNCH_FILE_PRIORITY, type Marker } from './tables.js';
import { attributeValues, elements, escapeRegExp } from './textscan.js';

export interface MarkerContext {
  reader: PackageReader;
  files: string[];
  fileSet: Set<string>;
  maxScanBytes: number;
  texts: Map<string, Promise<string>>;
}

export interface MarkerHit {
  matchedIn?: string;
}

export function readCapped(ctx: MarkerContext, path: string): Promise<string> {
  let text = ctx.texts.get(path);
  if (!text) {
    // A failed read is an empty text, which never matches.
    text = ctx.fileSet.has(path) ? ctx.reader.readText(path, ctx.maxScanBytes).catch(() => '') : Promise.resolve('');
    ctx.texts.set(path, text);
  }
  return text;
}

export function globToRegExp(pattern: string): RegExp {
  let out = '';
  for (let i = 0; i < pattern.length; i++) {
    const c = pattern[i]!;
    if (c === '*' && pattern[i + 1] === '*') {
      out += '.*';
      i++;
      if (pattern[i + 1] === '/') i++;
    } else if (c === '*') out += '[^/]*';
    else out += escapeRegExp(c);
  }
  return new RegExp(`^${out}$`);
}

function searchTargets(ctx: MarkerContext, marker: Marker): string[] {
  if (marker.searchIn) return marker.searchIn.filter((p) => ctx.fileSet.has(p));
  const ext = (p: string, list: string[]) => list.some((e) => p.toLowerCase().endsWith(e));
  if (marker.kind === 'html_marker') {
    const launch = ctx.files.filter((p) => LAUNCH_FILE_PRIORITY.includes(p));
    return [...launch, ...ctx.files.filter((p) => ext(p, ['.html']) && !launch.includes(p))];
  }
  if (marker.kind === 'js_marker') return ctx.files.filter((p) => ext(p, ['.js', '.txt']));
  return ctx.files.filter((p) => ext(p, ['.js', '.txt', '.json', '.xml', '.html']));
}

/** Text-level reading of "file::expression"; only the last path step is used. */
export function manifestExpressionMatches(text: string, expression: string): boolean {
  const contains = /^contains\(([\s\S]*)\)$/.exec(expression);
  if (contains) return text.includes(contains[1]!);
  const eq = expression.indexOf('=');
  const left = eq < 0 ? expression : expression.slice(0, eq);
  const wanted = (eq < 0 ? '' : expression.slice(eq + 1)).toLowerCase();
  if (left.startsWith('$.')) {
    const key = left.split('.').pop() ?? '';
    const found = new RegExp(`"${escapeRegExp(key)}"\\s*:\\s*"([^"]*)"`).exec(text);
    return !!found && found[1]!.toLowerCase() === wanted;
  }
  const last = left.split('/').pop() ?? '';
  if (last.startsWith('@')) {
    return attributeValues(text, last.slice(1)).some((v) => v.toLowerCase().includes(wanted));
  }
  return elements(text, last).some((e) => e.content.toLowerCase().includes(wanted));
}

export async function evaluateMarker(ctx: MarkerContext, marker: Marker): Promise<MarkerHit | null> {
  switch (marker.kind) {
    case 'file_exists':
      return ctx.fileSet.has(marker.pattern) ? { matchedIn: marker.pattern } : null;
    case 'file_absent':
      return ctx.fileSet.has(marker.pattern) ? null : {};
    case 'dir_exists': {
      const prefix = marker.pattern.endsWith('/') ? marker.pattern : `${marker.pattern}/`;
      return ctx.files.some((p) => p.startsWith(prefix)) ? { matchedIn: prefix } : null;
    }
    case 'filename_glob': {
      const re = globToRegExp(marker.pattern);
      const hit = ctx.files.find((p) => re.test(p));
      return hit === undefined ? null : { matchedIn: hit };
    }
    case 'manifest_xpath': {
      const split = marker.pattern.indexOf('::');
      if (split < 0) return null;
      const file = marker.pattern.slice(0, split);
      if (!ctx.fileSet.has(file)) return null;
      const text = await readCapped(ctx, file);
      if (!text) return null;
      return manifestExpressionMatches(text, marker.pattern.slice(split + 2)) ? { matchedIn: file } : null;
    }
    case 'html_marker':
    case 'js_marker':
    case 'text_marker': {
      let re: RegExp;
      try {
        re = new RegExp(marker.pattern, (marker.flags ?? '').replace(/[gy]/g, ''));
      } catch {
        return null;
      }
      for (const path of searchTargets(ctx, marker)) {
        const text = await readCapped(ctx, path);
        if (text && re.test(text)) return { matchedIn: path };
      }
      return null;
    }
    default:
      return null;
  }
}
