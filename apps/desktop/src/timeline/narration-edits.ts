// Adding, replacing, removing and tuning a slide's narration: one batch each, the sentence to
// show afterwards. The slide panel and the timeline's narration track both go through these.
import {
  MemoryProjectStore,
  edit_slide_narration,
  remove_slide_narration,
  type JsonObject,
  type ProjectStore,
} from '@dunmarrow/ops';

import { useDocumentStore } from '../stores/document';
import { decodeWaveform, waveformKey, waveforms } from './narration';

type Documents = ReturnType<typeof useDocumentStore>;
export type NarrationOutcome = { ok: true; text: string } | { ok: false; text: string };

const failed = (error: unknown): NarrationOutcome => ({
  ok: false,
  text: error instanceof Error && error.message ? error.message : 'That change was not applied.',
});

// A course without a folder keeps its narration in a store of its own for this page.
const memoryStores = new WeakMap<object, ProjectStore>();
export function narrationStore(documents: Documents, given: ProjectStore | undefined): ProjectStore | undefined {
  if (given) return given;
  const doc = documents.doc;
  if (!doc) return undefined;
  let memory = memoryStores.get(doc);
  if (!memory) {
    memory = new MemoryProjectStore({ 'course.zoz.json': JSON.stringify(doc) });
    memoryStores.set(doc, memory);
  }
  return memory;
}

/** Adds the file as narration, or replaces the entry `audioId`; its length is measured first when it decodes. */
export async function addNarrationFile(
  documents: Documents,
  store: ProjectStore | undefined,
  slideId: string,
  file: File,
  audioId?: string,
): Promise<NarrationOutcome> {
  try {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const wave = await decodeWaveform(bytes);
    const fileName = file.name.trim() === '' ? 'narration' : file.name;
    const applied = await documents.setSlideNarration({
      store,
      slideId,
      fileName,
      bytes,
      ...(audioId ? { audioId } : {}),
      ...(wave && wave.durationSeconds > 0 ? { narrationSeconds: wave.durationSeconds } : {}),
    } as never);
    const asset = (documents.doc?.assets as JsonObject[] | undefined)?.find((a) => a.id === applied.assetId);
    if (asset && wave) waveforms.put(waveformKey(asset), wave);
    const warnings = applied.warnings.length ? ` ${applied.warnings.join(' ')}` : '';
    return { ok: true, text: `${audioId ? 'Replaced' : 'Added'} narration "${fileName}".${warnings}` };
  } catch (error) {
    return failed(error);
  }
}

export function removeNarration(
  documents: Documents,
  slideId: string,
  audioId: string,
  label: string,
): NarrationOutcome {
  const doc = documents.doc;
  if (!doc) return { ok: false, text: 'Open a course first.' };
  try {
    const plan = remove_slide_narration(doc, { slideId, audioId });
    documents.edit(plan.label, plan.ops);
    return { ok: true, text: `Removed narration "${label}". Undo brings it back.` };
  } catch (error) {
    return failed(error);
  }
}

/** A typed start or volume: blank clears it, a number goes to the builder, anything else is the builder's to refuse. */
export function editNarrationSetting(
  documents: Documents,
  slideId: string,
  audioId: string,
  field: 'startSeconds' | 'volume',
  value: number | null | string,
): NarrationOutcome {
  const doc = documents.doc;
  if (!doc) return { ok: false, text: 'Open a course first.' };
  try {
    const plan = edit_slide_narration(doc, { slideId, audioId, [field]: value });
    if (plan.ops.length) documents.edit(plan.label, plan.ops);
    return { ok: true, text: plan.warnings.length ? plan.warnings.join(' ') : 'Narration updated.' };
  } catch (error) {
    return failed(error);
  }
}

/** The volume field's text as the stored fraction: "55" → 0.55, blank → null. */
export function volumeFromPercent(text: string): number | null | string {
  const t = text.trim();
  if (t === '') return null;
  const n = Number(t);
  return Number.isFinite(n) ? n / 100 : t;
}

export const volumePercent = (volume: unknown): string =>
  typeof volume === 'number' && Number.isFinite(volume) ? String(Math.round(volume * 100)) : '';
