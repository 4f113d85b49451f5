// Slide objects: their kinds, shapes, media, states and the shape lists that hold them.
import type { SourceRef } from '@dunmarrow/zoz';
import { childElements, localNameOf, descendantElements } from '../../xml/parse.js';
import { makeSourceRef, zozId } from '../../support/ids.js';
import { pointerTo } from '../../support/pointer.js';
import { readBool } from '../common.js';
import type { Ctx, Json, SlideCtx } from './context.js';
import { XMLSerializerLite, attr, child, children, num, textOf } from './xml.js';
import { readRichText, textDefaults } from './text.js';
import { applyPlaceholder } from './placeholders.js';
import { arrowheads, cornerRadius, normalStateShape, readStroke, solidFill } from './appearance.js';

const GROUP_DEPTH_LIMIT = 64;

const OBJECT_TYPES: Record<string, string> = {
  textBox: 'text',
  feedbackTextBox: 'text',
  btn: 'button',
  button: 'button',
  rsltBtn: 'button',
  feedBackBtn: 'button',
  pic: 'image',
  video: 'video',
  sound: 'audio',
  textEntry: 'textEntry',
  intrTextEntryBox: 'textEntry',
  numericEntry: 'textEntry',
  slider: 'slider',
  webObject: 'webObject',
  rect: 'shape',
  roundRect: 'shape',
  ellipse: 'shape',
  oval: 'shape',
  triangle: 'shape',
  line: 'shape',
  wordBankItem: 'shape',
  seqDragDropItem: 'shape',
  wordBnkDropSpotSL: 'shape',
  matchDragItem: 'shape',
  matchDropArea: 'shape',
  group: 'group',
  importedVector: 'vector',
};

const QUESTION_INTERACTIONS = new Set([
  'multiChoiceIntr',
  'multiRespIntr',
  'trueFalseIntr',
  'textEntryIntr',
  'seqDragDropIntr',
  'matchDragDropIntr',
  'dragDropIntr',
  'wordBankIntr',
  'rsltsIntr',
  'matchDragDropItem',
]);
const SHORTCUT_NAMES = new Set([
  'keypressintr',
  'shortcutintr',
  'shortcutkeyintr',
  'freeformshortcutintr',
  'freeformshortcutkeyintr',
  'freeformkeypressintr',
  'hotkeyintr',
]);

function isInteraction(el: Element): boolean {
  const name = localNameOf(el);
  if (QUESTION_INTERACTIONS.has(name) || SHORTCUT_NAMES.has(name.toLowerCase())) return true;
  if (!name.endsWith('Intr')) return false;
  const kind = `${el.getAttribute('type') ?? ''} ${el.getAttribute('kind') ?? ''}`.toLowerCase();
  return /shortcut|keypress|key[-_ ]press|hotkey/.test(kind);
}

const SHAPE_KINDS: Record<string, string> = {
  rect: 'rectangle',
  roundRect: 'roundedRectangle',
  triangle: 'triangle',
  line: 'line',
};
const DRAG_ITEMS = new Set(['wordBankItem', 'seqDragDropItem', 'wordBnkDropSpotSL', 'matchDragItem', 'matchDropArea']);

/** A media object's transcript: the transcript child's text (rich, else plain) or attribute, and its asset. */
function mediaTranscript(ctx: Ctx, sc: SlideCtx, el: Element, path: string, ref: SourceRef): Json {
  const out: Json = {};
  const t = child(el, 'transcript');
  const own = t ? textOf(t).trim() : '';
  const text =
    (t ? readRichText(ctx, sc, t, path, ref) : undefined) ??
    (own && !childElements(t!).length ? { plain: own } : undefined) ??
    (attr(el, 'transcript')?.trim() ? { plain: attr(el, 'transcript')!.trim() } : undefined);
  if (text) out.transcript = text;
  const tg = attr(el, 'transcriptAssetG')?.trim();
  if (tg) {
    const asset = ctx.media.get(tg);
    if (asset) out.transcriptAssetId = asset.id;
    else
      ctx.findings.add(
        'invalidSource',
        'media',
        path,
        `object-media-reference-unresolved: the transcript of ${attr(el, 'g') ?? localNameOf(el)} names no file in the package`,
        ref,
      );
  }
  return out;
}

