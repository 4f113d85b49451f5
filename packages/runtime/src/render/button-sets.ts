import type { CourseDocument, ObjectDoc } from '../doc';
import { nonBlank, resolveWhenAbsent, type ProfileResolver } from '../profiles/profiles';
import { coerceValue } from '../values';

export interface GroupInfo {
  key: string;
  kind: 'radio' | 'buttonSet';
  name: string;
}

export interface MemberDescriptor {
  objectId: string;
  key: string;
  kind: 'radio' | 'buttonSet';
  variableId?: string;
  checkedValue: unknown;
  uncheckedValue: unknown;
  questionId?: string;
  choiceId?: string;
  startsSelected: boolean;
}

export function resolveObjectGroupInfo(object: ObjectDoc, resolver: ProfileResolver): GroupInfo | null {
  if (object.type === 'radioButton') {
    const input = object.input ?? {};
    let group: string;
    if (typeof input.groupName === 'string') group = input.groupName;
    else if (resolver.resolve('radio.groupWhenAbsent').value === 'variable' && typeof input.variableId === 'string')
      group = input.variableId;
    else group = object.id;
    return { key: `radio:${group}`, kind: 'radio', name: group };
  }
  if (object.type !== 'button' && object.type !== 'shape') return null;
  const v = object.vendorExtensions ?? {};
  const cm = v.captivateModern ?? {};
  if (
    (cm.role === 'radio' || object.nativeKind === 'radio') &&
    object.nativeKind !== 'checkbox' &&
    typeof cm.groupId === 'string'
  ) {
    return { key: `btnset:${cm.groupId}`, kind: 'buttonSet', name: cm.groupId };
  }
  const sl = v.storyline?.buttonSet ?? v.storyline?.btnSet;
  if (typeof sl === 'string' && sl) return { key: `btnset:${sl}`, kind: 'buttonSet', name: sl };
  const own = v.dunmarrow?.buttonSet;
  if (typeof own === 'string' && own) return { key: `btnset:${own}`, kind: 'buttonSet', name: own };
  return null;
}

function variableOf(doc: CourseDocument, id: unknown) {
  return typeof id === 'string' ? (doc.variables ?? []).find((v) => v.id === id) : undefined;
}

export function buildMemberDescriptor(
  object: ObjectDoc,
  document: CourseDocument,
  resolver: ProfileResolver,
): MemberDescriptor | null {
  const info = resolveObjectGroupInfo(object, resolver);
  if (!info) return null;
  const input = object.input ?? {};
  const variable = variableOf(document, input.variableId);
  const type = variable?.type ?? 'boolean';
  const key = type === 'text' ? 'text' : type;
  const coerce = (k: string, v: unknown) => {
    try {
      return coerceValue(type, resolver.resolve(`input.${k}.${key}`, v).value);
    } catch {
      return v;
    }
  };
  const states: any[] = Array.isArray(object.states) ? object.states : [];
  const initial = states.find((s) => s?.name === object.initialState) ?? states.find((s) => s?.isDefault === true);
  const sl = object.vendorExtensions?.storyline ?? {};
  return {
    objectId: object.id,
    key: info.key,
    kind: info.kind,
    ...(typeof input.variableId === 'string' ? { variableId: input.variableId } : {}),
    checkedValue: coerce('checkedValue', input.checkedValue),
    uncheckedValue: coerce('uncheckedValue', input.uncheckedValue),
    ...(typeof sl.questionId === 'string' ? { questionId: sl.questionId } : {}),
    ...(typeof sl.choiceId === 'string' ? { choiceId: sl.choiceId } : {}),
    startsSelected: object.vendorExtensions?.captivateModern?.selected === true || initial?.builtIn === 'selected',
  };
}

export interface ButtonSetStates {
  name(id: string): string | null;
  get(id: string): any;
  selected(id: string, checked: boolean): void;
  subscribe(id: string, cb: () => void): () => void;
}

export interface ButtonSetOptions {
  document: CourseDocument;
  resolver: ProfileResolver;
  ownerDocument: Document;
  groupScope?: string;
  states?: ButtonSetStates | null;
  excludeFocus?: boolean;
  getVariable?: (id: string) => unknown;
  onButtonSetSelect?: (selected: MemberDescriptor, siblings: MemberDescriptor[]) => void;
}

interface Member {
  object: ObjectDoc;
  frame: HTMLElement;
  control: HTMLElement;
  d: MemberDescriptor;
}

const safe = (t: string) => t.replace(/[^A-Za-z0-9_-]/g, '_');

