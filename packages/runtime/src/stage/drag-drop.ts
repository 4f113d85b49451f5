// Dragging stage objects onto other objects: free drops, and the drag-and-drop, word-bank and sequence kinds.
import type { CourseDocument, ObjectDoc, QuestionDoc, SlideDoc } from '../doc';
import type { ProfileResolver } from '../profiles/profiles';
import type { ResponseStore } from '../engine/responses';

export const TARGET_STRIP_PX = 25;
const MOVE_THRESHOLD_PX = 2;
const DRAG_Z = '2147482000';

type Box = { x: number; y: number; width: number; height: number };
type Input = { type: string; objectId?: string; targetObjectId?: string };

export interface DragStates {
  name(id: string): string | null;
  applyRole(id: string, role: string): boolean;
  set(id: string, name: string, slideId: string, triggerId: string | null): boolean;
}

export interface StageDragDropDeps {
  document: CourseDocument;
  slide: SlideDoc;
  stage: HTMLElement;
  resolver: ProfileResolver;
  states?: DragStates | null;
  responses: ResponseStore;
  allowInput(input: Input): boolean;
  isQuestionLocked(questionId: string): boolean;
  announce(text: string): void;
  fire(input: Input): void;
  onPositionChanged(): void;
  random(): number;
  canvasWidth?: number;
}

export interface StageDragDrop {
  isConfiguredStageDrop(event: Event): boolean;
  dispose(): void;
}

const dd = (o: ObjectDoc | undefined): Record<string, any> =>
  o?.dragDrop && typeof o.dragDrop === 'object' ? o.dragDrop : {};
const plainOf = (t: unknown): string =>
  typeof t === 'string' ? t : typeof (t as any)?.plain === 'string' ? (t as any).plain : '';

function collect(slide: SlideDoc) {
  const base: ObjectDoc[] = [];
  const all: ObjectDoc[] = [];
  const walk = (list: ObjectDoc[] | undefined, into: ObjectDoc[][]) => {
    for (const o of list ?? []) {
      if (!o || typeof o.id !== 'string') continue;
      for (const arr of into) arr.push(o);
      walk(o.children, into);
    }
  };
  walk(slide.objects, [base, all]);
  for (const l of slide.layers ?? []) walk(l?.objects, [all]);
  const triggers = [...(slide.triggers ?? []), ...(slide.layers ?? []).flatMap((l: any) => l?.triggers ?? [])];
  return { base, all, triggers };
}

