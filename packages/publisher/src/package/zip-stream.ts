// A zip writer that hands its bytes to a sink entry by entry, so a package
// never sits whole in memory: at most one file and its deflated form do.
// Deflate and CRC-32 come from the platform's gzip stream where there is one
// (zlib in Node and in the web view), which is several times faster than
// deflating in JavaScript; the gzip wrapper is taken off again.
import {
  ZIP_SIZE_ERROR,
  deflateInScript,
  joinChunks,
  localHeader,
  zipDirectory,
  zipStamp,
  type Deflated,
  type ZipRecord,
} from './zip';

/** A file read only when the zip writer reaches it. */
export interface LazyFile {
  read(): Promise<Uint8Array>;
  /** The bytes in pieces, for a deflater that takes them so: the file is then never read whole. */
  pieces?(): AsyncIterable<Uint8Array>;
  /** The size in bytes, when known before reading. */
  size?: number;
}

export type PackageBytes = Uint8Array | LazyFile;

export type ZipSink = (chunk: Uint8Array) => void | Promise<void>;

/** How entries are deflated, and how many may be deflated ahead of the one being written. */
export interface ZipStreamOptions {
  /** Deflates at level 6 and gives the CRC-32 of the input; the platform's gzip stream unless given. */
  deflate?: (bytes: Uint8Array) => Promise<Deflated>;
  /** Deflates a file given in pieces; used for lazy files that offer them. */
  deflatePieces?: (pieces: AsyncIterable<Uint8Array>) => Promise<Deflated>;
  /** Read bytes that may wait in deflation at once; one entry always may. */
  aheadBudget?: number;
}

const WRITE_SLICE = 256 * 1024;
const DEFLATE_AHEAD = 4;
const AHEAD_BUDGET = 32 * 1024 * 1024;

function gzipHeaderLength(head: Uint8Array): number {
  // RFC 1952: fixed ten bytes, then the optional fields the flags name.
  if (head.length < 10 || head[0] !== 0x1f || head[1] !== 0x8b || head[2] !== 8)
    throw new Error('Unexpected gzip stream');
  const flags = head[3]!;
  let at = 10;
  if (flags & 4) at += 2 + (head[10]! | (head[11]! << 8));
  if (flags & 8) while (head[at++] !== 0);
  if (flags & 16) while (head[at++] !== 0);
  if (flags & 2) at += 2;
  return at;
}

/** The last `count` bytes of a chunk list, and the list with them taken off. */
function takeTail(chunks: Uint8Array[], count: number): Uint8Array {
  const tail = new Uint8Array(count);
  let need = count;
  while (need > 0) {
    const last = chunks[chunks.length - 1]!;
    const n = Math.min(need, last.length);
    tail.set(last.subarray(last.length - n), need - n);
    need -= n;
    if (n === last.length) chunks.pop();
    else chunks[chunks.length - 1] = last.subarray(0, last.length - n);
  }
  return tail;
}

async function gzipDeflate(bytes: Uint8Array): Promise<Deflated> {
  const stream = new CompressionStream('gzip');
  const writer = stream.writable.getWriter();
  const written = (async () => {
    for (let i = 0; i < bytes.length; i += WRITE_SLICE)
      await writer.write(bytes.subarray(i, i + WRITE_SLICE) as Uint8Array<ArrayBuffer>);
    await writer.close();
  })();
  const chunks: Uint8Array[] = [];
  const reader = stream.readable.getReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    if (value.length > 0) chunks.push(value);
  }
  await written;
  // Header and trailer come out in small chunks of their own in practice; join the head only if not.
  let head = chunks[0]!;
  if (head.length < 32 && chunks.length > 1) {
    const joined = new Uint8Array(head.length + chunks[1]!.length);
    joined.set(head);
    joined.set(chunks[1]!, head.length);
    chunks.splice(0, 2, joined);
    head = joined;
  }
  chunks[0] = head.subarray(gzipHeaderLength(head));
  const trailer = takeTail(chunks, 8);
  const view = new DataView(trailer.buffer);
  const compressed = chunks.reduce((n, c) => n + c.length, 0);
  return { crc: view.getUint32(0, true), size: bytes.length, chunks, compressed };
}

