// The editor's "Open in browser" command: one run at a time, its result shown as one sentence.
import type { AssetStore, FontSource } from '@dunmarrow/publisher';

import {
  OPEN_FAILED_PREFIX,
  failureText,
  openPreviewCopyInBrowser,
  previewCopyMessage,
  type PreviewCopyHost,
} from './copy';
import { loadCourseFontSource } from './fonts';
import { previewCopyHost } from './host';
import { loadRuntimeBundle } from './runtime-bundle';

export interface OpenInBrowserDeps {
  document: () => unknown;
  /** The open project's store; none for a course that lives only in memory. */
  store: () => AssetStore | undefined;
  show: (text: string) => void;
  host?: PreviewCopyHost;
  runtimeBundle?: () => Promise<Uint8Array>;
  fonts?: (doc: unknown) => Promise<FontSource>;
}

const NO_FILES: AssetStore = {
  exists: () => false,
  readFile: () => {
    throw new Error('No project folder is open.');
  },
};

export function createOpenInBrowserAction(deps: OpenInBrowserDeps): () => Promise<void> {
  let running = false;
  return async () => {
    if (running) return;
    running = true;
    try {
      const doc = deps.document();
      const bundle = await (deps.runtimeBundle ?? loadRuntimeBundle)();
      const fonts = await (deps.fonts ?? loadCourseFontSource)(doc);
      const result = await openPreviewCopyInBrowser(
        doc,
        deps.store() ?? NO_FILES,
        bundle,
        deps.host ?? previewCopyHost,
        fonts,
      );
      deps.show(previewCopyMessage(result));
    } catch (error) {
      deps.show(OPEN_FAILED_PREFIX + failureText(error));
    } finally {
      running = false;
    }
  };
}
