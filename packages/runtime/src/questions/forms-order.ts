// Reorderable lists (sequence, matching by reordering) and matching by drop-downs.
import { assignmentMap, button, dropdown, isRecord, selectValue, type FormContext, type FormView } from './context';

interface OrderList {
  element: HTMLElement;
  order(): string[];
  show(ids: string[]): void;
}

/** A numbered list whose rows move by dragging or by their up and down buttons. */
function reorderable(ctx: FormContext, items: any[], list: any[], rowAttr: string, changed: () => void): OrderList {
  const ol = ctx.d.createElement('ol');
  Object.assign(ol.style, { paddingLeft: '1.5em', margin: '0.5em 0' });
  const rows = new Map<string, HTMLLIElement>();
  let current = items.map((i) => i.id as string);
  let dragged: string | null = null;
  const up = ctx.label('question.labels.moveUp');
  const down = ctx.label('question.labels.moveDown');
  const layout = () => {
    const locked = ctx.locked();
    current.forEach((id, i) => {
      const row = rows.get(id)!;
      ol.append(row);
      const [u, d] = [...row.querySelectorAll<HTMLButtonElement>('[data-ccf-move]')];
      u!.disabled = locked || i === 0;
      d!.disabled = locked || i === current.length - 1;
    });
  };
  const move = (id: string, to: number, focusDir?: 'up' | 'down') => {
    const from = current.indexOf(id);
    if (from < 0 || to < 0 || to >= current.length || from === to) return;
    current.splice(from, 1);
    current.splice(to, 0, id);
    layout();
    if (focusDir) {
      const row = rows.get(id)!;
      const same = row.querySelector<HTMLButtonElement>(`[data-ccf-move="${focusDir}"]`)!;
      const other = row.querySelector<HTMLButtonElement>(`[data-ccf-move="${focusDir === 'up' ? 'down' : 'up'}"]`)!;
      (same.disabled ? other : same).focus();
    }
    changed();
  };
  for (const item of items) {
    const li = ctx.d.createElement('li');
    li.setAttribute(rowAttr, item.id);
    li.draggable = true;
    Object.assign(li.style, { cursor: 'grab', margin: '0.35em 0' });
    // The row keeps its list marker; its parts line up in an inner flex box.
    const line = ctx.d.createElement('div');
    Object.assign(line.style, { display: 'flex', alignItems: 'center', gap: '0.5em' });
    const text = ctx.d.createElement('span');
    text.style.flex = '1 1 auto';
    ctx.drawItem(text, item);
    const name = ctx.itemName(list, item);
    const u = button(ctx.d, up);
    // Pointer targets of at least 24 px, so neighbouring rows stay easy to hit.
    Object.assign(u.style, { minHeight: '24px', minWidth: '24px' });
    u.setAttribute('data-ccf-move', 'up');
    u.setAttribute('aria-label', `${up}: ${name}`);
    const d = button(ctx.d, down);
    d.setAttribute('data-ccf-move', 'down');
    Object.assign(d.style, { minHeight: '24px', minWidth: '24px' });
    d.setAttribute('aria-label', `${down}: ${name}`);
    u.addEventListener('click', () => {
      if (ctx.acting()) move(item.id, current.indexOf(item.id) - 1, 'up');
    });
    d.addEventListener('click', () => {
      if (ctx.acting()) move(item.id, current.indexOf(item.id) + 1, 'down');
    });
    li.addEventListener('dragstart', (e) => {
      if (!ctx.acting()) {
        e.preventDefault();
        return;
      }
      dragged = item.id;
      e.dataTransfer?.setData('text/plain', item.id);
    });
    li.addEventListener('dragover', (e) => {
      if (dragged !== null) e.preventDefault();
    });
    li.addEventListener('drop', (e) => {
      e.preventDefault();
      const id = dragged;
      dragged = null;
      if (id === null || id === item.id || !ctx.acting()) return;
      move(id, current.indexOf(item.id));
    });
    li.addEventListener('dragend', () => {
      dragged = null;
    });
    line.append(text, u, d);
    li.append(line);
    rows.set(item.id, li);
  }
  layout();
  return {
    element: ol,
    order: () => [...current],
    show(ids) {
      current = [...ids];
      layout();
    },
  };
}

const isPermutation = (ids: unknown, of: string[]): ids is string[] =>
  Array.isArray(ids) &&
  ids.length === of.length &&
  new Set(ids).size === ids.length &&
  ids.every((x) => typeof x === 'string' && of.includes(x));

