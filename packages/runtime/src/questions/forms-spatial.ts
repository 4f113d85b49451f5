// Hotspot regions over an image, and drag and drop by "Pick up" and "Drop on" buttons.
import { assignmentMap, button, isRecord, type FormContext, type FormView } from './context';

type Point = { x: number; y: number };

/** Where a keyboard activation answers: a polygon's first point, else the centre of the bounding box. */
export function regionAnchor(region: { shape?: string; points?: readonly Point[] }): Point | null {
  const pts = (region.points ?? []).filter((p) => Number.isFinite(p?.x) && Number.isFinite(p?.y));
  if (!pts.length) return null;
  if (region.shape === 'polygon') return { x: pts[0]!.x, y: pts[0]!.y };
  const xs = pts.map((p) => p.x);
  const ys = pts.map((p) => p.y);
  return { x: (Math.min(...xs) + Math.max(...xs)) / 2, y: (Math.min(...ys) + Math.max(...ys)) / 2 };
}

export function hotspot(ctx: FormContext): FormView {
  const q = ctx.question;
  const regions: any[] = q.regions ?? [];
  const asset = (ctx.doc.assets ?? []).find((a) => a.id === q.imageAssetId);
  const allPoints = regions.flatMap((r) => r.points ?? []);
  let width = Number(asset?.width) || Math.max(1, ...allPoints.map((p: Point) => p.x));
  let height = Number(asset?.height) || Math.max(1, ...allPoints.map((p: Point) => p.y));
  const el = ctx.d.createElement('div');
  el.setAttribute('data-ccf-question-controls', 'hotspot');
  const plane = ctx.d.createElement('div');
  plane.setAttribute('data-ccf-question-image', q.imageAssetId ?? '');
  Object.assign(plane.style, { position: 'relative', maxWidth: '100%', width: `${width}px`, lineHeight: '0' });
  const img = ctx.d.createElement('img');
  img.alt = ctx.plain(q.accessibleText) || ctx.plain(q.prompt);
  Object.assign(img.style, { display: 'block', width: '100%', height: 'auto', aspectRatio: `${width} / ${height}` });
  plane.append(img);
  if (asset) {
    const resolve = ctx.render.assets ?? ((a: any) => a.uri ?? null);
    Promise.resolve(resolve(asset)).then(
      (url) => {
        if (url) img.src = url;
      },
      () => undefined,
    );
  }
  img.addEventListener('load', () => {
    if (!asset?.width && img.naturalWidth) {
      width = img.naturalWidth;
      height = img.naturalHeight;
      plane.style.width = `${width}px`;
      img.style.aspectRatio = `${width} / ${height}`;
      place();
    }
  });
  const status = ctx.d.createElement('div');
  status.setAttribute('data-ccf-question-point', '');
  status.setAttribute('role', 'status');
  status.setAttribute('aria-live', 'polite');
  const answer = (p: Point) => {
    if (!ctx.acting()) return;
    ctx.write({ point: { x: Math.min(width, Math.max(0, p.x)), y: Math.min(height, Math.max(0, p.y)) } });
  };
  const fromPointer = (e: MouseEvent): Point => {
    const rect = plane.getBoundingClientRect();
    const sx = rect.width > 0 ? width / rect.width : 1;
    const sy = rect.height > 0 ? height / rect.height : 1;
    return { x: (e.clientX - rect.left) * sx, y: (e.clientY - rect.top) * sy };
  };
  plane.addEventListener('click', (e) => {
    if ((e.target as Element | null)?.closest?.('[data-ccf-region]')) return;
    answer(fromPointer(e));
  });
  const buttons: Array<{ b: HTMLButtonElement; r: any }> = [];
  regions.forEach((r, i) => {
    const b = button(ctx.d, '');
    b.setAttribute('data-ccf-region', r.id);
    b.setAttribute('aria-label', `${ctx.label('question.labels.region')} ${i + 1}`);
    Object.assign(b.style, {
      position: 'absolute',
      background: 'transparent',
      border: '0',
      padding: '0',
      margin: '0',
      cursor: 'crosshair',
    });
    b.addEventListener('click', (e) => {
      // A click without a pointer position is a keyboard activation: answer the region's anchor.
      if (e.detail === 0) {
        const a = regionAnchor(r);
        if (a) answer(a);
      } else answer(fromPointer(e));
    });
    buttons.push({ b, r });
    plane.append(b);
  });
  const place = () => {
    for (const { b, r } of buttons) {
      const pts: Point[] = r.points ?? [];
      if (!pts.length) continue;
      const xs = pts.map((p) => p.x);
      const ys = pts.map((p) => p.y);
      const [x0, x1, y0, y1] = [Math.min(...xs), Math.max(...xs), Math.min(...ys), Math.max(...ys)];
      Object.assign(b.style, {
        left: `${(x0 / width) * 100}%`,
        top: `${(y0 / height) * 100}%`,
        width: `${((x1 - x0) / width) * 100}%`,
        height: `${((y1 - y0) / height) * 100}%`,
      });
    }
  };
  place();
  el.append(plane, status);
  return {
    element: el,
    refresh() {
      const r = ctx.read();
      const p = isRecord(r) && isRecord(r.point) ? r.point : r;
      if (isRecord(p) && Number.isFinite(p.x) && Number.isFinite(p.y)) {
        const fmt = (n: number) => String(Math.round(n * 100) / 100);
        status.textContent = `${ctx.label('question.labels.selectedPoint')}: ${fmt(p.x)}, ${fmt(p.y)}`;
      } else status.textContent = '';
    },
  };
}

