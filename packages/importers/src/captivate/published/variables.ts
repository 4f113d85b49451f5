// The variable table a published Captivate script declares ("var<n>: { vid, name, vv, vvt }").
import type { Variable } from '@dunmarrow/zoz';
import { detached, unescapeScript } from './scan.js';
import { strictBoolean, strictNumber } from './text.js';

export interface VariableFinding {
  reason: 'invalidSource';
  message: string;
}

export interface ScriptVariables {
  list: Variable[];
  /** Lookup keys (name, key, alias key, vid, "var<vid>") to the variable. */
  byKey: Map<string, Variable>;
  findings: VariableFinding[];
}

const ENTRY =
  /\b(var\d+(?:var\d+)?) ?: ?\{ ?(?:vid ?: ?(\d+) ?, ?)?name ?: ?(?:'((?:[^'\\]|\\.)*)'|"((?:[^"\\]|\\.)*)") ?, ?vv ?: ?('(?:[^'\\]|\\.)*'|"(?:[^"\\]|\\.)*"|true|false|[+-]?[\d.]+(?:[eE][+-]?\d+)?) ?, ?vvt ?: ?(\d+)/g;

const SYSTEM =
  /^(?:cpInfo\w*|cpQuizInfo\w*|cpCmnd\w*|cpLockTOC|cpInQuizScope|CaptivateVersion|(?:LMS|Project|Date|Quiz|Question)\.[A-Za-z_$][\w$]*)$/;

export function isSystemVariableName(name: string): boolean {
  return SYSTEM.test(name);
}

export function scanVariables(script: string, claim: (key: string) => string): ScriptVariables {
  const list: Variable[] = [];
  const byKey = new Map<string, Variable>();
  const findings: VariableFinding[] = [];
  const names = new Set<string>();
  for (const m of script.matchAll(ENTRY)) {
    const key = m[1]!;
    const vid = m[2];
    const name = unescapeScript(m[3] ?? m[4] ?? '').trim();
    if (!name || names.has(name)) continue;
    names.add(name);
    const rawValue = m[5]!;
    const vvt = Number(m[6]);
    const type: Variable['type'] = vvt === 0 ? 'number' : vvt === 9 ? 'boolean' : 'text';
    const kind: Variable['kind'] = isSystemVariableName(name) ? 'system' : 'user';
    const quoted = rawValue[0] === "'" || rawValue[0] === '"';
    const text = quoted ? unescapeScript(rawValue.slice(1, -1)) : detached(rawValue);
    const value = type === 'number' ? strictNumber(text) : type === 'boolean' ? strictBoolean(text) : text;
    const aliasKey = /^var\d+/.exec(key)?.[0] ?? (vid ? `var${vid}` : key);
    if (value === undefined && kind === 'user') {
      findings.push({
        reason: 'invalidSource',
        message: `Captivate user variable has an unreadable ${type} default and cannot be modelled without inventing a value. Preserved parsed source fields: ${JSON.stringify({ key, vid: vid ?? null, name, vvt, rawDefaultValue: rawValue })}`,
      });
      continue;
    }
    const variable: Variable = {
      id: claim(key),
      name,
      type,
      kind,
      ...(value !== undefined ? { defaultValue: value } : {}),
      vendorExtensions: {
        captivate: {
          key,
          aliasKey,
          ...(vid ? { vid: Number(vid) } : {}),
          vvt,
          ...(value === undefined ? { rawDefaultValue: rawValue } : {}),
        },
      },
    };
    if (value === undefined)
      findings.push({
        reason: 'invalidSource',
        message: `Captivate variable default is not a complete valid ${type} literal. Its raw value is retained and no default value is imported.`,
      });
    list.push(variable);
    for (const k of [name, key, aliasKey, ...(vid ? [vid, `var${vid}`] : [])])
      if (!byKey.has(k)) byKey.set(k, variable);
  }
  const map = /\bvariableIdVsNameMap ?: ?\{([^}]*)\}/.exec(script);
  if (map) {
    for (const e of map[1]!.matchAll(/(var\d+) ?: ?(?:'((?:[^'\\]|\\.)*)'|"((?:[^"\\]|\\.)*)")/g)) {
      const v = byKey.get(unescapeScript(e[2] ?? e[3] ?? '').trim());
      if (v && !byKey.has(e[1]!)) byKey.set(e[1]!, v);
    }
  }
  return { list, byKey, findings };
}
