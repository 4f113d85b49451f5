// The standard course look for plain shapes and buttons that nobody has formatted yet.
import { InvalidOperationError } from '../errors';
import { deepCopy, isObject, type JsonObject, type JsonValue } from '../json';
import type { DocumentOperation, TargetRef } from '../types';
import { plan, type EditPlan } from './frame';
import { findQuickStyle } from './quick-styles';
import { BUILT_IN_TEXT_STYLES, findTextStyle } from './text-styles';
import { SHAPE_KINDS } from './creation';
import { withCourseToolDefaults } from './course-defaults';
import {
  LITERAL_WIDGET_PALETTE,
  roleLook,
  roleShape,
  statePaint,
  widgetPalette,
  type Paint,
  type RoleLook,
  type WidgetPalette,
} from './widget-templates';

interface Entry {
  objectId: string;
  slideId: string;
  layerId?: string;
  objectType: string;
  [extra: string]: JsonValue | undefined;
}

const OWN_LOOK: Array<[string, string]> = [
  ['fill', 'fill'],
  ['stroke', 'outline'],
  ['cornerRadiusPx', 'corner radius'],
  ['shadow', 'shadow'],
  ['glow', 'glow'],
  ['pathData', 'drawn outline'],
];

function walk(list: unknown, visit: (o: JsonObject) => void): void {
  if (!Array.isArray(list)) return;
  for (const o of list) {
    if (!isObject(o)) continue;
    visit(o);
    if (o.type === 'group') walk(o.children, visit);
  }
}

function ownLook(o: JsonObject): string[] {
  const shape = isObject(o.shape) ? o.shape : {};
  const own = OWN_LOOK.filter(([k]) => shape[k] !== undefined).map(([, name]) => name);
  if (typeof shape.kind === 'string' && !SHAPE_KINDS.includes(shape.kind)) own.push('shape kind');
  if (o.textBox !== undefined) own.push('text box');
  if (o.states !== undefined) own.push('states');
  if (o.image !== undefined) own.push('picture');
  if (o.opacity !== undefined) own.push('opacity');
  return own;
}

const REPAINTED_ROLES = [
  'card',
  'tab',
  'accordionHeader',
  'revealTrigger',
  'carouselPrev',
  'carouselNext',
  'carouselDeck',
  'accordionPanel',
  'revealPanel',
  'tabPanel',
];
const same = (a: unknown, b: unknown) => JSON.stringify(a ?? null) === JSON.stringify(b ?? null);
const STATE_LOOK_KEYS = ['name', 'builtIn', 'isDefault', 'text', 'fill', 'stroke'];

function widgetRole(o: JsonObject): string | undefined {
  const ve =
    isObject(o.vendorExtensions) && isObject(o.vendorExtensions.dunmarrow)
      ? o.vendorExtensions.dunmarrow.widgetTemplate
      : undefined;
  return isObject(ve) && typeof ve.role === 'string' && REPAINTED_ROLES.includes(ve.role) ? ve.role : undefined;
}

/** True when a text carries no alignment or style of its own beyond what the template gave it. */
function plainTemplateText(text: unknown, centred: boolean): boolean {
  if (!isObject(text) || !Array.isArray(text.paragraphs)) return true;
  return text.paragraphs.every((p) => {
    if (!isObject(p)) return true;
    if (p.styleId !== undefined || (p.align !== undefined && !(centred && p.align === 'center'))) return false;
    return !(Array.isArray(p.runs) && p.runs.some((r) => isObject(r) && r.style !== undefined));
  });
}

function centredText(text: unknown): JsonObject | undefined {
  if (!isObject(text) || typeof text.plain !== 'string') return undefined;
  const paragraphs = Array.isArray(text.paragraphs)
    ? (text.paragraphs as JsonObject[])
    : text.plain.split('\n').map((line) => ({ runs: line === '' ? [] : [{ text: line }] }) as JsonObject);
  return {
    ...deepCopy(text),
    paragraphs: paragraphs.map((p) => ({ ...deepCopy(p), align: 'center' })) as unknown as JsonValue,
  };
}

