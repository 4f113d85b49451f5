// The publish dialog's Kestrova destination: the key, the upload with its
// progress and cancel, and the result texts.
import { reactive } from 'vue';

import type { PackageFile, PublishProgress, PublishResult, ReviewClient } from '../services/review/review-client';

export const KEY_LIMIT = 2048;
export const FIRST_PUBLISH_NOTE =
  'The first publish creates the course in Kestrova. Publishing this course again adds a new review cycle to it, so reviewers keep one course with its history.';
export const COMMENTS_NOTE = 'Reviewer comments are read in their own window.';

export function keyStatusText(storage: 'system' | 'session'): string {
  return storage === 'system'
    ? 'Kestrova key saved in your credential store.'
    : 'Kestrova key kept until you close Pelmar.';
}

export function keyHelpText(storage: 'system' | 'session'): string {
  return `${storage === 'system' ? "Stored in your computer's credential store" : 'Kept only until you close Pelmar'}; never written to the project, package or logs. Nothing is sent until you press Publish to Kestrova.`;
}

export function progressText(p: PublishProgress): string {
  return `${p.message} (${p.percent}%)`;
}

export function resultText(r: PublishResult): { ready: string; open: string; courseUrl: string | null } {
  const ready =
    r.action === 'new_cycle'
      ? `Ready for review: a new review cycle${r.cycleNumber !== undefined ? ` (cycle ${r.cycleNumber})` : ''} was added to the course in Kestrova.`
      : 'Ready for review: the course was created in Kestrova.';
  return r.courseUrl
    ? { ready, open: 'Open it in Kestrova: ', courseUrl: r.courseUrl }
    : { ready, open: `Open Kestrova to find it (course ID ${r.courseId}).`, courseUrl: null };
}

const message = (error: unknown) => (error instanceof Error ? error.message : String(error));

export interface UploadInput {
  title: string;
  externalId: string;
  fileName: string;
  /** The package, as bytes or as the prepared file it was built into. */
  bytes?: Uint8Array;
  file?: PackageFile;
}

export function useKestrovaPanel(client: () => ReviewClient) {
  const state = reactive({
    keyStored: false,
    keyText: '',
    keyMessage: '',
    savingKey: false,
    uploading: false,
    progress: null as PublishProgress | null,
    error: '',
    result: null as PublishResult | null,
    courseId: '',
  });
  let controller: AbortController | null = null;
  let opened = 0;

  /** The dialog opened: clear what the last opening showed and ask for the key state. */
  async function reset(): Promise<void> {
    const mine = ++opened;
    Object.assign(state, { keyText: '', keyMessage: '', progress: null, error: '', result: null, keyStored: false });
    // A failure to ask counts as no stored key.
    const stored = await client()
      .hasStoredKey()
      .catch(() => false);
    if (mine === opened) state.keyStored = stored;
  }

  async function saveKey(): Promise<boolean> {
    if (state.keyText.trim() === '') {
      state.keyMessage = 'Enter your Kestrova API key.';
      return false;
    }
    state.keyMessage = '';
    state.savingKey = true;
    try {
      await client().saveKey(state.keyText);
      state.keyText = '';
      state.keyStored = true;
      return true;
    } catch (error) {
      state.keyMessage = message(error);
      return false;
    } finally {
      state.savingKey = false;
    }
  }

  async function clearKey(): Promise<void> {
    state.keyMessage = '';
    try {
      await client().clearKey();
      state.keyStored = false;
    } catch (error) {
      state.keyMessage = message(error);
    }
  }

  async function publish(input: UploadInput): Promise<void> {
    if (state.uploading) return;
    state.error = '';
    state.result = null;
    if (!state.keyStored) {
      if (state.keyText.trim() === '') {
        state.error = 'Enter your Kestrova API key before publishing.';
        return;
      }
      if (!(await saveKey())) return;
    }
    const mine = opened;
    controller = new AbortController();
    state.uploading = true;
    state.progress = { phase: 'preparing', percent: 10, message: 'Preparing package for Kestrova…' };
    try {
      const result = await client().publishPackage({
        title: input.title,
        externalId: input.externalId,
        fileName: input.fileName,
        ...(input.file ? { packageFile: input.file } : { packageBytes: input.bytes }),
        signal: controller.signal,
        onProgress: (p) => {
          if (mine === opened) state.progress = p;
        },
      });
      if (mine !== opened) return;
      state.result = result;
      state.courseId = result.courseId;
    } catch (error) {
      if (mine !== opened) return;
      state.error = message(error);
      const id = (error as { courseId?: unknown })?.courseId;
      if (typeof id === 'string' && id !== '') state.courseId = id;
    } finally {
      if (mine === opened) {
        state.uploading = false;
        state.progress = null;
      }
      controller = null;
    }
  }

  /** "Cancel upload", "Stop waiting", or the dialog closing. */
  function cancel(): void {
    controller?.abort();
  }

  function close(): void {
    cancel();
    opened++;
    state.uploading = false;
    state.progress = null;
  }

  return { state, reset, saveKey, clearKey, publish, cancel, close };
}

export type KestrovaPanel = ReturnType<typeof useKestrovaPanel>;
