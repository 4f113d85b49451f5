// Slide and block backgrounds from their fill records.
import type { Background } from '@dunmarrow/zoz';
import { decodeFill, type ObjectRecord } from '@dunmarrow/cpt-engine';
import type { CptImporter } from './context.js';

export const FILL_CLASS = 194;
const FILL_MODE = 2186;
const GRADIENT_KIND = 2187;
const ACTIVE = 2104;
const IMAGE_DISPLAY = 2742;
const BLOCK_COLOR = 900911;

function resolver(ctx: CptImporter): (id: number) => string | undefined {
  return (id) => ctx.mediaByRecord.get(id)?.assetId;
}

/** A slide (or fixed canvas) background fill record decoded, with the slide-level findings. */
export function readSlideBackground(
  ctx: CptImporter,
  fill: ObjectRecord,
  messages: { mode: string; kind: string } = {
    mode: 'Unknown slide background fill mode; no background default was emitted.',
    kind: 'Unknown slide background gradient kind; no linear default was emitted.',
  },
): Background | undefined {
  const mode = fill.value(FILL_MODE, 3);
  const omitted = (reason: string, message: string) => {
    ctx.issue('warn', 'captivate.background-omitted', 'The slide background could not be read.', {
      record: fill,
      details: { reason },
    });
    ctx.omit('unsupported', message, { record: fill, aspect: 'styling' });
    return undefined;
  };
  if (mode !== null && !Number.isInteger(mode)) return omitted('unknown-fill-mode', messages.mode);
  if (mode === 3 && !Number.isInteger(fill.value(GRADIENT_KIND, 3) ?? 0))
    return omitted('unknown-gradient-kind', messages.kind);
  let fit: 'cover' | undefined;
  if (mode === 2) {
    const display = ctx.number(fill, IMAGE_DISPLAY, 3) ?? 0;
    if (display === 0) fit = 'cover';
    else
      ctx.omit(
        'unsupported',
        `Captivate background image display code ${display} is not mapped yet; the picture is drawn without a stated fit.`,
        { record: fill, aspect: 'styling' },
      );
  }
  return decodeFill(fill, {
    resolveAsset: resolver(ctx),
    sourceRef: ctx.ref(fill),
    ...(fit ? { fit } : {}),
    sink: ctx.omissions,
    path: ctx.path,
    onFailure: (code) =>
      ctx.issue('warn', 'captivate.background-omitted', 'The slide background could not be read.', {
        record: fill,
        details: { reason: code },
      }),
  }) as Background | undefined;
}

/** The active fill child of a container, as a block background. */
export function readBlockBackground(ctx: CptImporter, container: ObjectRecord): Background | undefined {
  const fill = ctx.owned(container, FILL_CLASS).find((f) => ctx.flag(f, ACTIVE) === true);
  if (!fill) return undefined;
  const fail = (code: string) =>
    ctx.issue(
      'warn',
      'captivate.block-background-omitted',
      'A block background could not be read; the block is drawn without it.',
      { record: fill, details: { reason: code } },
    );
  const mode = fill.value(FILL_MODE, 3) ?? 1;
  const raw = fill.value(BLOCK_COLOR, 1);
  if (mode === 1 && typeof raw === 'string') {
    const color =
      ctx.theme?.color(raw) ?? (/^#?[0-9A-Fa-f]{6}$/.test(raw) ? `#${raw.replace('#', '').toUpperCase()}` : undefined);
    if (!color) {
      fail('unresolved-color');
      return undefined;
    }
    const opacity = fill.value(2117, 3) ?? fill.value(2116, 5);
    return {
      fill: { type: 'solid', color },
      ...(typeof opacity === 'number' && opacity >= 0 && opacity <= 100 ? { opacity: opacity / 100 } : {}),
      sourceRef: ctx.ref(fill),
    };
  }
  return decodeFill(fill, {
    resolveAsset: resolver(ctx),
    sourceRef: ctx.ref(fill),
    sink: ctx.omissions,
    path: ctx.path,
    onFailure: fail,
  }) as Background | undefined;
}