export function sequence(ctx: FormContext): FormView {
  const q = ctx.question;
  const items: any[] = q.items ?? [];
  const ids = items.map((i) => i.id as string);
  if (q.answeringMethod === 'dropdown') {
    ctx.emit({
      type: 'actionSkipped',
      action: 'sequence.dropdown',
      reason: 'unsupported',
      triggerId: null,
      slideId: ctx.slideId,
      detail: { questionId: q.id, alternative: 'orderedList' },
    });
  }
  let start = ctx.shuffles() ? ctx.shuffle(items) : [...items];
  if (ctx.label('question.sequence.startOrder') === 'scrambled') {
    start = ctx.shuffle(start);
    const correct: string[] = Array.isArray(q.correctOrder) ? q.correctOrder : [];
    if (start.length > 1 && start.every((item, i) => item.id === correct[i])) start.push(start.shift()!);
  }
  const el = ctx.d.createElement('div');
  el.setAttribute('data-ccf-question-controls', 'sequence');
  const list = reorderable(ctx, start, items, 'data-ccf-sequence-item', () => ctx.write({ order: list.order() }));
  el.append(list.element);
  const stored = () => {
    const r = ctx.read();
    return isRecord(r) ? r.order : r;
  };
  if (stored() === undefined && ctx.resolver.resolve('question.sequence.shownOrderIsResponse').value === true) {
    ctx.write({ order: list.order() }, 'shown');
  }
  return {
    element: el,
    refresh() {
      const order = stored();
      if (isPermutation(order, ids)) list.show(order);
      else list.show(list.order());
    },
  };
}

export function matching(ctx: FormContext): FormView {
  const q = ctx.question;
  const sources: any[] = q.sources ?? [];
  const targets: any[] = q.targets ?? [];
  const method = q.answeringMethod ?? ctx.label('matching.answeringMethod.whenUnknown');
  const el = ctx.d.createElement('div');
  el.setAttribute('data-ccf-question-controls', 'matching');
  const write = (pairs: Array<{ sourceId: string; targetId: string }>) => ctx.write({ pairs });
  if (method === 'dragAndDrop' && sources.length === targets.length) {
    const wrap = ctx.d.createElement('div');
    Object.assign(wrap.style, { display: 'flex', gap: '1em', alignItems: 'flex-start' });
    const left = ctx.d.createElement('ol');
    left.setAttribute('data-ccf-matching-sources', '');
    Object.assign(left.style, { display: 'flex', flexDirection: 'column', gap: '0.35em', flex: '1 1 0' });
    for (const s of sources) {
      const li = ctx.d.createElement('li');
      li.setAttribute('data-ccf-matching-source', s.id);
      ctx.drawItem(li, s);
      left.append(li);
    }
    const shown = ctx.shuffles() ? ctx.shuffle(targets) : targets;
    const pairsOf = () => list.order().map((t, i) => ({ sourceId: sources[i].id as string, targetId: t }));
    const list = reorderable(ctx, shown, targets, 'data-ccf-matching-target', () => write(pairsOf()));
    list.element.style.flex = '1 1 0';
    wrap.append(left, list.element);
    const use = ctx.d.createElement('button');
    use.type = 'button';
    use.textContent = ctx.label('question.labels.useOrder');
    use.setAttribute('data-ccf-use-order', '');
    use.addEventListener('click', () => {
      if (ctx.acting()) write(pairsOf());
    });
    el.append(wrap, use);
    const targetIds = targets.map((t) => t.id as string);
    return {
      element: el,
      refresh() {
        const map = assignmentMap(ctx.read(), 'pairs', 'sourceId', 'targetId');
        const order = sources.map((s) => map.get(s.id));
        // Shown only when every source maps to a different known target.
        if (isPermutation(order, targetIds)) list.show(order as string[]);
      },
    };
  }
  if (method === 'dragAndDrop') {
    ctx.emit({
      type: 'actionSkipped',
      action: 'matching.reorder',
      reason: 'unsupported',
      triggerId: null,
      slideId: ctx.slideId,
      detail: { questionId: q.id, problem: 'unequalMemberCounts', alternative: 'dropdown' },
    });
  }
  const choices = ctx.d.createElement('ul');
  choices.setAttribute('data-ccf-matching-choices', '');
  const shown = ctx.shuffles() ? ctx.shuffle(targets) : targets;
  for (const t of shown) {
    const li = ctx.d.createElement('li');
    ctx.drawItem(li, t);
    choices.append(li);
  }
  el.append(choices);
  const selects = new Map<string, HTMLSelectElement>();
  for (const s of sources) {
    const row = ctx.d.createElement('div');
    row.setAttribute('data-ccf-matching-source', s.id);
    Object.assign(row.style, { display: 'flex', gap: '0.75em', alignItems: 'center', margin: '0.25em 0' });
    const name = ctx.d.createElement('span');
    ctx.drawItem(name, s);
    const select = dropdown(ctx, shown, targets, 'data-ccf-target-option');
    select.setAttribute('data-ccf-source', s.id);
    select.setAttribute('aria-label', ctx.itemName(sources, s));
    select.addEventListener('change', () => {
      if (!ctx.acting()) return view.refresh();
      write(
        sources
          .filter((x) => selects.get(x.id)?.value)
          .map((x) => ({ sourceId: x.id as string, targetId: selects.get(x.id)!.value })),
      );
    });
    selects.set(s.id, select);
    row.append(name, select);
    el.append(row);
  }
  const view = {
    element: el,
    refresh() {
      const map = assignmentMap(ctx.read(), 'pairs', 'sourceId', 'targetId');
      for (const [id, s] of selects) selectValue(s, map.get(id));
    },
  };
  return view;
}