/** Start and length of a slide audio track from its one time context. */
function audioTiming(el: Element): Json {
  const contexts = childElements(child(el, 'tmCtxLst') ?? el).filter((c) => localNameOf(c).endsWith('TmCtx'));
  if (contexts.length !== 1) return {};
  const s = num(attr(contexts[0], 'start')),
    d = num(attr(contexts[0], 'dur'));
  return {
    ...(s !== undefined && s >= 0 ? { startSeconds: s / 1000 } : {}),
    ...(d !== undefined && d > 0 ? { durationSeconds: d / 1000 } : {}),
  };
}

// GDI+ path point types: 0 start, 1 line, 3 Bézier (runs of three), 0x80 closes the figure.
export function gdiPathData(
  points: Array<[number, number]>,
  types: Uint8Array,
  box: { width: number; height: number },
): string | undefined {
  if (!points.length || points.length !== types.length) return undefined;
  const xs = points.map((p) => p[0]);
  const ys = points.map((p) => p[1]);
  const minX = Math.min(...xs),
    minY = Math.min(...ys);
  const spanX = Math.max(...xs) - minX || 1,
    spanY = Math.max(...ys) - minY || 1;
  const f = (n: number) => String(Math.round(n * 100) / 100);
  const pt = (i: number) =>
    `${f(((points[i]![0] - minX) / spanX) * box.width)} ${f(((points[i]![1] - minY) / spanY) * box.height)}`;
  const out: string[] = [];
  for (let i = 0; i < types.length; i++) {
    const t = types[i]! & 0x07;
    if (t === 0) out.push(`M ${pt(i)}`);
    else if (t === 1) out.push(`L ${pt(i)}`);
    else if (t === 3) {
      if (i + 2 >= types.length || (types[i + 1]! & 7) !== 3 || (types[i + 2]! & 7) !== 3) return undefined;
      out.push(`C ${pt(i)} ${pt(i + 1)} ${pt(i + 2)}`);
      i += 2;
    } else return undefined;
    if (types[i]! & 0x80) out.push('Z');
    if (i === 0 && t !== 0) return undefined;
  }
  return out.join(' ');
}

