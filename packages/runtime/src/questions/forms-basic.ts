// Choice, text, number, word-bank, categorize and likert controls.
import { assignmentMap, dropdown, isRecord, selectValue, type FormContext, type FormView } from './context';

let uid = 0;
const nextId = (scope: string, what: string) => `${scope}-${what}-${(uid += 1)}`;

function group(ctx: FormContext, kind: string, role: string): HTMLElement {
  const el = ctx.d.createElement('div');
  el.setAttribute('role', role);
  el.setAttribute('data-ccf-question-controls', kind);
  el.setAttribute('aria-labelledby', ctx.promptId);
  return el;
}

function choiceRow(ctx: FormContext, type: 'radio' | 'checkbox', name: string, list: any[] | undefined, item: any) {
  const row = ctx.d.createElement('label');
  row.setAttribute('data-ccf-choice-row', item.id);
  // Plain block rows: large panels lay out much faster than with a flex box per row.
  Object.assign(row.style, { display: 'block', margin: '0.5em 0', cursor: 'pointer' });
  const input = ctx.d.createElement('input');
  input.type = type;
  input.name = name;
  input.value = item.id;
  input.setAttribute('data-ccf-choice', item.id);
  const text = ctx.d.createElement('span');
  text.id = nextId(ctx.scope, 'choice');
  text.style.marginLeft = '0.5em';
  ctx.drawItem(text, item);
  if (!ctx.plain(item.content)) input.setAttribute('aria-label', ctx.itemName(list, item));
  else input.setAttribute('aria-labelledby', text.id);
  row.append(input, text);
  return { row, input };
}

export function multipleChoice(ctx: FormContext): FormView {
  const q = ctx.question;
  const el = group(ctx, 'multiple_choice', 'radiogroup');
  const name = nextId(ctx.scope, 'mc');
  const choices: any[] = q.choices ?? [];
  const inputs: HTMLInputElement[] = [];
  for (const c of ctx.shuffles() ? ctx.shuffle(choices) : choices) {
    const { row, input } = choiceRow(ctx, 'radio', name, choices, c);
    input.addEventListener('change', () => {
      if (!ctx.acting()) return view.refresh();
      ctx.write({ choiceId: c.id });
      ctx.writeVariable(c.id);
    });
    inputs.push(input);
    el.append(row);
  }
  const view = {
    element: el,
    refresh() {
      const r = ctx.read();
      const id = typeof r === 'string' ? r : isRecord(r) ? r.choiceId : undefined;
      for (const i of inputs) i.checked = i.value === id;
    },
  };
  return view;
}

export function multipleResponse(ctx: FormContext): FormView {
  const q = ctx.question;
  const el = group(ctx, 'multiple_response', 'group');
  const name = nextId(ctx.scope, 'mr');
  const choices: any[] = q.choices ?? [];
  const inputs: HTMLInputElement[] = [];
  for (const c of ctx.shuffles() ? ctx.shuffle(choices) : choices) {
    const { row, input } = choiceRow(ctx, 'checkbox', name, choices, c);
    input.addEventListener('change', () => {
      if (!ctx.acting()) return view.refresh();
      ctx.write({ choiceIds: inputs.filter((i) => i.checked).map((i) => i.value) });
    });
    inputs.push(input);
    el.append(row);
  }
  const view = {
    element: el,
    refresh() {
      const r = ctx.read();
      const ids = Array.isArray(r) ? r : isRecord(r) && Array.isArray(r.choiceIds) ? r.choiceIds : [];
      for (const i of inputs) i.checked = ids.includes(i.value);
    },
  };
  return view;
}

export function trueFalse(ctx: FormContext): FormView {
  const q = ctx.question;
  const el = group(ctx, 'true_false', 'radiogroup');
  const name = nextId(ctx.scope, 'tf');
  const inputs: HTMLInputElement[] = [];
  for (const value of [true, false]) {
    const own = value ? q.trueLabel : q.falseLabel;
    const labelText =
      ctx.plain(own) || ctx.label(value ? 'question.trueFalse.trueLabel' : 'question.trueFalse.falseLabel');
    const row = ctx.d.createElement('label');
    row.setAttribute('data-ccf-choice-row', String(value));
    Object.assign(row.style, { display: 'block', margin: '0.5em 0', cursor: 'pointer' });
    const input = ctx.d.createElement('input');
    input.type = 'radio';
    input.name = name;
    input.value = String(value);
    input.setAttribute('data-ccf-tf', String(value));
    const text = ctx.d.createElement('span');
    text.id = nextId(ctx.scope, 'tf');
    if (own && ctx.plain(own)) ctx.drawText(text, own);
    else text.textContent = labelText;
    input.setAttribute('aria-labelledby', text.id);
    input.addEventListener('change', () => {
      if (!ctx.acting()) return view.refresh();
      ctx.write(value);
      ctx.writeVariable(value);
    });
    row.append(input, text);
    inputs.push(input);
    el.append(row);
  }
  const view = {
    element: el,
    refresh() {
      const r = ctx.read();
      const v = typeof r === 'boolean' ? r : isRecord(r) && typeof r.value === 'boolean' ? r.value : undefined;
      for (const i of inputs) i.checked = v !== undefined && i.value === String(v);
    },
  };
  return view;
}

