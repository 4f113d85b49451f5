import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { deepCopy, set_text, slides as slideBuilders, type JsonObject } from '@dunmarrow/ops';

import { createSlideRenderer, loadSlideRenderer, type SlideRenderer } from '../../src/slides-panel/slide-renderer';
import { createThumbnailSet, DRAW_MARGIN, RELEASE_MARGIN, TURN_ELEMENTS } from '../../src/slides-panel/thumbnails';
import { useDocumentStore } from '../../src/stores/document';
import { sectionedCourse } from './fixture';

interface Calls {
  shows: string[];
  updates: string[];
  texts: string[];
  destroyed: string[];
}

/** Each picture holds `elements` page elements. */
function fakeRenderer(calls: Calls, elements = 1) {
  return (container: HTMLElement): SlideRenderer => {
    let slide = '';
    const root = document.createElement('div');
    for (let i = 1; i < elements; i++) root.append(document.createElement('span'));
    container.append(root);
    return {
      show: (p) => {
        slide = p.slideId;
        calls.shows.push(slide);
      },
      update: () => calls.updates.push(slide),
      refreshText: (_d, id) => {
        calls.texts.push(id);
        return true;
      },
      destroy: () => calls.destroyed.push(slide),
    };
  };
}

function setup() {
  const store = useDocumentStore();
  store.open(sectionedCourse(), undefined, { persistent: true });
  const calls: Calls = { shows: [], updates: [], texts: [], destroyed: [] };
  const set = createThumbnailSet({ renderer: fakeRenderer(calls) });
  const boxes = new Map<string, HTMLElement>();
  set.sync(store.doc, store.log);
  for (const s of store.doc!.slides as Array<{ id: string }>) {
    const box = document.createElement('span');
    boxes.set(s.id, box);
    set.attach(s.id, box);
  }
  const sync = () => set.sync(store.doc, store.log);
  return { store, calls, set, boxes, sync };
}

