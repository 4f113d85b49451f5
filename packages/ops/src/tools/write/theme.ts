// The theme tools: palette slots, built-in themes, linked colours, theme fonts and font replacement.
import { planReplaceFont, replaceFont } from '../../builders/replace-font';
import { setThemeColor, setThemeFonts, PALETTE_SLOTS } from '../../builders/theme';
import { applyTheme, linkThemeColors } from '../../builders/theme-restyle';
import { unchangedResult, type ToolDefinition } from '../registry';
import { editSession, objectSchema, planAnswer, text, withCountWords } from './common';

const THEMES = ['default', 'ocean', 'forest', 'warm-editorial', 'high-contrast'];
const font = (description: string) => ({
  type: ['string', 'null'] as ('string' | 'null')[],
  minLength: 1,
  description,
});

export const setThemeColorTool: ToolDefinition = {
  name: 'set_theme_color',
  title: 'Set theme colour',
  kind: 'write',
  description: `Sets or clears (null) a palette slot (${PALETTE_SLOTS.join(', ')}), or with custom a custom slot; everything that refers to the slot follows it. Example: {"slot": "accent1", "color": "#1976D2"}`,
  inputSchema: objectSchema(
    {
      slot: { type: 'string', minLength: 1, description: 'the slot name' },
      color: { type: ['string', 'null'], description: 'a hex colour such as #1976D2, or null to clear' },
      custom: { type: 'boolean', description: 'the slot is a custom one' },
    },
    ['slot', 'color'],
  ),
  example: { input: { slot: 'accent1', color: '#1976D2' }, output: { ok: true, changed: ['course-safety'] } },
  execute(session, input) {
    return planAnswer(
      session,
      setThemeColor(session.doc, { slot: input.slot, color: input.color, custom: input.custom }),
    );
  },
};

export const applyThemeTool: ToolDefinition = {
  name: 'apply_theme',
  title: 'Apply theme',
  kind: 'write',
  description: `Applies a built-in design theme (${THEMES.join(', ')}): its palette and fonts, and by default restyles existing content and links its colours to the theme. Example: {"preset": "ocean"}`,
  inputSchema: objectSchema(
    {
      preset: { type: 'string', enum: THEMES, description: 'the built-in theme' },
      restyleExisting: { type: 'boolean', description: 'also restyle existing content (default true)' },
      linkColours: { type: 'boolean', description: 'link restyled colours to the theme (default true)' },
    },
    ['preset'],
  ),
  example: { input: { preset: 'ocean' }, output: { ok: true, changed: ['course-safety'] } },
  execute(session, input) {
    return planAnswer(
      session,
      withCountWords(
        applyTheme(session.doc, {
          presetId: input.preset,
          restyleExisting: input.restyleExisting ?? true,
          linkColours: input.linkColours ?? true,
        }),
      ),
    );
  },
};

export const linkThemeColorsTool: ToolDefinition = {
  name: 'link_theme_colors',
  title: 'Link colours to the theme',
  kind: 'write',
  description:
    'Turns every literal colour in the content that equals a palette slot into a reference to that slot, so later theme changes recolour it; nothing changes on screen. Example: {}',
  inputSchema: objectSchema({}),
  example: { input: {}, output: { ok: true } },
  execute(session) {
    const { linkedCount, ...plan } = linkThemeColors(session.doc);
    return planAnswer(session, withCountWords(plan), { linkedCount });
  },
};

export const setThemeFontsTool: ToolDefinition = {
  name: 'set_theme_fonts',
  title: 'Set theme fonts',
  kind: 'write',
  description:
    'Sets the theme name, heading font (major), body font (minor) or font scale; null clears one. Example: {"major": "Literata", "minor": "Inter"}',
  inputSchema: objectSchema(
    {
      name: font('the theme name'),
      major: font('the heading font'),
      minor: font('the body font'),
      fontScalePercent: { type: ['number', 'null'], minimum: 1, maximum: 1000, description: 'font scale in percent' },
    },
    [],
    [['name', 'major', 'minor', 'fontScalePercent']],
  ),
  example: { input: { major: 'Literata', minor: 'Inter' }, output: { ok: true, changed: ['course-safety'] } },
  execute(session, input) {
    return planAnswer(session, setThemeFonts(session.doc, input));
  },
};

export const replaceFontTool: ToolDefinition = {
  name: 'replace_font',
  title: 'Replace font',
  kind: 'write',
  description:
    'Replaces a font family wherever the course names it (theme fonts and families, text runs); preview only reports the changes. Example: {"from": "Arial", "to": "Inter"}',
  inputSchema: objectSchema(
    {
      from: text('the font family to replace'),
      to: text('the new font family'),
      preview: { type: 'boolean', description: 'report only' },
    },
    ['from', 'to'],
  ),
  example: {
    input: { from: 'Arial', to: 'Inter' },
    output: { ok: true, summary: "No uses of font 'Arial' found in the course.", data: { changes: [] } },
  },
  execute(session, input) {
    const planned = planReplaceFont(session.doc, { from: input.from, to: input.to });
    const data = { changes: planned.changes, familiesInUse: planned.familiesInUse, totalCount: planned.totalCount };
    if (planned.ops.length === 0)
      return unchangedResult(session, `No uses of font '${String(input.from)}' found in the course.`, [], data);
    if (input.preview === true) return unchangedResult(session, planned.label, [], { ...data, preview: true });
    const done = replaceFont(editSession(session), { from: input.from, to: input.to });
    if (!('batch' in done) || !done.batch) return unchangedResult(session, planned.label, [], data);
    return { batch: done.batch, changed: planned.changed, data };
  },
};

export const THEME_TOOLS: readonly ToolDefinition[] = [
  setThemeColorTool,
  applyThemeTool,
  linkThemeColorsTool,
  setThemeFontsTool,
  replaceFontTool,
];
