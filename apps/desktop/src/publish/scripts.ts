// The package scripts the editor ships beside its page (see scripts-plugin.ts).
import type { PublishStandard } from '@dunmarrow/publisher';

import { loadRuntimeBundle } from '../preview/browser/runtime-bundle';
import type { PackageScripts } from './build';

export const PACKAGE_SCRIPT_FOLDER = 'publish';
export const CLASSIC_RUNTIME_FILE = `${PACKAGE_SCRIPT_FOLDER}/runtime.classic.js`;
export const ADAPTER_FILES = ['scorm12', 'scorm2004', 'xapi', 'cmi5'] as const;
export const SCRIPTS_MISSING = 'The package scripts are missing from this build of Pelmar. Reinstall Pelmar.';

async function load(path: string, fetchImpl: typeof fetch): Promise<Uint8Array> {
  let bytes: Uint8Array;
  try {
    const response = await fetchImpl(`/${path}`);
    if (!response.ok) throw new Error(String(response.status));
    bytes = new Uint8Array(await response.arrayBuffer());
  } catch {
    throw new Error(SCRIPTS_MISSING);
  }
  if (bytes.length === 0) throw new Error(SCRIPTS_MISSING);
  return bytes;
}

/** Loads each script once, on first use. */
export function shippedPackageScripts(fetchImpl: typeof fetch = fetch): PackageScripts {
  const cache = new Map<string, Promise<Uint8Array>>();
  const once = (key: string, get: () => Promise<Uint8Array>) => {
    let pending = cache.get(key);
    if (!pending) {
      pending = get();
      cache.set(key, pending);
      pending.catch(() => cache.delete(key));
    }
    return pending;
  };
  return {
    classicRuntime: () => once('classic', () => load(CLASSIC_RUNTIME_FILE, fetchImpl)),
    moduleRuntime: () => once('module', () => loadRuntimeBundle(fetchImpl)),
    adapter: (standard: Exclude<PublishStandard, 'web'>) =>
      once(standard, () => load(`${PACKAGE_SCRIPT_FOLDER}/${standard}.js`, fetchImpl)),
  };
}
