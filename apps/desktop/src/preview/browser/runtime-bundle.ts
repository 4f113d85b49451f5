// The player runtime's module build, shipped beside the editor page by the build (see build-plugin.ts).
export const RUNTIME_BUNDLE_FILE = 'preview-browser/runtime.module.js';
export const RUNTIME_BUNDLE_MISSING =
  'The course player for the browser is missing from this build of Pelmar. Reinstall Pelmar.';

export async function loadRuntimeBundle(fetchImpl: typeof fetch = fetch): Promise<Uint8Array> {
  let bytes: Uint8Array;
  try {
    const response = await fetchImpl(`/${RUNTIME_BUNDLE_FILE}`);
    if (!response.ok) throw new Error(String(response.status));
    bytes = new Uint8Array(await response.arrayBuffer());
  } catch {
    throw new Error(RUNTIME_BUNDLE_MISSING);
  }
  if (bytes.length === 0) throw new Error(RUNTIME_BUNDLE_MISSING);
  return bytes;
}
