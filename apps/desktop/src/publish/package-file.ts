// Desktop publishing writes the package as it is built into a file the host
// prepares in its private temporary folder, a few megabytes per call, so the
// package never sits whole in the page; the host hashes it and copies it to
// where the author saves it.
import { fs, invoke } from '../native';

import type { BuiltPackage, PackageOutput, PackageWriter } from './build';

// Pieces of the stream are gathered up to this size before each write call.
const WRITE_BATCH = 8 * 1024 * 1024;

export const NOT_WRITTEN_WHOLE = 'The package file was not written whole. Build it again.';

/** The host's side of a prepared package file. */
export interface PackageFileHost {
  stage(): Promise<string>;
  open(path: string): Promise<number>;
  write(rid: number, bytes: Uint8Array): Promise<unknown>;
  close(rid: number): Promise<unknown>;
  digest(path: string): Promise<{ size: number; sha256: string }>;
  read(path: string): Promise<Uint8Array>;
  remove(path: string): Promise<unknown>;
}

export const desktopPackageFileHost: PackageFileHost = {
  stage: () => invoke('stage_publish_package'),
  open: (path) => fs.openForWriting(path),
  write: (rid, bytes) => fs.write(rid, bytes),
  close: (rid) => fs.close(rid),
  digest: (path) => invoke('staged_package_digest', { path }),
  read: (path) => fs.readFile(path),
  remove: (path) => fs.remove(path),
};

/** A package that waits in a prepared file; `bytes` reads it whole (only to send it elsewhere). */
export interface StagedPackage extends BuiltPackage {
  path: string;
}

export function isStagedPackage(pkg: BuiltPackage | Uint8Array): pkg is StagedPackage {
  return !(pkg instanceof Uint8Array) && typeof (pkg as StagedPackage).path === 'string';
}

export function packageFileOutput(host: PackageFileHost = desktopPackageFileHost): PackageOutput {
  return {
    async begin(): Promise<PackageWriter> {
      const path = await host.stage();
      let rid: number;
      try {
        rid = await host.open(path);
      } catch (err) {
        await host.remove(path).catch(() => {});
        throw err;
      }
      let open = true;
      let batch: Uint8Array[] = [];
      let batched = 0;
      let written = 0;
      const flush = async () => {
        if (batched === 0) return;
        const bytes = batch.length === 1 ? batch[0]! : new Uint8Array(batched);
        if (batch.length > 1) {
          let at = 0;
          for (const b of batch) {
            bytes.set(b, at);
            at += b.length;
          }
        }
        batch = [];
        batched = 0;
        await host.write(rid, bytes);
        written += bytes.length;
      };
      const close = async () => {
        if (!open) return;
        open = false;
        await host.close(rid);
      };
      return {
        async write(chunk) {
          batch.push(chunk);
          batched += chunk.length;
          if (batched >= WRITE_BATCH) await flush();
        },
        async finish() {
          await flush();
          await close();
          const digest = await host.digest(path);
          if (digest.size !== written) throw new Error(NOT_WRITTEN_WHOLE);
          const pkg: StagedPackage = { path, size: digest.size, bytes: () => host.read(path) };
          return { pkg, sha256: digest.sha256 };
        },
        async discard() {
          await close().catch(() => {});
          await host.remove(path).catch(() => {});
        },
      };
    },
    async discard(pkg) {
      if (isStagedPackage(pkg)) await host.remove(pkg.path).catch(() => {});
    },
  };
}
