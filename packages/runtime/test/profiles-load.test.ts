// The built-in profiles are built when first read, not when the player's modules load.
import { expect, it, vi } from 'vitest';

it('builds the built-in profiles once, on their first read, and not while the module loads', async () => {
  vi.resetModules();
  const clone = vi.spyOn(globalThis, 'structuredClone');
  try {
    const { BUILT_IN_PROFILES } = await import('../src/profiles/profiles');
    expect(clone).not.toHaveBeenCalled();
    expect(Object.keys(BUILT_IN_PROFILES)).toEqual([
      'generic',
      'native',
      'captivateClassic',
      'captivateModern',
      'storyline',
    ]);
    expect(clone).not.toHaveBeenCalled();
    expect(BUILT_IN_PROFILES.native!.id).toBe('native');
    const built = clone.mock.calls.length;
    expect(built).toBeGreaterThan(0);
    expect(BUILT_IN_PROFILES.storyline!.engine).toBe('storyline');
    expect(BUILT_IN_PROFILES.native).toBe(BUILT_IN_PROFILES.native);
    expect(clone.mock.calls.length).toBe(built);
    expect(Object.isFrozen(BUILT_IN_PROFILES)).toBe(true);
  } finally {
    clone.mockRestore();
  }
});
