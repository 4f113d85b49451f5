// The bytes of a package the check needs, kept while the package streams to a
// file: every local header, the data of the entries the check reads (text
// files) and the central directory. Media data passes through unkept.
import type { ReadAt } from '../package/zip-index';
import { isSearchedTextFile } from './credentials';

export interface ZipSource {
  size: number;
  readAt: ReadAt;
}

const LOCAL = 0x04034b50;
const LOCAL_LENGTH = 30;
const decoder = new TextDecoder();

/** Whether the check may read an entry's data: the text files it parses or searches. */
export const checkReads = (name: string): boolean => isSearchedTextFile(name);

export class RetainedPackage {
  private pieces: Array<{ at: number; bytes: Uint8Array }> = [];
  private at = 0;
  // The local header being gathered, the data bytes still to pass, and whether they are kept.
  private header: Uint8Array[] = [];
  private headerBytes = 0;
  private dataLeft = 0;
  private keepData = false;
  private inDirectory = false;

  /** Takes the next chunk of the stream, in order. */
  take(chunk: Uint8Array): void {
    let p = 0;
    while (p < chunk.length) {
      if (this.inDirectory) {
        this.keep(chunk.subarray(p));
        return;
      }
      if (this.dataLeft > 0) {
        const n = Math.min(this.dataLeft, chunk.length - p);
        if (this.keepData) this.keep(chunk.subarray(p, p + n));
        else this.at += n;
        this.dataLeft -= n;
        p += n;
        continue;
      }
      p += this.gatherHeader(chunk.subarray(p));
    }
  }

  /** Reads the kept bytes; a range that was not kept is no readable package. */
  source(): ZipSource {
    // Fewer bytes than a header at the end: an empty archive's end record.
    if (this.headerBytes > 0) {
      const rest = this.joined();
      this.header = [];
      this.headerBytes = 0;
      this.keep(rest);
    }
    const size = this.at;
    return {
      size,
      readAt: (offset, length) => {
        const out = new Uint8Array(length);
        let filled = 0;
        for (const piece of this.pieces) {
          const start = Math.max(offset, piece.at);
          const end = Math.min(offset + length, piece.at + piece.bytes.length);
          if (start >= end) continue;
          out.set(piece.bytes.subarray(start - piece.at, end - piece.at), start - offset);
          filled += end - start;
        }
        if (filled !== length) throw new Error('Invalid ZIP archive');
        return out;
      },
    };
  }

  private keep(bytes: Uint8Array): void {
    if (bytes.length === 0) return;
    this.pieces.push({ at: this.at, bytes: bytes.slice() });
    this.at += bytes.length;
  }

  /** Gathers a local header (or notices the directory); answers the bytes used. */
  private gatherHeader(rest: Uint8Array): number {
    const need = (total: number) => Math.max(0, total - this.headerBytes);
    let used = Math.min(rest.length, need(LOCAL_LENGTH));
    this.push(rest.subarray(0, used));
    if (this.headerBytes < LOCAL_LENGTH) return used;
    const head = this.joined();
    const view = new DataView(head.buffer, head.byteOffset, head.byteLength);
    if (view.getUint32(0, true) !== LOCAL) {
      // The central directory and end record follow the last entry: all of it is kept.
      this.header = [];
      this.headerBytes = 0;
      this.inDirectory = true;
      this.keep(head);
      return used;
    }
    const full = LOCAL_LENGTH + view.getUint16(26, true) + view.getUint16(28, true);
    const more = Math.min(rest.length - used, need(full));
    this.push(rest.subarray(used, used + more));
    used += more;
    if (this.headerBytes < full) return used;
    const complete = this.joined();
    const name = decoder.decode(complete.subarray(LOCAL_LENGTH, LOCAL_LENGTH + view.getUint16(26, true)));
    this.header = [];
    this.headerBytes = 0;
    this.keep(complete);
    this.dataLeft = view.getUint32(18, true);
    this.keepData = checkReads(name);
    return used;
  }

  private push(bytes: Uint8Array): void {
    if (bytes.length === 0) return;
    this.header.push(bytes.slice());
    this.headerBytes += bytes.length;
  }

  private joined(): Uint8Array {
    if (this.header.length === 1) return this.header[0]!;
    const out = new Uint8Array(this.headerBytes);
    let at = 0;
    for (const b of this.header) {
      out.set(b, at);
      at += b.length;
    }
    this.header = [out];
    return out;
  }
}
