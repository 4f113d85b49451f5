// The asset list: where each asset is used, who uses it, and a stable natural sort.
import { isObject } from '../json';
import { list, slidesOf, type Obj } from './course-text';
import { slideLabel } from './wording';

export const MAX_USER_IDS = 5;
// One fixed collator so the page and Node sort names alike: natural numbers, case ignored.
const NAME_ORDER = new Intl.Collator('en', { numeric: true, sensitivity: 'accent', usage: 'sort' });

type UseKind = 'objects' | 'blocks' | 'backgrounds' | 'narration' | 'theme';

interface Use {
  assetId: string;
  kind?: UseKind;
  userId: string;
  usedOn: string;
}

interface Ctx {
  slide?: Obj;
  layerId?: string;
  owner?: { id: string; kind: 'objects' | 'blocks' };
  kind?: UseKind;
  place?: string;
  /** What the elements of the list being entered are. */
  listOf?: 'objects' | 'blocks' | 'layer';
}

const isAssetKey = (key: string) => key === 'assetId' || key.endsWith('AssetId');
const MAX_DEPTH = 400;

function enter(ctx: Ctx, key: string): Ctx {
  const next: Ctx = { ...ctx };
  delete next.listOf;
  if (key === 'objects' || key === 'children') {
    next.listOf = 'objects';
    if (next.kind !== 'theme') delete next.kind;
  } else if (key === 'blocks') {
    next.listOf = 'blocks';
    if (next.kind !== 'theme') delete next.kind;
  } else if (key === 'layers') next.listOf = 'layer';
  else if (key === 'background') next.kind = 'backgrounds';
  else if (key === 'audio' && !ctx.owner && ctx.layerId === undefined && ctx.slide) next.kind = 'narration';
  return next;
}

function collectUses(doc: Obj): Use[] {
  const uses: Use[] = [];
  const record = (assetId: string, ctx: Ctx) => {
    const userId =
      ctx.owner?.id ?? ctx.layerId ?? (ctx.slide ? String(ctx.slide.id) : undefined) ?? ctx.place ?? 'course';
    const usedOn = ctx.slide ? slideLabel(doc, ctx.slide.id) : (ctx.place ?? 'course');
    const use: Use = { assetId, userId, usedOn };
    const kind = ctx.kind ?? ctx.owner?.kind;
    if (kind) use.kind = kind;
    uses.push(use);
  };
  const walk = (value: unknown, ctx: Ctx, depth: number): void => {
    if (depth > MAX_DEPTH) return;
    if (Array.isArray(value)) {
      for (const item of value) {
        let next = ctx;
        if (ctx.listOf && isObject(item) && typeof item.id === 'string') {
          next = { ...ctx };
          delete next.listOf;
          if (ctx.listOf === 'layer') {
            next.layerId = item.id;
            delete next.owner;
          } else next.owner = { id: item.id, kind: ctx.listOf };
        }
        walk(item, next, depth + 1);
      }
      return;
    }
    if (!isObject(value)) return;
    for (const key of Object.keys(value)) {
      if (key === 'vendorExtensions' || key === 'sourceRef') continue;
      const child = value[key];
      if (typeof child === 'string' && isAssetKey(key)) record(child, ctx);
      else if (key === 'assetIds' && Array.isArray(child)) {
        for (const id of child) if (typeof id === 'string') record(id, ctx);
      } else if (typeof child === 'object' && child !== null) walk(child, enter(ctx, key), depth + 1);
    }
  };
  for (const slide of slidesOf(doc)) walk(slide, { slide }, 0);
  const course = (place: string, value: unknown, kind?: UseKind) =>
    walk(value, { place, ...(kind ? { kind } : {}) }, 0);
  const player = isObject(doc.player) ? doc.player : {};
  const metadata = isObject(doc.metadata) ? doc.metadata : {};
  const theme = isObject(doc.theme) ? doc.theme : {};
  for (const q of list(doc.questions)) course(String(q.id), q);
  if (isObject(doc.master)) course('master', doc.master);
  for (const layout of list(doc.layouts)) course(String(layout.id), layout);
  course('player.logo', player.logo);
  if (typeof player.coverImageAssetId === 'string') record(player.coverImageAssetId, { place: 'player.coverImage' });
  course('player.resources', player.resources);
  if (typeof metadata.coverImageAssetId === 'string')
    record(metadata.coverImageAssetId, { place: 'metadata.coverImage' });
  course('metadata.authors', metadata.authors);
  course('theme.fontFamilies', theme.fontFamilies, 'theme');
  if (isObject(theme.background)) course('theme.background', theme.background, 'backgrounds');
  return uses;
}

