import type { PackageReader } from '../package/reader.js';

const enc = new TextEncoder();

export function hex(bytes: ArrayBuffer | Uint8Array): string {
  const view = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  let out = '';
  for (const byte of view) out += byte.toString(16).padStart(2, '0');
  return out;
}

interface NodeHash {
  createHash(algorithm: 'sha256'): { update(data: Uint8Array): { digest(encoding: 'hex'): string } };
}

// Under Node the built-in hash reads the bytes in place; WebCrypto (the browser's only way) first
// copies them, which for large packages costs more than the rest of the import.
const nodeCrypto = (
  globalThis as { process?: { getBuiltinModule?: (id: string) => unknown } }
).process?.getBuiltinModule?.('node:crypto') as NodeHash | undefined;

export async function sha256Hex(bytes: Uint8Array | string): Promise<string> {
  const data = typeof bytes === 'string' ? enc.encode(bytes) : bytes;
  if (nodeCrypto?.createHash) return nodeCrypto.createHash('sha256').update(data).digest('hex');
  return hex(await crypto.subtle.digest('SHA-256', data as BufferSource));
}

/** Identifies a project read from extracted files when the source file's own hash is not known. */
export async function packageEntriesHash(reader: PackageReader): Promise<string> {
  let text = 'dunmarrow package entries sha256 v1\n';
  for (const path of await reader.listFiles()) {
    const bytes = await reader.readBytes(path);
    text += `${JSON.stringify(path)} ${bytes.length} ${await sha256Hex(bytes)}\n`;
  }
  return sha256Hex(text);
}