function convertObject(
  ctx: Ctx,
  sc: SlideCtx,
  el: Element,
  path: string,
  depth: number,
  siblings: Map<string, Element>,
): Json | undefined {
  const name = localNameOf(el);
  const g = attr(el, 'g')?.trim();
  const fallbackRef = makeSourceRef(g || name, name, sc.part);
  if (!g || ctx.objectGuids.has(g)) {
    if (g) ctx.objectGuids.set(g, (ctx.objectGuids.get(g) ?? 1) + 1);
    ctx.findings.add(
      'unsupported',
      'structure',
      sc.path,
      `object-identity-unresolved: a ${name} element ${g ? `repeats the GUID ${g}` : 'has no GUID'} and was dropped`,
      fallbackRef,
    );
    return undefined;
  }
  ctx.objectGuids.set(g, 1);
  const ref = makeSourceRef(g, name, sc.part);
  const registerObject = (o: Json) => ctx.current?.objects.set(g, { obj: o, el });
  const type = OBJECT_TYPES[name] ?? 'other';
  const loc = child(el, 'loc');
  const l = num(attr(loc, 'l')),
    t = num(attr(loc, 't')),
    r = num(attr(loc, 'r')),
    b = num(attr(loc, 'b'));
  let bounds: Json | undefined;
  if (l !== undefined && t !== undefined && r !== undefined && b !== undefined) {
    const w = r - l,
      h = b - t;
    const ok = name === 'line' ? w >= 0 && h >= 0 && (w > 0 || h > 0) : w > 0 && h > 0;
    if (ok) bounds = { x: l, y: t, width: w, height: h };
  }
  if (!bounds && type !== 'audio') {
    ctx.findings.add(
      'unsupported',
      'layout',
      sc.path,
      `object-bounds-unresolved: ${name} ${g} has no readable loc and was dropped`,
      ref,
    );
    return undefined;
  }
  if (name === 'line' && bounds && (bounds.width as number) > 0 && (bounds.height as number) > 0) {
    ctx.findings.add(
      'unsupported',
      'layout',
      sc.path,
      `story.line-diagonal-unmodelled: the diagonal line ${g} was dropped`,
      ref,
    );
    return undefined;
  }
  const id = zozId(ref);
  const obj: Json = { id, type: type === 'webObject' ? 'other' : type };
  registerObject(obj);
  const objName = attr(el, 'name');
  if (objName) obj.name = objName;
  if (bounds) obj.bounds = bounds;
  obj.sourceRef = ref;
  const vendor: Json = { xml: new XMLSerializerLite().serialize(el) };
  const grp = attr(el, 'grpId');
  if (grp) vendor.buttonSet = grp;
  obj.vendorExtensions = { storyline: vendor };
  const here = `${path}`;

  // Text
  const text = readRichText(
    ctx,
    sc,
    el,
    here,
    ref,
    ['image', 'vector', 'video', 'audio', 'group'].includes(type) ? undefined : textDefaults(ctx, sc, el, here, ref),
  );
  if (text) {
    if (['image', 'vector', 'video', 'audio', 'group'].includes(type)) {
      ctx.findings.add(
        'unsupported',
        'content',
        here,
        `object-text-unrepresentable: the text of ${name} ${g} cannot be shown on this object`,
        ref,
      );
    } else obj.text = text;
  } else if (type === 'text') {
    ctx.findings.add(
      'unsupported',
      'content',
      sc.path,
      `object-text-unresolved: the text box ${g} has no readable text and was dropped`,
      ref,
    );
    return undefined;
  }
  if (obj.text && ['text', 'shape', 'button'].includes(type)) {
    const va = attr(el, 'vertAlign');
    const map: Record<string, string> = { t: 'top', m: 'middle', b: 'bottom' };
    if (va && map[va]) obj.textBox = { verticalAlign: map[va] };
    else if (va && va !== 'not')
      ctx.findings.add(
        'unsupported',
        'styling',
        here,
        `text-vertical-align-unmodeled: vertAlign="${va.slice(0, 64)}"`,
        ref,
      );
  }
  if ((attr(el, 'initState') ?? '') === 'Hidden') obj.initiallyHidden = true;
  applyPlaceholder(ctx, sc, el, obj, type, here, ref);

  if (type === 'shape') {
    const kind = DRAG_ITEMS.has(name) ? 'rectangle' : (SHAPE_KINDS[name] ?? 'ellipse');
    const shape: Json = { kind };
    const fill = solidFill(el, ctx, sc, here, ref);
    if (fill) shape.fill = { type: 'solid', color: fill };
    const stroke = readStroke(ctx, sc, el, here, ref);
    if (stroke) shape.stroke = stroke;
    if (kind === 'roundedRectangle') {
      const radius = cornerRadius(ctx, el, bounds!, here, ref, false);
      if (radius !== undefined) shape.cornerRadiusPx = radius;
    }
    if (kind === 'line') {
      const heads = arrowheads(el);
      if (heads.length)
        ctx.findings.add(
          'unsupported',
          'styling',
          here,
          `story.line-arrowhead-unmodelled: the line ${g} has arrowheads (${heads.join(', ')}) that are not drawn`,
          ref,
        );
    }
    obj.shape = shape;
  } else if (type === 'button' || type === 'text') {
    const fill = solidFill(el, ctx, sc, here, ref);
    const stroke = readStroke(ctx, sc, el, here, ref);
    if (fill || stroke)
      obj.shape = { ...(fill ? { fill: { type: 'solid', color: fill } } : {}), ...(stroke ? { stroke } : {}) };
  } else if (type === 'vector') {
    const pts = descendantElements(el, (e) => localNameOf(e) === 'point').map((p) => [
      num(attr(p, 'x')),
      num(attr(p, 'y')),
    ]);
    const typesText = attr(child(el, 'points'), 'types') ?? attr(el, 'types');
    let data: string | undefined;
    if (typesText && pts.every((p) => p[0] !== undefined && p[1] !== undefined)) {
      let bytes: Uint8Array | undefined;
      try {
        bytes = Uint8Array.from(atob(typesText), (c) => c.charCodeAt(0));
      } catch {
        bytes = undefined;
      }
      if (bytes) data = gdiPathData(pts as Array<[number, number]>, bytes, bounds as { width: number; height: number });
    }
    if (data) {
      obj.type = 'shape';
      obj.shape = { kind: 'freeform', pathData: data };
      ctx.findings.add(
        'unverified',
        'styling',
        here,
        `imported-vector-styling-unverified: the vector ${g} keeps its outline only`,
        ref,
      );
    } else {
      obj.type = 'other';
      obj.nativeKind = name;
      ctx.findings.add(
        'unsupported',
        'content',
        here,
        `imported-vector-geometry-unresolved: the geometry of ${g} could not be read`,
        ref,
      );
    }
  } else if (type === 'group') {
    const ids = children(child(el, 'childLst'), 'g').map((c) => textOf(c).trim());
    const kids: Json[] = [];
    let ok = ids.length > 0 && new Set(ids).size === ids.length && depth < GROUP_DEPTH_LIMIT;
    if (ok) {
      for (const cid of ids) {
        const c = siblings.get(cid);
        if (!c || attr(c, 'parentG')?.trim() !== g || isInteraction(c)) {
          ok = false;
          break;
        }
      }
    }
    if (ok) {
      for (const cid of ids) {
        const c = siblings.get(cid)!;
        const k = convertObject(ctx, sc, c, `${here}/children/${kids.length}`, depth + 1, siblings);
        if (k) kids.push(k);
      }
    }
    if (ok && kids.length) obj.children = kids;
    else {
      obj.type = 'other';
      obj.nativeKind = name;
      ctx.findings.add(
        'unsupported',
        'structure',
        here,
        `group-children-unresolved: the children of group ${g} could not be verified`,
        ref,
      );
    }
  } else if (type === 'image' || type === 'video' || type === 'audio') {
    const key = attr(el, 'assetG') ?? attr(el, 'srcG') ?? attr(normalStateShape(el), 'assetG');
    const viaRel = key ? sc.slideRels.get(key) : undefined;
    const media = key
      ? (ctx.media.get(key.trim()) ?? (viaRel ? ctx.media.get(`path:${viaRel}`) : undefined))
      : undefined;
    if (!media || media.type !== type) {
      ctx.findings.add(
        'invalidSource',
        'media',
        bounds ? here : sc.path,
        `object-media-reference-unresolved: ${name} ${g} names no ${type} in the package`,
        ref,
      );
      if (!bounds) return undefined;
      obj.type = 'other';
      obj.nativeKind = name;
    } else if (type === 'image') {
      obj.image = { assetId: media.id };
      const radius = cornerRadius(ctx, el, bounds!, here, ref, true);
      if (radius !== undefined) obj.shape = { cornerRadiusPx: radius };
    } else if (bounds) obj.media = { assetId: media.id, ...mediaTranscript(ctx, sc, el, here, ref) };
    else if (!sc.inLayer) {
      sc.audio.push({
        id,
        assetId: media.id,
        ...audioTiming(el),
        ...mediaTranscript(ctx, sc, el, sc.path, ref),
        sourceRef: ref,
      });
      ctx.findings.add(
        'unverified',
        'media',
        sc.path,
        `audio-timeline-routing-unverified: the slide audio ${g} plays on the slide timeline`,
        ref,
      );
      return undefined;
    } else {
      ctx.findings.add(
        'unsupported',
        'media',
        sc.path,
        `audio-context-unrepresentable: the audio ${g} inside a layer has no place in the course`,
        ref,
      );
      return undefined;
    }
  } else if (type === 'textEntry') {
    const vg = attr(el, 'createVarG') ?? attr(el, 'varG') ?? attr(child(el, 'other'), 'varG');
    const v = vg ? ctx.variables.find((x) => (x.sourceRef as SourceRef).id === vg.trim()) : undefined;
    const wanted = name === 'numericEntry' ? 'number' : 'text';
    if (v && v.type === wanted) obj.input = { variableId: v.id, ...(name === 'numericEntry' ? { numeric: true } : {}) };
    else {
      obj.type = 'other';
      obj.nativeKind = name;
      ctx.findings.add(
        'unsupported',
        'interactions',
        here,
        `input-binding-unresolved: the entry ${g} names no ${wanted} variable`,
        ref,
      );
    }
  } else if (type === 'slider') {
    const vg = attr(el, 'varG') ?? attr(child(el, 'other'), 'varG');
    const v = vg ? ctx.variables.find((x) => (x.sourceRef as SourceRef).id === vg.trim()) : undefined;
    if (v && v.type === 'number') {
      const input: Json = { variableId: v.id };
      const track = child(el, 'track');
      const start = num(attr(track, 'start')),
        end = num(attr(track, 'end'));
      if (start !== undefined && end !== undefined && start <= end) Object.assign(input, { min: start, max: end });
      else
        ctx.findings.add(
          'unsupported',
          'interactions',
          `${here}/input`,
          `slider-range-unresolved: the range of the slider ${g} could not be read`,
          ref,
        );
      const step = num(attr(child(el, 'ticks'), 'step'));
      if (step !== undefined && step > 0) input.step = step;
      else
        ctx.findings.add(
          'unsupported',
          'interactions',
          `${here}/input`,
          `slider-step-unresolved: the step of the slider ${g} could not be read`,
          ref,
        );
      obj.input = input;
      const action = attr(el, 'action');
      if (action !== undefined && action !== 'drag') {
        ctx.findings.add(
          'unverified',
          'interactions',
          here,
          `slider-update-mode-unverified: the slider ${g} updates its variable on "${action.slice(0, 32)}"`,
          ref,
        );
      }
      if (child(el, 'bG') || child(track, 'bG') || child(el, 'style') || child(el, 'stateLst')) {
        ctx.findings.add(
          'lossy',
          'styling',
          here,
          `slider-appearance-unmapped: the look of the slider ${g} is drawn with the player's own`,
          ref,
        );
      }
    } else {
      obj.type = 'other';
      obj.nativeKind = name;
      ctx.findings.add(
        'unsupported',
        'interactions',
        here,
        `input-binding-unresolved: the slider ${g} names no number variable and was kept inert`,
        ref,
      );
    }
  } else if (type === 'webObject') {
    obj.nativeKind = name;
    ctx.findings.add(
      'unsupported',
      'interactions',
      here,
      `web-object-loading-forbidden: the web object ${g} is kept inert`,
      ref,
    );
  } else if (type === 'other') {
    obj.nativeKind = name;
    const code = ['radio', 'checkBox', 'checkbox'].includes(name)
      ? 'input-binding-or-quiz-selection-unresolved'
      : 'unsupported-object-class';
    ctx.findings.add('unsupported', 'content', here, `${code}: ${name} ${g} was kept as a placeholder`, ref);
  }

  // Timing from the one time context.
  const contexts = childElements(child(el, 'tmCtxLst') ?? el.ownerDocument!.createElement('x')).filter((c) =>
    localNameOf(c).endsWith('TmCtx'),
  );
  if (contexts.length === 1) {
    const c = contexts[0]!;
    const timing: Json = {};
    const start = attr(c, 'start');
    const dur = attr(c, 'dur');
    const until = attr(c, 'untilEnd');
    const s = num(start),
      d = num(dur),
      u = readBool(until);
    if (
      (start !== undefined && s === undefined) ||
      (dur !== undefined && d === undefined) ||
      (until !== undefined && u === undefined)
    ) {
      ctx.findings.add(
        'unsupported',
        'interactions',
        here,
        `object-timing-unresolved: the timing of ${g} could not be read`,
        ref,
      );
    } else {
      if (s !== undefined && s >= 0) timing.startSeconds = s / 1000;
      if (u === true) timing.untilEnd = true;
      else if (u === false && d !== undefined && d > 0) timing.durationSeconds = d / 1000;
      if (readBool(attr(c, 'alwysShw')) === true) timing.alwaysShow = true;
      if (Object.keys(timing).length) obj.timing = timing;
    }
  } else if (contexts.length > 1) {
    ctx.findings.add(
      'unsupported',
      'interactions',
      here,
      `object-timing-unresolved: ${g} has ${contexts.length} time contexts`,
      ref,
    );
  }

  // States: each with its built-in role and the look of its own shape.
  const states: Json[] = [];
  const seenStates = new Set<string>();
  const stateList = children(child(el, 'stateLst'), 'state');
  for (const st of stateList) {
    const sname = attr(st, 'name') ?? '';
    if (!sname || sname !== sname.trim() || sname.length > 80 || seenStates.has(sname)) {
      ctx.findings.add(
        'unsupported',
        'states',
        here,
        `state-identity-unresolved: a state of ${g} has no usable name`,
        ref,
      );
      continue;
    }
    seenStates.add(sname);
    const builtIn = STATE_ROLES[sname];
    const state: Json = { name: sname, ...(builtIn ? { builtIn } : {}) };
    const statePath = `${here}/states/${states.length}`;
    if (descendantElements(st, (e) => localNameOf(e) === 'trig').length) {
      ctx.findings.add(
        'unsupported',
        'interactions',
        statePath,
        `state-behavior-unmodeled: the ${sname} state of ${g} has triggers of its own, which were not carried over`,
        ref,
      );
    }
    const list = childElements(child(st, 'shapeLst') ?? st.ownerDocument!.createElement('x'));
    const own = list.filter((c) => attr(c, 'g') !== undefined && attr(c, 'g') === attr(st, 'defG'));
    if (own.length !== 1) {
      ctx.findings.add(
        'unsupported',
        'states',
        statePath,
        `state-visual-unresolved: the ${sname} state of ${g} does not name exactly one shape of its own`,
        ref,
      );
    } else {
      stateVisual(ctx, sc, obj, el, own[0]!, list, state, statePath, ref);
    }
    states.push(state);
  }
  if (states.length) {
    obj.states = states;
    const init = attr(el, 'initState');
    if (init && init !== 'Hidden') {
      if (seenStates.has(init)) obj.initialState = init;
      else if (init !== 'Normal')
        ctx.findings.add(
          'unsupported',
          'states',
          here,
          `initial-state-unresolved: "${init.slice(0, 80)}" is not a state of ${g}`,
          ref,
        );
    }
  }
  return obj;
}

