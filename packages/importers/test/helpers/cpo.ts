// Writes small Captivate object databases and version files for fixtures.

export interface FixtureObject {
  type: number;
  id: number;
  /** Properties of kind 1 (text) or 3 (number), by property id. */
  texts?: Record<number, string>;
  numbers?: Record<number, number>;
}

class Writer {
  private parts: number[] = [];
  u32(n: number) {
    this.parts.push(n & 0xff, (n >>> 8) & 0xff, (n >>> 16) & 0xff, (n >>> 24) & 0xff);
    return this;
  }
  u16(n: number) {
    this.parts.push(n & 0xff, (n >>> 8) & 0xff);
    return this;
  }
  mark(letter: string) {
    return this.u32(letter.charCodeAt(0));
  }
  str(text: string) {
    this.u32(text.length * 2);
    for (let i = 0; i < text.length; i++) this.u16(text.charCodeAt(i));
    return this;
  }
  bytes() {
    return Uint8Array.from(this.parts);
  }
}

export function buildObjectDatabase(objects: FixtureObject[]): Uint8Array {
  const w = new Writer().u32(objects.length);
  for (const o of objects) {
    w.mark('e').u32(o.type).mark('f').u32(o.id).mark('j');
    const texts = Object.entries(o.texts ?? {});
    if (texts.length) {
      w.mark('m').u32(1).mark('n').u32(texts.length).mark('k');
      for (const [id, text] of texts) w.mark('g').u32(Number(id)).mark('h').u32(1).mark('i').str(text).mark('k');
    }
    const numbers = Object.entries(o.numbers ?? {});
    if (numbers.length) {
      w.mark('m').u32(3).mark('n').u32(numbers.length).mark('k');
      for (const [id, n] of numbers) w.mark('g').u32(Number(id)).mark('h').u32(3).mark('i').u32(n).mark('k');
    }
    w.mark('l');
  }
  return w.bytes();
}

export function buildVersionFile(version: string, options: { mark?: number; oddLength?: boolean } = {}): Uint8Array {
  const w = new Writer().u16(options.mark ?? 0xfeff);
  if (options.oddLength) {
    w.u32(3).u16(0x41);
    return Uint8Array.from([...w.bytes(), 0x42]);
  }
  return w.str(version).bytes();
}
