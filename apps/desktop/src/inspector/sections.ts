// Which inspector sections are open, remembered across restarts in browser storage.
import { defineStore } from 'pinia';
import { ref } from 'vue';

export const SECTIONS_KEY = 'dunmarrow.inspector-sections';
export const SECTION_KEY_PATTERN = /^[a-z][a-z0-9-]{0,31}:[a-z][a-z0-9-]{0,31}$/;
const MAX_STORED = 4096;

export type SectionMap = Record<string, boolean>;

/** The stored text as a map; anything malformed reads as empty, bad entries are dropped one by one. */
export function readSections(text: string | null | undefined): SectionMap {
  const out: SectionMap = Object.create(null) as SectionMap;
  if (typeof text !== 'string' || text.length > MAX_STORED) return out;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return out;
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return out;
  const record = parsed as { version?: unknown; open?: unknown };
  if (record.version !== 1) return out;
  const open = record.open;
  if (typeof open !== 'object' || open === null || Array.isArray(open)) return out;
  for (const [key, value] of Object.entries(open)) {
    if (SECTION_KEY_PATTERN.test(key) && typeof value === 'boolean') out[key] = value;
  }
  return out;
}

export function writeSections(map: SectionMap): string {
  return JSON.stringify({ version: 1, open: { ...map } });
}

function storage(): Storage | undefined {
  try {
    return typeof localStorage === 'undefined' ? undefined : localStorage;
  } catch {
    return undefined;
  }
}

function readStored(): string | null {
  try {
    return storage()?.getItem(SECTIONS_KEY) ?? null;
  } catch {
    return null;
  }
}

export const useInspectorSectionsStore = defineStore('inspector-sections', () => {
  const open = ref<SectionMap>(readSections(readStored()));

  function save() {
    try {
      storage()?.setItem(SECTIONS_KEY, writeSections(open.value));
    } catch {
      // The map in memory still holds the change.
    }
  }

  function isOpen(key: string, fallback: boolean): boolean {
    return Object.prototype.hasOwnProperty.call(open.value, key) ? open.value[key]! : fallback;
  }

  function setOpen(key: string, value: boolean) {
    if (!SECTION_KEY_PATTERN.test(key) || typeof value !== 'boolean') return;
    if (Object.prototype.hasOwnProperty.call(open.value, key) && open.value[key] === value) return;
    const next = Object.assign(Object.create(null) as SectionMap, open.value);
    next[key] = value;
    open.value = next;
    save();
  }

  function reset() {
    open.value = Object.create(null) as SectionMap;
    save();
  }

  return { open, isOpen, setOpen, reset };
});
