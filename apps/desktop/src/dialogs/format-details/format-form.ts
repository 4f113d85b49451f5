// The format details window's form: its fields read from the object, and the one patch of the
// touched fields that Apply sends to the object-format builder.
type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => v !== null && typeof v === 'object' && !Array.isArray(v);

export const FORMAT_TABS = [
  ['fill', 'Fill'],
  ['line', 'Line'],
  ['shadow', 'Shadow'],
  ['picture', 'Picture'],
  ['textBox', 'Text box'],
] as const;
export type FormatTab = (typeof FORMAT_TABS)[number][0];

export type FieldName =
  | 'fill'
  | 'opacity'
  | 'lineColor'
  | 'lineWidth'
  | 'lineDash'
  | 'cornerRadius'
  | 'shadowColor'
  | 'shadowBlur'
  | 'shadowOffsetX'
  | 'shadowOffsetY'
  | 'glowColor'
  | 'glowRadius'
  | 'pictureFit'
  | 'pictureCrop'
  | 'textBoxVerticalAlign'
  | 'textBoxAutoFit'
  | 'textBoxWrap'
  | 'textBoxMargins';

export type ClearSwitch = 'line' | 'shadow' | 'glow' | 'crop' | 'textBox';
export const CLEAR_LABELS: Record<ClearSwitch, string> = {
  line: 'Remove line / outline override',
  shadow: 'Remove drop shadow',
  glow: 'Remove outer glow',
  crop: 'Reset / clear crop',
  textBox: 'Clear all text box overrides',
};

export type FillType = 'unset' | 'none' | 'solid' | 'gradient' | 'image';
const EDGES = ['left', 'top', 'right', 'bottom'] as const;
type Edge = (typeof EDGES)[number];

export interface FormatForm {
  fillType: FillType;
  fillColour: string;
  gradientKind: 'linear' | 'radial';
  gradientAngle: string;
  gradientStart: string;
  gradientEnd: string;
  imageAssetId: string;
  imageFit: 'cover' | 'contain' | 'stretch' | 'tile';
  opacity: string;
  lineColour: string;
  lineWidth: string;
  lineDash: string;
  cornerRadius: string;
  shadowColour: string;
  shadowBlur: string;
  shadowOffsetX: string;
  shadowOffsetY: string;
  glowColour: string;
  glowRadius: string;
  pictureFit: string;
  crop: Record<Edge, string>;
  verticalAlign: string;
  autoFit: string;
  wrap: string;
  margins: Record<Edge, string>;
}

const str = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? String(v) : '');
const colourText = (v: unknown, fallback: string) => (typeof v === 'string' ? v : fallback);
const one = (v: number) => Math.round(v * 10) / 10;

