// Slide objects: kinds, media, layout, states and the controls other passes look up.
import { hexColor } from '../common.js';
import { type Json, arr, idOf, isObj, numOf, str, stripMarkup } from './values.js';
import { Ctx, DATA_JS } from './context.js';
import { altTextOf, drawnAsPaths, nestedTexts, stateTexts, textAlignOf, textOfObject, wordsOf } from './text.js';
import { derivedInitialState } from './timeline.js';
import { commandSetOf, shapeOfDrawing } from './drawing.js';

const GROUP_KINDS = new Set(['objgroup', 'scrollarea', 'shufflegroup', 'stategroup']);
/** Objects whose look is a drawing of the path library (inputs and pictures draw their own). */
const PAINTED_TYPES = new Set(['text', 'shape', 'button', 'other']);

function objectType(o: Json): string {
  const kind = String(o.kind ?? '').toLowerCase();
  const acc = String(o.accType ?? '').toLowerCase();
  if (GROUP_KINDS.has(kind)) return 'group';
  if (kind === 'textinput') return 'textEntry';
  if (kind === 'video') return 'video';
  if (kind === 'audio') return 'audio';
  // A picture placed with a text role but no text of its own is still a picture.
  if (acc === 'text') return arr(o.imagelib).some(isObj) && !arr(o.textLib).length ? 'image' : 'text';
  if (acc === 'image') return 'image';
  if (acc === 'button') return 'button';
  if (acc === 'radio') return 'radioButton';
  if (acc === 'checkbox') return 'checkbox';
  if (kind === 'vectorshape' || kind === 'expandinglabel') return 'shape';
  return 'other';
}

function assetFor(ctx: Ctx, libId: unknown): Json | undefined {
  const key = str(libId);
  if (key === undefined) return undefined;
  const found = ctx.assetsByLib.get(key);
  if (found) return found;
  const { id, ref } = ctx.claim(`implicit-${key}`, 'asset', DATA_JS, `implicit-${key}`);
  const asset: Json = {
    id,
    type: 'other',
    uri: `story_content/asset-${key}`,
    availability: 'missing',
    sourceRef: ref,
    vendorExtensions: { storyline: { libId: key } },
  };
  ctx.implicitAssets.push(asset);
  ctx.assetsByLib.set(key, asset);
  return asset;
}

export interface SlideScope {
  /** objects whose text came from their alternative text, for the slide's finding */
  pathTexts: string[];
  slideNative: string;
  slideId: string;
  part: string;
  path: string;
  objectsByNative: Map<string, Json>;
  objectsById: Map<string, Json>;
  layersByNative: Map<string, Json>;
  nativeOf: Map<Json, string>;
}

