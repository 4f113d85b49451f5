// Web packages (plain files for any web server, no LMS) and preview packages (the same files
// marked as a preview copy, written to a temporary folder and opened in the default browser).
import { collectPackageEntries } from '../package/builder';
import { normalizePackageAssets } from '../package/normalize';
import { PackageError, compareUtf8 } from '../package/uri';
import { zipPackage } from '../package/zip';
import type { PackageBytes } from '../package/zip-stream';
import type { PublishDocument, PublishWarning } from '../types';
import { webLaunchPage } from './launch';

export const RUNTIME_BUNDLE_REQUIRED = 'A trusted Pelmar runtime bundle is required.';

export interface WebPackageInput<B extends PackageBytes = Uint8Array> {
  document: PublishDocument;
  assets: Map<string, B>;
  fontFiles: Map<string, Uint8Array>;
  /** The module build of the player runtime (exports `createPlayer` and `NullTrackingAdapter`). */
  runtimeBundle: Uint8Array;
  zipDate?: Date;
}

export interface WebPackageFiles<B extends PackageBytes = Uint8Array> {
  entries: Map<string, B | Uint8Array>;
  files: string[];
  warnings: PublishWarning[];
}

const encoder = new TextEncoder();
const BASE64_CHUNK = 16384;

function base64(bytes: Uint8Array): string {
  // The binary string is built in chunks so no single call gets a huge argument list.
  let binary = '';
  for (let i = 0; i < bytes.length; i += BASE64_CHUNK) {
    binary += String.fromCharCode(...bytes.subarray(i, i + BASE64_CHUNK));
  }
  return btoa(binary);
}

/** "runtime.js": a global holding the promise of the runtime module, loaded from a data address. */
export function webRuntimeScript(bundle: Uint8Array): string {
  return `globalThis.DunmarrowWebRuntime = import('data:text/javascript;base64,${base64(bundle)}');\n`;
}

export function webPackageFiles<B extends PackageBytes = Uint8Array>(
  input: WebPackageInput<B>,
  preview: boolean,
): WebPackageFiles<B> {
  const normalized = normalizePackageAssets(input.document, input.assets);
  const doc = normalized.document;
  const collected = collectPackageEntries(doc, normalized.assets, input.fontFiles);
  if (!(input.runtimeBundle instanceof Uint8Array) || input.runtimeBundle.length === 0) {
    throw new PackageError(RUNTIME_BUNDLE_REQUIRED);
  }
  const entries = collected.entries;
  entries.set('index.html', encoder.encode(webLaunchPage(doc, { preview, fontStylesheet: collected.fontStylesheet })));
  entries.set('runtime.js', encoder.encode(webRuntimeScript(input.runtimeBundle)));
  entries.set('course.zoz.json', encoder.encode(JSON.stringify(doc, null, 2) + '\n'));
  const files = [...entries.keys()].sort(compareUtf8);
  return { entries, files, warnings: [...collected.warnings] };
}

export function buildWebPackage(input: WebPackageInput): {
  zip: Uint8Array;
  files: string[];
  warnings: PublishWarning[];
} {
  const built = webPackageFiles(input, false);
  return { zip: zipPackage(built.entries, built.files, input.zipDate), files: built.files, warnings: built.warnings };
}

export function buildPreviewPackage(input: WebPackageInput): {
  files: Map<string, Uint8Array>;
  warnings: PublishWarning[];
} {
  const built = webPackageFiles(input, true);
  const files = new Map<string, Uint8Array>();
  for (const name of built.files) files.set(name, built.entries.get(name)!);
  return { files, warnings: built.warnings };
}
