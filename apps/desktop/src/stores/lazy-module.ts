// A chunk fetched once, on first need; a failed fetch is tried again by the next caller.
export function lazyModule<T>(fetch: () => Promise<T>): { load(): Promise<T>; current(): T | undefined } {
  let loaded: T | undefined;
  let loading: Promise<T> | undefined;
  return {
    load() {
      loading ??= fetch().then(
        (module) => (loaded = module),
        (error: unknown) => {
          loading = undefined;
          throw error;
        },
      );
      return loading;
    },
    current: () => loaded,
  };
}
