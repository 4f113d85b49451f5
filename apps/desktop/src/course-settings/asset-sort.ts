// The asset inventory's three sort orders.
export type AssetSortKey = 'name' | 'size' | 'uses';

export interface SortableAsset {
  id: string;
  name: string;
  sizeBytes?: number;
  usageCount: number;
}

const NAMES = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });
const byId = (a: SortableAsset, b: SortableAsset) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
const byName = (a: SortableAsset, b: SortableAsset) => NAMES.compare(a.name, b.name) || byId(a, b);

/** Sorted copy; unknown sizes stay last whichever way sizes run, and ties read by name either way. */
export function sortAssets<T extends SortableAsset>(assets: readonly T[], key: AssetSortKey, ascending: boolean): T[] {
  const dir = ascending ? 1 : -1;
  const out = [...assets];
  if (key === 'name') out.sort((a, b) => dir * byName(a, b));
  else if (key === 'uses') out.sort((a, b) => dir * (a.usageCount - b.usageCount) || byName(a, b));
  else
    out.sort((a, b) => {
      const known = (a.sizeBytes === undefined ? 1 : 0) - (b.sizeBytes === undefined ? 1 : 0);
      if (known !== 0) return known;
      return dir * ((a.sizeBytes ?? 0) - (b.sizeBytes ?? 0)) || byName(a, b);
    });
  return out;
}

/** Pressing the active key flips the direction; another key starts ascending. */
export function nextSort(current: { key: AssetSortKey; ascending: boolean }, pressed: AssetSortKey) {
  return pressed === current.key ? { key: pressed, ascending: !current.ascending } : { key: pressed, ascending: true };
}

export function sizeText(bytes: number | undefined): string {
  if (bytes === undefined) return 'Unknown';
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

export interface FirstUse {
  slideId: string;
  layerId?: string;
  objectId?: string;
}

const isAssetKey = (key: string) => key === 'assetId' || /AssetId$/.test(key);

/** The first slide place of every asset, from one walk of the slides in order. */
export function firstUses(doc: Record<string, unknown>): Map<string, FirstUse> {
  const out = new Map<string, FirstUse>();
  const walk = (value: unknown, at: FirstUse, depth: number) => {
    if (depth > 100 || value === null || typeof value !== 'object') return;
    if (Array.isArray(value)) {
      for (const v of value) walk(v, at, depth + 1);
      return;
    }
    for (const [k, v] of Object.entries(value as Record<string, unknown>)) {
      if (k === 'vendorExtensions' || k === 'sourceRef') continue;
      if (typeof v === 'string' && isAssetKey(k)) {
        if (!out.has(v)) out.set(v, at);
      } else if (k === 'assetIds' && Array.isArray(v)) {
        for (const id of v) if (typeof id === 'string' && !out.has(id)) out.set(id, at);
      } else walk(v, at, depth + 1);
    }
  };
  const list = (v: unknown) => (Array.isArray(v) ? (v as Array<Record<string, unknown>>) : []);
  for (const slide of list(doc.slides)) {
    const slideId = String(slide.id);
    for (const o of list(slide.objects)) walk(o, { slideId, objectId: String(o.id) }, 0);
    for (const l of list(slide.layers))
      for (const o of list(l.objects)) walk(o, { slideId, layerId: String(l.id), objectId: String(o.id) }, 0);
    const { objects: _o, layers: _l, ...rest } = slide;
    walk(rest, { slideId }, 0);
  }
  return out;
}

const KIND_WORDS: Record<string, [string, string]> = {
  objects: ['object', 'objects'],
  blocks: ['block', 'blocks'],
  backgrounds: ['background', 'backgrounds'],
  narration: ['narration track', 'narration tracks'],
  theme: ['theme font', 'theme fonts'],
};

/** "2 objects · 1 background", or "Not used" when nothing uses the asset. */
export function usesBreakdown(byKind: Record<string, number> | undefined, total: number): string {
  const parts = Object.entries(byKind ?? {})
    .filter(([, n]) => n > 0)
    .map(([k, n]) => `${n} ${(KIND_WORDS[k] ?? [k, k])[n === 1 ? 0 : 1]}`);
  const other = total - Object.values(byKind ?? {}).reduce((a, b) => a + b, 0);
  if (other > 0) parts.push(`${other} other ${other === 1 ? 'use' : 'uses'}`);
  return parts.length > 0 ? parts.join(' · ') : 'Not used';
}
