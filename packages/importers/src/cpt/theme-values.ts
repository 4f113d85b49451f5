// The theme's custom properties, resolved through var() references, and the text presets it defines.
import type { Json } from './json.js';

const VAR_STEPS = 13;
const VAR_REF = /var\(\s*(--[A-Za-z0-9_-]+)\s*(?:,\s*([^()]*))?\)/;
const PRESET_NAME = /^[A-Za-z0-9_-]+$/;

export class CptTheme {
  readonly unresolved = new Set<string>();
  readonly usedStyles = new Set<string>();
  readonly presets: Json = {};
  meta: Json = {};

  constructor(readonly props: Json) {}

  /** A value with its var() references replaced, at most 13 times; undefined when a reference stays open. */
  value(raw: unknown): string | undefined {
    if (typeof raw !== 'string' && typeof raw !== 'number') return undefined;
    let text = String(raw).trim();
    for (let step = 0; step <= VAR_STEPS; step++) {
      const m = VAR_REF.exec(text);
      if (!m) return text;
      if (step === VAR_STEPS) break;
      const name = m[1]!;
      const next = Object.hasOwn(this.props, name) ? this.props[name] : m[2] !== undefined ? m[2] : undefined;
      if (next === undefined || (typeof next !== 'string' && typeof next !== 'number')) {
        this.unresolved.add(name);
        return undefined;
      }
      text = text.replace(m[0], String(next).trim());
    }
    this.unresolved.add(VAR_REF.exec(text)?.[1] ?? text);
    return undefined;
  }

  color(raw: unknown): string | undefined {
    const v = this.value(raw);
    const m = v === undefined ? null : /^#?([0-9A-Fa-f]{6})([0-9A-Fa-f]{2})?$/.exec(v);
    if (!m) return undefined;
    const alpha = m[2]?.toUpperCase();
    return `#${m[1]!.toUpperCase()}${alpha && alpha !== 'FF' ? alpha : ''}`;
  }

  prop(name: string): unknown {
    return Object.hasOwn(this.props, name) ? this.props[name] : undefined;
  }

  definesTextStyle(preset: string): boolean {
    return (
      PRESET_NAME.test(preset) &&
      ['fontFamily', 'fontSize--desktop', 'color'].some((k) => this.prop(`--${preset}--${k}`) !== undefined)
    );
  }

  /** The text style id for a preset, marking it used; undefined when the theme does not define it. */
  useTextStyle(preset: unknown): string | undefined {
    if (typeof preset !== 'string' || !this.definesTextStyle(preset)) return undefined;
    this.usedStyles.add(preset);
    return `cpt-theme.${preset}`;
  }
}
