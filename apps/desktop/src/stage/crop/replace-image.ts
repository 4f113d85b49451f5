// "Replace image": a hidden file chooser and the replacement of the selected picture's file.
import {
  MemoryProjectStore,
  type DocumentOperation,
  type JsonObject,
  type OperationLog,
  type OperationLogEntry,
  type ProjectStore,
} from '@dunmarrow/ops';
import { builders } from '../../stores/builders';

import { isPicture } from './crop-form';

export const ACCEPTED_IMAGE_TYPES = ['image/png', 'image/jpeg', 'image/gif', 'image/webp', 'image/svg+xml'] as const;
export const SELECT_PICTURE = 'Select a picture on the slide first, then Replace image.';
export const PROJECT_CHANGED =
  'The project changed while reading this image. Select the image again to replace it in the current project.';
export const INPUT_LABEL = 'Replace image file';

const pictureName = (object: JsonObject | undefined) =>
  typeof object?.name === 'string' && object.name.trim() !== '' ? object.name : 'the picture';

function assetIdOf(object: JsonObject): string | undefined {
  const image = object.image as JsonObject | undefined;
  return image && typeof image.assetId === 'string' && image.assetId !== '' ? image.assetId : undefined;
}

/** Why the selection cannot have its picture replaced, or undefined when it can. */
export function replaceImageRefusal(
  doc: JsonObject | undefined,
  slideId: string | undefined,
  object: JsonObject | undefined,
): string | undefined {
  if (!doc || !slideId || !isPicture(object)) return SELECT_PICTURE;
  if (!assetIdOf(object!))
    return `No image file is recorded for ${pictureName(object)}, so there is nothing to replace.`;
  return undefined;
}

/** The parts of the editor the replacement reads: the course, its history and the project store. */
export interface ReplaceContext {
  readonly doc: JsonObject | undefined;
  readonly log: OperationLog;
  /** True once the course is saved into a project folder. */
  readonly persistent: boolean;
  edit(label: string, ops: DocumentOperation[]): OperationLogEntry;
  store(): ProjectStore | undefined;
  /** Gives the store the course is kept in when it has none yet. */
  adoptStore?(store: ProjectStore): void;
}

export interface ChosenImage {
  name: string;
  type: string;
  bytes: () => Promise<Uint8Array>;
}

/** Replaces the picture's file in one batch; the sentence for the author either way. */
export async function replacePicture(
  ctx: ReplaceContext,
  picture: { object: JsonObject; slideId: string },
  file: ChosenImage,
): Promise<{ ok: boolean; message: string }> {
  const refusal = replaceImageRefusal(ctx.doc, picture.slideId, picture.object);
  if (refusal) return { ok: false, message: refusal };
  let store = ctx.store();
  if (!store) {
    store = new MemoryProjectStore({ 'course.zoz.json': JSON.stringify(ctx.doc) });
    ctx.adoptStore?.(store);
  }
  const before = { doc: ctx.doc, revision: ctx.log.revision, persistent: ctx.persistent, store };
  const unchanged = () =>
    ctx.doc === before.doc &&
    ctx.log.revision === before.revision &&
    ctx.persistent === before.persistent &&
    ctx.store() === before.store;
  const name = pictureName(picture.object);
  try {
    const bytes = await file.bytes();
    if (!unchanged()) return { ok: false, message: PROJECT_CHANGED };
    const result = await builders().assets.replaceImageAsset({
      doc: ctx.doc!,
      store,
      assetId: assetIdOf(picture.object)!,
      objectName: name,
      fileName: file.name,
      bytes,
      edit: (label, ops) => {
        if (!unchanged()) throw new Error(PROJECT_CHANGED);
        return ctx.edit(label, ops);
      },
    });
    const removed = Array.isArray(result.removedSvgFeatures) ? (result.removedSvgFeatures as string[]) : [];
    const svg =
      result.mimeType === 'image/svg+xml' && removed.length > 0
        ? ` SVG sanitised on import: ${removed.join('; ')}.`
        : '';
    return { ok: true, message: `Replaced the image in ${name} with ${file.name}.${svg}` };
  } catch (error) {
    return {
      ok: false,
      message: error instanceof Error && error.message ? error.message : 'That image could not be replaced.',
    };
  }
}

/** The page's one hidden file chooser for picture replacement. */
export function createReplaceImageInput(owner: Document = document) {
  let input: HTMLInputElement | undefined;
  const ensure = (): HTMLInputElement => {
    if (input && input.isConnected) return input;
    input = owner.createElement('input');
    input.type = 'file';
    input.accept = ACCEPTED_IMAGE_TYPES.join(',');
    input.setAttribute('aria-label', INPUT_LABEL);
    input.setAttribute('data-replace-image-input', '');
    input.tabIndex = -1;
    input.hidden = true;
    owner.body.append(input);
    return input;
  };
  return {
    element: ensure,
    /** Opens the chooser; the chosen file, or null when the author chose nothing. */
    choose(): Promise<File | null> {
      const el = ensure();
      return new Promise((resolve) => {
        const done = () => {
          el.removeEventListener('change', done);
          el.removeEventListener('cancel', done);
          const file = el.files?.[0] ?? null;
          // Cleared so the same file can be chosen again.
          el.value = '';
          resolve(file);
        };
        el.addEventListener('change', done);
        el.addEventListener('cancel', done);
        el.click();
      });
    },
    dispose() {
      input?.remove();
      input = undefined;
    },
  };
}

export function chosenImage(file: File): ChosenImage {
  return { name: file.name, type: file.type, bytes: async () => new Uint8Array(await file.arrayBuffer()) };
}