const MEDIA_OR_INPUT = new Set(['video', 'audio', 'textEntry', 'slider', 'other']);

/** A state's look from its own shape: text that differs, fill, outline, picture, and the shapes drawn over it. */
function stateVisual(
  ctx: Ctx,
  sc: SlideCtx,
  obj: Json,
  el: Element,
  shape: Element,
  list: Element[],
  state: Json,
  path: string,
  ref: SourceRef,
): void {
  const sname = state.name as string;
  const g = attr(el, 'g');
  const shapeType = OBJECT_TYPES[localNameOf(shape)] ?? 'other';
  if (MEDIA_OR_INPUT.has(shapeType) || attr(shape, 'initState') === 'Hidden') {
    ctx.findings.add(
      'unsupported',
      'states',
      path,
      `state-visual-unrepresentable: the ${sname} state of ${g} is drawn by a ${localNameOf(shape)}`,
      ref,
    );
    return;
  }
  const objectType = obj.type as string;
  const compatible =
    shapeType === objectType || (objectType === 'button' && (shapeType === 'shape' || shapeType === 'image'));
  if (!compatible) {
    ctx.findings.add(
      'unsupported',
      'states',
      path,
      `state-primary-appearance-unrepresentable: the ${sname} state of ${g} is a ${shapeType}, the object a ${objectType}`,
      ref,
    );
    return;
  }
  state.sourceRef = makeSourceRef(attr(shape, 'g')!.trim(), localNameOf(shape), sc.part);
  const text = readRichText(ctx, sc, shape, path, ref, textDefaults(ctx, sc, shape, path, ref));
  if (text && JSON.stringify(text) !== JSON.stringify(obj.text)) state.text = text;
  const fill = solidFill(shape, ctx, sc, path, ref);
  const objectFill = (obj.shape as Json | undefined)?.fill as Json | undefined;
  if (fill) state.fill = { type: 'solid', color: fill };
  else if (objectFill?.type === 'solid') state.fill = { ...objectFill };
  const stroke = readStroke(ctx, sc, shape, path, ref);
  if (stroke) state.stroke = stroke;
  const key = attr(shape, 'assetG') ?? attr(shape, 'srcG');
  const media = key
    ? (ctx.media.get(key.trim()) ??
      (sc.slideRels.get(key) ? ctx.media.get(`path:${sc.slideRels.get(key)}`) : undefined))
    : undefined;
  if (media?.type === 'image') state.image = { assetId: media.id };
  const lacks =
    (obj.image && !state.image && !state.fill) ||
    (obj.text && !text) ||
    ((obj.shape as Json | undefined)?.fill && !state.fill && !state.image);
  if (lacks)
    ctx.findings.add(
      'unsupported',
      'states',
      path,
      `state-primary-appearance-unrepresentable: the ${sname} state of ${g} lacks the object's own picture, text or fill`,
      ref,
    );
  // Shapes after the state's own shape are drawn over it; shapes before it would sit behind the owner.
  const at = list.indexOf(shape);
  const box = obj.bounds as Json | undefined;
  list
    .slice(0, at)
    .forEach(() =>
      ctx.findings.add(
        'unsupported',
        'states',
        path,
        `state-object-behind-owner-unrepresentable: a shape behind the ${sname} state of ${g} cannot be drawn behind its owner`,
        ref,
      ),
    );
  const extras: Json[] = [];
  const saved = ctx.current;
  ctx.current = undefined; // state objects are not slide objects: triggers and lookups never see them
  try {
    for (const extra of list.slice(at + 1)) {
      const type = OBJECT_TYPES[localNameOf(extra)] ?? 'other';
      const converted =
        MEDIA_OR_INPUT.has(type) || type === 'group'
          ? undefined
          : convertObject(ctx, { ...sc, inLayer: true }, extra, `${path}/objects/${extras.length}`, 0, new Map());
      if (!converted || !converted.bounds || converted.type === 'other') {
        ctx.findings.add(
          'unsupported',
          'states',
          path,
          `state-object-unrepresentable: a ${localNameOf(extra)} in the ${sname} state of ${g} is not a plain object with bounds`,
          ref,
        );
        continue;
      }
      const b = converted.bounds as Json;
      if (box)
        converted.bounds = { ...b, x: (b.x as number) + (box.x as number), y: (b.y as number) + (box.y as number) };
      extras.push(converted);
    }
  } finally {
    ctx.current = saved;
  }
  if (extras.length) state.objects = extras;
  // Position: the Normal state's shape moves the object itself; other states keep a box of their own
  // only when their flags say so (bit 0x2000).
  const loc = child(shape, 'loc');
  if (!box || !loc) return;
  const [l, t, r, b] = ['l', 't', 'r', 'b'].map((k) => num(attr(loc, k)));
  const own = sname === 'Normal' || ((num(attr(shape, 'state')) ?? 0) & 0x2000) !== 0;
  if (!own) return;
  if (l === undefined || t === undefined || r === undefined || b === undefined || !(r > l) || !(b > t)) {
    ctx.findings.add(
      'unsupported',
      'layout',
      path,
      "This state's position and size could not be established. The original geometry is retained in native data.",
      ref,
    );
    return;
  }
  const placed = { x: (box.x as number) + l, y: (box.y as number) + t, width: r - l, height: b - t };
  if (![placed.x, placed.y, placed.width, placed.height].every((v) => Number.isFinite(v) && Math.abs(v) <= 1_000_000)) {
    ctx.findings.add(
      'unsupported',
      'layout',
      path,
      "This state's position is outside the range this import can represent. The original geometry is retained in native data.",
      ref,
    );
    return;
  }
  const same = placed.x === box.x && placed.y === box.y && placed.width === box.width && placed.height === box.height;
  if (sname === 'Normal') {
    if (!same) obj.bounds = placed;
  } else state.bounds = placed;
}

