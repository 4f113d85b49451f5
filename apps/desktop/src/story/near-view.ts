// One intersection observer for every story thumbnail: each is drawn once when it first comes
// within 160 pixels of the visible area.
const waiting = new Map<Element, () => void>();
let observer: IntersectionObserver | undefined;

function shared(): IntersectionObserver {
  observer ??= new IntersectionObserver(
    (entries) => {
      for (const e of entries) {
        if (!e.isIntersecting) continue;
        const run = waiting.get(e.target);
        unwatchNear(e.target);
        run?.();
      }
    },
    { rootMargin: '160px' },
  );
  return observer;
}

export function watchNear(element: Element, run: () => void) {
  waiting.set(element, run);
  shared().observe(element);
}

export function unwatchNear(element: Element) {
  if (!waiting.delete(element)) return;
  observer?.unobserve(element);
}