const platformGzip = typeof CompressionStream === 'function';

/** Deflates at zlib's default level 6 and gives the CRC-32 of the input. */
export async function deflateForZip(bytes: Uint8Array): Promise<Deflated> {
  if (platformGzip) {
    try {
      return await gzipDeflate(bytes);
    } catch {
      // A web view without gzip streams falls through to the JavaScript deflater.
    }
  }
  return deflateInScript(bytes);
}

const encoder = new TextEncoder();

function readFailure(name: string, err: unknown): Error {
  return new Error(`The file ${name} could not be read: ${(err as Error).message}`, { cause: err });
}

async function bytesOf(name: string, entry: PackageBytes | undefined): Promise<Uint8Array> {
  if (entry === undefined) throw new Error(`Package entry is missing: ${name}`);
  if (entry instanceof Uint8Array) return entry;
  try {
    return await entry.read();
  } catch (err) {
    throw readFailure(name, err);
  }
}

/**
 * Writes the entries in the given order to the sink, deflated with the package
 * date, and resolves with the number of bytes written.
 */
export async function writeZipStream(
  entries: Map<string, PackageBytes>,
  names: string[],
  sink: ZipSink,
  date?: Date,
  options: ZipStreamOptions = {},
): Promise<number> {
  const deflate = options.deflate ?? deflateForZip;
  const budget = options.aheadBudget ?? AHEAD_BUDGET;
  const stamp = zipStamp(date);
  if (names.length > 0xffff) throw new Error(ZIP_SIZE_ERROR);
  for (const name of names) if (!entries.has(name)) throw new Error(`Package entry is missing: ${name}`);
  const records: ZipRecord[] = [];
  let at = 0;
  // Entries are deflated a few ahead of the one being written (the platform's
  // deflate runs off the main thread), within a budget of read bytes.
  const pending: Array<{ deflating: Promise<Deflated>; cost: number }> = [];
  let ahead = 0;
  let inFlight = 0;
  const start = async (name: string) => {
    const entry = entries.get(name)!;
    if (options.deflatePieces && !(entry instanceof Uint8Array) && entry.pieces) {
      const pieces = entry.pieces();
      return {
        deflating: options.deflatePieces(pieces).catch((err) => Promise.reject(readFailure(name, err))),
        cost: entry.size ?? 0,
      };
    }
    const bytes = await bytesOf(name, entry);
    return { deflating: deflate(bytes), cost: bytes.length };
  };
  for (const name of names) {
    while (ahead < names.length && pending.length < DEFLATE_AHEAD && (pending.length === 0 || inFlight < budget)) {
      const started = await start(names[ahead]!);
      inFlight += started.cost;
      // A failure surfaces when its turn to be written comes.
      started.deflating.catch(() => {});
      pending.push(started);
      ahead++;
    }
    const next = pending.shift()!;
    const deflated = await next.deflating;
    inFlight -= next.cost;
    const record = {
      name: encoder.encode(name),
      crc: deflated.crc,
      compressed: deflated.compressed,
      size: deflated.size,
    };
    const header = localHeader(record, stamp);
    if (at + header.length + deflated.compressed > 0xffffffff || deflated.size > 0xffffffff)
      throw new Error(ZIP_SIZE_ERROR);
    records.push({ ...record, offset: at });
    await sink(header);
    for (const chunk of deflated.chunks) await sink(chunk);
    at += header.length + deflated.compressed;
  }
  const tail = zipDirectory(records, at, stamp);
  await sink(tail);
  return at + tail.length;
}

/** The streamed writer into one buffer, for callers that keep the package in memory. */
export async function zipPackageAsync(
  entries: Map<string, PackageBytes>,
  names: string[],
  date?: Date,
): Promise<Uint8Array> {
  const chunks: Uint8Array[] = [];
  const total = await writeZipStream(entries, names, (c) => void chunks.push(c), date);
  return joinChunks(chunks, total);
}
