// The action scripts of published Captivate items (`oca` on click, `ofa` on focus), read as text by
// a fixed table of forms; nothing here is ever run.

export type ParsedAction =
  | { kind: 'continue'; at: number }
  | { kind: 'next' | 'previous' | 'lastVisited' | 'exit'; at: number }
  | { kind: 'goToSlide'; at: number; uid: string }
  | { kind: 'openUrl'; at: number; url: string; window?: string }
  | { kind: 'assignVariable'; at: number; name: string; value: string }
  | { kind: 'show' | 'hide'; at: number; names: string[] }
  | { kind: 'delay'; at: number; value: string }
  | { kind: 'unknown'; at: number; name: string };

const FIRST_ONLY: Array<[ParsedAction['kind'], RegExp]> = [
  ['next', /jumpToNextSlide|cp\.nextSlide|cpCmndNextSlide/],
  ['previous', /jumpToPreviousSlide|cpCmndPrevious/],
  ['lastVisited', /jumpToLastVisitedSlide/],
  ['exit', /closeWindow|closeMovie|cpCmndExit|exitUrl/],
  ['continue', /cpCmndResume ?= ?(?:1|true)\b|cp\.actionChoiceContinueMovie\(\)/],
];

const NAMED_COMMANDS = new Set([
  'cpCmndResume',
  'cpCmndGotoSlideByUIDAndResume',
  'cpCmndNextSlide',
  'cpCmndPrevious',
  'cpCmndExit',
]);

function quotedList(inner: string): string[] {
  const t = inner.trim();
  const body = t.startsWith('[') && t.endsWith(']') ? t.slice(1, -1) : t;
  return body
    .split(',')
    .map((n) =>
      n
        .trim()
        .replace(/^\\?["']|\\?["']$/g, '')
        .trim(),
    )
    .filter(Boolean);
}

/** The actions a script names, ordered by where they stand in it. */
export function parseScript(script: string): ParsedAction[] {
  let text = script.trim();
  if (text === 'continue') return [{ kind: 'continue', at: 0 }];
  if (text.startsWith('{') && text.includes('"scripts"')) text = text.replace(/\\"/g, '"');
  const found: Array<{ action: ParsedAction; order: number }> = [];
  let order = 0;
  const push = (action: ParsedAction) => found.push({ action, order: order++ });

  const goTo =
    /cp\.goToSlide\( ?\d+ ?, ?(\d+) ?\)/.exec(text) ??
    /cp\.goToSlide\( ?(\d+) ?\)/.exec(text) ??
    /cpCmndGotoSlideByUIDAndResume ?= ?(\d+)/.exec(text);
  if (goTo) push({ kind: 'goToSlide', at: goTo.index, uid: goTo[1]! });
  for (const [kind, pattern] of FIRST_ONLY) {
    const m = pattern.exec(text);
    if (m) push({ kind, at: m.index } as ParsedAction);
  }
  for (const m of text.matchAll(/cp\.openURL\( ?\\?(['"])(.*?)\\?\1 ?(?:, ?\\?(['"])(.*?)\\?\3 ?)?\)/g)) {
    if (!m[2]!.trim()) continue;
    push({ kind: 'openUrl', at: m.index, url: m[2]!, ...(m[4] !== undefined ? { window: m[4] } : {}) });
  }
  for (const m of text.matchAll(/cp\.assignVariable\( ?"([^"]*)" ?, ?"[^"]*" ?, ?"([^"]*)" ?\)/g))
    push({ kind: 'assignVariable', at: m.index, name: m[1]!, value: m[2]! });
  for (const m of text.matchAll(/cp\.(show|hide)\(([^)]*)\)/g))
    push({ kind: m[1] as 'show' | 'hide', at: m.index, names: quotedList(m[2]!) });
  for (const m of text.matchAll(/cp\.delayNextActionsBy\( ?(\\?['"][^'"\\]*\\?['"]|[+-]?\d+(?:\.\d+)?) ?\)/g))
    push({ kind: 'delay', at: m.index, value: m[1]!.replace(/^\\?['"]|\\?['"]$/g, '') });
  const known = new Set([
    'goToSlide',
    'nextSlide',
    'openURL',
    'assignVariable',
    'show',
    'hide',
    'delayNextActionsBy',
    'actionChoiceContinueMovie',
  ]);
  const seen = new Set<string>();
  for (const m of text.matchAll(/cp\.([A-Za-z_$][\w$]*)\(/g)) {
    if (
      known.has(m[1]!) ||
      /^jumpTo(Next|Previous|LastVisited)Slide$/.test(m[1]!) ||
      /^(closeWindow|closeMovie)$/.test(m[1]!)
    )
      continue;
    const name = `cp.${m[1]}`;
    if (seen.has(name)) continue;
    seen.add(name);
    push({ kind: 'unknown', at: m.index, name });
  }
  for (const m of text.matchAll(/\b(cpCmnd[A-Za-z_$][\w$]*) ?=(?!=)/g)) {
    if (NAMED_COMMANDS.has(m[1]!) || seen.has(m[1]!)) continue;
    seen.add(m[1]!);
    push({ kind: 'unknown', at: m.index, name: m[1]! });
  }
  if (!found.length) return [{ kind: 'unknown', at: 0, name: 'cp.unparsedScript' }];
  return found.sort((a, b) => a.action.at - b.action.at || a.order - b.order).map((f) => f.action);
}
