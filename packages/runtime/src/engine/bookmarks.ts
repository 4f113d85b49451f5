/** One video's bookmarks: reached in time order, re-armed by a backward jump, queued while delivery is refused. */
export interface Bookmark {
  id: string;
  timeSeconds: number;
}

export interface BookmarkCursorState {
  timeSeconds: number | null;
  reachedIds: string[];
}

export class BookmarkCursor {
  readonly bookmarks: Bookmark[];
  private reached = new Set<string>();
  private queue: Bookmark[] = [];
  private lastTime: number | null = null;

  constructor(bookmarks: Array<{ id?: unknown; timeSeconds?: unknown }>) {
    // Ordered by time, ties keep the document's order (sort is stable).
    this.bookmarks = bookmarks
      .filter(
        (b): b is Bookmark =>
          typeof b?.id === 'string' && typeof b.timeSeconds === 'number' && Number.isFinite(b.timeSeconds),
      )
      .map((b) => ({ id: b.id, timeSeconds: b.timeSeconds }))
      .sort((a, b) => a.timeSeconds - b.timeSeconds);
  }

  /** A saved cursor, or false when it does not fit this video's bookmarks. */
  restore(saved: unknown): boolean {
    if (
      !saved ||
      typeof saved !== 'object' ||
      Array.isArray(saved) ||
      Object.getPrototypeOf(saved) !== Object.prototype
    )
      return false;
    const { timeSeconds, reachedIds } = saved as Record<string, unknown>;
    if (!(
      timeSeconds === null ||
      (typeof timeSeconds === 'number' && Number.isFinite(timeSeconds) && timeSeconds >= 0)
    ))
      return false;
    if (!Array.isArray(reachedIds)) return false;
    const known = new Map(this.bookmarks.map((b) => [b.id, b]));
    const seen = new Set<string>();
    for (const id of reachedIds) {
      const b = typeof id === 'string' ? known.get(id) : undefined;
      if (!b || seen.has(id)) return false;
      if (timeSeconds === null || b.timeSeconds > timeSeconds) return false;
      seen.add(id);
    }
    this.reached = seen;
    this.lastTime = timeSeconds;
    this.queue = [];
    return true;
  }

  state(): BookmarkCursorState {
    return {
      timeSeconds: this.lastTime,
      reachedIds: this.bookmarks.filter((b) => this.reached.has(b.id)).map((b) => b.id),
    };
  }

  get queued(): string[] {
    return this.queue.map((b) => b.id);
  }

  /**
   * Samples the media time. `deliver` reports one bookmark and returns false when delivery is refused now;
   * `changed` tells whether a handler moved or paused the media, which stops delivery early.
   */
  sample(
    time: number,
    playing: boolean,
    canDeliver: boolean,
    deliver: (b: Bookmark) => void,
    changed: () => boolean,
  ): void {
    if (this.lastTime !== null && time < this.lastTime) {
      for (const b of this.bookmarks) if (b.timeSeconds >= time) this.reached.delete(b.id);
      this.queue = this.queue.filter((b) => b.timeSeconds <= time);
    }
    this.lastTime = time;
    if (canDeliver) {
      while (this.queue.length) {
        deliver(this.queue.shift()!);
        if (changed()) return;
      }
    }
    if (!playing) return;
    for (const b of this.bookmarks) {
      if (this.reached.has(b.id) || b.timeSeconds > time) continue;
      this.reached.add(b.id);
      if (!canDeliver) {
        this.queue.push(b);
        continue;
      }
      deliver(b);
      if (changed()) return;
    }
  }
}