export function bindStageDragDrop(deps: StageDragDropDeps): StageDragDrop {
  const { document: doc, slide, stage, resolver, responses } = deps;
  const nothing: StageDragDrop = { isConfiguredStageDrop: () => false, dispose: () => undefined };
  const { base, all, triggers } = collect(slide);
  const byId = new Map(all.map((o) => [o.id, o]));
  const dropTriggers = triggers.filter(
    (t: any) => t?.event?.type === 'dropOn' && resolver.resolve('trigger.enabled', t.enabled).value === true,
  );
  const draggableIds = new Set<string>();
  const targetIds = new Set<string>();
  for (const o of all) {
    if (dd(o).draggable === true) draggableIds.add(o.id);
    if (dd(o).dropTarget === true) targetIds.add(o.id);
  }
  for (const t of dropTriggers) {
    if (typeof t.event.objectId === 'string' && byId.has(t.event.objectId)) draggableIds.add(t.event.objectId);
    if (typeof t.event.targetObjectId === 'string' && byId.has(t.event.targetObjectId))
      targetIds.add(t.event.targetObjectId);
  }
  const question: QuestionDoc | undefined =
    slide.kind === 'question' && typeof slide.questionId === 'string'
      ? (doc.questions ?? []).find((q) => q.id === slide.questionId)
      : undefined;
  const kind = question && ['drag_and_drop', 'word_bank', 'sequence'].includes(question.type) ? question.type : null;

  // A sequence binds only when every item has exactly one base object naming it.
  const sequenceIds: string[] = [];
  const itemOf = new Map<string, string>();
  if (kind === 'sequence') {
    const items: any[] = question!.items ?? [];
    const named = base.filter((o) => typeof dd(o).sequenceItemId === 'string');
    const ok =
      items.length > 0 &&
      new Set(named.map((o) => dd(o).sequenceItemId)).size === named.length &&
      items.every((i) => named.some((o) => dd(o).sequenceItemId === i.id));
    if (ok) {
      for (const i of items) {
        const o = named.find((x) => dd(x).sequenceItemId === i.id)!;
        sequenceIds.push(o.id);
        itemOf.set(o.id, i.id);
        draggableIds.add(o.id);
        targetIds.add(o.id);
      }
    }
  }
  const isSequence = sequenceIds.length > 0;
  if (!draggableIds.size && !targetIds.size) return nothing;

  const frameOf = (id: string) => stage.querySelector<HTMLElement>(`[data-ccf-object="${CSS.escape(id)}"]`);
  const draggables = [...draggableIds].filter((id) => frameOf(id));
  const targets = [...targetIds].filter((id) => frameOf(id));
  const labels = {
    pickUp: String(resolver.resolve('question.labels.pickUp').value),
    dropOn: String(resolver.resolve('question.labels.dropOn').value),
    occupied: String(resolver.resolve('question.labels.occupied').value),
    item: String(resolver.resolve('question.labels.item').value),
  };
  const profileBool = (key: string, ...own: unknown[]) => {
    const given = own.find((v) => typeof v === 'boolean');
    return resolver.resolve(key, given).value === true;
  };

  const labelOf = (id: string): string => {
    const o = byId.get(id);
    const cfg = dd(o);
    const choiceText = () => {
      const list = [...(question?.draggables ?? []), ...(question?.dropTargets ?? [])];
      const hit = list.find((c: any) => c.id === (cfg.draggableId ?? cfg.dropTargetId ?? id));
      return plainOf(hit?.content);
    };
    const candidates = [
      o?.accessibility?.altText,
      typeof cfg.tokenId === 'string'
        ? plainOf((question?.tokens ?? []).find((t: any) => t.id === cfg.tokenId)?.content)
        : '',
      typeof cfg.blankId === 'string' ? plainOf(question?.prompt) : '',
      itemOf.has(id) ? plainOf((question?.items ?? []).find((i: any) => i.id === itemOf.get(id))?.content) : '',
      choiceText(),
      plainOf(o?.text),
      o?.name,
    ];
    const first = candidates.find((c) => typeof c === 'string' && c.trim() !== '');
    if (first) return (first as string).trim();
    const list = draggableIds.has(id) ? draggables : targets;
    return `${labels.item} ${list.indexOf(id) + 1}`;
  };

  const boxOf = (id: string): Box => {
    const f = frameOf(id);
    const n = (v: string | undefined) => (v && v.endsWith('px') ? Number.parseFloat(v) : Number.NaN);
    const b = byId.get(id)?.bounds ?? { x: 0, y: 0, width: 0, height: 0 };
    const pick = (v: number, fallback: number) => (Number.isFinite(v) ? v : fallback);
    return {
      x: pick(n(f?.style.left), b.x),
      y: pick(n(f?.style.top), b.y),
      width: pick(n(f?.style.width), b.width),
      height: pick(n(f?.style.height), b.height),
    };
  };
  const setBox = (id: string, box: Box) => {
    const f = frameOf(id);
    if (!f) return;
    Object.assign(f.style, {
      left: `${box.x}px`,
      top: `${box.y}px`,
      width: `${box.width}px`,
      height: `${box.height}px`,
    });
  };
  const home = new Map<string, Box>();
  for (const id of new Set([...draggables, ...targets])) home.set(id, boxOf(id));
  const scale = () => {
    const cw = deps.canvasWidth ?? slide.canvas?.width ?? doc.canvas?.width;
    const w = stage.getBoundingClientRect().width;
    if (cw && w > 0) return w / cw;
    const v = Number.parseFloat(stage.style.getPropertyValue('--dm-stage-scale'));
    return Number.isFinite(v) && v > 0 ? v : 1;
  };

  let disposed = false;
  const removals: Array<() => void> = [];
  const authoredZ = new Map<string, string>();
  const on = (el: EventTarget, type: string, fn: (e: any) => void, opts?: AddEventListenerOptions | boolean) => {
    el.addEventListener(type, fn, opts);
    removals.push(() => el.removeEventListener(type, fn, opts));
  };

  // Marks and accessible names.
  for (const id of draggables) {
    const f = frameOf(id)!;
    f.setAttribute('data-ccf-stage-draggable', id);
    Object.assign(f.style, { touchAction: 'none', userSelect: 'none', cursor: 'grab' });
    if (f.getAttribute('aria-hidden') !== 'true') {
      const role = f.getAttribute('role');
      if (!role || role === 'group') f.setAttribute('role', 'button');
      f.tabIndex = 0;
      f.setAttribute('aria-pressed', 'false');
      f.setAttribute('aria-label', `${labels.pickUp}: ${labelOf(id)}`);
    }
  }
  for (const id of targets) {
    const f = frameOf(id)!;
    f.setAttribute('data-ccf-stage-drop-target', id);
    if (f.getAttribute('aria-hidden') !== 'true' && !draggableIds.has(id)) {
      const role = f.getAttribute('role');
      if (!role || role === 'group') f.setAttribute('role', 'button');
      f.tabIndex = 0;
      f.setAttribute('aria-label', `${labels.dropOn}: ${labelOf(id)}`);
    }
  }
  if (!isSequence) {
    for (const id of draggables) {
      const f = frameOf(id)!;
      const own = Number(f.style.zIndex) || 0;
      const siblings = targets
        .filter((t) => t !== id && frameOf(t)!.parentElement === f.parentElement)
        .map((t) => Number(frameOf(t)!.style.zIndex) || 0);
      const top = Math.max(-Infinity, ...siblings);
      if (siblings.length && own <= top) {
        authoredZ.set(id, f.style.zIndex);
        f.style.zIndex = String(top + 1 + own);
      }
    }
  }

  // Placements and the response.
  const placed = new Map<string, string>();
  const isBlank = (t: string) => typeof dd(byId.get(t)).blankId === 'string';
  const locked = () => (question ? deps.isQuestionLocked(question.id) : false);
  let order = [...sequenceIds];
  const slots = () =>
    sequenceIds
      .map((id) => home.get(id)!)
      .slice()
      .sort((a, b) => a.y - b.y || a.x - b.x);
  const layOut = () => {
    const s = slots();
    order.forEach((id, i) => {
      const h = home.get(id)!;
      const slot = s[i]!;
      setBox(id, { x: slot.x, y: slot.y, width: h.width, height: h.height });
    });
  };
  const store = () => {
    if (!question || !kind || locked()) return;
    if (kind === 'sequence' && isSequence) {
      responses.set(question.id, { order: order.map((id) => itemOf.get(id)!) }, 'learner');
    } else if (kind === 'word_bank') {
      const rows = [...placed]
        .map(([item, target]) => ({ blankId: dd(byId.get(target)).blankId, tokenId: dd(byId.get(item)).tokenId }))
        .filter((r) => typeof r.blankId === 'string' && typeof r.tokenId === 'string');
      responses.set(question.id, { tokens: rows }, 'learner');
    } else if (kind === 'drag_and_drop') {
      const dIds = new Set((question.draggables ?? []).map((x: any) => x.id));
      const tIds = new Set((question.dropTargets ?? []).map((x: any) => x.id));
      const rows = [...placed]
        .map(([item, target]) => ({
          draggableId: dd(byId.get(item)).draggableId ?? item,
          dropTargetId: dd(byId.get(target)).dropTargetId ?? target,
        }))
        .filter((r) => dIds.has(r.draggableId) && tIds.has(r.dropTargetId));
      responses.set(question.id, { placements: rows }, 'learner');
    }
  };
  const unplace = (item: string) => {
    placed.delete(item);
    frameOf(item)?.removeAttribute('data-ccf-placed-target');
  };
  const goHome = (item: string) => setBox(item, home.get(item)!);
  const occupant = (target: string, except: string) => [...placed].find(([i, t]) => t === target && i !== except)?.[0];

  const snap = (item: string, target: string, leaveStrip: boolean) => {
    const t = boxOf(target);
    const h = home.get(item)!;
    let { width, height } = h;
    let x = t.x + (t.width - width) / 2;
    let y = t.y + (t.height - height) / 2;
    const strip = TARGET_STRIP_PX / scale();
    if (leaveStrip && y + height > t.y + t.height - strip && t.height > strip) {
      const free = t.height - strip;
      if (height > free) {
        width = (width * free) / height;
        height = free;
        x = t.x + (t.width - width) / 2;
        y = t.y;
      } else y = t.y + (free - height) / 2;
    }
    setBox(item, { x, y, width, height });
  };

  const operable = (id: string): boolean => {
    for (let n: HTMLElement | null = frameOf(id); n && n !== stage; n = n.parentElement) {
      if (n.hidden || n.inert || n.getAttribute('aria-hidden') === 'true' || n.style.display === 'none') return false;
    }
    return !!frameOf(id);
  };

  const policies = (item: string, target: string | null) => {
    const i = dd(byId.get(item));
    const t = target ? dd(byId.get(target)) : {};
    return {
      returnOnMiss: profileBool('dragAndDrop.returnInvalidDrops', i.returnOnMiss, question?.returnInvalidDrops),
      snap: profileBool('dragAndDrop.snapToTarget', t.snapToTarget, i.snapToTarget, question?.snapToTarget),
      onePer: profileBool('dragAndDrop.oneItemPerTarget', t.oneItemPerTarget, question?.oneItemPerTarget),
    };
  };

  const completeDrop = (item: string, target: string | null, mode: 'pointer' | 'keyboard') => {
    if (isSequence && itemOf.has(item)) {
      if (target && target !== item && itemOf.has(target) && operable(target)) {
        const to = order.indexOf(target);
        order = order.filter((x) => x !== item);
        order.splice(to, 0, item);
        layOut();
        store();
        deps.announce(`${labels.dropOn}: ${labelOf(item)} → ${order.indexOf(item) + 1} / ${order.length}`);
        deps.fire({ type: 'dropOn', objectId: item, targetObjectId: target });
      } else {
        layOut();
        deps.announce(labelOf(item));
      }
      deps.onPositionChanged();
      return;
    }
    const p = policies(item, target);
    const accept = target ? dd(byId.get(target)).acceptObjectIds : undefined;
    const accepted =
      target !== null &&
      targets.includes(target) &&
      operable(target) &&
      (!Array.isArray(accept) || accept.length === 0 || accept.includes(item));
    if (!accepted) {
      unplace(item);
      if (p.returnOnMiss) goHome(item);
      store();
      deps.announce(labelOf(item));
      deps.onPositionChanged();
      return;
    }
    const other = occupant(target, item);
    if (other && isBlank(target)) {
      unplace(other);
      goHome(other);
    } else if (other && p.onePer) {
      deps.announce(labels.occupied);
      if (p.returnOnMiss) {
        unplace(item);
        goHome(item);
        store();
      }
      deps.onPositionChanged();
      return;
    }
    if (mode === 'keyboard' || isBlank(target) || p.snap) snap(item, target, !isBlank(target));
    placed.set(item, target);
    frameOf(item)?.setAttribute('data-ccf-placed-target', target);
    store();
    deps.announce(`${labels.dropOn}: ${labelOf(item)} → ${labelOf(target)}`);
    deps.fire({ type: 'dropOn', objectId: item, targetObjectId: target });
    deps.onPositionChanged();
  };

  // Restore the saved response, or lay out the starting order.
  const saved = question ? responses.get(question.id) : undefined;
  if (isSequence) {
    const savedOrder = (saved as any)?.order ?? (Array.isArray(saved) ? saved : null);
    const byItem = new Map([...itemOf].map(([obj, item]) => [item, obj]));
    const asObjects = Array.isArray(savedOrder) ? savedOrder.map((i: unknown) => byItem.get(i as string)) : [];
    if (asObjects.length === order.length && new Set(asObjects).size === order.length && asObjects.every(Boolean)) {
      order = asObjects as string[];
    } else if (resolver.resolve('question.sequence.startOrder').value === 'scrambled') {
      for (let i = order.length - 1; i >= 1; i -= 1) {
        const v = deps.random();
        const j = Math.floor((Number.isFinite(v) && v >= 0 && v < 1 ? v : 0) * (i + 1));
        [order[i], order[j]] = [order[j]!, order[i]!];
      }
      const correct: string[] = question?.correctOrder ?? [];
      if (order.length > 1 && order.every((o, i) => itemOf.get(o) === correct[i])) order.push(order.shift()!);
    }
    if (saved === undefined && resolver.resolve('question.sequence.shownOrderIsResponse').value === true)
      responses.set(question!.id, { order: order.map((id) => itemOf.get(id)!) }, 'shown');
    layOut();
  } else if (kind === 'word_bank' && saved) {
    const rows: any[] = Array.isArray((saved as any).tokens) ? (saved as any).tokens : [];
    for (const r of rows) {
      const item = draggables.find((d) => dd(byId.get(d)).tokenId === r?.tokenId);
      const target = targets.find((t) => dd(byId.get(t)).blankId === r?.blankId);
      if (!item || !target || occupant(target, item) || placed.has(item)) continue;
      snap(item, target, false);
      placed.set(item, target);
      frameOf(item)?.setAttribute('data-ccf-placed-target', target);
    }
  } else if (kind === 'drag_and_drop' && saved) {
    const rows: any[] = Array.isArray((saved as any).placements) ? (saved as any).placements : [];
    for (const r of rows) {
      const item = draggables.find((d) => (dd(byId.get(d)).draggableId ?? d) === r?.draggableId);
      const target = targets.find((t) => (dd(byId.get(t)).dropTargetId ?? t) === r?.dropTargetId);
      if (!item || !target || placed.has(item)) continue;
      if (occupant(target, item) && policies(item, target).onePer) continue;
      snap(item, target, true);
      placed.set(item, target);
      frameOf(item)?.setAttribute('data-ccf-placed-target', target);
    }
  }

  const mayAct = (item: string) =>
    !disposed && !locked() && deps.allowInput({ type: 'dropOn', objectId: item }) && !!frameOf(item);

  // Hover and the drag-over states.
  let hovered: string | null = null;
  const restoreState = new Map<string, string | null>();
  const enterDragOver = (id: string) => {
    if (!deps.states) return;
    const before = deps.states.name(id);
    if (deps.states.applyRole(id, 'dragOver')) restoreState.set(id, before);
  };
  const leaveDragOver = (id: string) => {
    if (!deps.states || !restoreState.has(id)) return;
    const before = restoreState.get(id);
    restoreState.delete(id);
    if (before) deps.states.set(id, before, slide.id, null);
  };
  const hover = (target: string | null, item: string | null) => {
    if (target === hovered) return;
    if (hovered) {
      frameOf(hovered)?.removeAttribute('data-ccf-drag-over');
      leaveDragOver(hovered);
      if (item) leaveDragOver(item);
    }
    hovered = target;
    if (target) {
      frameOf(target)?.setAttribute('data-ccf-drag-over', 'true');
      enterDragOver(target);
      if (item) enterDragOver(item);
    }
  };

  const hitAt = (item: string, clientX: number, clientY: number): string | null => {
    const b = boxOf(item);
    const cx = b.x + b.width / 2;
    const cy = b.y + b.height / 2;
    let hit: string | null = null;
    for (const t of targets) {
      if (t === item) continue;
      const r = frameOf(t)!.getBoundingClientRect();
      const inFrame = clientX >= r.left && clientX <= r.right && clientY >= r.top && clientY <= r.bottom;
      const tb = boxOf(t);
      const centre = cx >= tb.x && cx <= tb.x + tb.width && cy >= tb.y && cy <= tb.y + tb.height;
      if (inFrame || centre) hit = t;
    }
    return hit;
  };

  // Pointer dragging.
  let drag: {
    item: string;
    pointerId: number;
    startX: number;
    startY: number;
    from: Box;
    moved: boolean;
    z: string;
  } | null = null;
  const endDrag = () => {
    if (!drag) return;
    const f = frameOf(drag.item);
    f?.removeAttribute('data-ccf-dragging');
    if (f) f.style.zIndex = drag.z;
    hover(null, drag.item);
    drag = null;
  };
  const begin = (item: string, x: number, y: number, pointerId: number) => {
    const f = frameOf(item)!;
    drag = { item, pointerId, startX: x, startY: y, from: boxOf(item), moved: false, z: f.style.zIndex };
  };
  const move = (x: number, y: number) => {
    if (!drag) return;
    const dx = x - drag.startX;
    const dy = y - drag.startY;
    if (!drag.moved && Math.hypot(dx, dy) < MOVE_THRESHOLD_PX) return;
    const f = frameOf(drag.item);
    if (!f) return;
    if (!drag.moved) {
      drag.moved = true;
      f.setAttribute('data-ccf-dragging', 'true');
      f.style.zIndex = DRAG_Z;
    }
    const s = scale();
    f.style.left = `${drag.from.x + dx / s}px`;
    f.style.top = `${drag.from.y + dy / s}px`;
    hover(hitAt(drag.item, x, y), drag.item);
    deps.onPositionChanged();
  };
  const release = (x: number, y: number) => {
    if (!drag) return;
    const { item, moved } = drag;
    const target = moved ? (hovered ?? hitAt(item, x, y)) : null;
    endDrag();
    if (moved) completeDrop(item, target, 'pointer');
  };
  const cancel = () => {
    if (!drag) return;
    const { item, from } = drag;
    endDrag();
    setBox(item, from);
  };
  const itemFromEvent = (e: Event) =>
    (e.target as Element | null)?.closest?.('[data-ccf-stage-draggable]')?.getAttribute('data-ccf-stage-draggable') ??
    null;

  const pointerSupported = typeof (stage.ownerDocument.defaultView as any)?.PointerEvent === 'function';
  if (pointerSupported) {
    on(stage, 'pointerdown', (e: PointerEvent) => {
      const item = itemFromEvent(e);
      if (!item || drag || (e.pointerType === 'mouse' && e.button !== 0) || !mayAct(item)) return;
      begin(item, e.clientX, e.clientY, e.pointerId);
      try {
        frameOf(item)!.setPointerCapture(e.pointerId);
      } catch {
        // Capture is a convenience; moves still reach the stage.
      }
    });
    on(stage, 'pointermove', (e: PointerEvent) => {
      if (drag && e.pointerId === drag.pointerId) move(e.clientX, e.clientY);
    });
    on(stage, 'pointerup', (e: PointerEvent) => {
      if (drag && e.pointerId === drag.pointerId) release(e.clientX, e.clientY);
    });
    on(stage, 'pointercancel', (e: PointerEvent) => {
      if (drag && e.pointerId === drag.pointerId) cancel();
    });
  } else {
    on(
      stage,
      'touchstart',
      (e: TouchEvent) => {
        const item = itemFromEvent(e);
        if (!item || drag || e.touches.length !== 1 || !mayAct(item)) return;
        begin(item, e.touches[0]!.clientX, e.touches[0]!.clientY, -1);
      },
      { passive: true },
    );
    on(
      stage,
      'touchmove',
      (e: TouchEvent) => {
        if (!drag || e.touches.length !== 1) return;
        e.preventDefault();
        move(e.touches[0]!.clientX, e.touches[0]!.clientY);
      },
      { passive: false },
    );
    on(stage, 'touchend', (e: TouchEvent) => {
      const t = e.changedTouches[0];
      if (drag && t) release(t.clientX, t.clientY);
    });
    on(stage, 'touchcancel', () => cancel());
  }
  on(stage, 'dragstart', (e: DragEvent) => {
    if (itemFromEvent(e)) e.preventDefault();
  });

  // Keyboard and click selection.
  let selected: string | null = null;
  let keyTarget: string | null = null;
  const keyTargets = (item: string) =>
    isSequence && itemOf.has(item) ? [...order] : targets.filter((t) => t !== item && operable(t));
  const select = (item: string) => {
    selected = item;
    const f = frameOf(item)!;
    f.setAttribute('aria-pressed', 'true');
    f.setAttribute('data-ccf-drag-selected', 'true');
    const list = keyTargets(item);
    keyTarget = isSequence && itemOf.has(item) ? item : (placed.get(item) ?? list[0] ?? null);
    if (keyTarget && keyTarget !== item) hover(keyTarget, null);
    deps.announce(
      keyTarget
        ? `${labels.pickUp}: ${labelOf(item)}. ${labels.dropOn}: ${labelOf(keyTarget)}`
        : `${labels.pickUp}: ${labelOf(item)}`,
    );
  };
  const deselect = () => {
    if (!selected) return;
    const f = frameOf(selected);
    f?.setAttribute('aria-pressed', 'false');
    f?.removeAttribute('data-ccf-drag-selected');
    hover(null, null);
    selected = null;
    keyTarget = null;
  };
  const dropSelected = (target: string | null) => {
    const item = selected;
    if (!item) return;
    deselect();
    if (mayAct(item)) completeDrop(item, target, 'keyboard');
  };
  on(stage, 'keydown', (e: KeyboardEvent) => {
    if (e.ctrlKey || e.altKey || e.metaKey || e.isComposing) return;
    const el = e.target as Element | null;
    const item = el?.closest?.('[data-ccf-stage-draggable]')?.getAttribute('data-ccf-stage-draggable') ?? null;
    const target = el?.closest?.('[data-ccf-stage-drop-target]')?.getAttribute('data-ccf-stage-drop-target') ?? null;
    const activate = e.key === 'Enter' || e.key === ' ';
    if (activate && item && (!selected || selected === item)) {
      e.preventDefault();
      if (selected === item) dropSelected(keyTarget);
      else if (mayAct(item)) select(item);
      return;
    }
    if (activate && selected && target) {
      e.preventDefault();
      dropSelected(target);
      return;
    }
    if (!selected) return;
    if (e.key === 'Escape') {
      e.preventDefault();
      const item0 = selected;
      deselect();
      deps.announce(labelOf(item0));
      return;
    }
    const step =
      e.key === 'ArrowRight' || e.key === 'ArrowDown' ? 1 : e.key === 'ArrowLeft' || e.key === 'ArrowUp' ? -1 : 0;
    if (!step) return;
    e.preventDefault();
    const list = keyTargets(selected);
    if (!list.length) return;
    const at = keyTarget ? list.indexOf(keyTarget) : -1;
    keyTarget = list[(at + step + list.length) % list.length]!;
    hover(keyTarget === selected ? null : keyTarget, null);
    deps.announce(`${labels.dropOn}: ${labelOf(keyTarget)}`);
  });
  on(stage, 'click', (e: MouseEvent) => {
    if (!selected) return;
    const target = (e.target as Element | null)
      ?.closest?.('[data-ccf-stage-drop-target]')
      ?.getAttribute('data-ccf-stage-drop-target');
    if (target && target !== selected) dropSelected(target);
  });

  return {
    isConfiguredStageDrop: (e) => {
      const el = e.target as Element | null;
      return !!el?.closest?.('[data-ccf-stage-draggable], [data-ccf-stage-drop-target]');
    },
    dispose() {
      if (disposed) return;
      disposed = true;
      cancel();
      deselect();
      for (const r of removals.splice(0)) r();
      for (const [id, z] of authoredZ) {
        const f = frameOf(id);
        if (f) f.style.zIndex = z;
      }
    },
  };
}