beforeEach(() => {
  setActivePinia(createPinia());
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

describe('thumbnail refresh', () => {
  it('after a text-only batch refreshes that one object and redraws no slide', () => {
    const { store, calls, set, sync } = setup();
    expect(calls.shows).toEqual(['s1', 's2', 's3', 's4']);
    store.runStructureCommand(set_text as never, { objectId: 't2', slideId: 's2', text: 'Hello there' });
    expect(sync()).toEqual({ kind: 'texts', objects: [{ slideId: 's2', objectId: 't2' }] });
    expect(calls.texts).toEqual(['t2']);
    expect(calls.updates).toEqual([]);
    expect(set.counts()).toMatchObject({ draws: 4, textRefreshes: 1 });
  });

  it('redraws only the slides a batch touched, none for a reorder, and every slide for a course-wide change', () => {
    const { store, calls, sync } = setup();
    store.edit('Move logo', [
      { kind: 'set', target: { type: 'object', id: 'o1', slideId: 's1' }, prop: ['bounds', 'x'], after: 50 },
    ]);
    sync();
    expect(calls.updates).toEqual(['s1']);
    store.runStructureCommand(slideBuilders.moveSlide, { slideId: 's4', toIndex: 0 });
    sync();
    expect(calls.updates).toEqual(['s1']);
    // Undo replays the inverses: the reorder again redraws nothing, the geometry its one slide.
    store.undo();
    sync();
    store.undo();
    sync();
    expect(calls.updates).toEqual(['s1', 's1']);
    // Steps the panel did not see one by one may have changed anything.
    store.redo();
    store.redo();
    sync();
    expect(calls.updates.slice(2).sort()).toEqual(['s1', 's2', 's3', 's4']);
    calls.updates.length = 0;
    store.edit('Theme', [
      {
        kind: 'set',
        target: { type: 'document' },
        prop: ['theme'],
        after: { name: 'Dark', colors: { dark1: '#000000' } },
      },
    ]);
    sync();
    expect(calls.updates.sort()).toEqual(['s1', 's2', 's3', 's4']);
  });

  it('destroys the picture of a removed slide and keeps a moved entry without drawing it again', () => {
    const { store, calls, set, boxes, sync } = setup();
    const other = document.createElement('span');
    set.detach('s2', boxes.get('s2')!);
    set.attach('s2', other);
    expect(other.querySelector('[data-thumbnail-slide="s2"]')).not.toBeNull();
    expect(calls.shows.filter((s) => s === 's2')).toHaveLength(1);
    store.runStructureCommand(slideBuilders.deleteSlide, { slideId: 's2' });
    sync();
    expect(calls.destroyed).toEqual(['s2']);
    expect(other.children).toHaveLength(0);
  });
});

describe('the edit renderer behind the thumbnails', () => {
  // A course opens only once the renderer is in; until then pictures wait for it.
  beforeAll(() => loadSlideRenderer());

  it('draws every object, refreshes one text in place without a rebuild, and is gone after destroy', () => {
    const doc = sectionedCourse() as JsonObject;
    (doc.slides as any)[1].objects[0].initiallyHidden = true;
    const host = document.createElement('div');
    document.body.append(host);
    const r = createSlideRenderer(host, doc) as SlideRenderer & { rebuilds: number };
    r.show({ slideId: 's2', timeSeconds: 0 });
    const stage = host.querySelector<HTMLElement>('[data-edit-stage]')!;
    const frame = stage.querySelector<HTMLElement>('[data-ccf-object="t2"]')!;
    expect(frame.textContent).toContain('Hello');
    expect(frame.style.display).not.toBe('none');
    const rebuilds = r.rebuilds;
    (doc.slides as any)[1].objects[0].text = { plain: 'Changed' };
    expect(r.refreshText(doc, 't2')).toBe(true);
    expect(stage.querySelector('[data-ccf-object="t2"]')!.textContent).toContain('Changed');
    expect(r.rebuilds).toBe(rebuilds);
    r.destroy();
    expect(host.children).toHaveLength(0);
    expect(() => r.update(doc)).toThrow('Edit renderer is destroyed');
  });

  it('draws a picture asked for before the renderer arrived with the course and place given last, and none once destroyed', async () => {
    vi.resetModules();
    const cold = await import('../../src/slides-panel/slide-renderer');
    const doc = sectionedCourse() as JsonObject;
    const changed = deepCopy(doc);
    (changed.slides as any)[1].objects[0].text = { plain: 'Changed' };
    const host = document.createElement('div');
    const dropped = document.createElement('div');
    document.body.append(host, dropped);
    const r = cold.createSlideRenderer(host, doc);
    r.show({ slideId: 's1', timeSeconds: 0 });
    r.update(changed);
    r.show({ slideId: 's2', timeSeconds: 0 });
    const gone = cold.createSlideRenderer(dropped, doc);
    gone.show({ slideId: 's1', timeSeconds: 0 });
    gone.destroy();
    await cold.loadSlideRenderer();
    const frame = host.querySelector<HTMLElement>('[data-edit-stage] [data-ccf-object="t2"]');
    expect(frame?.textContent).toContain('Changed');
    expect(dropped.children).toHaveLength(0);
    r.destroy();
    expect(host.children).toHaveLength(0);
  });
});

describe('drawing pictures near the view only', () => {
  // The two observers the set makes, by their margin: drawing near the view, releasing far from it.
  function observers() {
    const made = new Map<string, { callback: IntersectionObserverCallback; observed: Element[] }>();
    vi.stubGlobal(
      'IntersectionObserver',
      class {
        private entry: { callback: IntersectionObserverCallback; observed: Element[] };
        constructor(cb: IntersectionObserverCallback, init: IntersectionObserverInit) {
          this.entry = { callback: cb, observed: [] };
          made.set(String(init.rootMargin), this.entry);
        }
        observe(el: Element) {
          this.entry.observed.push(el);
        }
        unobserve(el: Element) {
          this.entry.observed.splice(this.entry.observed.indexOf(el), 1);
        }
        disconnect() {}
      },
    );
    const fire = (margin: string, target: Element, isIntersecting: boolean) =>
      made
        .get(margin)!
        .callback([{ target, isIntersecting } as unknown as IntersectionObserverEntry], {} as IntersectionObserver);
    return { made, fire };
  }

  function lazySet() {
    const store = useDocumentStore();
    store.open(sectionedCourse(), undefined, { persistent: true });
    const calls: Calls = { shows: [], updates: [], texts: [], destroyed: [] };
    const set = createThumbnailSet({ renderer: fakeRenderer(calls), lazy: true });
    set.sync(store.doc, store.log);
    return { store, calls, set };
  }

  afterEach(() => vi.unstubAllGlobals());

  it('waits for an entry to come into view, then draws it once and scales it to the panel width', () => {
    const { fire } = observers();
    const { store, calls, set } = lazySet();
    const box = document.createElement('span');
    set.attach('s3', box);
    store.edit('Move', [
      { kind: 'set', target: { type: 'object', id: 'b3', slideId: 's3' }, prop: ['bounds', 'x'], after: 60 },
    ]);
    set.sync(store.doc, store.log);
    expect(calls.shows).toEqual([]);
    expect(calls.updates).toEqual([]);
    fire(DRAW_MARGIN, box, true);
    fire(DRAW_MARGIN, box, true);
    expect(calls.shows).toEqual(['s3']);
    set.setWidth(240);
    // 960 × 540 scaled to 240 wide.
    expect((box.firstElementChild as HTMLElement).style.height).toBe('135px');
    set.destroy();
  });

  it('releases a picture far from the view, keeps its height, and draws it again from the current course', () => {
    const { fire, made } = observers();
    const { store, calls, set } = lazySet();
    const box = document.createElement('span');
    set.attach('s3', box);
    fire(DRAW_MARGIN, box, true);
    const holder = box.firstElementChild as HTMLElement;
    expect(holder.childElementCount).toBe(1);
    fire(RELEASE_MARGIN, box, false);
    expect(calls.destroyed).toEqual(['s3']);
    expect(holder.childElementCount).toBe(0);
    expect(holder.style.height).not.toBe('');
    expect(set.counts()).toMatchObject({ drawn: 0, releases: 1 });
    // A batch while it is released redraws nothing; coming near again draws the changed slide.
    store.edit('Move', [
      { kind: 'set', target: { type: 'object', id: 'b3', slideId: 's3' }, prop: ['bounds', 'x'], after: 60 },
    ]);
    set.sync(store.doc, store.log);
    expect(calls.updates).toEqual([]);
    fire(DRAW_MARGIN, box, true);
    expect(calls.shows).toEqual(['s3', 's3']);
    expect(made.get(RELEASE_MARGIN)!.observed).toEqual([box]);
    set.destroy();
  });

  it('releases the picture of an entry taken out of the list, but not of one put back at once', () => {
    const { fire } = observers();
    const { calls, set } = lazySet();
    const [a, b, c] = [document.createElement('span'), document.createElement('span'), document.createElement('span')];
    set.attach('s1', a);
    set.attach('s2', b);
    fire(DRAW_MARGIN, a, true);
    fire(DRAW_MARGIN, b, true);
    // s1 moves to another entry element in the same update; s2's entry goes away.
    set.detach('s1', a);
    set.attach('s1', c);
    set.detach('s2', b);
    vi.runAllTimers();
    expect(calls.destroyed).toEqual(['s2']);
    expect(c.firstElementChild?.childElementCount).toBe(1);
    expect(set.counts()).toMatchObject({ drawn: 1, releases: 1 });
    set.destroy();
  });
});

describe('pictures of a course just opened', () => {
  // The tasks after a frame, run by hand: a course's wait for its first frame, or a picture's turn.
  // Each picture is large enough for a task of its own unless told otherwise.
  function heldSet(lazy = false, elements = TURN_ELEMENTS) {
    const frames: Array<() => void> = [];
    const calls: Calls = { shows: [], updates: [], texts: [], destroyed: [] };
    const set = createThumbnailSet({
      renderer: fakeRenderer(calls, elements),
      lazy,
      afterFrame: (run) => frames.push(run),
    });
    const next = () => frames.shift()!();
    const drain = () => {
      while (frames.length > 0) next();
    };
    return { frames, calls, set, next, drain };
  }
  function attachAll(set: ReturnType<typeof createThumbnailSet>, doc: JsonObject) {
    const boxes = new Map<string, HTMLElement>();
    for (const s of doc.slides as Array<{ id: string }>) {
      const box = document.createElement('span');
      boxes.set(s.id, box);
      set.attach(s.id, box);
    }
    return boxes;
  }

  it('wait for the frame that shows the course, then are drawn one a task from the course as it is then', () => {
    const store = useDocumentStore();
    store.open(sectionedCourse(), undefined, { persistent: true });
    const { frames, calls, set, next, drain } = heldSet();
    set.sync(store.doc, store.log);
    const boxes = attachAll(set, store.doc!);
    expect(calls.shows).toEqual([]);
    expect(frames).toHaveLength(1);
    // An edit before the frame is in the pictures once they are drawn, not drawn twice.
    store.runStructureCommand(set_text as never, { objectId: 't2', slideId: 's2', text: 'Hello there' });
    set.sync(store.doc, store.log);
    expect(calls.texts).toEqual([]);
    next();
    expect(calls.shows).toEqual(['s1']);
    expect(frames).toHaveLength(1);
    next();
    expect(calls.shows).toEqual(['s1', 's2']);
    drain();
    expect(calls.shows).toEqual(['s1', 's2', 's3', 's4']);
    expect(calls.updates).toEqual([]);
    expect(boxes.get('s2')!.firstElementChild!.childElementCount).toBe(1);
    // The same course edited later asks for no new wait and refreshes in place.
    store.runStructureCommand(set_text as never, { objectId: 't2', slideId: 's2', text: 'Hello again' });
    set.sync(store.doc, store.log);
    expect(frames).toHaveLength(0);
    expect(calls.texts).toEqual(['t2']);
    set.destroy();
  });

  it('draw only the slides still in the course and still attached when the frame comes', () => {
    const store = useDocumentStore();
    store.open(sectionedCourse(), undefined, { persistent: true });
    const { frames, calls, set, drain } = heldSet();
    set.sync(store.doc, store.log);
    const boxes = attachAll(set, store.doc!);
    const next = deepCopy(store.doc!) as JsonObject;
    next.slides = (next.slides as JsonObject[]).filter((s) => s.id !== 's3');
    // The slide removed with a course-wide change is dropped, the others wait for its frame.
    store.open(next, undefined, { persistent: true });
    set.sync(store.doc, store.log);
    expect(frames).toHaveLength(2);
    drain();
    expect(calls.shows).toEqual(['s1', 's2', 's4']);
    expect(boxes.get('s3')!.childElementCount).toBe(0);
    set.destroy();
  });

  it('of a course opened over another are drawn at its own frame, and none once the course is closed', () => {
    const store = useDocumentStore();
    store.open(sectionedCourse(), undefined, { persistent: true });
    const { calls, set, next, drain } = heldSet();
    set.sync(store.doc, store.log);
    attachAll(set, store.doc!);
    const second = sectionedCourse();
    store.open(second, undefined, { persistent: true });
    set.sync(store.doc, store.log);
    // The first course's frame does not let the second course's pictures through.
    next();
    expect(calls.shows).toEqual([]);
    drain();
    expect(calls.shows).toEqual(['s1', 's2', 's3', 's4']);

    const { frames: closedFrames, calls: closedCalls, set: closedSet, drain: closedDrain } = heldSet();
    closedSet.sync(store.doc, store.log);
    attachAll(closedSet, store.doc!);
    store.close();
    closedSet.sync(store.doc, store.log);
    expect(closedFrames).toHaveLength(1);
    closedDrain();
    expect(closedCalls.shows).toEqual([]);
    set.destroy();
    closedSet.destroy();
  });

  // Observers whose callbacks the test fires, by margin. An entry is 100 pixels high; the panel's
  // list shows 0–400 of a 1,000 pixel high window, so an entry is clipped to that.
  function stubObservers() {
    const made = new Map<string, IntersectionObserverCallback>();
    vi.stubGlobal(
      'IntersectionObserver',
      class {
        constructor(cb: IntersectionObserverCallback, init: IntersectionObserverInit) {
          made.set(String(init.rootMargin), cb);
        }
        observe() {}
        unobserve() {}
        disconnect() {}
      },
    );
    const fire = (margin: string, target: Element, isIntersecting: boolean) =>
      made.get(margin)!(
        [{ target, isIntersecting } as unknown as IntersectionObserverEntry],
        {} as IntersectionObserver,
      );
    const margin = parseFloat(DRAW_MARGIN);
    const near = (placed: Array<[Element, number]>) =>
      made.get(DRAW_MARGIN)!(
        placed.map(
          ([target, top]) =>
            ({
              target,
              isIntersecting: true,
              boundingClientRect: { top, bottom: top + 100, height: 100 },
              intersectionRect: { top: Math.max(top, 0), bottom: Math.min(top + 100, 400) },
              rootBounds: { top: -margin, bottom: 1000 + margin },
            }) as unknown as IntersectionObserverEntry,
        ),
        {} as IntersectionObserver,
      );
    return { fire, near };
  }
  afterEach(() => vi.unstubAllGlobals());

  /** The sectioned course opened, its entries attached to a set that holds pictures for the opened frame. */
  function heldCourse(elements?: number) {
    const observers = stubObservers();
    const store = useDocumentStore();
    store.open(sectionedCourse(), undefined, { persistent: true });
    const held = heldSet(true, elements);
    held.set.sync(store.doc, store.log);
    const boxes = attachAll(held.set, store.doc!);
    return { ...observers, ...held, boxes, box: (id: string) => boxes.get(id)! };
  }

  it('near the view when the frame comes are drawn; one gone far meanwhile is not', () => {
    const { fire, frames, calls, set, boxes } = heldCourse();
    fire(DRAW_MARGIN, boxes.get('s1')!, true);
    fire(DRAW_MARGIN, boxes.get('s2')!, true);
    fire(RELEASE_MARGIN, boxes.get('s2')!, false);
    expect(calls.shows).toEqual([]);
    frames[0]!();
    expect(calls.shows).toEqual(['s1']);
    // Once the course is shown, an entry coming near is drawn at once.
    fire(DRAW_MARGIN, boxes.get('s3')!, true);
    expect(calls.shows).toEqual(['s1', 's3']);
    set.destroy();
  });

  it('are drawn one a task, the most visible first, skipping those gone far or out of the list meanwhile', () => {
    const { fire, near, frames, calls, set, next, drain, box } = heldCourse();
    // s1 is mostly scrolled off the top, s2 half off the bottom, s3 and s4 are in full view.
    near([
      [box('s1'), -80],
      [box('s2'), 350],
      [box('s3'), 20],
      [box('s4'), 120],
    ]);
    next();
    expect(calls.shows).toEqual(['s3']);
    next();
    expect(calls.shows).toEqual(['s3', 's4']);
    expect(frames).toHaveLength(1);
    // Before their turns s2 goes far from the view and s1's entry leaves the list.
    fire(RELEASE_MARGIN, box('s2'), false);
    set.detach('s1', box('s1'));
    drain();
    expect(calls.shows).toEqual(['s3', 's4']);
    expect(set.counts()).toMatchObject({ drawn: 2, draws: 2 });
    // Near again later, they are drawn again one a task; one already waiting is asked for once.
    set.attach('s1', box('s1'));
    near([
      [box('s2'), 350],
      [box('s1'), 200],
    ]);
    near([[box('s2'), 350]]);
    expect(calls.shows).toEqual(['s3', 's4', 's1']);
    drain();
    expect(calls.shows).toEqual(['s3', 's4', 's1', 's2']);
    set.destroy();
  });

  it('small enough, share a task up to the element budget, nearest first', () => {
    const { near, frames, calls, set, next, drain, box } = heldCourse(TURN_ELEMENTS / 2);
    near([
      [box('s1'), 350],
      [box('s2'), 0],
      [box('s3'), 100],
      [box('s4'), 200],
    ]);
    next();
    expect(calls.shows).toEqual(['s2', 's3']);
    expect(frames).toHaveLength(1);
    drain();
    expect(calls.shows).toEqual(['s2', 's3', 's4', 's1']);
    set.destroy();
  });

  it('still waiting when another slide is shown, and those coming near meanwhile, wait two frames more', () => {
    const { near, frames, calls, set, next, drain, box } = heldCourse();
    next();
    near([
      [box('s1'), 0],
      [box('s2'), 100],
    ]);
    expect(calls.shows).toEqual(['s1']);
    set.yieldToSlide();
    near([[box('s3'), 200]]);
    expect(calls.shows).toEqual(['s1']);
    // The turn asked for before the switch, then the first frame of the new slide: nothing drawn.
    next();
    next();
    expect(calls.shows).toEqual(['s1']);
    expect(frames).toHaveLength(1);
    next();
    expect(calls.shows).toEqual(['s1', 's2']);
    // A second switch before the pictures are all drawn puts the rest back again.
    set.yieldToSlide();
    next();
    expect(calls.shows).toEqual(['s1', 's2']);
    drain();
    expect(calls.shows).toEqual(['s1', 's2', 's3']);
    // With nothing waiting, an entry coming near after the frames is drawn at once again.
    near([[box('s4'), 300]]);
    expect(calls.shows).toEqual(['s1', 's2', 's3', 's4']);
    set.destroy();
  });

  it('draw none of those still waiting once the set is destroyed', () => {
    const { near, calls, set, next, drain, boxes } = heldCourse();
    near([...boxes.values()].map((b, i) => [b, i * 100] as [Element, number]));
    next();
    expect(calls.shows).toEqual(['s1']);
    set.destroy();
    drain();
    expect(calls.shows).toEqual(['s1']);
  });
});