export function convertObjects(
  ctx: Ctx,
  sc: SlideScope,
  list: unknown,
  path: string,
  offset: { x: number; y: number },
  prefix: string,
): Json[] {
  const items = arr(list)
    .filter(isObj)
    .map((o, i) => ({ o, i }))
    .sort((a, b) => (numOf(a.o.depth) ?? 0) - (numOf(b.o.depth) ?? 0) || a.i - b.i);
  const out: Json[] = [];
  for (const { o, i } of items) {
    const native = idOf(o.id) ?? idOf(o.referenceName) ?? `${sc.slideNative}_${prefix}_${i}`;
    const kind = String(o.kind ?? '');
    const { id, ref } = ctx.claim(native, kind || 'object', sc.part, `${sc.slideNative}:${native}:${i}`);
    const here = `${path}/${out.length}`;
    let type = objectType(o);
    const x = (numOf(o.xPos) ?? 0) + offset.x;
    const y = (numOf(o.yPos) ?? 0) + offset.y;
    const w = Math.max(0, numOf(o.width) ?? 0);
    const h = Math.max(0, numOf(o.height) ?? 0);
    const obj: Json = { id, type };
    if (typeof o.referenceName === 'string' && stripMarkup(o.referenceName)) obj.name = stripMarkup(o.referenceName);
    obj.bounds = { x, y, width: w, height: h };
    const rot = numOf(o.rotation);
    if (rot) obj.rotationDeg = rot;
    const sx = numOf(o.scaleX),
      sy = numOf(o.scaleY);
    if ((sx !== undefined && sx !== 100) || (sy !== undefined && sy !== 100)) {
      obj.scale = { x: (sx ?? 100) / 100, y: (sy ?? 100) / 100 };
      ctx.add(
        'unverified',
        here,
        `Object "${native}" has non-unit scale (${sx ?? 100}%, ${sy ?? 100}%); whether Storyline published bounds already include scale is unverified.`,
        'layout',
        ref,
      );
    }
    const alpha = numOf(o.alpha);
    if (alpha !== undefined && alpha < 100 && alpha >= 0) obj.opacity = alpha / 100;
    obj.sourceRef = ref;
    const vendor: Json = { kind, accType: o.accType, depth: o.depth };
    if (offset.x || offset.y) vendor.groupRelativeBounds = { x: numOf(o.xPos) ?? 0, y: numOf(o.yPos) ?? 0 };
    sc.objectsByNative.set(native, obj);
    sc.objectsById.set(id, obj);
    sc.nativeOf.set(obj, native);

    if (type === 'group') {
      obj.children = convertObjects(ctx, sc, o.objects, `${here}/children`, { x, y }, `${prefix}_${native}`);
    } else if (type === 'image') {
      const entry = arr(o.imagelib).find(isObj);
      const asset = entry ? assetFor(ctx, entry.assetId) : undefined;
      if (asset) {
        obj.image = { assetId: asset.id };
        vendor.assetRef = entry!.assetId;
      } else type = 'other';
    } else if (type === 'video' || type === 'audio') {
      const entry = type === 'video' ? (isObj(o.videodata) ? o.videodata : undefined) : arr(o.audiolib).find(isObj);
      const asset = entry ? assetFor(ctx, entry.assetId) : undefined;
      if (asset) {
        obj.media = { assetId: asset.id };
        vendor.assetRef = entry!.assetId;
      } else type = 'other';
    } else if (type === 'textEntry') {
      const numeric = o.numeric === true;
      const wanted = numeric ? 'number' : 'text';
      const bind =
        typeof o.bindto === 'string' && o.bindto.trim()
          ? o.bindto.trim().replace(/^_player\./i, '')
          : `${sc.slideNative}_${native}_value`;
      let v = ctx.variableByName(bind);
      if (!v || v.type !== wanted) {
        const vname = v ? `${bind}_${wanted}` : bind;
        const claimed = ctx.claim(vname, 'variable', DATA_JS, vname);
        v = {
          id: claimed.id,
          name: vname,
          type: wanted,
          kind: 'user',
          defaultValue: numeric ? 0 : '',
          sourceRef: claimed.ref,
        };
        ctx.implicitVariables.push(v);
      }
      obj.input = { variableId: v.id, ...(numeric ? { numeric: true } : {}) };
      const maxchars = numOf(o.maxchars);
      if (maxchars !== undefined && maxchars > 0 && Number.isInteger(maxchars)) obj.input.maxLength = maxchars;
    } else if (type === 'radioButton' || type === 'checkbox') {
      const vname = `${sc.slideNative}_${native}_checked`;
      const claimed = ctx.claim(vname, 'variable', DATA_JS, vname);
      ctx.implicitVariables.push({
        id: claimed.id,
        name: vname,
        type: 'boolean',
        kind: 'user',
        defaultValue: false,
        sourceRef: claimed.ref,
      });
      obj.input = { variableId: claimed.id, ...(type === 'radioButton' ? { checkedValue: true } : {}) };
    }
    if (type === 'other') {
      obj.type = 'other';
      obj.nativeKind = kind || 'unknown';
      delete obj.image;
      delete obj.media;
      ctx.add(
        'unmapped',
        here,
        `Storyline object "${native}" (kind="${kind}", accType="${String(o.accType ?? '')}") mapped to type "other".`,
        'content',
        ref,
      );
    }
    const strokeWidth = numOf(isObj(o.data) && isObj(o.data.html5data) ? o.data.html5data.strokewidth : undefined);
    const picture = ['shape', 'button', 'text'].includes(type) ? arr(o.imagelib).find(isObj) : undefined;
    const drawing = ctx.drawings && PAINTED_TYPES.has(type) ? commandSetOf(ctx.drawings, o.data) : undefined;
    if (picture && assetFor(ctx, picture.assetId)) {
      // A picture drawn as a button: the picture fills the button's box.
      obj.shape = {
        kind: 'rectangle',
        fill: { type: 'image', assetId: assetFor(ctx, picture.assetId)!.id, fit: 'stretch' },
      };
      vendor.assetRef = picture.assetId;
    } else if (drawing) {
      const drawn = shapeOfDrawing(drawing, w, h);
      if (drawn.shape) obj.shape = drawn.shape;
      else if (type !== 'text' || !arr(o.textLib).some(isObj)) {
        // Nothing painted and no words: an invisible area (a hotspot), not a text box waiting for text.
        if (type === 'text') type = obj.type = 'shape';
        obj.shape = { fill: { type: 'none' } };
      }
      if (drawn.leftOut)
        ctx.add(
          'lossy',
          here,
          `The drawing of "${native}" has ${drawn.leftOut} part(s) painted unlike its body (icons, marks or highlights); the course keeps the body's outline and paint only.`,
          'styling',
          ref,
        );
    } else if (type === 'shape' || ((type === 'button' || type === 'other') && strokeWidth !== undefined)) {
      obj.shape = { ...(strokeWidth !== undefined && strokeWidth > 0 ? { stroke: { widthPx: strokeWidth } } : {}) };
      ctx.add(
        'unverified',
        here,
        `Shape fill and stroke colour for "${native}" live in paths.js Lib and are not recoverable from the slide JSON.`,
        'styling',
        ref,
      );
    }
    const alt = altTextOf(o);
    if (!['image', 'video', 'audio', 'group'].includes(type)) {
      const text = textOfObject(ctx, o, native, here);
      const align = text ? textAlignOf(o, native) : undefined;
      if (align) obj.textBox = { verticalAlign: align };
      if (text) obj.text = text;
      else if (alt && drawnAsPaths(o)) {
        // The player draws this text as vector paths; the readable words are its alternative text.
        obj.text = { plain: alt };
        sc.pathTexts.push(native);
      } else if (type === 'text') obj.text = { plain: typeof o.altText === 'string' ? o.altText : '' };
      const states = stateTexts(ctx, o, native, text?.plain, here);
      if (states.length) {
        vendor.stateText = states;
        for (const st of states) for (const w of wordsOf(st.text)) ctx.texts.name(w);
        ctx.add(
          'lossy',
          here,
          `Object shows different text in ${states.length} state(s) (${states.map((x) => x.state).join(', ')}); ZOZ states carry no text, so the object keeps its own text in every state. The state text is preserved in vendorExtensions.storyline.stateText.`,
          'states',
          ref,
        );
      }
    }
    if (alt) obj.accessibility = { altText: alt };
    const inner = type !== 'group' ? arr(o.objects).filter(isObj) : [];
    if (inner.length) {
      // Only groups hold members in the course; the words inside become this object's text when it has none.
      const words = nestedTexts(ctx, inner, here);
      const adopt = words.length > 0 && !obj.text?.plain && !['image', 'video', 'audio'].includes(type);
      if (adopt) obj.text = { plain: words.join('\n') };
      else for (const w of words) for (const piece of wordsOf(w)) ctx.texts.name(piece);
      ctx.add(
        'lossy',
        here,
        `Storyline object "${native}" (kind "${kind}") holds ${inner.length} nested object(s), and only groups hold members in the course; ${adopt ? "their text became the object's text and the rest of them was left out" : words.length ? `they were left out with their text: ${words.map((w) => JSON.stringify(w)).join(', ')}` : 'they were left out'}.`,
        'content',
        ref,
      );
    }
    const states = arr(o.states)
      .filter(isObj)
      .map((s) => str(s.name))
      .filter((n): n is string => !!n);
    if (states.length) {
      obj.states = [...new Set(states)].map((name) => ({
        name,
        ...(stateRole(name) ? { builtIn: stateRole(name) } : {}),
      }));
      const init = str(o.initialState);
      if (init !== undefined) {
        if (states.includes(init)) obj.initialState = init;
      } else {
        const derived = derivedInitialState(o, states);
        if (derived.state) obj.initialState = derived.state;
        if (derived.message) ctx.add('lossy', here, derived.message, 'states', ref);
      }
    }
    obj.vendorExtensions = { storyline: vendor };
    out.push(obj);
  }
  return out;
}

