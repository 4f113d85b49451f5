// The editing builders are a chunk of their own (./editing-builders). A course opens only once
// they are in (the window's deferred parts include them), so every edit reaches them at once.
type EditingBuilders = typeof import('./editing-builders');

let loaded: EditingBuilders | undefined;
let loading: Promise<EditingBuilders> | undefined;

/** Fetches the builders once; a failed fetch is tried again by the next caller. */
export function loadBuilders(): Promise<EditingBuilders> {
  loading ??= import('./editing-builders').then(
    (module) => (loaded = module),
    (error: unknown) => {
      loading = undefined;
      throw error;
    },
  );
  return loading;
}

/** The builders, for edits on an open course; before they are in, this refuses. */
export function builders(): EditingBuilders {
  if (!loaded) throw new Error('The editing tools are still loading. Try again in a moment.');
  return loaded;
}
