// Pictures and media inserted straight from bytes: the asset is prepared on a scratch copy with staged
// files, then the asset and the insertion commit as one batch, or nothing is written at all.
import { deepCopy, type JsonObject } from '../json';
import { OperationLog } from '../log';
import { addCaptionsAsset, addImageAsset, addMediaAsset, type IntakeResult } from '../assets/intake';
import { StagingStore, commitStagedFiles } from '../tools/staging';
import type { ProjectStore } from '../project/store';
import type { DocumentOperation } from '../types';
import { commitPlan, dedupe, type AppliedEdit, type EditSession } from './frame';
import { insertImage, insertImages, insertMedia } from './creation';
import { addHotspotBlock } from './widgets';

export { StagingStore };

export interface Scratch {
  doc: JsonObject;
  log: OperationLog;
  session: EditSession;
  store: StagingStore;
  assetOps: DocumentOperation[];
  edit: (label: string, ops: DocumentOperation[]) => void;
}

export function scratchOf(session: EditSession, store: ProjectStore): Scratch {
  // The scratch log carries the history so ids issued there are the ids the real log would issue.
  // Over the log's own document it is a dry run: only the parts it changes are copied, and its
  // batches are checked once, when they are applied to the course.
  const { doc, log } = session.log.document === session.doc ? session.log.dryRun({ checked: false }) : copied(session);
  const assetOps: DocumentOperation[] = [];
  const scratch: Scratch = {
    doc,
    log,
    session: { doc, log, author: session.author },
    store: new StagingStore(store),
    assetOps,
    edit: (label, ops) => {
      log.applyBatch({ author: session.author || 'agent', label, ops }, doc);
      assetOps.push(...deepCopy(ops));
    },
  };
  return scratch;
}

function copied(session: EditSession): { doc: JsonObject; log: OperationLog } {
  const doc = deepCopy(session.doc);
  const log = new OperationLog(doc, { entries: session.log.entries, cursor: session.log.cursor });
  for (const id of session.log.retiredIds) log.retiredIds.add(id);
  return { doc, log };
}

/** Staged files first, then the one batch; a failed batch takes its files away again. */
export async function commitStaged(
  session: EditSession,
  store: ProjectStore,
  revision: number,
  scratch: Scratch,
  inner: AppliedEdit,
  label: string,
  extraChanged: string[],
  warnings: string[],
): Promise<AppliedEdit> {
  return commitStagedFiles(
    store,
    scratch.store.staged,
    () => session.log.revision,
    revision,
    () => {
      const ops = [...scratch.assetOps, ...inner.batch.ops];
      return commitPlan(session, { label, ops, changed: dedupe([...extraChanged, ...inner.changed]), warnings });
    },
  );
}

const svgWarning = (asset: IntakeResult): string[] =>
  asset.sanitized ? [`SVG sanitised on import: ${(asset.removedSvgFeatures ?? []).join('; ')}.`] : [];

const targetLabel = (input: { slideId: unknown; layerId?: unknown }) => String(input.layerId ?? input.slideId);

export interface ImageBytesInput {
  bytes: Uint8Array;
  name?: string;
  assetId?: string;
  slideId: unknown;
  layerId?: unknown;
  altText?: unknown;
  decorative?: unknown;
  placement?: unknown;
  bounds?: unknown;
  afterBlockId?: unknown;
}

export async function insertImageFromBytes(
  session: EditSession,
  store: ProjectStore,
  input: ImageBytesInput,
): Promise<AppliedEdit & { objectId: string; assetId: string; deduplicated: boolean }> {
  const revision = session.log.revision;
  const scratch = scratchOf(session, store);
  const ctx: Parameters<typeof addImageAsset>[0] = {
    doc: scratch.doc,
    store: scratch.store,
    bytes: input.bytes,
    edit: scratch.edit,
  };
  if (input.name !== undefined) ctx.name = input.name;
  if (input.assetId !== undefined) ctx.id = input.assetId;
  if (typeof input.altText === 'string') ctx.altText = input.altText;
  if (typeof input.decorative === 'boolean') ctx.decorative = input.decorative;
  const asset = await addImageAsset(ctx);
  const { bytes: _bytes, name: _name, assetId: _id, ...rest } = input;
  const inner = insertImage(scratch.session, { ...rest, assetId: asset.assetId });
  const warnings = [...inner.warnings, ...svgWarning(asset)];
  const applied = await commitStaged(
    session,
    store,
    revision,
    scratch,
    inner,
    `Insert image on ${targetLabel(input)}`,
    asset.deduplicated ? [] : [asset.assetId],
    warnings,
  );
  return { ...applied, objectId: inner.objectId, assetId: asset.assetId, deduplicated: asset.deduplicated };
}

export interface ImagesBytesInput {
  images: Array<{ bytes: Uint8Array; name?: string; altText?: string; decorative?: boolean }>;
  slideId: unknown;
  layerId?: unknown;
}

