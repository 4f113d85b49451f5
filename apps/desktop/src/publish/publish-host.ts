// Opens the publish dialog from the editor's command and wires it to the
// open project: its files, the desktop save and "Show in folder".
import type { ProjectStore } from '@dunmarrow/ops';
import { reactive } from 'vue';

import { invoke, isDesktop } from '../native';
import { assetSchemeUrl } from '../project/desktop-store';
import { revealSavedPackage, savePublishedPackage, type SavedPackage } from './save';

export const publishDialogState = reactive({ open: false });

export function openPublishDialog(): void {
  publishDialogState.open = true;
}

/** Desktop only: the save dialog starting in the remembered folder or Downloads, then reveal. */
export async function desktopSavePackage(bytes: Uint8Array, name: string): Promise<SavedPackage | null> {
  const saved = await savePublishedPackage(bytes, name, {
    storage: globalThis.localStorage ?? null,
    downloads: () => invoke('path.resolve_directory', { directory: 'download' }),
  });
  if (!saved) return null;
  return { ...saved, reveal: async () => void (await revealSavedPackage(saved.path)) };
}

export const saveFunction = () => (isDesktop() ? desktopSavePackage : undefined);

type FullPathStore = ProjectStore & { fullPath?(relative: string): string };

/** The project as the accessibility scorecard writes into it and reads its assets. */
export function reportStoreOf(store: FullPathStore | undefined) {
  if (!store) return null;
  return {
    writeText: (name: string, text: string) => store.writeFile(name, new TextEncoder().encode(text)),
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