export function dragAndDrop(ctx: FormContext): FormView {
  const q = ctx.question;
  const draggables: any[] = q.draggables ?? [];
  const targets: any[] = q.dropTargets ?? [];
  const policy = (key: string, own: unknown) => ctx.resolver.resolve(key, own).value === true;
  const snap = policy('dragAndDrop.snapToTarget', q.snapToTarget);
  const returnInvalid = policy('dragAndDrop.returnInvalidDrops', q.returnInvalidDrops);
  const onePer = policy('dragAndDrop.oneItemPerTarget', q.oneItemPerTarget);
  const pickUp = ctx.label('question.labels.pickUp');
  const dropOn = ctx.label('question.labels.dropOn');
  const el = ctx.d.createElement('div');
  el.setAttribute('data-ccf-question-controls', 'drag_and_drop');
  const items = ctx.d.createElement('ul');
  items.setAttribute('data-ccf-drag-items', '');
  const zones = ctx.d.createElement('ul');
  zones.setAttribute('data-ccf-drop-zones', '');
  for (const list of [items, zones])
    Object.assign(list.style, {
      listStyle: 'none',
      padding: '0',
      display: 'flex',
      flexDirection: 'column',
      gap: '0.35em',
    });
  const status = ctx.d.createElement('div');
  status.setAttribute('role', 'status');
  status.setAttribute('data-ccf-drag-status', '');
  let picked: string | null = null;
  const rows = new Map<string, HTMLLIElement>();
  const pickButtons = new Map<string, HTMLButtonElement>();
  const zoneRows = new Map<string, HTMLLIElement>();
  const nameOf = (id: string) => {
    const d = draggables.find((x) => x.id === id);
    if (d) return ctx.itemName(draggables, d);
    const t = targets.find((x) => x.id === id);
    return t ? ctx.itemName(targets, t) : id;
  };
  const placements = () => assignmentMap(ctx.read(), 'placements', 'draggableId', 'dropTargetId');
  const setPicked = (id: string | null) => {
    picked = id;
    for (const [pid, b] of pickButtons) b.setAttribute('aria-pressed', String(pid === id));
  };
  const summary = (map: Map<string, string>) => [...map].map(([d, t]) => `${nameOf(d)} → ${nameOf(t)}`).join('; ');
  const place = (targetId: string) => {
    const item = picked;
    if (item === null || !ctx.acting()) return;
    const map = placements();
    const occupant = [...map].find(([d, t]) => t === targetId && d !== item);
    if (onePer && occupant) {
      status.textContent = ctx.label('question.labels.occupied');
      if (returnInvalid) setPicked(null);
      return;
    }
    map.set(item, targetId);
    setPicked(null);
    ctx.write({ placements: [...map].map(([draggableId, dropTargetId]) => ({ draggableId, dropTargetId })) });
    status.textContent = summary(placements());
  };
  const shownItems = ctx.shuffles() ? ctx.shuffle(draggables) : draggables;
  const shownTargets = ctx.shuffles() ? ctx.shuffle(targets) : targets;
  for (const dItem of shownItems) {
    const li = ctx.d.createElement('li');
    li.setAttribute('data-ccf-drag-row', dItem.id);
    const b = button(ctx.d, '');
    const name = ctx.itemName(draggables, dItem);
    b.setAttribute('data-ccf-draggable', dItem.id);
    b.setAttribute('aria-pressed', 'false');
    b.setAttribute('aria-label', `${pickUp}: ${name}`);
    b.draggable = true;
    ctx.drawItem(b, dItem);
    b.addEventListener('click', () => {
      if (!ctx.acting()) return;
      setPicked(picked === dItem.id ? null : dItem.id);
    });
    b.addEventListener('dragstart', (e) => {
      if (!ctx.acting()) {
        e.preventDefault();
        return;
      }
      setPicked(dItem.id);
      e.dataTransfer?.setData('text/plain', dItem.id);
    });
    b.addEventListener('dragend', () => {
      if (picked === dItem.id && returnInvalid) setPicked(null);
    });
    li.append(b);
    rows.set(dItem.id, li);
    pickButtons.set(dItem.id, b);
    items.append(li);
  }
  for (const t of shownTargets) {
    const li = ctx.d.createElement('li');
    li.setAttribute('data-ccf-drop-row', t.id);
    const b = button(ctx.d, '');
    b.setAttribute('data-ccf-drop-target', t.id);
    b.setAttribute('aria-label', `${dropOn}: ${ctx.itemName(targets, t)}`);
    ctx.drawItem(b, t);
    b.addEventListener('click', () => place(t.id));
    b.addEventListener('dragover', (e) => {
      if (picked !== null) e.preventDefault();
    });
    b.addEventListener('drop', (e) => {
      e.preventDefault();
      place(t.id);
    });
    li.append(b);
    zoneRows.set(t.id, li);
    zones.append(li);
  }
  el.append(items, zones, status);
  return {
    element: el,
    refresh() {
      const map = placements();
      if (!snap) return;
      // Snapping shows each placed item inside its target; the others stay in the item list.
      for (const dItem of shownItems) {
        const row = rows.get(dItem.id)!;
        const zone = zoneRows.get(map.get(dItem.id) ?? '');
        if (zone) zone.append(row);
        else items.append(row);
      }
    },
  };
}
