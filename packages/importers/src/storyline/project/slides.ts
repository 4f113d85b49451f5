// One slide: its background, its shape list and the slide's own settings.
import { childElements, localNameOf, descendantElements } from '../../xml/parse.js';
import { makeSourceRef, zozId } from '../../support/ids.js';
import { readBool } from '../common.js';
import type { Ctx, Json, SlideCtx, SlideInfo } from './context.js';
import {
  XMLSerializerLite,
  attr,
  child,
  children,
  num,
  readRels,
  readXml,
  relsPathOf,
  resolvePartTarget,
  textOf,
} from './xml.js';
import { solidFill } from './appearance.js';
import { convertShapeList } from './objects.js';

export async function convertSlide(
  ctx: Ctx,
  part: string,
  sld: Element,
  g: string,
  text: string,
  index: number,
): Promise<Json> {
  const ref = makeSourceRef(g, 'sld', part);
  const path = `/slides/${index}`;
  const slideRels = new Map<string, string>();
  const relsPart = relsPathOf(part);
  if (ctx.files.has(relsPart)) {
    try {
      const { doc } = await readXml(ctx.reader, relsPart, 'Relationships');
      const { rels, faulty } = readRels(doc);
      if (faulty)
        ctx.findings.add(
          'unsupported',
          'media',
          path,
          `unresolved-slide-media-relationship: ${relsPart} has an entry without Id or Target, or a repeated Id`,
          ref,
        );
      for (const r of rels) {
        if (r.external) {
          ctx.findings.add(
            'unsupported',
            'media',
            path,
            `unresolved-slide-media-relationship: ${r.id} is external`,
            ref,
          );
          continue;
        }
        const target = resolvePartTarget(part, r.target);
        if (!target)
          ctx.findings.add(
            'unsupported',
            'media',
            path,
            `unsafe-slide-media-relationship: ${r.id} has an unsafe target`,
            ref,
          );
        else slideRels.set(r.id, target);
      }
    } catch (error) {
      ctx.findings.add(
        'unsupported',
        'media',
        path,
        `unreadable-slide-media-relationships: ${error instanceof Error ? error.message : String(error)}`,
        ref,
      );
    }
  }
  const layoutG = attr(sld, 'layoutG')?.trim().toLowerCase();
  const palette = layoutG && (attr(sld, 'clrScheme') ?? 'def') === 'def' ? ctx.palettes.get(layoutG) : undefined;
  const layoutChain = layoutG ? ctx.layouts?.get(layoutG) : undefined;
  const sc: SlideCtx = {
    part,
    path,
    slideRels,
    audio: [],
    inLayer: false,
    ...(palette ? { palette } : {}),
    ...(layoutChain ? { chain: layoutChain } : {}),
  };
  const info: SlideInfo = { slide: {}, sld, part, index, objects: new Map(), layers: new Map() };
  ctx.current = info;
  ctx.slideInfos.push(info);
  const slide: Json = { id: zozId(ref), kind: 'content', layout: 'fixed' };
  const name = attr(sld, 'name');
  if (name) slide.title = name;
  // The slide's own background, then its layout's, then its master's: the first that states one decides.
  const chain = layoutG ? ctx.layouts?.get(layoutG) : undefined;
  const decides = (b: Element | undefined) =>
    b && ['solidFill', 'noFill', 'gradFill', 'picFill'].some((n) => child(b, n));
  const sources: Array<[Element | undefined, boolean]> = [
    [child(sld, 'bg'), false],
    [child(chain?.layout, 'bg'), true],
    [child(chain?.master, 'bg'), true],
  ];
  const found = sources.find(([b]) => decides(b));
  if (found) {
    const [bg, inherited] = found as [Element, boolean];
    if (child(bg, 'noFill')) {
      /* no background */
    } else if (child(bg, 'gradFill') || child(bg, 'picFill')) {
      ctx.findings.add(
        'unsupported',
        'content',
        path,
        'slide-background-unmodelled: a gradient or picture background was not carried over',
        ref,
      );
    } else {
      const c = solidFill(bg, ctx, sc, path, ref);
      if (c) slide.background = { fill: { type: 'solid', color: c }, ...(inherited ? { inherit: true } : {}) };
      else
        ctx.findings.add(
          'unsupported',
          'styling',
          path,
          'colour-unreadable: the slide background colour could not be read',
          ref,
        );
    }
  }
  const min = num(attr(child(sld, 'tmProps'), 'min'));
  if (min !== undefined && min > 0) slide.durationSeconds = min / 1000;
  if (descendantElements(sld, (e) => localNameOf(e).startsWith('cue')).length) {
    ctx.findings.add(
      'unsupported',
      'interactions',
      path,
      'cue-points-not-imported: the slide timeline cue points were not carried over',
      ref,
    );
  }
  slide.objects = [];
  slide.layers = [];
  const slideJson = slide;
  slide.objects = convertShapeList(ctx, sc, child(sld, 'shapeLst'), `${path}/objects`);
  const layers: Json[] = [];
  for (const layerEl of childElements(child(sld, 'sldLayerLst') ?? sld).filter((e) =>
    ['sldLayer', 'feedBackLayer'].includes(localNameOf(e)),
  )) {
    const lname = localNameOf(layerEl);
    const lg = attr(layerEl, 'g')?.trim();
    if (!lg || ctx.layerGuids.has(lg)) {
      ctx.findings.add(
        'unsupported',
        'structure',
        path,
        `layer-identity-unresolved: a ${lname} ${lg ? `repeats the GUID ${lg}` : 'has no GUID'} and was dropped`,
        makeSourceRef(lg || lname, lname, part),
      );
      if (lg) ctx.layerGuids.set(lg, 2);
      continue;
    }
    ctx.layerGuids.set(lg, 1);
    const lref = makeSourceRef(lg, lname, part);
    const lpath = `${path}/layers/${layers.length}`;
    const layer: Json = { id: zozId(lref), kind: 'layer' };
    if (attr(layerEl, 'name')) layer.name = attr(layerEl, 'name');
    const lsc: SlideCtx = { ...sc, path: lpath, inLayer: true };
    layer.objects = convertShapeList(ctx, lsc, child(layerEl, 'shapeLst'), `${lpath}/objects`);
    layer.sourceRef = lref;
    layer.vendorExtensions = { storyline: { xml: new XMLSerializerLite().serialize(layerEl) } };
    const hideA = readBool(attr(layerEl, 'hideAllInheritable'));
    const hideB = readBool(attr(child(layerEl, 'tmProps'), 'hideAll'));
    if (hideA !== undefined && hideB !== undefined && hideA === hideB) layer.hideBaseLayer = hideA;
    else if (hideA !== undefined || hideB !== undefined)
      ctx.findings.add(
        'unverified',
        'interactions',
        lpath,
        'unverified-layer-hide-base: the layer hide settings disagree',
        lref,
      );
    const pause = readBool(attr(layerEl, 'pause'));
    if (pause !== undefined) layer.pauseBaseTimeline = pause;
    const modal = readBool(attr(layerEl, 'modal'));
    if (modal !== undefined) layer.modal = modal;
    const lmin = num(attr(child(layerEl, 'tmProps'), 'min'));
    if (lmin !== undefined && lmin > 0) layer.durationSeconds = lmin / 1000;
    if (attr(layerEl, 'stop') !== undefined || attr(layerEl, 'stopInheritable') !== undefined) {
      ctx.findings.add(
        'unsupported',
        'interactions',
        lpath,
        'layer-other-visibility-unverified: how this layer hides other layers was not carried over',
        lref,
      );
    }
    if (lname === 'feedBackLayer')
      ctx.findings.add(
        'unsupported',
        'assessment',
        lpath,
        'feedback-role-unresolved: no question assigns this feedback layer a role',
        lref,
      );
    info.layers.set(lg, { layer, el: layerEl });
    layers.push(layer);
  }
  slideJson.layers = layers;
  // Base objects a layer hides while it shows: extTm entries set to true and naming the layer.
  for (const shape of childElements(child(sld, 'shapeLst') ?? sld)) {
    const known = info.objects.get(attr(shape, 'g')?.trim() ?? '');
    if (!known || !(slideJson.objects as Json[]).includes(known.obj)) continue;
    for (const ext of children(child(shape, 'extTmLst'), 'extTm')) {
      if (readBool(attr(ext, 'val')) !== true) continue;
      const target = info.layers.get(attr(ext, 'id')?.trim() ?? '');
      if (!target) continue;
      const ids = ((target.layer.hideBaseObjectIds as string[] | undefined) ??= []);
      if (!ids.includes(known.obj.id as string)) ids.push(known.obj.id as string);
    }
  }
  if (!(slideJson.objects as Json[]).length) delete slideJson.objects;
  if (!layers.length) delete slideJson.layers;
  if (sc.audio.length) slide.audio = sc.audio;
  const notes = textOf(child(sld, 'notes')).trim();
  if (notes) slide.notes = { plain: notes };
  slide.sourceRef = ref;
  slide.vendorExtensions = { storyline: { xml: text } };
  info.slide = slide;
  return slide;
}
