// A little-endian read position over the bytes of objects.cpo and info.cpi.

export class DatabaseFormatError extends Error {
  override readonly name = 'DatabaseFormatError';
}

const CHUNK = 4096;

/** Strict UTF-16LE: a lone surrogate fails. Decoded by hand, since a decoder call per short string costs more than the string. */
function decodeUtf16(bytes: Uint8Array, start: number, end: number): string {
  let out = '';
  const units: number[] = [];
  let pendingHigh = false;
  for (let i = start; i < end; i += 2) {
    const unit = bytes[i]! | (bytes[i + 1]! << 8);
    if (unit >= 0xd800 && unit <= 0xdbff) {
      if (pendingHigh) throw new DatabaseFormatError('Invalid UTF-16 string.');
      pendingHigh = true;
    } else if (unit >= 0xdc00 && unit <= 0xdfff) {
      if (!pendingHigh) throw new DatabaseFormatError('Invalid UTF-16 string.');
      pendingHigh = false;
    } else if (pendingHigh) throw new DatabaseFormatError('Invalid UTF-16 string.');
    units.push(unit);
    if (units.length === CHUNK) {
      out += String.fromCharCode.apply(null, units);
      units.length = 0;
    }
  }
  if (pendingHigh) throw new DatabaseFormatError('Invalid UTF-16 string.');
  return units.length ? out + String.fromCharCode.apply(null, units) : out;
}

/** The surrogate rule of `decodeUtf16`, over the high bytes only. */
function checkUtf16(bytes: Uint8Array, start: number, end: number): void {
  let pendingHigh = false;
  for (let i = start + 1; i < end; i += 2) {
    const high = bytes[i]!;
    if ((high & 0xf8) !== 0xd8) {
      if (pendingHigh) throw new DatabaseFormatError('Invalid UTF-16 string.');
      continue;
    }
    if (high < 0xdc) {
      if (pendingHigh) throw new DatabaseFormatError('Invalid UTF-16 string.');
      pendingHigh = true;
    } else {
      if (!pendingHigh) throw new DatabaseFormatError('Invalid UTF-16 string.');
      pendingHigh = false;
    }
  }
  if (pendingHigh) throw new DatabaseFormatError('Invalid UTF-16 string.');
}

export class ByteCursor {
  pos = 0;
  private readonly view: DataView;

  constructor(readonly bytes: Uint8Array) {
    this.view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  }

  get remaining(): number {
    return this.bytes.length - this.pos;
  }

  take(n: number): Uint8Array {
    if (!Number.isSafeInteger(n) || n < 0 || n > this.remaining)
      throw new DatabaseFormatError(`Truncated data at byte ${this.pos}.`);
    const out = this.bytes.subarray(this.pos, this.pos + n);
    this.pos += n;
    return out;
  }

  private advance(n: number): number {
    if (n > this.remaining) throw new DatabaseFormatError(`Truncated data at byte ${this.pos}.`);
    const at = this.pos;
    this.pos += n;
    return at;
  }

  uint32(): number {
    return this.view.getUint32(this.advance(4), true);
  }
  uint16(): number {
    return this.view.getUint16(this.advance(2), true);
  }
  int32(): number {
    return this.view.getInt32(this.advance(4), true);
  }
  int16(): number {
    return this.view.getInt16(this.advance(2), true);
  }
  float64(): number {
    return this.view.getFloat64(this.advance(8), true);
  }
  byte(): number {
    return this.bytes[this.advance(1)]!;
  }

  peek(): number | undefined {
    return this.remaining >= 4 ? this.view.getUint32(this.pos, true) : undefined;
  }

  expect(letter: string): void {
    if (this.uint32() !== letter.charCodeAt(0))
      throw new DatabaseFormatError(`Unexpected database marker at byte ${this.pos - 4}.`);
  }

  /** An element count, refused before anything is allocated when the rest of the file cannot hold it. */
  count(minSize: number): number {
    const n = this.uint32();
    if (n > Math.floor(this.remaining / minSize)) throw new DatabaseFormatError('Invalid array count.');
    return n;
  }

  /** Moves past n bytes. */
  skip(n: number): void {
    this.advance(n);
  }

  /** Moves past a string, checked as `string` checks it, without decoding it. */
  skipString(): void {
    const length = this.uint32();
    if (length % 2 !== 0) throw new DatabaseFormatError('Invalid UTF-16 string length.');
    const start = this.pos;
    this.take(length);
    checkUtf16(this.bytes, start, start + length);
  }

  string(): string {
    const length = this.uint32();
    if (length % 2 !== 0) throw new DatabaseFormatError('Invalid UTF-16 string length.');
    const start = this.pos;
    this.take(length);
    return decodeUtf16(this.bytes, start, start + length);
  }
}
