// Finds the LMS API object the way SCORM content must: up the parent chain of
// this window, then up the parent chains of any reachable openers.

export const MAX_HOPS = 500;

type Win = { parent?: unknown; opener?: unknown; [key: string]: unknown };

function readProperty(win: Win, property: string): unknown {
  try {
    return win[property];
  } catch {
    return undefined;
  }
}

/** Walks from a window up its parents; visited windows are added to `visited`. */
export function walkParentChain(start: unknown, property: string, visited: unknown[]): object | null {
  let win = start as Win;
  for (let hop = 0; hop <= MAX_HOPS; hop++) {
    visited.push(win);
    const found = readProperty(win, property);
    if (found !== null && typeof found === 'object') return found;
    let parent: unknown;
    try {
      parent = win.parent;
    } catch {
      return null;
    }
    if (parent === undefined || parent === null || parent === win) return null;
    win = parent as Win;
  }
  return null;
}

export function discoverApi(win: unknown, property: string): object | null {
  if (win === null || win === undefined) return null;
  const visited: unknown[] = [];
  const found = walkParentChain(win, property, visited);
  if (found) return found;
  const tried: unknown[] = [];
  for (const seen of [...visited]) {
    let opener: unknown;
    try {
      opener = (seen as Win).opener;
    } catch {
      continue;
    }
    if (opener === null || opener === undefined || visited.includes(opener) || tried.includes(opener)) continue;
    tried.push(opener);
    const chain: unknown[] = [];
    const api = walkParentChain(opener, property, chain);
    if (api) return api;
    tried.push(...chain);
  }
  return null;
}

export function findScorm12Api(win: unknown): object | null {
  return discoverApi(win, 'API');
}

export function findScorm2004Api(win: unknown): object | null {
  return discoverApi(win, 'API_1484_11');
}
