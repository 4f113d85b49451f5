// The editor's own appearance setting (not the course's colours).
import { defineStore } from 'pinia';
import { computed, ref } from 'vue';

export const APPEARANCE_KEY = 'dunmarrow.appearance';
export type Appearance = 'system' | 'light' | 'dark' | 'contrast';
export type ResolvedAppearance = Exclude<Appearance, 'system'>;

export function normaliseAppearance(value: unknown): Appearance {
  return value === 'light' || value === 'dark' || value === 'contrast' || value === 'system' ? value : 'system';
}

export function resolveAppearance(
  choice: Appearance,
  system: { forcedColors: boolean; prefersDark: boolean },
): ResolvedAppearance {
  if (choice !== 'system') return choice;
  if (system.forcedColors) return 'contrast';
  return system.prefersDark ? 'dark' : 'light';
}

function readStored(): Appearance {
  try {
    return normaliseAppearance(globalThis.localStorage?.getItem(APPEARANCE_KEY));
  } catch {
    return 'system';
  }
}

function media(query: string): MediaQueryList | undefined {
  try {
    return globalThis.matchMedia?.(query);
  } catch {
    return undefined;
  }
}

export const useAppSettings = defineStore('app-settings', () => {
  const appearance = ref<Appearance>('system');
  const forcedColors = ref(false);
  const prefersDark = ref(false);
  const resolvedAppearance = computed(() =>
    resolveAppearance(appearance.value, { forcedColors: forcedColors.value, prefersDark: prefersDark.value }),
  );
  let applied = false;

  function apply() {
    if (!applied) return;
    document.documentElement.setAttribute('data-dm-appearance', resolvedAppearance.value);
  }

  function setAppearance(choice: unknown) {
    appearance.value = normaliseAppearance(choice);
    try {
      globalThis.localStorage?.setItem(APPEARANCE_KEY, appearance.value);
    } catch {
      // The choice still holds for this session.
    }
    apply();
  }

  function start(): () => void {
    appearance.value = readStored();
    const dark = media('(prefers-color-scheme: dark)');
    const forced = media('(forced-colors: active)');
    prefersDark.value = dark?.matches ?? false;
    forcedColors.value = forced?.matches ?? false;
    applied = true;
    apply();
    const onDark = (e: MediaQueryListEvent) => {
      prefersDark.value = e.matches;
      apply();
    };
    const onForced = (e: MediaQueryListEvent) => {
      forcedColors.value = e.matches;
      apply();
    };
    const onStorage = (e: StorageEvent) => {
      if (e.key === APPEARANCE_KEY || e.key === null) {
        appearance.value = readStored();
        apply();
      }
    };
    dark?.addEventListener('change', onDark);
    forced?.addEventListener('change', onForced);
    window.addEventListener('storage', onStorage);
    return () => {
      dark?.removeEventListener('change', onDark);
      forced?.removeEventListener('change', onForced);
      window.removeEventListener('storage', onStorage);
      applied = false;
      document.documentElement.removeAttribute('data-dm-appearance');
    };
  }

  return { appearance, resolvedAppearance, setAppearance, start };
});
