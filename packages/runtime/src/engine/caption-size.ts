export const CAPTION_SIZE_KEY = 'dunmarrow.player.captionSize';
export const CAPTION_SIZES = ['small', 'medium', 'large'] as const;
export type CaptionSize = (typeof CAPTION_SIZES)[number];

let memory: CaptionSize | null = null;

const isSize = (v: unknown): v is CaptionSize =>
  typeof v === 'string' && (CAPTION_SIZES as readonly string[]).includes(v);

function storage(): Storage | null {
  try {
    return typeof sessionStorage === 'undefined' ? null : sessionStorage;
  } catch {
    return null;
  }
}

/** The learner's caption size for this browser session; the memory copy serves when storage fails or holds something else. */
export function readSessionCaptionSize(): CaptionSize | null {
  try {
    const v = storage()?.getItem(CAPTION_SIZE_KEY);
    if (isSize(v)) return v;
  } catch {
    // Storage refused: the memory copy alone serves.
  }
  return memory;
}

export function writeSessionCaptionSize(size: CaptionSize): void {
  if (!isSize(size)) return;
  memory = size;
  try {
    storage()?.setItem(CAPTION_SIZE_KEY, size);
  } catch {
    // Kept in memory only.
  }
}

export const isCaptionSize = isSize;
