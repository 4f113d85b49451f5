// Open in browser: the course's preview package with the device toolbar, written file by file
// into a host preview copy ("index.html" last) and opened with the default browser.
import type { AssetStore, FontSource, PublishWarning } from '@dunmarrow/publisher';
import { loadSchemaValidators, validateDocument } from '@dunmarrow/zoz';

import { addDeviceToolbar, NO_LAUNCH_PAGE } from './toolbar';

export const COURSE_HAS_PROBLEMS =
  'The course has problems that stop it from playing. Fix them, then open it in the browser again.';
export const OPEN_FAILED_PREFIX = 'The course could not be opened in your browser: ';
export const OPENED_MESSAGE = 'Opened a preview copy in your default browser. It is removed when you close Pelmar.';

/** The three host commands of preview copies. */
export interface PreviewCopyHost {
  begin(): Promise<string>;
  write(session: string, path: string, bytes: Uint8Array): Promise<void>;
  open(session: string): Promise<void>;
}

export interface PreviewCopy {
  files: Map<string, Uint8Array>;
  warnings: PublishWarning[];
}

export interface PreviewCopyResult {
  files: number;
  warnings: PublishWarning[];
}

const NO_FONTS: FontSource = { face: () => null, licence: () => null };

export async function buildPreviewCopy(
  doc: unknown,
  store: AssetStore,
  runtimeBundle: Uint8Array,
  fonts: FontSource = NO_FONTS,
): Promise<PreviewCopy> {
  await loadSchemaValidators();
  const { buildPreviewPackage, collectCourseFontFiles, collectPackageAssets } = await import('@dunmarrow/publisher');
  const copy = JSON.parse(JSON.stringify(doc ?? null)) as Record<string, unknown>;
  if (!validateDocument(copy).valid) throw new Error(COURSE_HAS_PROBLEMS);
  const assets = await collectPackageAssets(copy, store);
  const fontFiles = collectCourseFontFiles(copy, fonts);
  const built = buildPreviewPackage({ document: copy, assets, fontFiles, runtimeBundle });
  return { files: addDeviceToolbar(built.files, copy), warnings: built.warnings };
}

/** Every file but the launch page in map order, then the launch page (the host completes the copy only then), then open. */
export async function writePreviewCopy(files: Map<string, Uint8Array>, host: PreviewCopyHost): Promise<number> {
  const index = files.get('index.html');
  if (!index) throw new Error(NO_LAUNCH_PAGE);
  const session = await host.begin();
  let written = 0;
  for (const [path, bytes] of files) {
    if (path === 'index.html') continue;
    await host.write(session, path, bytes);
    written += 1;
  }
  await host.write(session, 'index.html', index);
  written += 1;
  await host.open(session);
  return written;
}

export function previewCopyMessage(result: PreviewCopyResult): string {
  const missing = result.warnings.filter((w) => w.code === 'asset-missing').length;
  if (missing === 0) return OPENED_MESSAGE;
  const count = missing === 1 ? 'One file is' : `${missing} files are`;
  return `${OPENED_MESSAGE} ${count} missing from the course and will not show.`;
}

export async function openPreviewCopyInBrowser(
  doc: unknown,
  store: AssetStore,
  runtimeBundle: Uint8Array,
  host: PreviewCopyHost,
  fonts?: FontSource,
): Promise<PreviewCopyResult> {
  const copy = await buildPreviewCopy(doc, store, runtimeBundle, fonts);
  const files = await writePreviewCopy(copy.files, host);
  return { files, warnings: copy.warnings };
}

/** The sentence of a failure as the page received it: host errors arrive as plain strings. */
export function failureText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
