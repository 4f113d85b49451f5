// The project theme: CSS custom properties, text presets, palette, fonts, background and button look.
import type { TextStylePreset, Theme } from '@dunmarrow/zoz';
import { ROOT_ID } from '@dunmarrow/cpt-engine';
import { pxToPt } from '../support/links.js';
import type { CptImporter } from './context.js';
import { arr, isObj, num, obj, readJson, str, type Json } from './json.js';
import { CptTheme } from './theme-values.js';

export { CptTheme } from './theme-values.js';

const THEME_LIST = 900901;

export function readTheme(ctx: CptImporter): CptTheme | undefined {
  const root = ctx.get(ROOT_ID);
  const list = root?.value(THEME_LIST, 7);
  if (!Array.isArray(list)) return undefined;
  const pairs = new Map<string, unknown>();
  for (let i = 0; i + 1 < list.length; i += 2) {
    const read = readJson(list[i + 1]);
    if (!pairs.has(String(list[i]))) pairs.set(String(list[i]), read.ok ? read.value : undefined);
  }
  const props = obj(pairs.get('theme'));
  if (!props) {
    ctx.omit(
      'invalidSource',
      'The Captivate project theme list has no readable "theme" map; theme colours, fonts and text presets were not imported.',
      { path: '/theme', aspect: 'styling' },
    );
    return undefined;
  }
  const theme = new CptTheme(props);
  for (const key of ['other_presets', 'uic_presets']) Object.assign(theme.presets, obj(pairs.get(key)) ?? {});
  theme.meta = obj(pairs.get('meta')) ?? {};
  return theme;
}

function words(preset: string): string {
  const parts = preset
    .replace(/^text-/, '')
    .split('-')
    .filter(Boolean);
  const joined = parts.join(' ');
  return joined ? joined[0]!.toUpperCase() + joined.slice(1) : preset;
}

function isBoldWeight(w: string | undefined): boolean | undefined {
  if (w === undefined) return undefined;
  if (w === 'bold') return true;
  const n = Number(w);
  if (Number.isFinite(n)) return n >= 600;
  return w === 'normal' ? false : undefined;
}