export interface AssetListOptions {
  unusedOnly?: boolean;
  imagesOnly?: boolean;
  sortBy?: 'name' | 'size' | 'uses';
}

function fileName(uri: unknown): string | undefined {
  if (typeof uri !== 'string') return undefined;
  const path = uri.split(/[?#]/)[0]!;
  const last = path.slice(path.lastIndexOf('/') + 1);
  if (last === '') return undefined;
  try {
    return decodeURIComponent(last);
  } catch {
    return last;
  }
}

export function assetList(doc: Obj, options: AssetListOptions = {}) {
  const uses = collectUses(doc);
  const byAsset = new Map<string, Use[]>();
  for (const use of uses) {
    const bucket = byAsset.get(use.assetId);
    if (bucket) bucket.push(use);
    else byAsset.set(use.assetId, [use]);
  }
  const all = list(doc.assets).map((asset) => {
    const id = String(asset.id);
    const mine = byAsset.get(id) ?? [];
    const e: Obj = { id, name: fileName(asset.uri) ?? id, uri: asset.uri ?? null, type: String(asset.type) };
    if (typeof asset.sizeBytes === 'number' && asset.sizeBytes >= 0) e.sizeBytes = asset.sizeBytes;
    if (typeof asset.width === 'number' && typeof asset.height === 'number' && asset.width > 0 && asset.height > 0) {
      const ratio = Math.round((asset.width / asset.height) * 100) / 100;
      e.dimensions = {
        width: asset.width,
        height: asset.height,
        aspectRatio: ratio,
        orientation: Math.abs(ratio - 1) <= 0.05 ? 'square' : ratio > 1 ? 'landscape' : 'portrait',
      };
    }
    const isImage = asset.type === 'image' || asset.type === 'vector';
    const alt = typeof asset.altText === 'string' ? asset.altText : undefined;
    e.altTextStatus = alt !== undefined && alt.trim() !== '' ? 'present' : isImage ? 'missing' : 'n/a';
    if (alt !== undefined) e.altText = alt;
    e.usageCount = mine.length;
    e.unused = mine.length === 0;
    const byKind: Record<UseKind, number> = { objects: 0, blocks: 0, backgrounds: 0, narration: 0, theme: 0 };
    for (const use of mine) if (use.kind) byKind[use.kind]++;
    e.usesByKind = byKind;
    const users = [...new Set(mine.map((u) => u.userId))];
    e.userIds = users.slice(0, MAX_USER_IDS);
    e.userIdsTruncated = users.length > MAX_USER_IDS;
    e.usedOn = [...new Set(mine.map((u) => u.usedOn))].slice(0, MAX_USER_IDS);
    return { entry: e, isImage };
  });
  let shown = all
    .filter((a) => (!options.unusedOnly || a.entry.unused) && (!options.imagesOnly || a.isImage))
    .map((a) => a.entry);
  const byName = (a: Obj, b: Obj) =>
    NAME_ORDER.compare(String(a.name), String(b.name)) ||
    (String(a.id) < String(b.id) ? -1 : String(a.id) > String(b.id) ? 1 : 0);
  if (options.sortBy === 'name') shown = [...shown].sort(byName);
  if (options.sortBy === 'uses')
    shown = [...shown].sort((a, b) => (a.usageCount as number) - (b.usageCount as number) || byName(a, b));
  if (options.sortBy === 'size') {
    shown = [...shown].sort((a, b) => {
      const sa = a.sizeBytes as number | undefined;
      const sb = b.sizeBytes as number | undefined;
      if (sa !== undefined && sb !== undefined && sa !== sb) return sa - sb;
      if ((sa === undefined) !== (sb === undefined)) return sa === undefined ? 1 : -1;
      return byName(a, b);
    });
  }
  const unusedCount = all.filter((a) => a.entry.unused).length;
  return {
    totalAssets: all.length,
    unusedCount,
    shownCount: shown.length,
    maxUserIdsPerAsset: MAX_USER_IDS,
    assets: shown,
  };
}

export function assetListSummary(result: ReturnType<typeof assetList>, unusedOnly: boolean): string {
  return unusedOnly
    ? `Listed ${result.shownCount} unused asset(s) out of ${result.totalAssets} total.`
    : `Listed ${result.shownCount} asset(s) (${result.unusedCount} unused).`;
}