function stateRole(name: string): string | undefined {
  const n = name.toLowerCase();
  if (n === '_default' || n === 'normal' || n.endsWith('_normal')) return 'normal';
  if (n.includes('disabled')) return 'disabled';
  if (n.includes('down')) return 'down';
  if (n.includes('hover')) return 'hover';
  if (n.includes('selected')) return 'selected';
  if (n.includes('visited')) return 'visited';
  if (n.includes('drag')) return 'dragOver';
  if (n.includes('drop')) return /incorrect|wrong/.test(n) ? 'dropIncorrect' : 'dropCorrect';
  if (n.includes('hidden')) return 'hidden';
  return undefined;
}

export function backgroundOf(ctx: Ctx, layer: Json): Json | undefined {
  const source = isObj(layer.background) ? layer.background : undefined;
  // The published slide picture: the background and the master's drawings flattened into one image.
  const picture = source && isObj(source.imagedata) ? str(source.imagedata.assetId) : undefined;
  const pictureAsset = picture !== undefined ? ctx.assetsByLib.get(picture) : undefined;
  if (pictureAsset?.type === 'image') return { fill: { type: 'image', assetId: pictureAsset.id, fit: 'stretch' } };
  if (source && String(source.type) === 'vector') {
    const set = commandSetOf(ctx.drawings, source);
    const fill = set ? shapeOfDrawing(set, 0, 0).shape?.fill : undefined;
    if (fill && fill.type !== 'none') return { fill };
  }
  const fill =
    isObj(layer.background) && isObj(layer.background.fill)
      ? layer.background.fill
      : isObj(layer.fill)
        ? layer.fill
        : undefined;
  if (!fill) return undefined;
  const colors = arr(fill.colors)
    .filter(isObj)
    .map((c) => ({ color: hexColor(c.rgb), stop: numOf(c.stop), alpha: numOf(c.alpha) }))
    .filter((c) => c.color);
  if (!colors.length) return undefined;
  const type = String(fill.type ?? '').toLowerCase();
  if ((type === 'linear' || type === 'radial') && colors.length >= 2) {
    return {
      fill: {
        type: 'gradient',
        gradient: {
          kind: type,
          ...(type === 'linear' && numOf(fill.rotation) !== undefined ? { angleDeg: numOf(fill.rotation) } : {}),
          stops: colors.map((c, i) => ({
            color: c.color,
            position: Math.min(1, Math.max(0, c.stop !== undefined ? c.stop / 100 : i / (colors.length - 1))),
          })),
        },
      },
    };
  }
  const first = colors[0]!;
  const bg: Json = { fill: { type: 'solid', color: first.color } };
  if (first.alpha !== undefined && first.alpha / 100 < 1 && first.alpha >= 0) bg.opacity = first.alpha / 100;
  return bg;
}

/** The control a reference such as "_this.opt1.#_checked" or "entry.$Text" names: the segment before its property. */
export function controlOf(scope: SlideScope, ref: string, property: string, ownerId?: string): Json | undefined {
  const segs = ref
    .trim()
    .replace(/^_player\./, '')
    .split('.')
    .filter((x) => x && x !== '_this' && x !== '_parent');
  if (segs.pop() !== property) return undefined;
  const native = segs.pop();
  if (native) return scope.objectsByNative.get(native);
  return ownerId ? scope.objectsById.get(ownerId) : undefined;
}