/** The form as the object shows it; defaults where it records nothing. */
export function readForm(object: Obj, imageAssets: readonly string[]): FormatForm {
  const shape = isObj(object.shape) ? object.shape : {};
  const fill = isObj(shape.fill) ? shape.fill : undefined;
  const gradient = isObj(fill?.gradient) ? fill.gradient : undefined;
  const stops = Array.isArray(gradient?.stops) ? gradient.stops.filter(isObj) : [];
  const stroke = isObj(shape.stroke) ? shape.stroke : {};
  const shadow = isObj(shape.shadow) ? shape.shadow : {};
  const glow = isObj(shape.glow) ? shape.glow : {};
  const image = isObj(object.image) ? object.image : {};
  const crop = isObj(image.crop) ? image.crop : {};
  const box = isObj(object.textBox) ? object.textBox : {};
  const margins = isObj(box.marginsPx) ? box.marginsPx : {};
  const fillType = (['none', 'solid', 'gradient', 'image'] as const).find((t) => t === fill?.type) ?? 'unset';
  return {
    fillType,
    fillColour: colourText(fill?.color, '#2563EB'),
    gradientKind: gradient?.kind === 'radial' ? 'radial' : 'linear',
    gradientAngle: typeof gradient?.angleDeg === 'number' ? String(gradient.angleDeg) : '90',
    gradientStart: colourText(stops[0]?.color, '#2563EB'),
    gradientEnd: colourText(stops[1]?.color, '#1E40AF'),
    imageAssetId: typeof fill?.assetId === 'string' ? fill.assetId : (imageAssets[0] ?? ''),
    imageFit: (['contain', 'stretch', 'tile'] as const).find((f) => f === fill?.fit) ?? 'cover',
    opacity: typeof object.opacity === 'number' ? String(one(object.opacity * 100)) : '',
    lineColour: colourText(stroke.color, '#1E293B'),
    lineWidth: str(stroke.widthPx),
    lineDash: typeof stroke.dash === 'string' ? stroke.dash : '',
    cornerRadius: str(shape.cornerRadiusPx),
    shadowColour: colourText(shadow.color, '#0F172A40'),
    shadowBlur: str(shadow.blurPx),
    shadowOffsetX: str(shadow.offsetXPx),
    shadowOffsetY: str(shadow.offsetYPx),
    glowColour: colourText(glow.color, '#3B82F666'),
    glowRadius: str(glow.radiusPx),
    pictureFit: typeof image.fit === 'string' ? image.fit : '',
    crop: Object.fromEntries(EDGES.map((e) => [e, str(crop[e])])) as Record<Edge, string>,
    verticalAlign: typeof box.verticalAlign === 'string' ? box.verticalAlign : '',
    autoFit: typeof box.autoFit === 'string' ? box.autoFit : '',
    wrap: box.wrap === true ? 'wrap' : box.wrap === false ? 'nowrap' : '',
    margins: Object.fromEntries(EDGES.map((e) => [e, str(margins[e])])) as Record<Edge, string>,
  };
}

const NUMBER = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?$/i;

class FieldProblem extends Error {}
function number(text: string, field: string): number | null {
  const t = text.trim();
  if (t === '') return null;
  const n = Number(t);
  if (!NUMBER.test(t) || !Number.isFinite(n)) throw new FieldProblem(`${field} must be a valid number.`);
  return n;
}

const CROP_NAMES: Record<Edge, string> = {
  left: 'Crop left',
  top: 'Crop top',
  right: 'Crop right',
  bottom: 'Crop bottom',
};
const MARGIN_NAMES: Record<Edge, string> = {
  left: 'Left margin',
  top: 'Top margin',
  right: 'Right margin',
  bottom: 'Bottom margin',
};

function fourEdges(values: Record<Edge, string>, names: Record<Edge, string>): Record<Edge, number> | null {
  const parsed = {} as Record<Edge, number | null>;
  for (const e of EDGES) parsed[e] = number(values[e], names[e]);
  if (EDGES.every((e) => parsed[e] === null)) return null;
  const missing = EDGES.find((e) => parsed[e] === null);
  if (missing)
    throw new FieldProblem(`${names[missing]} is required. Enter values for all four edges before applying.`);
  return parsed as Record<Edge, number>;
}

export type FormatPatch = Partial<
  Record<'fill' | 'opacity' | 'stroke' | 'cornerRadiusPx' | 'shadow' | 'glow' | 'picture' | 'textBox', unknown>
>;

