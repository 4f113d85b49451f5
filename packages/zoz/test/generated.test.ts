import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import vm from 'node:vm';
import { describe, expect, it } from 'vitest';
// @ts-expect-error plain JavaScript build script without declarations
import { generate } from '../scripts/build-schema.mjs';
import { ZOZ_SCHEMA_ID, zozSchema, zozSchemaText } from '../src';
import { loadFixture } from './helpers';

const generatedDir = join(__dirname, '..', 'src', 'generated');
const read = (name: string) => readFileSync(join(generatedDir, name), 'utf8');

describe('generated schema files', () => {
  it('are up to date with the schema source (run npm run -w packages/zoz build:schema)', () => {
    const files = generate() as Record<string, string>;
    for (const [name, text] of Object.entries(files)) expect(read(name), name).toBe(text);
  }, 120_000);

  it('carry the schema identity and the exported text', async () => {
    expect(zozSchema.$id).toBe(ZOZ_SCHEMA_ID);
    expect(zozSchema.title).toBe('CommonCourse');
    expect(zozSchema.$schema).toBe('https://json-schema.org/draft/2020-12/schema');
    expect(await zozSchemaText()).toBe(read('zoz.schema.json'));
    // The format declares no defaults: no schema node carries the keyword.
    const withDefault: string[] = [];
    const walk = (node: unknown, path: string, isPropertyMap: boolean) => {
      if (!node || typeof node !== 'object') return;
      for (const [k, v] of Object.entries(node)) {
        if (k === 'default' && !isPropertyMap) withDefault.push(path);
        walk(v, `${path}/${k}`, k === 'properties' || k === '$defs');
      }
    };
    walk(zozSchema, '', false);
    expect(withDefault).toEqual([]);
  });
});

it('names its definitions as the format does', () => {
  const names = Object.keys((zozSchema as any).$defs);
  const expected = [
    'Id',
    'TextDirection',
    'Color',
    'ThemeColorSlot',
    'ThemeColorRef',
    'ColorValue',
    'Seconds',
    'Fraction',
    'Percent',
    'Sha256',
    'Attempts',
    'SourceRef',
    'VendorExtensions',
    'Omission',
    'SourceInfo',
    'Metadata',
    'Canvas',
    'Breakpoint',
    'Player',
    'MenuEntry',
    'Theme',
    'ThemeObjectStyles',
    'DefaultObjectFormatting',
    'Tracking',
    'InterfaceSettings',
    'VariableExposure',
    'Variable',
    'Asset',
    'Section',
    'ActionGroup',
    'Text',
    'Paragraph',
    'Run',
    'RunStyle',
    'TextStylePreset',
    'HyperlinkStateStyle',
    'HyperlinkStates',
    'ObjectLink',
    'Bounds',
    'Gradient',
    'Fill',
    'FillNone',
    'FillSolid',
    'FillGradient',
    'FillImage',
    'Stroke',
    'Shadow',
    'Glow',
    'Background',
    'SlideLayoutPlaceholder',
    'SlideLayout',
    'SlideMaster',
    'Slide',
    'Transition',
    'TimelineAudio',
    'Layer',
    'SlideObject',
    'Table',
    'ShapeStyle',
    'ObjectStylePreset',
    'InputConfig',
    'DragDropConfig',
    'SimulationConfig',
    'SimulationObjectConfig',
    'Timing',
    'Animations',
    'Effect',
    'EmphasisEffect',
    'MotionPath',
    'ObjectState',
    'MediaBookmark',
    'CaptionCue',
    'CaptionAppearance',
    'CaptionTrack',
    'WebInteractionManifest',
    'Widget',
    'WidgetCommon',
    'Panel',
    'ContentBlock',
    'Trigger',
    'Event',
    'Operand',
    'CrossSlideObjectRef',
    'Condition',
    'Comparison',
    'Action',
    'FeedbackItem',
    'Choice',
    'QuestionCommon',
    'Question',
    'KeyUnresolved',
    'QuestionPool',
    'Quiz',
    'ResultsView',
  ];
  expect(expected.filter((n) => !names.includes(n))).toEqual([]);
  const defs = (zozSchema as any).$defs;
  expect([defs.Action.oneOf.length, defs.Question.oneOf.length, defs.Widget.oneOf.length]).toEqual([37, 13, 9]);
  expect(defs.Action.oneOf[0].$ref).toBe('#/$defs/ActionGoToSlide');
  expect(defs.Action.oneOf[36].$ref).toBe('#/$defs/ActionUnmapped');
});

describe('standalone validators', () => {
  it('contain no run-time code generation', () => {
    const code = read('validators.js') + read('../schema-runtime.js');
    expect(code).not.toMatch(/\bnew Function\b|\beval\s*\(|\bFunction\s*\(/);
    expect(code).not.toMatch(/\brequire\s*\(/);
  });

  it('validate inside a context where eval and new Function are refused', () => {
    // Same restriction as a page policy without 'unsafe-eval'.
    const asScript = (src: string) => src.replace(/^import .*$/gm, '').replace(/\bexport (const|function) /g, '$1 ');
    const source =
      asScript(read('../schema-runtime.js')) +
      '\n' +
      asScript(read('validators.js')) +
      '\nresult = { ok: validateCourse(JSON.parse(input)), bad: validateCourse(JSON.parse(bad)), errors: validateCourse.errors.length };' +
      '\ntry { new Function("return 1"); generated = true; } catch (e) { generated = false; }';
    const context = vm.createContext(
      {
        input: JSON.stringify(loadFixture('objects-and-triggers.json')),
        bad: '{"slides":[]}',
        result: null,
        generated: null,
      },
      { codeGeneration: { strings: false, wasm: false } },
    );
    vm.runInContext(source, context);
    expect(context.generated).toBe(false);
    expect(context.result).toEqual({ ok: true, bad: false, errors: expect.any(Number) });
    expect(context.result.errors).toBeGreaterThan(3);
  });
});