const STATE_ROLES: Record<string, string> = {
  Normal: 'normal',
  Hover: 'hover',
  Down: 'down',
  Visited: 'visited',
  Disabled: 'disabled',
  Hidden: 'hidden',
  Selected: 'selected',
  'Drag Over': 'dragOver',
  'Drop Correct': 'dropCorrect',
  'Drop Incorrect': 'dropIncorrect',
};

/** The drag item and drop area of a matching pair, held directly or in the pair's own shape list. */
export function matchComponents(item: Element): Element[] {
  const list = child(item, 'shapeLst');
  return [...childElements(item), ...(list ? childElements(list) : [])].filter((e) =>
    ['matchDragItem', 'matchDropArea'].includes(localNameOf(e)),
  );
}

export function convertShapeList(ctx: Ctx, sc: SlideCtx, list: Element | undefined, path: string): Json[] {
  const out: Json[] = [];
  const shapes = list ? childElements(list) : [];
  const byGuid = new Map<string, Element>();
  for (const el of shapes) {
    const g = attr(el, 'g')?.trim();
    if (g && !byGuid.has(g)) byGuid.set(g, el);
  }
  for (const el of shapes) {
    if (localNameOf(el) === 'matchDragDropItem') {
      // The pair's drag item and drop area are objects of the slide; the pair itself is question structure.
      for (const part of matchComponents(el)) {
        const obj = convertObject(ctx, sc, part, pointerTo(...path.split('/').slice(1), out.length), 0, byGuid);
        if (obj) out.push(obj);
      }
      continue;
    }
    if (isInteraction(el)) continue;
    const parent = attr(el, 'parentG')?.trim();
    if (parent && byGuid.get(parent) && localNameOf(byGuid.get(parent)!) === 'group') continue;
    const obj = convertObject(ctx, sc, el, pointerTo(...path.split('/').slice(1), out.length), 0, byGuid);
    if (obj) out.push(obj);
  }
  return out;
}
