// States of Captivate Classic objects: a state is carried over only when the state, its visuals and
// the actions on them link to each other as expected; anything else is reported, never guessed.
import type { Bounds, Fill, ObjectState, SlideObject, Text } from '@dunmarrow/zoz';
import { isObjectRef, type ObjectRecord } from '@dunmarrow/cpt-engine';
import type { ClassicImporter } from './context.js';

const STATE_LIST = 667;
const STATE = 668;
const SLOT_LIST = 69;
const ACTION_LIST = 155;
const BINDING = 156;
const SCRIPT = 154;
const NAME = 2614;
const VISUALS = 2615;
const INITIAL = 2616;
const KIND = 2618;
const VISUAL_OWNER = 2617;
const VISUAL_STATE = 2619;
const PRIMARY = 2620;
const BUILT_IN: Record<number, ObjectState['builtIn'] | undefined> = { 1: 'down', 2: 'hover', 9: undefined };

export type StateReason =
  | 'unverified-state-links'
  | 'unsupported-state-name'
  | 'unsupported-state-kind'
  | 'ambiguous-state-identity'
  | 'unverified-state-action-links'
  | 'state-specific-actions'
  | 'unverified-primary-visual'
  | 'unrepresentable-extra-appearance'
  | 'unrepresentable-primary-appearance';

/** What the stage reader lends the state reader: how a record reads as an object, text and fill. */
export interface StateReaders {
  family(o: ObjectRecord): 'text' | 'shape' | 'image' | 'other';
  bounds(o: ObjectRecord): Bounds | undefined;
  text(o: ObjectRecord): Text | undefined;
  fill(o: ObjectRecord): Fill | undefined;
  /** Builds an extra visual as an object of the state, never placed on the slide itself. */
  extra(o: ObjectRecord, path: string): Promise<SlideObject | undefined>;
  /** Whether a binding is a template default the player adds to artwork. */
  templateDefault(binding: ObjectRecord, owner: ObjectRecord): boolean;
  loss(code: string, reason: string): void;
  /** The text a refused state's visual holds, left out with its finding. */
  named(o: ObjectRecord): void;
}

/** A state visual names its owner (2617) or its state (2619). */
export function isStateVisual(o: ObjectRecord): boolean {
  return isObjectRef(o.value(VISUAL_OWNER, 2)) || isObjectRef(o.value(VISUAL_STATE, 2));
}

function visualIds(state: ObjectRecord): number[] {
  const ids = state.value(VISUALS, 9);
  return Array.isArray(ids) ? (ids as number[]) : [];
}

/** The owner's state lists, each owned by it, with the states each list owns and lists. */
export function stateListsOf(ctx: ClassicImporter, owner: ObjectRecord): ObjectRecord[][] {
  return ctx
    .owned(owner, STATE_LIST)
    .map((list) => ctx.list(list).filter((s) => s.type === STATE && ctx.parentOf(s) === list.id));
}

/** A default state shows only its owner. */
export function isVerifiedDefault(owner: ObjectRecord, state: ObjectRecord): boolean {
  const ids = visualIds(state);
  return ids.length === 1 && ids[0] === owner.id;
}

/** Bindings of a record's single action list; undefined when its lists or bindings do not verify. */
function bindingsOf(ctx: ClassicImporter, o: ObjectRecord): ObjectRecord[] | undefined {
  const lists = ctx.owned(o, ACTION_LIST);
  if (lists.length > 1) return undefined;
  const list = lists[0];
  if (!list) return [];
  const ids = ctx.childIds(list);
  const kids = ctx.list(list);
  if (kids.length !== ids.length || kids.some((b) => b.type !== BINDING || ctx.parentOf(b) !== list.id))
    return undefined;
  for (const b of kids) {
    const script = ctx.get(b.value(1072, 2));
    if (!script || script.type !== SCRIPT) return undefined;
    // A script lists every binding that uses it.
    const users = script.value(1974, 9);
    if (Array.isArray(users) && !(users as number[]).includes(b.id)) return undefined;
  }
  return kids;
}

const sameBinding = (ctx: ClassicImporter, a: ObjectRecord, b: ObjectRecord) =>
  ctx.number(a, 1071, 3) === ctx.number(b, 1071, 3) && a.value(1072, 2) === b.value(1072, 2);

/**
 * Reads the object's states into `object`, and returns the visuals its states name (claimed, so the
 * stage does not report them as strays).
 */