/** One to six pictures as a grid: every asset and the grid commit as one batch, or nothing is written. */
export async function insertImagesFromBytes(
  session: EditSession,
  store: ProjectStore,
  input: ImagesBytesInput,
): Promise<AppliedEdit & { objectIds: string[]; assetIds: string[] }> {
  const revision = session.log.revision;
  const scratch = scratchOf(session, store);
  const list = Array.isArray(input?.images) ? input.images : [];
  const assets: IntakeResult[] = [];
  for (const image of list) {
    const ctx: Parameters<typeof addImageAsset>[0] = {
      doc: scratch.doc,
      store: scratch.store,
      bytes: image.bytes,
      edit: scratch.edit,
    };
    if (image.name !== undefined) ctx.name = image.name;
    if (typeof image.altText === 'string' && image.altText.trim() !== '') ctx.altText = image.altText;
    if (image.decorative === true) ctx.decorative = true;
    assets.push(await addImageAsset(ctx));
  }
  const inner = insertImages(scratch.session, {
    slideId: input.slideId,
    layerId: input.layerId,
    assetIds: assets.map((a) => a.assetId),
    placement: 'grid',
    altTexts: list.map((i) => (i.decorative === true ? '' : (i.altText ?? ''))),
    ...(list.length > 0 && list.every((i) => i.decorative === true) ? { decorative: true } : {}),
  });
  const applied = await commitStaged(
    session,
    store,
    revision,
    scratch,
    inner,
    `Insert ${list.length} images on ${targetLabel(input)}`,
    assets.filter((a) => !a.deduplicated).map((a) => a.assetId),
    [...inner.warnings, ...assets.flatMap(svgWarning)],
  );
  return { ...applied, objectIds: inner.objectIds, assetIds: assets.map((a) => a.assetId) };
}

export interface MediaBytesInput {
  bytes: Uint8Array;
  name?: string;
  assetId?: string;
  kind?: 'audio' | 'video';
  captions?: { bytes: Uint8Array; name?: string };
  slideId: unknown;
  layerId?: unknown;
  altText?: unknown;
  transcript?: unknown;
  objectName?: unknown;
  placement?: unknown;
  bounds?: unknown;
  afterBlockId?: unknown;
}

export async function insertMediaFromBytes(
  session: EditSession,
  store: ProjectStore,
  input: MediaBytesInput,
): Promise<AppliedEdit & { objectId: string; assetId: string; captionsAssetId?: string; deduplicated: boolean }> {
  const revision = session.log.revision;
  const scratch = scratchOf(session, store);
  const ctx: Parameters<typeof addMediaAsset>[0] = {
    doc: scratch.doc,
    store: scratch.store,
    bytes: input.bytes,
    edit: scratch.edit,
  };
  if (input.name !== undefined) ctx.name = input.name;
  if (input.assetId !== undefined) ctx.id = input.assetId;
  if (input.kind !== undefined) ctx.kind = input.kind;
  if (typeof input.altText === 'string') ctx.altText = input.altText;
  const asset = await addMediaAsset(ctx);
  const changed = asset.deduplicated ? [] : [asset.assetId];
  let captionsAssetId: string | undefined;
  if (input.captions) {
    const cctx: Parameters<typeof addCaptionsAsset>[0] = {
      doc: scratch.doc,
      store: scratch.store,
      bytes: input.captions.bytes,
      edit: scratch.edit,
    };
    if (input.captions.name !== undefined) cctx.name = input.captions.name;
    const captions = await addCaptionsAsset(cctx);
    captionsAssetId = captions.assetId;
    if (!captions.deduplicated) changed.push(captions.assetId);
  }
  const inner = insertMedia(scratch.session, {
    slideId: input.slideId,
    layerId: input.layerId,
    assetId: asset.assetId,
    kind: input.kind,
    altText: input.altText,
    captionsAssetId,
    transcript: input.transcript,
    name: input.objectName,
    placement: input.placement,
    bounds: input.bounds,
    afterBlockId: input.afterBlockId,
  });
  const applied = await commitStaged(
    session,
    store,
    revision,
    scratch,
    inner,
    `Insert ${String(asset.type)} on ${targetLabel(input)}`,
    changed,
    [...inner.warnings],
  );
  const out: AppliedEdit & { objectId: string; assetId: string; captionsAssetId?: string; deduplicated: boolean } = {
    ...applied,
    objectId: inner.objectId,
    assetId: asset.assetId,
    deduplicated: asset.deduplicated,
  };
  if (captionsAssetId !== undefined) out.captionsAssetId = captionsAssetId;
  return out;
}

export interface HotspotBlockBytesInput {
  bytes: Uint8Array;
  name?: string;
  assetId?: string;
  altText?: string;
  slideId: unknown;
  label: unknown;
  text: unknown;
  revealOn?: unknown;
  afterBlockId?: unknown;
}

/** A hotspot block on a picture given as bytes: the asset and the block commit as one batch. */
export async function addHotspotBlockFromBytes(
  session: EditSession,
  store: ProjectStore,
  input: HotspotBlockBytesInput,
): Promise<AppliedEdit & { blockId: string; assetId: string; deduplicated: boolean }> {
  const revision = session.log.revision;
  const scratch = scratchOf(session, store);
  const ctx: Parameters<typeof addImageAsset>[0] = {
    doc: scratch.doc,
    store: scratch.store,
    bytes: input.bytes,
    edit: scratch.edit,
  };
  if (input.name !== undefined) ctx.name = input.name;
  if (input.assetId !== undefined) ctx.id = input.assetId;
  // The picture needs a description; the hotspot's label names it unless one is given.
  if (typeof input.altText === 'string') ctx.altText = input.altText;
  else if (typeof input.label === 'string' && input.label.trim() !== '') ctx.altText = input.label.trim();
  const asset = await addImageAsset(ctx);
  const inner = addHotspotBlock(scratch.session, {
    slideId: input.slideId,
    label: input.label,
    text: input.text,
    imageAssetId: asset.assetId,
    revealOn: input.revealOn,
    afterBlockId: input.afterBlockId,
  });
  const author = session.author && session.author.trim() !== '' ? session : { ...session, author: 'user' };
  const applied = await commitStaged(
    author,
    store,
    revision,
    scratch,
    inner,
    `Add hotspot block ${inner.blockId} on ${String(input.slideId)}`,
    asset.deduplicated ? [] : [asset.assetId],
    [...inner.warnings, ...svgWarning(asset)],
  );
  return { ...applied, blockId: inner.blockId, assetId: asset.assetId, deduplicated: asset.deduplicated };
}
