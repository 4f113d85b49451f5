// The editing builders are a chunk of their own (./editing-builders). A course opens only once
// they are in (the window's deferred parts include them), so every edit reaches them at once.
import { lazyModule } from './lazy-module';

type EditingBuilders = typeof import('./editing-builders');

const chunk = lazyModule<EditingBuilders>(() => import('./editing-builders'));

/** Fetches the builders once; a failed fetch is tried again by the next caller. */
export function loadBuilders(): Promise<EditingBuilders> {
  return chunk.load();
}

/** The builders, for edits on an open course; before they are in, this refuses. */
export function builders(): EditingBuilders {
  const loaded = chunk.current();
  if (!loaded) throw new Error('The editing tools are still loading. Try again in a moment.');
  return loaded;
}