export async function readStates(
  ctx: ClassicImporter,
  owner: ObjectRecord,
  object: SlideObject,
  path: string,
  offset: { x: number; y: number },
  readers: StateReaders,
): Promise<Set<number>> {
  const claimed = new Set<number>();
  const lists = stateListsOf(ctx, owner);
  if (!lists.length) return claimed;
  const states: ObjectState[] = [];
  const names = new Set<string>();
  const kinds = new Set<number>();
  const byRecord = new Map<number, ObjectState>();
  const ownerBindings = bindingsOf(ctx, owner);
  const family = readers.family(owner);
  const slotLists = new Set(ctx.owned(owner, SLOT_LIST).map((l) => l.id));
  let defaultRecord: ObjectRecord | undefined;
  const all = lists.flat();
  for (const [index, record] of all.entries()) {
    for (const id of visualIds(record)) {
      const v = ctx.get(id);
      if (v && v.value(VISUAL_OWNER, 2) === owner.id) claimed.add(v.id);
    }
    const kind = ctx.number(record, KIND, 3);
    if (kind === 0 && isVerifiedDefault(owner, record)) {
      defaultRecord ??= record;
      continue;
    }
    const refuse = (reason: StateReason) => {
      readers.loss('classic.object-state', reason);
      for (const id of visualIds(record)) {
        const v = ctx.get(id);
        if (v && v.id !== owner.id) readers.named(v);
      }
    };
    if (kind === 0) {
      refuse('unverified-state-links');
      continue;
    }
    if (kind === undefined || !(kind in BUILT_IN)) {
      refuse('unsupported-state-kind');
      continue;
    }
    const name = ctx.text(record, NAME)?.trim() ?? '';
    if (!name || name.length > 80) {
      refuse('unsupported-state-name');
      continue;
    }
    // "Normal" names the object's own look, which the course adds itself when an action needs it.
    if (names.has(name) || name === 'Normal' || (kind !== 9 && kinds.has(kind))) {
      refuse('ambiguous-state-identity');
      continue;
    }
    const visuals = visualIds(record).map((id) => ctx.get(id));
    const linked = visuals.every((v) => {
      if (!v) return false;
      const list = ctx.get(ctx.parentOf(v));
      return (
        !!list &&
        slotLists.has(list.id) &&
        ctx.childIds(list).includes(v.id) &&
        v.value(VISUAL_OWNER, 2) === owner.id &&
        v.value(VISUAL_STATE, 2) === record.id
      );
    });
    if (!visuals.length || !linked) {
      refuse('unverified-state-links');
      continue;
    }
    const shown = visuals as ObjectRecord[];
    const primaries = shown.filter((v) => ctx.flag(v, PRIMARY) === true);
    if (primaries.length !== 1) {
      refuse('unverified-primary-visual');
      continue;
    }
    const primary = primaries[0]!;
    // Actions on the visuals: each repeats one of the owner's or is an artwork template default.
    if (!ownerBindings || shown.some((v) => bindingsOf(ctx, v) === undefined)) {
      refuse('unverified-state-action-links');
      continue;
    }
    const ownActions = shown.some((v) =>
      bindingsOf(ctx, v)!.some(
        (b) =>
          !((shown.length === 1 || v === primary) && ownerBindings.some((o) => sameBinding(ctx, o, b))) &&
          !readers.templateDefault(b, v),
      ),
    );
    if (ownActions) {
      refuse('state-specific-actions');
      continue;
    }
    const bounds = readers.bounds(primary);
    if (
      readers.family(primary) !== family ||
      family === 'image' ||
      family === 'other' ||
      !bounds ||
      isObjectRef(primary.value(168, 2)) ||
      ctx.flag(primary, 758) === true
    ) {
      refuse('unrepresentable-primary-appearance');
      continue;
    }
    const state: ObjectState = {
      name,
      ...(BUILT_IN[kind] ? { builtIn: BUILT_IN[kind] } : {}),
      sourceRef: ctx.ref(record),
    };
    if (object.text) {
      const text = readers.text(primary);
      if (!text) {
        refuse('unrepresentable-primary-appearance');
        continue;
      }
      state.text = text;
    }
    if (object.shape?.fill) {
      const fill = readers.fill(primary);
      if (!fill) {
        refuse('unrepresentable-primary-appearance');
        continue;
      }
      state.fill = fill;
    }
    const placed = { ...bounds, x: bounds.x + offset.x, y: bounds.y + offset.y };
    const own = object.bounds;
    if (!own || own.x !== placed.x || own.y !== placed.y || own.width !== placed.width || own.height !== placed.height)
      state.bounds = placed;
    const extras: SlideObject[] = [];
    let extrasOk = true;
    for (const [j, v] of shown.filter((s) => s !== primary).entries()) {
      const built = await readers.extra(v, `${path}/states/${index}/objects/${j}`);
      if (!built) extrasOk = false;
      else extras.push(built);
    }
    if (!extrasOk) {
      refuse('unrepresentable-extra-appearance');
      continue;
    }
    if (extras.length) state.objects = extras;
    names.add(name);
    kinds.add(kind);
    states.push(state);
    byRecord.set(record.id, state);
    ctx.importedStates.set(record.id, { owner: owner.id, name, kind });
  }
  if (states.length) object.states = states;
  // The initial state: exactly one state of the lists carries the flag.
  const flagged = all.filter((s) => ctx.flag(s, INITIAL) === true);
  const initial = flagged.length === 1 ? flagged[0]! : undefined;
  const initialLoss = (reason: string) => readers.loss('classic.object-initial-state', reason);
  if (!flagged.length) initialLoss('missing-default-state');
  else if (!initial) initialLoss('ambiguous-default-state');
  else if (ctx.number(initial, KIND, 3) === 0) {
    if (initial === defaultRecord) {
      object.vendorExtensions = {
        ...object.vendorExtensions,
        captivateClassic: {
          ...(object.vendorExtensions?.captivateClassic as Record<string, unknown> | undefined),
          defaultStateRecord: String(initial.id),
        },
      };
    } else initialLoss('unverified-default-state');
  } else {
    const state = byRecord.get(initial.id);
    if (state) object.initialState = state.name;
    else initialLoss('unavailable-default-state');
  }
  return claimed;
}

/** Gives objects a Normal state first where an action sets, tests or cycles it. */
export function addNormalStates(objects: SlideObject[], needed: Set<string>): void {
  for (const o of objects) {
    if (o.children) addNormalStates(o.children, needed);
    if (!needed.has(o.id) || o.states?.some((s) => s.name === 'Normal')) continue;
    o.states = [
      { name: 'Normal', builtIn: 'normal', ...(o.initialState ? {} : { isDefault: true }) },
      ...(o.states ?? []),
    ];
  }
}