/** Why a widget part no longer shows a template look, or undefined when it still does. */
function changedFromTemplate(o: JsonObject, look: RoleLook, palettes: readonly WidgetPalette[]): string | undefined {
  const shape = isObject(o.shape) ? o.shape : {};
  const states = Array.isArray(o.states) ? (o.states as JsonObject[]) : undefined;
  const wanted = look.states;
  let base: Paint | undefined = look.paint;
  if (wanted) {
    if (!states) return 'its states were changed';
    if (
      !same(
        states.map((st) => st.name),
        wanted.map((st) => st.name),
      )
    )
      return 'its states were changed';
    base = wanted.find((st) => st.name === (o.initialState ?? wanted[0]!.name))?.paint;
    if (!base) return 'its states were changed';
  } else if (states) return 'it was given states';
  const paintMatches = palettes.some((p) => {
    const t = roleShape(look, base!, p);
    return (
      shape.kind === t.kind &&
      same(shape.fill, t.fill) &&
      same(shape.stroke, t.stroke) &&
      (shape.cornerRadiusPx === undefined || shape.cornerRadiusPx === t.cornerRadiusPx) &&
      (shape.shadow === undefined || same(shape.shadow, t.shadow))
    );
  });
  if (!paintMatches || shape.glow !== undefined || shape.pathData !== undefined)
    return 'its fill, outline or corners were changed from the old widget look';
  if (o.textBox !== undefined && !same(o.textBox, look.textBox))
    return 'it has its own text box format (alignment or margins)';
  for (const [i, st] of (states ?? []).entries()) {
    const name = String(st.name);
    if (Object.keys(st).some((k) => !STATE_LOOK_KEYS.includes(k))) return `its "${name}" state has its own format`;
    const paint = wanted![i]!.paint;
    const ok = palettes.some((p) => {
      const t = statePaint(paint, p);
      return (st.fill === undefined || same(st.fill, t.fill)) && (st.stroke === undefined || same(st.stroke, t.stroke));
    });
    if (!ok) return `its "${name}" state was given its own fill or outline`;
    if (!plainTemplateText(st.text, look.centred)) return `its "${name}" state has its own format`;
  }
  if (!plainTemplateText(o.text, look.centred)) return 'its text has its own alignment or text style';
  return undefined;
}