export function textStyles(ctx: CptImporter, theme: CptTheme): TextStylePreset[] {
  const out: TextStylePreset[] = [];
  for (const preset of theme.usedStyles) {
    const get = (k: string) => theme.value(theme.prop(`--${preset}--${k}`));
    const style: TextStylePreset = { id: `cpt-theme.${preset}`, name: words(preset) };
    const family = get('fontFamily');
    if (family) style.fontFamily = family.replace(/^["']|["']$/g, '');
    const size = Number.parseFloat(get('fontSize--desktop') ?? '');
    if (Number.isFinite(size) && size > 0) style.fontSizePt = pxToPt(size);
    const type = get('fontType')?.toLowerCase();
    const bold = isBoldWeight(get('fontWeight'));
    if (bold === true || type === 'bold' || type === 'bolditalic') style.bold = true;
    else if (bold === false && (type === undefined || type === 'regular' || type === 'italic')) style.bold = false;
    const italic = get('fontStyle');
    if (italic === 'italic' || type === 'italic' || type === 'bolditalic') style.italic = true;
    else if (italic === 'normal') style.italic = false;
    const rawColor = theme.prop(`--${preset}--color`);
    if (rawColor !== undefined) {
      const color = theme.color(rawColor);
      if (color) style.color = color;
      else
        ctx.omit(
          'unverified',
          `Captivate theme value "${String(rawColor)}" does not resolve to a literal colour; it was not imported.`,
          { path: '/textStyles', aspect: 'styling' },
        );
    }
    const transform = get('textTransform');
    if (transform === 'uppercase' || transform === 'lowercase' || transform === 'capitalize')
      style.textTransform = transform;
    const spacing = Number(get('lineHeight'));
    if (Number.isFinite(spacing) && spacing > 0) style.lineSpacing = spacing;
    const decoration = get('textDecoration') ?? '';
    if (decoration.includes('underline')) style.underline = true;
    if (decoration.includes('line-through')) style.strikethrough = true;
    const letter = get('letterSpacing');
    if (letter !== undefined && Number.parseFloat(letter) !== 0 && letter !== 'normal') {
      ctx.omit(
        'unverified',
        `Captivate text preset "${preset}" states letter spacing ${letter} without a unit; it was not imported.`,
        { path: '/textStyles', aspect: 'styling' },
      );
    }
    out.push(style);
  }
  return out;
}

export function buildTheme(ctx: CptImporter, theme: CptTheme): Theme | undefined {
  const out: Theme = {};
  const custom: Record<string, string> = {};
  for (let i = 0; i < 64; i++) {
    const raw = theme.prop(`--palette-color${i}`);
    if (raw === undefined) break;
    const color = theme.color(raw);
    if (color) custom[`palette${i}`] = color;
  }
  if (Object.keys(custom).length) out.colors = { custom };
  const major = theme.value(theme.prop('--text-heading-1--fontFamily'));
  const minor = theme.value(theme.prop('--text-body-1--fontFamily'));
  if (major || minor)
    out.fonts = {
      ...(major ? { major: major.replace(/^["']|["']$/g, '') } : {}),
      ...(minor ? { minor: minor.replace(/^["']|["']$/g, '') } : {}),
    };
  const slidePreset = str(obj(theme.meta.default_presets)?.['3']);
  const preset = slidePreset ? presetMeta(theme, slidePreset) : undefined;
  if (preset && num(preset.fillEnable) === 1) {
    const fillType = num(preset.fillType);
    if (fillType !== 1) {
      ctx.omit(
        'unsupported',
        `The Captivate slide style "${slidePreset}" uses a fill other than solid (type ${fillType ?? 'none'}); the theme background was not imported.`,
        { path: '/theme', aspect: 'styling' },
      );
    } else {
      const color = theme.color(preset.fillColor);
      const opacity = num(preset.fillOpacity);
      if (color)
        out.background = {
          fill: { type: 'solid', color },
          ...(opacity !== undefined && opacity >= 0 && opacity <= 1 ? { opacity } : {}),
        };
    }
  }
  const button = buttonStyle(ctx, theme);
  if (button) out.objectStyles = { button };
  if (theme.unresolved.size) {
    ctx.omit(
      'unverified',
      `Captivate theme references with no value in the project theme: ${[...theme.unresolved].slice(0, 6).join(', ')}.`,
      { path: '/theme', aspect: 'styling' },
    );
  }
  return Object.keys(out).length ? out : undefined;
}

function presetMeta(theme: CptTheme, id: string): Json | undefined {
  const preset = obj(theme.presets[id]);
  if (!preset) return undefined;
  return obj(preset.meta) ?? preset;
}

function buttonStyle(ctx: CptImporter, theme: CptTheme): NonNullable<Theme['objectStyles']>['button'] | undefined {
  const looks = ctx.buttonLooks;
  if (!looks.length) return undefined;
  const presets = new Set(looks.map((l) => l.preset ?? ''));
  if (presets.size !== 1) {
    ctx.omit(
      'unsupported',
      `Block buttons use ${presets.size} different Captivate button presets; a single theme button style was not imported.`,
      { path: '/theme', aspect: 'styling' },
    );
    return undefined;
  }
  const id = [...presets][0]!;
  const meta = presetMeta(theme, id);
  if (!meta) {
    ctx.omit('invalidSource', `The Captivate button preset "${id}" is not defined in the project theme.`, {
      path: '/theme',
      aspect: 'styling',
    });
    return undefined;
  }
  const shape: Record<string, unknown> = {};
  if (num(meta.fillEnable) === 1) {
    if (num(meta.fillType) === 1) {
      const color = theme.color(meta.fillColor);
      if (color) shape.fill = { type: 'solid', color };
    } else
      ctx.omit('unsupported', `The Captivate preset "${id}" uses a fill other than solid; its fill was not imported.`, {
        path: '/theme',
        aspect: 'styling',
      });
  }
  const width = num(meta.strokeWidth);
  if (num(meta.strokeEnable) === 1 && width !== undefined && width >= 0) {
    const color = theme.color(meta.strokeColor);
    shape.stroke = { widthPx: width, ...(color ? { color } : {}) };
  }
  if (num(meta.shadowEnable) === 1 || isObj(meta.shadow))
    ctx.omit('unsupported', `The shadow of the Captivate preset "${id}" was not imported.`, {
      path: '/theme',
      aspect: 'styling',
    });
  const radii = new Set(looks.map((l) => l.radius));
  if (radii.size === 1 && looks[0]!.radius !== undefined) shape.cornerRadiusPx = looks[0]!.radius;
  else if (radii.size > 1)
    ctx.omit('unsupported', 'Block buttons state different corner radii; no theme corner radius was imported.', {
      path: '/theme',
      aspect: 'styling',
    });
  return shape;
}

export { arr };