const textOf = (r: unknown) => (typeof r === 'string' ? r : isRecord(r) && typeof r.text === 'string' ? r.text : '');

export function fillInBlank(ctx: FormContext): FormView {
  const input = ctx.d.createElement('input');
  input.type = 'text';
  input.setAttribute('data-ccf-question-input', 'fill_in_blank');
  input.setAttribute('aria-labelledby', ctx.promptId);
  input.autocomplete = 'off';
  input.addEventListener('input', () => {
    if (!ctx.acting()) return view.refresh();
    ctx.write(input.value);
    ctx.writeVariable(input.value);
  });
  const view = {
    element: input as HTMLElement,
    refresh() {
      const t = textOf(ctx.read());
      if (input.value !== t) input.value = t;
    },
  };
  return view;
}

export function numeric(ctx: FormContext): FormView {
  const input = ctx.d.createElement('input');
  input.type = 'number';
  input.step = 'any';
  input.inputMode = 'decimal';
  input.setAttribute('data-ccf-question-input', 'numeric');
  input.setAttribute('aria-labelledby', ctx.promptId);
  input.addEventListener('input', () => {
    if (!ctx.acting()) return view.refresh();
    // A field the browser cannot read as a number keeps the last valid answer.
    if (input.validity?.badInput) return;
    const raw = input.value.trim();
    if (raw === '') {
      ctx.write(undefined);
      return;
    }
    const n = Number(raw);
    if (!Number.isFinite(n)) return;
    ctx.write(n);
    ctx.writeVariable(n);
  });
  const view = {
    element: input as HTMLElement,
    refresh() {
      const r = ctx.read();
      const n = typeof r === 'number' ? r : isRecord(r) && typeof r.value === 'number' ? r.value : undefined;
      if (input.validity?.badInput) return;
      const shown = input.value.trim() === '' ? undefined : Number(input.value);
      if (n === undefined) {
        if (shown !== undefined && Number.isFinite(shown)) input.value = '';
      } else if (shown !== n) input.value = String(n);
    },
  };
  return view;
}

export function essay(ctx: FormContext): FormView {
  const q = ctx.question;
  const area = ctx.d.createElement('textarea');
  area.setAttribute('data-ccf-question-input', 'essay');
  area.setAttribute('aria-labelledby', ctx.promptId);
  area.rows = 6;
  const max = typeof q.maxLength === 'number' && q.maxLength > 0 ? Math.floor(q.maxLength) : null;
  if (max !== null) area.maxLength = max;
  area.addEventListener('input', () => {
    if (!ctx.acting()) return view.refresh();
    const text = max !== null ? area.value.slice(0, max) : area.value;
    ctx.write(text);
    ctx.writeVariable(text);
  });
  const view = {
    element: area as HTMLElement,
    refresh() {
      const t = textOf(ctx.read());
      if (area.value !== t) area.value = t;
    },
  };
  return view;
}

export function wordBank(ctx: FormContext): FormView {
  const q = ctx.question;
  const tokens: any[] = q.tokens ?? [];
  const shown = ctx.shuffles() ? ctx.shuffle(tokens) : tokens;
  const el = ctx.d.createElement('div');
  el.setAttribute('data-ccf-question-controls', 'word_bank');
  const bank = ctx.d.createElement('ul');
  bank.setAttribute('data-ccf-word-bank-tokens', '');
  Object.assign(bank.style, { display: 'flex', flexWrap: 'wrap', gap: '0.5em', listStyle: 'none', padding: '0' });
  for (const t of shown) {
    const li = ctx.d.createElement('li');
    li.setAttribute('data-ccf-token', t.id);
    ctx.drawItem(li, t);
    bank.append(li);
  }
  const sentence = ctx.d.createElement('p');
  sentence.setAttribute('data-ccf-word-bank-sentence', '');
  const selects = new Map<string, HTMLSelectElement>();
  const prompt = ctx.plain(q.prompt);
  const order: string[] = [];
  for (const seg of q.segments ?? []) {
    if (typeof seg?.blankId === 'string') {
      let select = selects.get(seg.blankId);
      if (select) continue;
      select = dropdown(ctx, shown, tokens);
      select.setAttribute('data-ccf-blank', seg.blankId);
      order.push(seg.blankId);
      select.setAttribute('aria-label', `${prompt} (${order.length})`);
      select.addEventListener('change', () => {
        if (!ctx.acting()) return view.refresh();
        const rows = order.map((b) => ({ blankId: b, tokenId: selects.get(b)!.value })).filter((r) => r.tokenId !== '');
        ctx.write({ tokens: rows });
      });
      selects.set(seg.blankId, select);
      sentence.append(select);
    } else if (typeof seg?.text === 'string') {
      sentence.append(ctx.d.createTextNode(seg.text));
    }
  }
  el.append(bank, sentence);
  const view = {
    element: el,
    refresh() {
      const map = assignmentMap(ctx.read(), 'tokens', 'blankId', 'tokenId');
      for (const [b, s] of selects) selectValue(s, map.get(b));
    },
  };
  return view;
}