export function applyCourseLook(
  doc: JsonObject,
  input: { slideIds?: unknown; allSlides?: unknown },
): EditPlan & {
  restyled: Entry[];
  skipped: Entry[];
  slidesSkipped: Array<{ slideId: string; reason: string }>;
  slideCount: number;
  scopeSlideIds: string[];
} {
  const slides = (Array.isArray(doc.slides) ? doc.slides : []).filter(isObject);
  const byIds = Array.isArray(input.slideIds) && input.slideIds.length > 0;
  if (byIds === (input.allSlides === true)) {
    throw new InvalidOperationError(
      'Say which slides to restyle. Try: pass slideIds (one or several slide ids from get_outline), or allSlides: true for the whole course.',
    );
  }
  let scope = slides;
  if (byIds) {
    const ids = input.slideIds as unknown[];
    const missing = ids.filter((id) => !slides.some((s) => s.id === id));
    if (missing.length > 0)
      throw new InvalidOperationError(
        `Slide(s) ${missing.map((id) => `"${String(id)}"`).join(', ')} not found. Try: use slide ids from get_outline.`,
      );
    scope = slides.filter((s) => ids.includes(s.id));
  }
  const ops: DocumentOperation[] = [];
  const styleAdds: DocumentOperation[] = [];
  const restyled: Entry[] = [];
  const skipped: Entry[] = [];
  const slidesSkipped: Array<{ slideId: string; reason: string }> = [];
  const touched = new Set<string>();
  const addedStyles = new Set<string>();
  let objectStyleCount = Array.isArray(doc.objectStyles) ? doc.objectStyles.length : 0;
  let textStyleCount = Array.isArray(doc.textStyles) ? doc.textStyles.length : 0;
  const addStyle = (list: 'objectStyles' | 'textStyles', value: JsonObject) => {
    if (addedStyles.has(String(value.id))) return;
    addedStyles.add(String(value.id));
    const exists = Array.isArray(doc[list]);
    const index = list === 'objectStyles' ? objectStyleCount++ : textStyleCount++;
    styleAdds.push(
      exists || index > 0
        ? { kind: 'insert', target: { type: 'document' }, prop: [list], index, value: deepCopy(value) }
        : { kind: 'set', target: { type: 'document' }, prop: [list], after: [deepCopy(value)] },
    );
  };
  const palette = widgetPalette(doc);
  for (const slide of scope) {
    const slideId = String(slide.id);
    if (slide.layout === 'blocks') {
      slidesSkipped.push({ slideId, reason: 'a block-layout slide: its blocks follow the block design' });
      continue;
    }
    const lists: Array<{ objects: unknown; layerId?: string }> = [{ objects: slide.objects }];
    for (const layer of Array.isArray(slide.layers) ? slide.layers : [])
      if (isObject(layer)) lists.push({ objects: layer.objects, layerId: String(layer.id) });
    for (const { objects, layerId } of lists) {
      walk(objects, (o) => {
        const entry: Entry = { objectId: String(o.id), slideId, objectType: String(o.type) };
        if (layerId !== undefined) entry.layerId = layerId;
        const skip = (reason: string) => skipped.push({ ...entry, reason });
        const type = String(o.type);
        if (type === 'text')
          return skip(
            'a text box keeps its text style: the tool cannot tell a heading from body text (use apply_text_style)',
          );
        if (type === 'image')
          return skip('a picture keeps its look (use apply_object_style with "obj-style-framed-picture" for a frame)');
        if (type !== 'shape' && type !== 'button') return skip(`a ${type} object is not a shape or button`);
        if (o.sourceRef !== undefined) return skip('imported from the source course: its look came with it');
        if (typeof o.styleId === 'string') return skip(`already uses the quick style "${o.styleId}"`);
        const role = widgetRole(o);
        if (role !== undefined) {
          const target: TargetRef = {
            type: 'object',
            id: String(o.id),
            slideId,
            ...(layerId !== undefined ? { layerId } : {}),
          };
          const deckNames =
            role === 'carouselDeck' && Array.isArray(o.states)
              ? o.states.map((_, i) => (i === 0 ? 'Normal' : `Slide ${i + 1}`))
              : [];
          const look = roleLook(role, deckNames)!;
          const why = changedFromTemplate(o, look, [LITERAL_WIDGET_PALETTE, palette]);
          if (why) return skip(`formatted: ${why}`);
          const initial = look.states
            ? look.states.find((st) => st.name === (o.initialState ?? look.states![0]!.name))!.paint
            : look.paint!;
          const changes: Array<[string, JsonValue]> = [];
          const want = (prop: string, after: JsonValue | undefined) => {
            if (after !== undefined && !same(o[prop], after)) changes.push([prop, after]);
          };
          want('shape', roleShape(look, initial, palette));
          want('textBox', deepCopy(look.textBox));
          if (look.centred) want('text', centredText(o.text));
          if (look.states && Array.isArray(o.states)) {
            want(
              'states',
              (o.states as JsonObject[]).map((st, i) => {
                const next: JsonObject = { ...deepCopy(st), ...statePaint(look.states![i]!.paint, palette) };
                const text = look.centred ? centredText(st.text) : undefined;
                if (text) next.text = text;
                return next;
              }) as unknown as JsonValue,
            );
          }
          if (changes.length === 0) return skip('already has the current widget look');
          for (const [prop, after] of changes) {
            const op: DocumentOperation = { kind: 'set', target, prop: [prop], after };
            if (o[prop] !== undefined) op.before = deepCopy(o[prop]);
            ops.push(op);
          }
          restyled.push({ ...entry, found: 'widget', role, look: 'widget look' });
          touched.add(slideId);
          return;
        }
        const own = ownLook(o);
        if (own.length > 0) return skip(`formatted: it has its own ${own.join(', ')}`);
        const kind = type === 'button' ? 'button' : 'shape';
        const defaults = isObject(doc.defaultFormatting) ? doc.defaultFormatting[kind] : undefined;
        if (isObject(defaults))
          return skip(
            `the course has its own defaults for new ${kind}s (Course settings), so there is no standard look to apply; use apply_object_style`,
          );
        const shape = isObject(o.shape) ? o.shape : {};
        const plainText = isObject(o.text) && typeof o.text.plain === 'string' ? o.text.plain : '';
        const request: JsonObject =
          type === 'button'
            ? { label: plainText }
            : { kind: (shape.kind as string | undefined) ?? 'rectangle', text: plainText };
        const picked = withCourseToolDefaults(doc, type === 'button' ? 'button' : 'shape', request);
        const target: TargetRef = {
          type: 'object',
          id: String(o.id),
          slideId,
          ...(layerId !== undefined ? { layerId } : {}),
        };
        const set = (prop: string, before: JsonValue | undefined, after: JsonValue) => {
          const op: DocumentOperation = { kind: 'set', target, prop: [prop], after };
          if (before !== undefined) op.before = deepCopy(before);
          ops.push(op);
        };
        let look: string;
        if (typeof picked.quickStyle === 'string') {
          const found = findQuickStyle(doc, picked.quickStyle)!;
          if (found.builtIn) addStyle('objectStyles', found.style);
          set('styleId', undefined, String(found.style.id));
          look = String(found.style.name);
        } else {
          const stroke = isObject(picked.style) ? picked.style.stroke : undefined;
          set('shape', o.shape as JsonValue | undefined, {
            ...deepCopy(shape),
            ...(stroke !== undefined ? { stroke: deepCopy(stroke as JsonValue) } : {}),
          });
          look = 'line stroke';
        }
        const result: Entry = { ...entry, found: 'plain', look };
        if (plainText.trim() !== '' && picked.textBox !== undefined) {
          set('textBox', undefined, deepCopy(picked.textBox as JsonValue));
          const text = o.text as JsonObject;
          const paragraphs = Array.isArray(text.paragraphs) ? (text.paragraphs as JsonObject[]) : undefined;
          const ownFormat =
            paragraphs?.some((p) => isObject(p) && (p.align !== undefined || p.styleId !== undefined)) ?? false;
          if (ownFormat) result.note = "kept the text's own alignment and text style";
          else {
            const styleId = typeof picked.textStyle === 'string' ? picked.textStyle : undefined;
            if (styleId) {
              const found = findTextStyle(doc, styleId);
              if (found?.builtIn)
                addStyle(
                  'textStyles',
                  BUILT_IN_TEXT_STYLES.find((s) => s.id === found.style.id)!,
                );
            }
            const base = paragraphs ?? plainText.split('\n').map((line) => ({ runs: [{ text: line }] }) as JsonObject);
            const next = base.map((p) => ({ ...deepCopy(p), align: 'center', ...(styleId ? { styleId } : {}) }));
            set('text', text, { ...deepCopy(text), paragraphs: next as unknown as JsonValue });
          }
        }
        restyled.push(result);
        touched.add(slideId);
      });
    }
  }
  const label =
    restyled.length === 0
      ? 'No plain objects to restyle'
      : `Restyled ${restyled.length} object(s) on ${touched.size} slide(s)`;
  const all = [...styleAdds, ...ops];
  return {
    ...plan(
      label,
      all,
      restyled.map((r) => r.objectId),
    ),
    restyled,
    skipped,
    slidesSkipped,
    slideCount: touched.size,
    scopeSlideIds: scope.map((s) => String(s.id)),
  };
}
