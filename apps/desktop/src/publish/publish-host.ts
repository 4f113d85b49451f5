// Opens the publish dialog from the editor's command and wires it to the
// open project: its files, the desktop save and "Show in folder".
import type { ProjectStore } from '@dunmarrow/ops';
import { reactive } from 'vue';

import { invoke, isDesktop } from '../native';
import { assetSchemeUrl } from '../project/desktop-store';
import type { BuiltPackage } from './build';
import { isStagedPackage, packageFileOutput } from './package-file';
import { revealSavedPackage, savePublishedPackage, type SavedPackage } from './save';

export const publishDialogState = reactive({ open: false });

export function openPublishDialog(): void {
  publishDialogState.open = true;
}

/** Desktop only: the save dialog starting in the remembered folder or Downloads, then reveal. */
export async function desktopSavePackage(pkg: BuiltPackage | Uint8Array, name: string): Promise<SavedPackage | null> {
  const bytes = pkg instanceof Uint8Array || isStagedPackage(pkg) ? pkg : await pkg.bytes();
  const saved = await savePublishedPackage(bytes, name, {
    storage: globalThis.localStorage ?? null,
    downloads: () => invoke('path.resolve_directory', { directory: 'download' }),
  });
  if (!saved) return null;
  return { ...saved, reveal: async () => void (await revealSavedPackage(saved.path)) };
}

export const saveFunction = () => (isDesktop() ? desktopSavePackage : undefined);

/** Desktop builds stream their package into a file the host prepares. */
export const packageOutput = () => (isDesktop() ? packageFileOutput() : undefined);

type FullPathStore = ProjectStore & { fullPath?(relative: string): string };

/**
 * The project as the accessibility scorecard writes into it and reads its assets; a course not
 * saved in a folder yet gets no report file.
 */
export function reportStoreOf(store: FullPathStore | undefined, inFolder: boolean) {
  if (!store) return null;
  return {
    ...(inFolder
      ? { writeText: (name: string, text: string) => store.writeFile(name, new TextEncoder().encode(text)) }
      : {}),
    assetAddress(uri: string): string | null {
      if (typeof store.fullPath !== 'function') return null;
      try {
        return assetSchemeUrl(store.fullPath(decodeURIComponent(uri)));
      } catch {
        return null;
      }
    },
  };
}
