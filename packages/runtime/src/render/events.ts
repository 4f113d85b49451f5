export const HANDLES_ATTRIBUTE = 'data-ccf-handles';
const FRAME = '[data-ccf-object]';

export interface ObjectInput {
  type: string;
  objectId?: string;
  blockId?: string;
  key?: string;
  modifiers?: string[];
  editing?: boolean;
}

export interface ObjectEventOptions {
  objectId: string;
  activationEvent?: 'click' | 'doubleClick' | null;
  input?: boolean;
  handles?: Set<string>;
  fire: (input: ObjectInput) => void;
  /** Pointer, focus and activation gestures for the object's built-in states. */
  gesture?: (gesture: string) => void;
}

const nearestFrame = (el: Element | null) => el?.closest(FRAME) ?? null;
// What every drawn object listens to; all but inputs also take blur, in the capture phase.
const OBJECT_EVENTS = [
  'click',
  'dblclick',
  'pointerenter',
  'pointerleave',
  'pointerdown',
  'pointerup',
  'focusin',
  'focusout',
  'keydown',
];
const inWebControl = (el: Element) => !!el.closest('[data-ccf-web-control]');

function handlesKind(frame: Element, kind: string): boolean {
  return (frame.getAttribute(HANDLES_ATTRIBUTE) ?? '').split(' ').includes(kind);
}

/** Whether a click on `target` counts for the enclosing `frame`: no frame in between handles that kind itself. */
export function isInheritedClick(frame: Element, target: Element, kind: string): boolean {
  if (!handlesKind(frame, kind) || !frame.contains(target) || nearestFrame(target) === frame) return false;
  for (let f = nearestFrame(target); f && f !== frame; f = nearestFrame(f.parentElement))
    if (handlesKind(f, kind)) return false;
  return true;
}

export function bindObjectEvents(frame: HTMLElement, options: ObjectEventOptions): () => void {
  let live = true;
  const handled = [...(options.handles ?? [])].filter((k) => k === 'click' || k === 'doubleClick');
  if (handled.length) frame.setAttribute(HANDLES_ATTRIBUTE, handled.join(' '));
  const owns = (e: Event) =>
    live && e.target instanceof Element && nearestFrame(e.target) === frame && !inWebControl(e.target);
  const fire = (type: string) => options.fire({ type, objectId: options.objectId });
  const clickKind = (e: Event, kind: string) => {
    if (!live || !(e.target instanceof Element) || inWebControl(e.target)) return;
    if (owns(e) || isInheritedClick(frame, e.target, kind)) fire(kind);
  };
  const keydown = (e: KeyboardEvent) => {
    if (!live || e.target !== frame || e.defaultPrevented) return;
    if (frame.tabIndex < 0 || frame.getAttribute('aria-hidden') === 'true') return;
    if (e.repeat || e.isComposing || e.ctrlKey || e.altKey || e.metaKey || e.shiftKey) return;
    const act = options.activationEvent;
    if (act === null) return;
    const role = frame.getAttribute('role');
    const enter = e.key === 'Enter' && (!!act || role === 'button' || role === 'link');
    const space = (e.key === ' ' || e.key === 'Spacebar') && (!!act || role === 'button');
    if (!enter && !space) return;
    e.preventDefault();
    const type = act === 'doubleClick' ? 'dblclick' : 'click';
    frame.dispatchEvent(
      new (frame.ownerDocument.defaultView?.MouseEvent ?? MouseEvent)(type, {
        bubbles: true,
        cancelable: true,
        detail: type === 'dblclick' ? 2 : 1,
      }),
    );
  };
  // One listener object for every kind: every drawn object is wired before the first frame, and one
  // object costs less to make and register than a function per kind.
  const listener = {
    handleEvent(e: any) {
      switch (e.type) {
        // One click listener for the trigger and the state gesture, in that order: every object has both.
        case 'click':
          try {
            clickKind(e, 'click');
          } finally {
            if (owns(e)) options.gesture?.('activate');
          }
          return;
        case 'dblclick':
          clickKind(e, 'doubleClick');
          return;
        case 'pointerenter':
          if (!live) return;
          options.gesture?.('enter');
          if (e.target === frame) fire('mouseEnter');
          return;
        case 'pointerleave':
          if (!live) return;
          options.gesture?.('leave');
          if (e.target === frame) fire('mouseLeave');
          return;
        case 'pointerdown':
          if (live && e.button === 0 && owns(e)) options.gesture?.('press');
          return;
        case 'pointerup':
          if (live && e.button === 0 && owns(e)) options.gesture?.('release');
          return;
        case 'focusin':
          if (owns(e)) options.gesture?.('focus');
          return;
        case 'focusout':
          if (live && !(e.relatedTarget instanceof Node && frame.contains(e.relatedTarget))) options.gesture?.('blur');
          return;
        case 'blur':
          if (owns(e)) fire('lostFocus');
          return;
        case 'keydown':
          keydown(e);
      }
    },
  };
  for (const type of OBJECT_EVENTS) frame.addEventListener(type, listener);
  const capture = !options.input;
  if (capture) frame.addEventListener('blur', listener, true);
  return () => {
    live = false;
    frame.removeAttribute(HANDLES_ATTRIBUTE);
    for (const type of OBJECT_EVENTS) frame.removeEventListener(type, listener);
    if (capture) frame.removeEventListener('blur', listener, true);
  };
}

