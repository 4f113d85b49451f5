// Deflate for the command line: zlib's raw deflate on Node's thread pool, so
// several entries compress at once, with no gzip wrapper to take off again.
import { closeSync, openSync, readSync } from 'node:fs';
import { crc32, createDeflateRaw } from 'node:zlib';
import type { Deflated } from '../package/zip';

// Large enough that a big file comes back in few pieces.
const CHUNK = 1024 * 1024;

/** Read bytes waiting in deflation at once: a few large media files, not a whole course. */
export const NODE_AHEAD_BUDGET = 96 * 1024 * 1024;

export async function nodeDeflatePieces(pieces: AsyncIterable<Uint8Array> | Iterable<Uint8Array>): Promise<Deflated> {
  const chunks: Uint8Array[] = [];
  let compressed = 0;
  let crc = 0;
  let size = 0;
  const deflater = createDeflateRaw({ level: 6, chunkSize: CHUNK });
  const ended = new Promise<void>((resolve, reject) => {
    deflater.on('data', (chunk: Buffer) => {
      chunks.push(chunk);
      compressed += chunk.length;
    });
    deflater.on('error', reject);
    deflater.on('end', resolve);
  });
  try {
    for await (const piece of pieces) {
      crc = crc32(piece, crc);
      size += piece.length;
      if (!deflater.write(piece)) await new Promise((resolve) => deflater.once('drain', resolve));
    }
  } catch (err) {
    deflater.destroy();
    throw err;
  }
  deflater.end();
  await ended;
  return { crc: crc >>> 0, size, chunks, compressed };
}

export async function nodeDeflate(bytes: Uint8Array): Promise<Deflated> {
  return nodeDeflatePieces([bytes]);
}

/** A file's bytes in pieces of the deflater's chunk size, each in a buffer of its own. */
export async function* filePieces(path: string): AsyncIterable<Uint8Array> {
  const fd = openSync(path, 'r');
  try {
    for (;;) {
      const piece = new Uint8Array(CHUNK);
      const n = readSync(fd, piece, 0, CHUNK, null);
      if (n === 0) return;
      yield n === CHUNK ? piece : piece.subarray(0, n);
    }
  } finally {
    closeSync(fd);
  }
}
