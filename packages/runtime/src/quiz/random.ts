// Seeded draws: one Mulberry32 generator per owner and attempt, so a draw can be repeated and resumed.

export const QUIZ_RANDOM_ERROR = 'Quiz random must be in [0, 1)';
const TWO_32 = 4294967296;

/** The 32-bit Mulberry32 generator started at `seed`. */
export function mulberry32(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = Math.imul(state ^ (state >>> 15), state | 1);
    t = (t + Math.imul(t ^ (t >>> 7), t | 61)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / TWO_32;
  };
}

/** Mixes the base seed with the attempt index and the owner id (FNV-1a over its UTF-16 units). */
export function attemptSeed(baseSeed: number, ownerId: string, attemptIndex: number): number {
  let h = (baseSeed ^ 0x811c9dc5 ^ Math.imul(attemptIndex + 1, 0x9e3779b9)) >>> 0;
  for (let i = 0; i < ownerId.length; i += 1) h = Math.imul(h ^ ownerId.charCodeAt(i), 0x01000193) >>> 0;
  return h >>> 0;
}

export function checkedFraction(value: unknown): number {
  if (typeof value !== 'number' || !Number.isFinite(value) || value < 0 || value >= 1) {
    throw new RangeError(QUIZ_RANDOM_ERROR);
  }
  return value;
}

export interface DrawSource {
  /** The seed option of the player, when given. */
  seed?: number;
  /** A custom random source of the player, when given. */
  random?: () => number;
  /** The platform source, used once for a base seed when neither is given. */
  platform?: () => number;
}

export interface DrawGenerator {
  next(): number;
  seed: number;
}

/** Builds the draw generators of one player: the base seed is chosen once, first values are remembered per owner. */
export function createDrawSource(source: DrawSource) {
  let base: number | null = typeof source.seed === 'number' ? source.seed >>> 0 : null;
  const firstValues = new Map<string, number>();
  return {
    generator(ownerId: string, attemptIndex: number): DrawGenerator {
      if (!source.random) {
        if (base === null) base = Math.floor(checkedFraction((source.platform ?? Math.random)()) * TWO_32) >>> 0;
        const seed = attemptSeed(base, ownerId, attemptIndex);
        const gen = mulberry32(seed);
        return { next: gen, seed };
      }
      const random = source.random;
      const v = checkedFraction(random());
      const raw = Math.floor(v * TWO_32) >>> 0;
      const previous = firstValues.get(ownerId);
      if (attemptIndex > 0 && previous === v) {
        // A constant source would repeat the same draw; mixing in the attempt still varies it.
        const seed = attemptSeed(raw, ownerId, attemptIndex);
        const gen = mulberry32(seed);
        return { next: gen, seed };
      }
      firstValues.set(ownerId, v);
      let first = true;
      return {
        seed: raw,
        next: () => {
          if (first) {
            first = false;
            return v;
          }
          return checkedFraction(random());
        },
      };
    },
  };
}

/** Fisher-Yates from the last position down, in place. */
export function shuffleInPlace<T>(list: T[], next: () => number): T[] {
  for (let i = list.length - 1; i >= 1; i -= 1) {
    const j = Math.floor(next() * (i + 1));
    [list[i], list[j]] = [list[j]!, list[i]!];
  }
  return list;
}
