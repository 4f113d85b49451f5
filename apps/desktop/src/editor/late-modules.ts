// Modules the start screen runs none of: fetched with the window's deferred parts once the first
// frame is up, or by the first caller that needs one sooner. Kept apart from the parts themselves,
// which import the components that use these modules.
const loaders: Array<() => Promise<unknown>> = [];
let asked = false;

/** The module's loader: a failed fetch is tried again by the next caller. */
export function lateModule<T>(load: () => Promise<T>): () => Promise<T> {
  let fetching: Promise<T> | undefined;
  const get = () =>
    (fetching ??= load().catch((error: unknown) => {
      fetching = undefined;
      throw error;
    }));
  loaders.push(get);
  // Registered after the others were asked for: it follows them at once.
  if (asked) void get().catch(() => undefined);
  return get;
}

/** Fetches every late module registered so far; any registered later is fetched at once. */
export function fetchLateModules(): Array<Promise<unknown>> {
  asked = true;
  return loaders.map((get) => get());
}