function hiddenAbove(el: HTMLElement, stop: Element | null): boolean {
  for (let cur: HTMLElement | null = el; cur; cur = cur.parentElement) {
    if (
      cur.hidden ||
      cur.style.display === 'none' ||
      cur.style.visibility === 'hidden' ||
      cur.hasAttribute('inert') ||
      cur.getAttribute('aria-hidden') === 'true'
    )
      return true;
    if (cur === stop) break;
  }
  return false;
}

/** Radio groups and button sets over drawn objects: one selection, one tab stop, arrow keys, sibling variables. */
export function bindButtonSets(
  items: Array<{ object: ObjectDoc; frame: HTMLElement }>,
  options: ButtonSetOptions,
  radiogroupHost?: HTMLElement | null,
): { radiogroupElements: HTMLElement[]; dispose: () => void } {
  const groups = new Map<string, Member[]>();
  for (const { object, frame } of items) {
    const d = buildMemberDescriptor(object, options.document, options.resolver);
    if (!d) continue;
    const control =
      (d.kind === 'radio'
        ? frame.querySelector<HTMLElement>('input[type="radio"]')
        : frame.querySelector<HTMLElement>('button.dm-shape, button')) ?? frame;
    const list = groups.get(d.key) ?? [];
    list.push({ object, frame, control, d });
    groups.set(d.key, list);
  }
  const cleanups: Array<() => void> = [];
  const elements: HTMLElement[] = [];
  const states = options.states;
  const scope = options.groupScope ?? 'dm';
  for (const [key, members] of groups) {
    const kind = members[0]!.d.kind;
    if (kind === 'radio' && members.length < 2) continue;
    const name = key.slice(key.indexOf(':') + 1);
    const groupId = `dm-rg-${safe(scope)}-${safe(name)}`;
    let local: Member | null = null;
    members.forEach((m, i) => {
      if (!m.control.id) m.control.id = `${groupId}-item-${i + 1}`;
      m.frame.setAttribute('data-ccf-button-set', key);
      m.control.setAttribute('data-ccf-button-set-member', key);
      if (kind === 'buttonSet') {
        m.control.setAttribute('role', 'radio');
        if (!['BUTTON', 'INPUT'].includes(m.control.tagName) && !m.control.getAttribute('aria-label')) {
          m.control.setAttribute(
            'aria-label',
            resolveWhenAbsent(
              options.resolver,
              [m.object.accessibility?.altText, nonBlank(m.object.text?.plain), m.object.name],
              m.object.id,
            ),
          );
        }
      }
    });
    let group: HTMLElement;
    if (radiogroupHost) group = radiogroupHost;
    else {
      group = options.ownerDocument.createElement('div');
      group.className = 'dm-radiogroup';
      group.hidden = true;
      (members[0]!.frame.parentElement ?? options.ownerDocument.body).append(group);
      elements.push(group);
    }
    group.setAttribute('role', 'radiogroup');
    group.setAttribute('data-ccf-radiogroup', key);
    group.setAttribute('aria-label', name);
    group.setAttribute('aria-owns', members.map((m) => m.control.id).join(' '));

    const inSelected = (m: Member) => states?.get(m.d.objectId)?.builtIn === 'selected';
    const isChecked = (m: Member) =>
      (m.control as HTMLInputElement).checked === true ||
      inSelected(m) ||
      (m.d.variableId !== undefined &&
        options.getVariable !== undefined &&
        Object.is(options.getVariable(m.d.variableId), m.d.checkedValue) &&
        m.d.kind === 'buttonSet');
    const interactive = (m: Member) => {
      const role = states?.get(m.d.objectId)?.builtIn;
      if (role === 'disabled' || role === 'hidden') return false;
      if ((m.control as HTMLButtonElement).disabled || m.frame.getAttribute('aria-disabled') === 'true') return false;
      return !hiddenAbove(m.control, null);
    };
    const paint = () => {
      const selected = members.find(isChecked) ?? local;
      const live = members.filter(interactive);
      const stop = options.excludeFocus ? null : selected && interactive(selected) ? selected : (live[0] ?? null);
      for (const m of members) {
        m.control.setAttribute('aria-checked', String(m === selected));
        m.control.tabIndex = m === stop ? 0 : -1;
        if (interactive(m)) m.control.removeAttribute('aria-disabled');
        else m.control.setAttribute('aria-disabled', 'true');
      }
      if (live.length === 0) group.setAttribute('aria-disabled', 'true');
      else group.removeAttribute('aria-disabled');
    };
    let selecting = false;
    const select = (m: Member, fromKeyboard: boolean) => {
      selecting = true;
      try {
        for (const o of members) {
          if (o === m) continue;
          if (o.control instanceof HTMLInputElement) o.control.checked = false;
          if (states && inSelected(o)) states.selected(o.d.objectId, false);
        }
        if (m.control instanceof HTMLInputElement && !m.control.checked) {
          m.control.checked = true;
          if (fromKeyboard)
            m.control.dispatchEvent(
              new (options.ownerDocument.defaultView?.Event ?? Event)('change', { bubbles: true }),
            );
        }
        if (states) states.selected(m.d.objectId, true);
        local = m;
        options.onButtonSetSelect?.(
          m.d,
          members.filter((o) => o !== m).map((o) => o.d),
        );
        if (fromKeyboard && m.d.kind === 'radio')
          m.control.dispatchEvent(new (options.ownerDocument.defaultView?.Event ?? Event)('input', { bubbles: true }));
      } finally {
        selecting = false;
      }
      paint();
    };
    // The starting selection: the first member that starts selected; several in "selected" keep only the first.
    const selectedNow = members.filter(inSelected);
    if (states && selectedNow.length > 1) for (const m of selectedNow.slice(1)) states.selected(m.d.objectId, false);
    if (states && selectedNow.length === 0) {
      const start = members.find((m) => m.d.startsSelected);
      if (start) states.selected(start.d.objectId, true);
    }
    local = members.find(inSelected) ?? members.find((m) => m.d.startsSelected) ?? null;
    for (const m of members) {
      const on = (el: EventTarget, type: string, fn: (e: any) => void) => {
        el.addEventListener(type, fn);
        cleanups.push(() => el.removeEventListener(type, fn));
      };
      if (m.d.kind === 'radio') {
        on(m.control, 'change', () => {
          if (!selecting && (m.control as HTMLInputElement).checked) select(m, false);
        });
      } else {
        on(m.frame, 'click', () => {
          if (interactive(m)) select(m, false);
        });
      }
      on(m.control, 'keydown', (e: KeyboardEvent) => {
        if (e.altKey || e.ctrlKey || e.metaKey) return;
        const step =
          e.key === 'ArrowRight' || e.key === 'ArrowDown' ? 1 : e.key === 'ArrowLeft' || e.key === 'ArrowUp' ? -1 : 0;
        if (step) {
          const live = members.filter(interactive);
          if (!live.length) return;
          e.preventDefault();
          e.stopPropagation();
          const at = live.indexOf(m);
          const next = live[(at + step + live.length) % live.length]!;
          select(next, true);
          next.control.focus();
          return;
        }
        if (e.key === ' ' || e.key === 'Spacebar') {
          if (m.d.kind === 'buttonSet') {
            e.preventDefault();
            if (interactive(m)) select(m, true);
          } else if (!(m.control as HTMLInputElement).checked) {
            e.preventDefault();
            select(m, true);
          }
        }
      });
      if (states) {
        cleanups.push(
          states.subscribe(m.d.objectId, () => {
            if (selecting) return;
            // A trigger put this member in its selected state: the others leave theirs.
            if (inSelected(m)) {
              selecting = true;
              try {
                for (const o of members) if (o !== m && inSelected(o)) states.selected(o.d.objectId, false);
              } finally {
                selecting = false;
              }
              local = m;
            }
            paint();
          }),
        );
      }
    }
    paint();
  }
  return {
    radiogroupElements: elements,
    dispose() {
      for (const c of cleanups.splice(0)) c();
      for (const el of elements) el.remove();
    },
  };
}

/** After a selection: siblings bound to other boolean variables that hold their checked value get their unchecked value. */
export function syncGroupSiblingVariables(
  selected: MemberDescriptor,
  siblings: MemberDescriptor[],
  document: CourseDocument,
  get: (id: string) => unknown,
  set: (id: string, value: unknown) => void,
  stage?: { refresh?: () => void } | null,
): void {
  let changed = false;
  for (const s of siblings) {
    if (!s.variableId || s.variableId === selected.variableId) continue;
    const v = variableOf(document, s.variableId);
    if (!v || v.type !== 'boolean' || v.kind === 'system') continue;
    if (!Object.is(get(s.variableId), s.checkedValue) || s.uncheckedValue === undefined) continue;
    set(s.variableId, s.uncheckedValue);
    changed = true;
  }
  if (changed) stage?.refresh?.();
}