export interface StageEventOptions {
  eventRoot?: HTMLElement | null;
  fire: (input: ObjectInput) => number;
  escape?: () => boolean;
  navigate?: (direction: 'next' | 'previous') => boolean;
  unsupportedDrop?: (event: DragEvent) => void;
  allowInput?: (input: ObjectInput) => boolean;
}

const GUARDED: Record<string, string> = {
  click: 'click',
  dblclick: 'doubleClick',
  pointerenter: 'mouseEnter',
  pointerleave: 'mouseLeave',
  input: 'valueChanged',
  change: 'valueChanged',
  keydown: 'keyPress',
  drop: 'dropOn',
};

function isEditing(target: Element | null): boolean {
  if (!target) return false;
  if (['INPUT', 'TEXTAREA', 'SELECT'].includes(target.tagName)) return true;
  const ce = target.closest('[contenteditable]');
  return !!ce && ce.getAttribute('contenteditable') !== 'false';
}

const modifiersOf = (e: KeyboardEvent) =>
  [e.ctrlKey && 'ctrl', e.shiftKey && 'shift', e.altKey && 'alt', e.metaKey && 'meta'].filter(Boolean) as string[];

export function bindStageEvents(stage: HTMLElement, options: StageEventOptions): () => void {
  const root = options.eventRoot ?? stage;
  const previousTab = stage.getAttribute('tabindex');
  stage.tabIndex = 0;
  const removals: Array<() => void> = [];
  const on = (el: HTMLElement, type: string, fn: (e: any) => void, capture = false) => {
    el.addEventListener(type, fn, capture);
    removals.push(() => el.removeEventListener(type, fn, capture));
  };
  // Listeners on the event root only take what lies outside the stage, so nothing counts twice.
  const outside = (el: HTMLElement, e: Event) =>
    el === stage || !(e.target instanceof Node && stage.contains(e.target));

  const onKey = (el: HTMLElement) => (e: KeyboardEvent) => {
    if (!outside(el, e) || e.defaultPrevented || e.isComposing || e.key === 'Process' || e.key === 'Dead') return;
    const target = e.target instanceof Element ? e.target : null;
    const frame = nearestFrame(target);
    const objectId = frame?.getAttribute('data-ccf-object') ?? undefined;
    const fired = options.fire({
      type: 'keyPress',
      key: e.key,
      modifiers: modifiersOf(e),
      ...(objectId ? { objectId } : {}),
      editing: isEditing(target),
    });
    if (fired > 0 || (e.key === 'Escape' && options.escape?.())) {
      e.preventDefault();
      return;
    }
    if (e.target !== stage || stage.ownerDocument.activeElement !== stage || e.repeat || modifiersOf(e).length) return;
    if (stage.closest('[inert]')) return;
    const dir =
      e.key === 'ArrowRight' || e.key === 'PageDown'
        ? 'next'
        : e.key === 'ArrowLeft' || e.key === 'PageUp'
          ? 'previous'
          : null;
    if (dir && options.navigate?.(dir)) e.preventDefault();
  };
  const onDrop = (el: HTMLElement) => (e: DragEvent) => {
    if (outside(el, e)) options.unsupportedDrop?.(e);
  };
  const guard = (el: HTMLElement) => (e: Event) => {
    if (!options.allowInput || !outside(el, e)) return;
    if (e.type === 'keydown' && ['Tab', 'Escape'].includes((e as KeyboardEvent).key)) return;
    const target = e.target instanceof Element ? e.target : null;
    const frame = nearestFrame(target);
    const input: ObjectInput = { type: GUARDED[e.type]! };
    const objectId = frame?.getAttribute('data-ccf-object');
    if (objectId) input.objectId = objectId;
    else {
      const block = target?.closest('[data-ccf-block]')?.getAttribute('data-ccf-block');
      if (block) input.blockId = block;
    }
    if (e.type === 'keydown') input.key = (e as KeyboardEvent).key;
    if (options.allowInput(input)) return;
    e.preventDefault();
    e.stopImmediatePropagation();
  };
  const targets = root !== stage && root.contains(stage) ? [stage, root] : [stage];
  for (const el of targets) {
    for (const type of Object.keys(GUARDED)) on(el, type, guard(el), true);
    on(el, 'keydown', onKey(el));
    on(el, 'drop', onDrop(el));
  }
  return () => {
    for (const r of removals.splice(0)) r();
    if (previousTab === null) stage.removeAttribute('tabindex');
    else stage.setAttribute('tabindex', previousTab);
  };
}