export function categorize(ctx: FormContext): FormView {
  const q = ctx.question;
  const items: any[] = q.items ?? [];
  const categories: any[] = q.categories ?? [];
  const el = ctx.d.createElement('div');
  el.setAttribute('data-ccf-question-controls', 'categorize');
  const list = ctx.d.createElement('ul');
  list.setAttribute('data-ccf-categories', '');
  for (const c of categories) {
    const li = ctx.d.createElement('li');
    ctx.drawItem(li, c);
    list.append(li);
  }
  el.append(list);
  const selects = new Map<string, HTMLSelectElement>();
  const shown = ctx.shuffles() ? ctx.shuffle(items) : items;
  for (const item of shown) {
    const row = ctx.d.createElement('div');
    row.setAttribute('data-ccf-categorize-item', item.id);
    Object.assign(row.style, { display: 'flex', gap: '0.75em', alignItems: 'center', margin: '0.25em 0' });
    const name = ctx.d.createElement('span');
    name.id = nextId(ctx.scope, 'item');
    ctx.drawItem(name, item);
    const select = dropdown(ctx, categories, categories);
    select.setAttribute('data-ccf-item', item.id);
    select.setAttribute('aria-label', ctx.itemName(items, item));
    select.addEventListener('change', () => {
      if (!ctx.acting()) return view.refresh();
      const rows = items
        .filter((i) => selects.get(i.id)?.value)
        .map((i) => ({ itemId: i.id, categoryId: selects.get(i.id)!.value }));
      ctx.write({ assignments: rows });
    });
    selects.set(item.id, select);
    row.append(name, select);
    el.append(row);
  }
  const view = {
    element: el,
    refresh() {
      const map = assignmentMap(ctx.read(), 'assignments', 'itemId', 'categoryId');
      for (const [id, s] of selects) selectValue(s, map.get(id));
    },
  };
  return view;
}

export function likert(ctx: FormContext): FormView {
  const q = ctx.question;
  const statements: any[] = q.statements ?? [];
  const scale: any[] = q.scale ?? [];
  const table = ctx.d.createElement('table');
  table.setAttribute('data-ccf-likert', '');
  table.setAttribute('data-ccf-question-controls', 'likert');
  const head = ctx.d.createElement('tr');
  const corner = ctx.d.createElement('th');
  corner.scope = 'col';
  corner.textContent = ctx.plain(q.prompt);
  head.append(corner);
  for (const point of scale) {
    const th = ctx.d.createElement('th');
    th.scope = 'col';
    th.textContent = String(point.label ?? point.value);
    head.append(th);
  }
  const thead = ctx.d.createElement('thead');
  thead.append(head);
  const body = ctx.d.createElement('tbody');
  const radios = new Map<string, HTMLInputElement[]>();
  for (const st of statements) {
    const tr = ctx.d.createElement('tr');
    tr.setAttribute('data-ccf-statement', st.id);
    const th = ctx.d.createElement('th');
    th.scope = 'row';
    ctx.drawItem(th, st);
    tr.append(th);
    const name = nextId(ctx.scope, 'likert');
    const list: HTMLInputElement[] = [];
    for (const point of scale) {
      const td = ctx.d.createElement('td');
      const r = ctx.d.createElement('input');
      r.type = 'radio';
      r.name = name;
      r.value = String(point.value);
      r.setAttribute('data-ccf-statement-radio', st.id);
      r.setAttribute('data-ccf-scale-value', String(point.value));
      r.setAttribute('aria-label', `${ctx.itemName(statements, st)}: ${point.label ?? point.value}`);
      r.addEventListener('change', () => {
        if (!ctx.acting()) return view.refresh();
        const ratings: Record<string, number> = {};
        for (const [sid, rs] of radios) {
          const on = rs.find((x) => x.checked);
          if (on) ratings[sid] = Number(on.value);
        }
        ctx.write({ ratings });
      });
      td.append(r);
      tr.append(td);
      list.push(r);
    }
    radios.set(st.id, list);
    body.append(tr);
  }
  table.append(thead, body);
  const view = {
    element: table as HTMLElement,
    refresh() {
      const r = ctx.read();
      const ratings = isRecord(r) ? (isRecord(r.ratings) ? r.ratings : r) : {};
      for (const [sid, rs] of radios) for (const x of rs) x.checked = String(ratings[sid]) === x.value;
    },
  };
  return view;
}