/** The patch of the touched parts only, or the first problem sentence; nothing partial. */
export function buildPatch(
  form: FormatForm,
  touched: ReadonlySet<FieldName>,
  clears: ReadonlySet<ClearSwitch>,
): { ok: true; patch: FormatPatch } | { ok: false; problem: string } {
  try {
    const patch: FormatPatch = {};
    if (touched.has('fill')) {
      switch (form.fillType) {
        case 'unset':
          patch.fill = null;
          break;
        case 'none':
          patch.fill = { type: 'none' };
          break;
        case 'solid':
          patch.fill = { type: 'solid', color: form.fillColour };
          break;
        case 'gradient': {
          const angle = form.gradientKind === 'linear' ? number(form.gradientAngle, 'Angle') : null;
          patch.fill = {
            type: 'gradient',
            gradient: {
              kind: form.gradientKind,
              ...(angle !== null ? { angleDeg: angle } : {}),
              stops: [
                { color: form.gradientStart, position: 0 },
                { color: form.gradientEnd, position: 1 },
              ],
            },
          };
          break;
        }
        case 'image':
          patch.fill = { type: 'image', assetId: form.imageAssetId, fit: form.imageFit };
          break;
      }
    }
    if (touched.has('opacity')) {
      const n = number(form.opacity, 'Opacity');
      patch.opacity = n === null ? null : n / 100;
    }
    if (clears.has('line')) patch.stroke = null;
    else {
      const stroke: Obj = {};
      if (touched.has('lineColor')) stroke.color = form.lineColour.trim() === '' ? null : form.lineColour.trim();
      if (touched.has('lineWidth')) stroke.widthPx = number(form.lineWidth, 'Line width');
      if (touched.has('lineDash')) stroke.dash = form.lineDash === '' ? null : form.lineDash;
      if (Object.keys(stroke).length) patch.stroke = stroke;
    }
    if (touched.has('cornerRadius')) patch.cornerRadiusPx = number(form.cornerRadius, 'Corner radius');
    if (clears.has('shadow')) patch.shadow = null;
    else {
      const shadow: Obj = {};
      if (touched.has('shadowColor')) shadow.color = form.shadowColour.trim() || null;
      if (touched.has('shadowBlur')) shadow.blurPx = number(form.shadowBlur, 'Shadow blur');
      if (touched.has('shadowOffsetX')) shadow.offsetXPx = number(form.shadowOffsetX, 'Shadow X offset');
      if (touched.has('shadowOffsetY')) shadow.offsetYPx = number(form.shadowOffsetY, 'Shadow Y offset');
      if (Object.keys(shadow).length) patch.shadow = shadow;
    }
    if (clears.has('glow')) patch.glow = null;
    else if (touched.has('glowColor') || touched.has('glowRadius')) {
      patch.glow = { color: form.glowColour.trim(), radiusPx: number(form.glowRadius, 'Glow radius') ?? 0 };
    }
    const picture: Obj = {};
    if (touched.has('pictureFit')) picture.fit = form.pictureFit === '' ? null : form.pictureFit;
    if (clears.has('crop')) picture.crop = null;
    else if (touched.has('pictureCrop')) {
      const crop = fourEdges(form.crop, CROP_NAMES);
      if (crop === null)
        throw new FieldProblem(`${CROP_NAMES.left} is required. Enter values for all four edges before applying.`);
      picture.crop = crop;
    }
    if (Object.keys(picture).length) patch.picture = picture;
    if (clears.has('textBox')) patch.textBox = null;
    else {
      const box: Obj = {};
      if (touched.has('textBoxVerticalAlign')) box.verticalAlign = form.verticalAlign || null;
      if (touched.has('textBoxAutoFit')) box.autoFit = form.autoFit || null;
      if (touched.has('textBoxWrap')) box.wrap = form.wrap === '' ? null : form.wrap === 'wrap';
      if (touched.has('textBoxMargins')) box.marginsPx = fourEdges(form.margins, MARGIN_NAMES);
      if (Object.keys(box).length) patch.textBox = box;
    }
    return { ok: true, patch };
  } catch (error) {
    if (error instanceof FieldProblem) return { ok: false, problem: error.message };
    throw error;
  }
}

export const NOT_SUPPORTED: Record<FormatTab, string> = {
  fill: 'Fill formatting is not supported on this object type.',
  line: 'Line formatting is not supported on this object type.',
  shadow: 'Shadow and glow effects are not supported on this object type.',
  picture: 'Select an image object to configure picture fit and crop.',
  textBox: 'Text box layout options are not supported on this object type.',
};

const PAINT_TYPES = ['text', 'image', 'vector', 'shape', 'button', 'textEntry', 'slider', 'dial', 'other'];
const TEXT_BOX_TYPES = ['text', 'shape', 'button', 'textEntry', 'checkbox', 'radioButton', 'dropdown', 'other'];

/** Whether the object kind takes the tab's settings at all. */
export function tabSupported(tab: FormatTab, object: Obj): boolean {
  const type = String(object.type);
  const drawnVector = type !== 'vector' || (isObj(object.shape) && object.shape.pathData !== undefined);
  switch (tab) {
    case 'fill':
    case 'line':
    case 'shadow':
      return PAINT_TYPES.includes(type) && drawnVector && type !== 'image';
    case 'picture':
      return isObj(object.image);
    case 'textBox':
      return TEXT_BOX_TYPES.includes(type);
  }
}
