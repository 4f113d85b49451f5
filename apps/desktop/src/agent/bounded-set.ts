/** A set that forgets its oldest entry once it would pass its limit. */
export class BoundedSet<T> {
  private readonly items = new Set<T>();
  constructor(readonly limit: number) {}

  add(value: T): void {
    if (this.items.has(value)) return;
    this.items.add(value);
    if (this.items.size > this.limit) this.items.delete(this.items.values().next().value as T);
  }
  has(value: T): boolean {
    return this.items.has(value);
  }
  get size(): number {
    return this.items.size;
  }
}
