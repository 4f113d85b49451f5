// Script names: the live check of a typed name and the name suggested for an object.
import { isScriptName, scriptScopes, type JsonObject, type ScriptScope } from '@dunmarrow/ops';

export const MAX_SCRIPT_NAME = 128;

/** Script names used on one slide (base layer and layers), leaving out one object. */
export function slideScriptNames(doc: JsonObject, slideId: string, exceptObjectId?: string): string[] {
  const scope = scriptScopes(doc).find((s) => s.kind === 'slide' && s.id === slideId);
  return scope ? scope.objects.filter((o) => o.objectId !== exceptObjectId).map((o) => o.scriptName) : [];
}

function firstFree(base: string, taken: readonly string[]): string {
  if (!taken.includes(base)) return base;
  for (let n = 2; ; n++) if (!taken.includes(`${base}${n}`)) return `${base}${n}`;
}

export function suggestScriptName(text: string, taken: readonly string[]): string {
  const folded = text.normalize('NFKD').replace(/\p{M}/gu, '');
  let name = folded
    .split(/[^A-Za-z0-9_]+/)
    .filter((p) => p !== '')
    .map((p) => p[0]!.toUpperCase() + p.slice(1))
    .join('');
  if (!/^[A-Za-z]/.test(name)) name = `Var${name}`;
  return firstFree(name.slice(0, 124), taken);
}

export interface ScriptNameProblem {
  message: string;
  hint: string;
}

/** Undefined when the name may be used; the name is checked as typed, after trimming. */
export function checkScriptName(typed: string, taken: readonly string[]): ScriptNameProblem | undefined {
  const name = typed.trim();
  if (name === '') return undefined;
  if (isScriptName(name)) {
    if (!taken.includes(name)) return undefined;
    return {
      message: `Another object on this slide already has the script name "${name}".`,
      hint: `Try: use "${firstFree(name, taken)}" instead.`,
    };
  }
  const hint = `Try: use "${suggestScriptName(name, taken)}" instead.`;
  if (name.length > MAX_SCRIPT_NAME) return { message: 'Script name is longer than 128 characters.', hint };
  return {
    message: `Script name "${name}" is not allowed. Script names use letters, digits and underscores and start with a letter (for example HeroImage or Next_2); no spaces; unique on the slide.`,
    hint,
  };
}

export const SCRIPT_TYPE_NAMES: Record<string, string> = {
  text: 'Text',
  image: 'Image',
  vector: 'Vector',
  shape: 'Shape',
  button: 'Button',
  video: 'Video',
  audio: 'Audio',
  webObject: 'Web object',
  table: 'Table',
  textEntry: 'Text entry',
  slider: 'Slider',
  dial: 'Dial',
  checkbox: 'Checkbox',
  radioButton: 'Radio button',
  dropdown: 'Dropdown',
  group: 'Group',
  widget: 'Widget',
};
export const scriptTypeName = (type: string) =>
  Object.prototype.hasOwnProperty.call(SCRIPT_TYPE_NAMES, type) ? SCRIPT_TYPE_NAMES[type]! : 'Object';

export interface ScriptPickOption {
  value: string;
  label: string;
  group: string;
  description: string;
}

/** The object reference picker: the slide's names, the shared names it does not shadow, and unnamed objects. */
export function referenceOptions(
  doc: JsonObject,
  slideId: string,
  unnamedLabel: (o: JsonObject) => string,
): ScriptPickOption[] {
  const scopes: ScriptScope[] = scriptScopes(doc);
  const slide = scopes.find((s) => s.kind === 'slide' && s.id === slideId);
  const out: ScriptPickOption[] = [];
  const own = new Set<string>();
  for (const o of slide?.objects ?? []) {
    own.add(o.scriptName);
    const where = o.layerId ? `Layer: ${o.layerName ?? o.layerId}` : 'Base layer';
    out.push({
      value: `name:${o.scriptName}`,
      label: o.scriptName,
      group: 'slide',
      description: [o.name, scriptTypeName(o.type), where].filter((x) => x).join(' · '),
    });
  }
  for (const s of scopes)
    if (s.kind !== 'slide')
      for (const o of s.objects) {
        if (own.has(o.scriptName)) continue;
        own.add(o.scriptName);
        out.push({
          value: `name:${o.scriptName}`,
          label: o.scriptName,
          group: 'shared',
          description: [o.name, scriptTypeName(o.type), s.title].filter((x) => x).join(' · '),
        });
      }
  const slideDoc = (Array.isArray(doc.slides) ? (doc.slides as JsonObject[]) : []).find((s) => s.id === slideId);
  const walk = (items: unknown, depth: number) => {
    if (depth > 50 || !Array.isArray(items)) return;
    for (const o of items as JsonObject[]) {
      if (!o || typeof o !== 'object') continue;
      if (typeof o.scriptName !== 'string' && typeof o.id === 'string')
        out.push({
          value: `object:${o.id}`,
          label: unnamedLabel(o),
          group: 'unnamed',
          description: scriptTypeName(String(o.type)),
        });
      walk(o.children, depth + 1);
    }
  };
  walk(slideDoc?.objects, 0);
  for (const layer of Array.isArray(slideDoc?.layers) ? (slideDoc!.layers as JsonObject[]) : []) walk(layer.objects, 0);
  return out;
}

export const REFERENCE_GROUPS = [
  { key: 'slide', label: 'On this slide' },
  { key: 'shared', label: 'Slide master and layouts' },
  { key: 'unnamed', label: 'Give a script name…' },
];

/** Names a course.object(…) reference may use on a slide: its own, the master's and the layouts'. */
export function knownScriptNames(doc: JsonObject, slideId: string): Set<string> {
  const names = new Set<string>();
  for (const s of scriptScopes(doc))
    if (s.kind !== 'slide' || s.id === slideId) for (const o of s.objects) names.add(o.scriptName);
  return names;
}
